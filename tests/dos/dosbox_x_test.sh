#!/usr/bin/env bash
# MORVIK.COM in DOSBox-X (WebAssembly, under node) on a chosen processor or
# display adapter:
#   dosbox_x_test.sh BUILD_DIR CASE
# CASE 8086, 80186, 286, 386 (a 386 without a maths coprocessor), 486, or
# mcga (an 8086 with an MCGA, as in a PS/2 Model 30): the advertisement,
# checked pixel for pixel against the virtual PC seeded from the DOS time set
# just before (and DOSBox-X's ROM font must be the virtual PC's); a key ends
# it with errorlevel 0 and the credit on the top row. Then the test build
# that raises Ctrl-Break as a BIOS does (DS = 0040h) ends with errorlevel
# 255, "^C" in the top-left cells and INT 1Bh put back.
# CASE hercules, cga or ega (on a 386): the program prints its one line and
# ends with errorlevel 1.
# CASE stops (an 8086): the 8086 code's run-time stops after the hook and the
# mode switch (unreachable code, a stack overflow, division by a zero of 16
# and of 32 bits, the quotient past 32 bits): each prints its message, ends
# with errorlevel 254 and leaves text mode and the vectors as they were.
# CASE break_on_8086, break_on_386: BREAK=ON and a Ctrl-C typed ahead, with
# DOS acting as MS-DOS does then (CTRLC.COM, resident: on every INT 21h call
# but the few MS-DOS answers first, it takes a waiting Ctrl-C and calls INT
# 23h, whose usual handler ends the program): the Ctrl-C must end the wait
# as any key does, no call of the program's may let DOS take it, and BREAK
# is still on afterwards. A space typed later ends a wait the Ctrl-C did not.
# CASE least_memory (an 8086): with the free memory README.TXT gives (the
# layout's need and room for the environment), the program runs.
# CASE exact_memory, exact_memory_break (an 8086): the 8086 code with every
# function checking the stack, in a block of exactly the paragraphs its
# start-up asks for: a key, or a Ctrl-Break, ends it as usual, with no stop
# on the way. CASE too_little_memory: MORVIK.COM in a paragraph less than
# its 8086 code asks for says so, with errorlevel 254.
# Every case checks that the vectors the program touches (INT 06h, 1Bh and
# 23h) and BREAK are as before. Exit 77 (skipped) when node or the npm package "emulators" is
# missing (scripts/install-deps.sh installs it).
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
for program in MORVIK MORVIKBR MORVIKUR MORVIKSO MORVIKZW MORVIKZL MORVIKOV MORVIKSC MORVIKSB \
  DOSPROBE SETTIME CTRLC LEAVFREE; do
  cp "$build/$program.COM" "$work/c/"
done
cpu=386 fpu=false machine=svga_s3 expected_line= key_after=70
# The DOS time is set just before, a different one in each case, so that the
# background must be the one the virtual PC draws for that time.
seed_time=12345678
case $case_name in
  8086 | 80186 | 286 | 386) cpu=$case_name ;;
  486) cpu=486 fpu=true seed_time=07080910 ;;
  mcga) cpu=8086 machine=mcga seed_time=21060911 ;;
  hercules | cga | ega) machine=$case_name expected_line="MORVIK needs a VGA or MCGA display." ;;
  # No key is typed: only the program's own way out ends each run.
  stops) cpu=8086 key_after= ;;
  break_on_8086 | break_on_386) cpu=${case_name#break_on_} key_after=140 ;;
  least_memory | exact_memory | exact_memory_break | too_little_memory) cpu=8086 ;;
  *) fail "unknown case" ;;
