#!/usr/bin/env bash
# MORVIK.COM in DOSBox-X (WebAssembly, under node) on a chosen processor or
# display adapter:
#   dosbox_x_test.sh BUILD_DIR CASE
# CASE 8086, 80186 or 286: the program prints its one line and ends with errorlevel 1.
# CASE hercules, cga or ega (on a 386): the same for the display.
# CASE 386 (a VGA) or mcga: a 386 without a maths coprocessor shows the
# advertisement, checked pixel for pixel against the virtual PC seeded from
# the DOS time set just before (and DOSBox-X's ROM font must be the virtual
# PC's); a key ends it with errorlevel 0 and the credit on the top row. Exit 77 (skipped) when node or the npm package
# "emulators" is missing (scripts/install-deps.sh installs it).
set -euo pipefail

build=$1
case_name=$2
here=$(dirname "$0")
. "$here/../test_lib.sh"
begin_test "dosbox_x_$case_name" node
end_by 110
(cd "$here" && node -e 'require.resolve("emulators")' 2> /dev/null) ||
  { echo "skipped: the npm package emulators is not installed"; exit 77; }
show_details() { [ -f "$work/run.log" ] && tail -n 20 "$work/run.log"; }

mkdir -p "$work/c"
cp "$build/MORVIK.COM" "$build/DOSPROBE.COM" "$build/SETTIME.COM" "$work/c/"
probe_before= probe_after= key_after= cpu=386 machine=svga_s3
expected_line=
case $case_name in
  8086 | 80186 | 286) cpu=$case_name expected_line="MORVIK needs a 386 or later processor." ;;
  hercules | cga | ega) machine=$case_name expected_line="MORVIK needs a VGA or MCGA display." ;;
  # The probes run on a 386 only; a key 1 s (emulated) into the 320x200 mode.
  # The DOS time is set just before, a different one in each case, so that
  # the background must be the one the virtual PC draws for that time.
  386 | mcga)
    seed_time=12345678
    [ "$case_name" = mcga ] && machine=mcga seed_time=21060911
    probe_before="DOSPROBE B\r\nSETTIME $seed_time\r\n" probe_after='DOSPROBE A\r\n' key_after=70
    ;;
  *) fail "unknown case" ;;
esac
# The batch file records the program's output and errorlevel.
{
  printf "@echo off\r\n$probe_before"
  printf 'MORVIK > OUT.TXT\r\n'
  printf 'if errorlevel 2 goto other\r\nif errorlevel 1 goto one\r\n'
  printf 'echo 0 > EXIT.TXT\r\ngoto done\r\n:one\r\necho 1 > EXIT.TXT\r\ngoto done\r\n'
  printf ':other\r\necho other > EXIT.TXT\r\n:done\r\n'
  printf "$probe_after"
  printf 'echo done > DONE.TXT\r\n'
} > "$work/c/RUN.BAT"
cat > "$work/dosbox.conf" << CONF
[dosbox]
machine=$machine
[cpu]
cputype=$cpu
fpu=false
cycles=fixed 20000
[autoexec]
mount c .
c:
call RUN.BAT
CONF

run_dosbox_x() {
  rm -rf "$work/c" && cp -r "$work/c.start" "$work/c"
  (cd "$here" && node dosbox_x_run.js "$work/c" "$work/dosbox.conf" $key_after) > "$work/run.log" 2>&1
}
# On a loaded machine DOSBox-X's WebAssembly now and then dies under node with
# an exception of its own; one more run from the same start then.
cp -r "$work/c" "$work/c.start"
if ! run_dosbox_x; then
  mv "$work/run.log" "$work/first-run.log"
  echo "DOSBox-X failed once ($(grep -m 1 . "$work/first-run.log" | cut -c 1-100)); running it again"
  run_dosbox_x || fail "DOSBox-X did not complete the run"
fi
exit_code=$(tr -d '\r\n ' < "$work/c/EXIT.TXT")
output=$(tr -d '\r' < "$work/c/OUT.TXT")
if [ -z "$expected_line" ]; then
  [ "$exit_code" = 0 ] || fail "errorlevel $exit_code, expected 0"
  [ -z "$output" ] || fail "unexpected output: $output"
  [ -f "$work/c/picture.rgb" ] || fail "no picture before the key"
  [ -f "$work/c/TIME.BIN" ] || fail "SETTIME did not set the time"
  "$build/dos_capture_check" frame "$work/c/picture.rgb" 640 400 "$work/c/TIME.BIN" ||
    fail "the picture"
  "$build/dos_capture_check" font "$work/c/B.BIN" || fail "DOSBox-X's ROM font"
  "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit || fail "after the run"
else
  [ "$exit_code" = 1 ] || fail "errorlevel $exit_code, expected 1"
  [ "$output" = "$expected_line" ] || fail "output: $output"
  echo "one line: $output"
fi
echo "errorlevel $exit_code"
