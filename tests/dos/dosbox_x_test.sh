#!/usr/bin/env bash
# MORVIK.COM in DOSBox-X (WebAssembly, under node) on a chosen processor or
# display adapter:
#   dosbox_x_test.sh BUILD_DIR CASE
# CASE 8086, 80186, 286 (the 8086 code), 386 (a 386 without a maths
# coprocessor), 486 (the 386 code both), or mcga (an 8086 with an MCGA, as in
# a PS/2 Model 30): the advertisement, checked pixel for pixel against the
# virtual PC seeded from the DOS time set just before (and DOSBox-X's ROM font
# must be the virtual PC's); a key ends it with errorlevel 0 and the credit
# on the top row. Then the test build that raises Ctrl-Break ends with
# errorlevel 255, "^C" in the top-left cells and INT 1Bh put back.
# CASE hercules, cga or ega (on a 386): the program prints its one line and
# ends with errorlevel 1. Exit 77 (skipped) when node or the npm package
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
cp "$build/MORVIK.COM" "$build/MORVIKBR.COM" "$build/DOSPROBE.COM" "$build/SETTIME.COM" "$work/c/"
cpu=386 fpu=false machine=svga_s3 expected_line=
# The DOS time is set just before, a different one in each case, so that the
# background must be the one the virtual PC draws for that time.
seed_time=12345678
case $case_name in
  8086 | 80186 | 286 | 386) cpu=$case_name ;;
  486) cpu=486 fpu=true seed_time=07080910 ;;
  mcga) cpu=8086 machine=mcga seed_time=21060911 ;;
  hercules | cga | ega) machine=$case_name expected_line="MORVIK needs a VGA or MCGA display." ;;
  *) fail "unknown case" ;;
esac
# errorlevel NAME: batch lines writing the last program's errorlevel to NAME.TXT
# (labels of DOS keep 8 characters).
errorlevel() {
  local l=${1:0:1}
  printf 'if errorlevel 255 goto %s255\r\nif errorlevel 2 goto %sother\r\n' "$l" "$l"
  printf 'if errorlevel 1 goto %sone\r\n' "$l"
  printf 'echo 0 > %s.TXT\r\ngoto %sdone\r\n' "$1" "$l"
  printf ':%sone\r\necho 1 > %s.TXT\r\ngoto %sdone\r\n' "$l" "$1" "$l"
  printf ':%s255\r\necho 255 > %s.TXT\r\ngoto %sdone\r\n' "$l" "$1" "$l"
  printf ':%sother\r\necho other > %s.TXT\r\n:%sdone\r\n' "$l" "$1" "$l"
}
# The probes record the machine before and after each run; a key 1 s
# (emulated) into the 320x200 mode.
key_after=70
{
  if [ -n "$expected_line" ]; then
    printf '@echo off\r\nMORVIK > OUT.TXT\r\n'
    errorlevel EXIT
  else
    printf '@echo off\r\nDOSPROBE B\r\nSETTIME %s\r\nMORVIK > OUT.TXT\r\n' "$seed_time"
    errorlevel EXIT
    printf 'DOSPROBE A\r\nMORVIKBR > BREAKOUT.TXT\r\n'
    errorlevel BREAK
    printf 'DOSPROBE C\r\n'
  fi
  printf 'echo done > DONE.TXT\r\n'
} > "$work/c/RUN.BAT"
cat > "$work/dosbox.conf" << CONF
[dosbox]
machine=$machine
[cpu]
cputype=$cpu
fpu=$fpu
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
if [ -n "$expected_line" ]; then
  [ "$exit_code" = 1 ] || fail "errorlevel $exit_code, expected 1"
  [ "$output" = "$expected_line" ] || fail "output: $output"
  echo "one line: $output; errorlevel 1"
  exit 0
fi
[ "$exit_code" = 0 ] || fail "errorlevel $exit_code, expected 0"
[ -z "$output" ] || fail "unexpected output: $output"
[ -f "$work/c/picture.rgb" ] || fail "no picture before the key"
[ -f "$work/c/TIME.BIN" ] || fail "SETTIME did not set the time"
"$build/dos_capture_check" frame "$work/c/picture.rgb" 640 400 "$work/c/TIME.BIN" ||
  fail "the picture"
"$build/dos_capture_check" font "$work/c/B.BIN" || fail "DOSBox-X's ROM font"
"$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit || fail "after the run"
echo "errorlevel $exit_code, the credit on the top row"
break_code=$(tr -d '\r\n ' < "$work/c/BREAK.TXT")
[ "$break_code" = 255 ] || fail "errorlevel $break_code after Ctrl-Break, expected 255"
"$build/dos_capture_check" ended "$work/c/C.BIN" "$work/c/A.BIN" break || fail "after the break"
[ -f "$work/c/final.rgb" ] || fail "no last frame"
"$build/dos_capture_check" caret-c "$work/c/final.rgb" 640 400 || fail "no ^C after the break"
echo "errorlevel $break_code after Ctrl-Break, with ^C"