esac
# errorlevel NAME: batch lines writing the last program's errorlevel to
# NAME.TXT: 0, 1, 254, 255 or "other". The labels start with NAME,
# of at most 5 characters, since DOS looks at 8 of a label's.
errorlevel() {
  local l=$1 level
  for level in 255 254 2 1; do
    printf 'if errorlevel %s goto %s%s\r\n' "$level" "$l" "$level"
  done
  printf 'echo 0 > %s.TXT\r\ngoto %sdone\r\n' "$1" "$l"
  for level in 255 254 2 1; do
    case $level in 2) shown=other ;; *) shown=$level ;; esac
    printf ':%s%s\r\necho %s > %s.TXT\r\ngoto %sdone\r\n' "$l" "$level" "$shown" "$1" "$l"
  done
  printf ':%sdone\r\n' "$l"
}
# The least free memory, as the translator laid the program out (SP goes to
# the block's end, which must reach stack_needed). DOS puts its copy of the
# environment in front, with its arena header about 1.1 KB in DOSBox-X: 1.5
# KB are allowed for it.
stack_needed() { sed -n 's/^stack_needed equ //p' "$build/$1"; }
stack_needed=$(stack_needed platforms/dos/morvik_com.dir/morvik_com.asm)
environment=1536
least_kb=$(((stack_needed + environment + 1023) / 1024))
paragraphs() { echo $((($1 + 15) / 16)); }
# The run-time's stops: the test build's name after MORVIK, the probe taken
# after it, the message.
stops=(
  "UR B Stopped: unreachable code reached."
  "SO C Stopped: the stack overflowed."
  "ZW D Stopped: integer divide by zero."
  "ZL E Stopped: integer divide by zero."
  "OV F Stopped: integer overflow."
)
# The probes record the machine before and after each run; a key 1 s
# (emulated) into the 320x200 mode.
{
  printf '@echo off\r\n'
  [ "$case_name" = stops ] && printf 'DOSPROBE A\r\n'
  case $case_name in
    hercules | cga | ega)
      printf 'MORVIK > OUT.TXT\r\n'
      errorlevel EXIT
      ;;
    stops)
      previous=A
      for stop in "${stops[@]}"; do
        read -r program probe _ <<< "$stop"
        printf 'MORVIK%s > OUT%s.TXT\r\n' "$program" "$program"
        errorlevel "$program"
        printf 'DOSPROBE %s\r\n' "$probe"
      done
      ;;
    break_on_*)
      # DOS as MS-DOS with BREAK=ON, the probe, then the Ctrl-C typed ahead.
      printf 'CTRLC\r\nDOSPROBE B\r\nCTRLC TYPE\r\nMORVIK > OUT.TXT\r\n'
      errorlevel EXIT
      printf 'CTRLC TAKEN\r\n'
      errorlevel TAKEN
      printf 'DOSPROBE A\r\n'
      ;;
    least_memory* | exact_memory* | too_little_memory)
      program=MORVIK
      case $case_name in
        least_memory) free=$least_kb ;;
        exact_memory) program=MORVIKSC ;;
        exact_memory_break) program=MORVIKSB ;;
        too_little_memory) free=$(($(paragraphs "$stack_needed") - 1))P ;;
      esac
      case $program in
        MORVIKSC | MORVIKSB)
          free=$(paragraphs "$(stack_needed "tests/${program,,}_com.dir/${program,,}_com.asm")")P ;;
      esac
      # The probe after LEAVFREE, which as a resident program keeps the
      # INT 23h vector its start-up set.
      printf 'LEAVFREE %s\r\n' "$free"
      errorlevel FREE
      printf 'DOSPROBE B\r\n'
      printf '%s > OUT.TXT\r\n' "$program"
      errorlevel EXIT
      printf 'DOSPROBE A\r\n'
      ;;
    *)
      printf 'DOSPROBE B\r\nSETTIME %s\r\nMORVIK > OUT.TXT\r\n' "$seed_time"
      errorlevel EXIT
      printf 'DOSPROBE A\r\nMORVIKBR > BREAKOUT.TXT\r\n'
      errorlevel BREAK
      printf 'DOSPROBE C\r\n'
      ;;
  esac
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
level() { tr -d '\r\n ' < "$work/c/$1.TXT"; }
text() { tr -d '\r' < "$work/c/$1.TXT"; }
expect_level() {
  [ "$(level "$1")" = "$2" ] || fail "$3: errorlevel $(level "$1"), expected $2"
}
case $case_name in
  hercules | cga | ega)
    expect_level EXIT 1 "without a VGA"
    [ "$(text OUT)" = "$expected_line" ] || fail "output: $(text OUT)"
    echo "one line: $expected_line; errorlevel 1"
    exit 0
    ;;
  stops)
    before=A
    for stop in "${stops[@]}"; do
      read -r program probe message <<< "$stop"
      expect_level "$program" 254 "MORVIK$program"
      [ "$(text "OUT$program")" = "$message" ] ||
        fail "MORVIK$program's message: $(text "OUT$program")"
      "$build/dos_capture_check" ended "$work/c/$probe.BIN" "$work/c/$before.BIN" stop ||
        fail "after MORVIK$program"
      before=$probe
    done
    echo "every stop: errorlevel 254, its message, text mode, the vectors put back"
    exit 0
    ;;
  break_on_*)
    expect_level EXIT 0 "Ctrl-C typed ahead with BREAK=ON"
    expect_level TAKEN 0 "Ctrl-Cs DOS took on the program's calls"
    [ -z "$(text OUT)" ] || fail "unexpected output: $(text OUT)"
    [ "$(od -An -tu1 -j15 -N1 "$work/c/B.BIN" | tr -d ' ')" = 1 ] || fail "BREAK was not on"
    "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit ||
      fail "after the run"
    echo "with BREAK=ON as MS-DOS has it, the Ctrl-C typed ahead ended the wait: errorlevel 0"
    exit 0
    ;;
  least_memory*)
    expect_level FREE 0 "LEAVFREE $free"
    expect_level EXIT 0 "with $free KB free"
    "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit ||
      fail "after the run in $free KB"
    tr -s ' \n' ' ' < "$here/../../dist/dos/README.TXT.in" | grep -qF "Memory: $free KB free" ||
      fail "README.TXT does not give $free KB as the least free memory"
    echo "runs in $free KB of free memory, as README.TXT says"
    exit 0
    ;;
  exact_memory*)
    expect_level FREE 0 "LEAVFREE $free"
    [ "$(level EXIT)" != 254 ] || fail "in ${free%P} paragraphs: $(text OUT)"
    if [ "$case_name" = exact_memory ]; then
      expect_level EXIT 0 "$program in ${free%P} paragraphs"
      "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit ||
        fail "after the run in ${free%P} paragraphs"
    else
      expect_level EXIT 255 "$program in ${free%P} paragraphs"
      "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" break ||
        fail "after the break in ${free%P} paragraphs"
    fi
    echo "in exactly the ${free%P} paragraphs it asks for, no stop on the way: errorlevel $(level EXIT)"
    exit 0
    ;;
  too_little_memory)
    expect_level FREE 0 "LEAVFREE $free"
    expect_level EXIT 254 "in ${free%P} paragraphs"
    [ "$(text OUT)" = "Not enough free memory." ] || fail "message: $(text OUT)"
    "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" stop ||
      fail "after the memory stop"
    echo "in ${free%P} paragraphs, one short, it says so, with errorlevel 254; the vectors untouched"
    exit 0
    ;;
esac
expect_level EXIT 0 "a key"
[ -z "$(text OUT)" ] || fail "unexpected output: $(text OUT)"
[ -f "$work/c/picture.rgb" ] || fail "no picture before the key"
[ -f "$work/c/TIME.BIN" ] || fail "SETTIME did not set the time"
"$build/dos_capture_check" frame "$work/c/picture.rgb" 640 400 "$work/c/TIME.BIN" ||
  fail "the picture"
"$build/dos_capture_check" font "$work/c/B.BIN" || fail "DOSBox-X's ROM font"
"$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit || fail "after the run"
echo "errorlevel 0, the credit on the top row"
expect_level BREAK 255 "Ctrl-Break (raised with DS = 0040h)"
"$build/dos_capture_check" ended "$work/c/C.BIN" "$work/c/A.BIN" break || fail "after the break"
[ -f "$work/c/final.rgb" ] || fail "no last frame"
"$build/dos_capture_check" caret-c "$work/c/final.rgb" 640 400 || fail "no ^C after the break"
echo "errorlevel 255 after Ctrl-Break raised with DS = 0040h, with ^C"
