#!/usr/bin/env bash
# MORVIK.COM in DOSBox under Xvfb, driven with xdotool:
#   dosbox_test.sh BUILD_DIR CASE
# CASE is "key" (type a), "f1" (type F1), "break" (the test build that
# raises INT 1Bh at the first retrace, then a) or "little_memory" (type a,
# with 40 KB free: DOSBox 0.74 starts a .COM with SP = FFFEh whatever its
# block, which then ends in the frame buffer). Each case takes a DOSBox screenshot
# while the palette cycles and checks it against the virtual PC's picture, the
# exit code and the probes with dos_capture_check; "key" also checks that
# DOSBox's ROM font is the virtual PC's. Exit 77 (skipped) when DOSBox, Xvfb or xdotool is missing.
set -euo pipefail

build=$1
case_name=$2
. "$(dirname "$0")/../test_lib.sh"
begin_test "$case_name" dosbox Xvfb xdotool
end_by 110
show_details() { [ -f "$work/dosbox.log" ] && tail -5 "$work/dosbox.log"; }

start_xvfb 800x600

mkdir -p "$work/c" "$work/captures" "$work/home"
program=MORVIK.COM key=a
case $case_name in
  key) ;;
  f1) key=F1 ;;
  break) program=MORVIKBR.COM ;;
  little_memory) ;;
  *) fail "unknown case" ;;
esac
cp "$build/$program" "$work/c/MORVIK.COM"
cp "$build/DOSPROBE.COM" "$build/LEAVFREE.COM" "$work/c/"

# The batch file records the errorlevel, then the probe; after a break it
# pauses so that the picture with its ^C can be captured.
{
  printf '@echo off\r\n'
  # LEAVFREE, resident, keeps the INT 23h vector its start-up set: the probe
  # comes after it.
  [ "$case_name" = little_memory ] && printf 'LEAVFREE 40\r\n'
  printf 'DOSPROBE B\r\nMORVIK\r\n'
  printf 'if errorlevel 255 goto e255\r\nif errorlevel 1 goto other\r\n'
  printf 'echo 0 > EXIT.TXT\r\ngoto done\r\n:e255\r\necho 255 > EXIT.TXT\r\ngoto done\r\n'
  printf ':other\r\necho other > EXIT.TXT\r\n:done\r\nDOSPROBE A\r\n'
  [ "$case_name" = break ] && printf 'pause\r\n'
  true
} > "$work/c/RUN.BAT"

cat > "$work/dosbox.conf" << CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
captures=$work/captures
[dos]
# Upper memory DOS could load the program into, past LEAVFREE's reach.
umb=false
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cycles=fixed 60000
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
call RUN.BAT
exit
CONF

window=
find_window() { window=$(xdotool search --onlyvisible --name DOSBox | head -n 1); [ -n "$window" ]; }
# start_dosbox: DOSBox from the same start each time, until its window shows
# or it ends; false when no window came.
cp -r "$work/c" "$work/c.start"
start_dosbox() {
  rm -rf "$work/c" && cp -r "$work/c.start" "$work/c"
  # x11 named, or SDL falls back to drawing ASCII art on standard output.
  HOME="$work/home" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" > "$work/dosbox.log" 2>&1 &
  dosbox_pid=$!
  window_or_end() { find_window || ! kill -0 "$dosbox_pid"; }
  wait_for 20 window_or_end
  [ -n "$window" ]
}
# On a loaded machine DOSBox's SDL now and then cannot open the display that
# Xvfb has just served to xdotool; a new X server has worked.
for attempt in 1 2 3; do
  start_dosbox && break
  stop_process "$dosbox_pid"
  wait "$dosbox_pid" 2> /dev/null || true
  [ "$attempt" = 3 ] && fail "no DOSBox window"
  echo "DOSBox showed no window ($(grep -m 1 -i "error\|couldn't" "$work/dosbox.log" | cut -c 1-100)); a new X server"
  kill "$xvfb_pid" 2> /dev/null || true
  start_xvfb 800x600
done
at_exit stop_process "$dosbox_pid"
# With no window manager, give the window the keyboard focus ourselves.
xdotool windowfocus --sync "$window" 2> /dev/null
press() { xdotool key --window "$window" "$1" 2> /dev/null || true; }

# A DOSBox screenshot (its newest file), or nothing if none came.
capture_count() { ls "$work/captures" 2> /dev/null | wc -l; }
capture() {
  local before
  before=$(capture_count)
  press ctrl+F5
  wait_for 2 test "$(capture_count)" -gt "$before" || return 0
  sleep 0.2
  ls -t "$work/captures"/*.png | head -n 1
}
# Screenshots until one shows the cycling picture.
checked=
echo "no screenshot" > "$work/check.txt"
for attempt in $(seq 1 15); do
  shot=$(capture)
  if [ -n "$shot" ] &&
    "$build/dos_capture_check" picture "$shot" > "$work/check.txt" 2>&1; then
    checked=yes
    break
  fi
  sleep 0.5
done
[ -n "$checked" ] || fail "$(cat "$work/check.txt")"
echo "while cycling: $(cat "$work/check.txt")"

# The break was raised at the first retrace, long before the picture could be
# seen cycling; the margin is for a host slower than DOSBox's clock.
[ "$case_name" = break ] && sleep 0.5
press "$key"

if [ "$case_name" = break ]; then
  wait_for 10 test -f "$work/c/A.BIN" || fail "the program did not end"
  sleep 0.5
  shot=$(capture)
  [ -n "$shot" ] || fail "DOSBox wrote no screenshot after the break"
  "$build/dos_capture_check" picture "$shot" break || fail "the picture after the break"
  press space
fi
wait_for 20 test ! -d "/proc/$dosbox_pid" || fail "DOSBox did not exit"
dosbox_pid=

exit_code=$(tr -d '\r\n ' < "$work/c/EXIT.TXT")
expected=0
[ "$case_name" = break ] && expected=255
[ "$exit_code" = "$expected" ] || fail "exit code $exit_code, expected $expected"
echo "exit code $exit_code"
if [ "$case_name" = break ]; then
  "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" break || fail "after the run"
else
  "$build/dos_capture_check" ended "$work/c/A.BIN" "$work/c/B.BIN" credit || fail "after the run"
fi
if [ "$case_name" = key ]; then
  "$build/dos_capture_check" font "$work/c/B.BIN" || fail "DOSBox's ROM font"
fi
