#!/usr/bin/env bash
# morvik-ad in a window under Xvfb, as a person would check it:
#   window_test.sh BUILD_DIR CASE
# CASE: "key" (a screenshot shows the picture at 4:3, a typed key ends it with
# the credit on stdout and exit 0), "f1" (so does an extended key),
# "fullscreen" (Alt+Enter fills the screen),
# "close" (closing the window ends it as Esc would), "depth16" and "depth30"
# (on a 16-bit and a 30-bit screen, then resized wider than 4:3),
# "held" (Alt+Enter held down, Alt let go first, goes fullscreen once and
# types nothing; a held key ends it as one press does),
# "break" (Ctrl+Pause: "^C" on stdout, exit 255) or "term" (SIGTERM acts as
# Ctrl-Break). Exit 77 (skipped) when Xvfb, xdotool or xwd is missing.
set -euo pipefail

build=$1
case_name=$2
. "$(dirname "$0")/../test_lib.sh"
begin_test "$case_name" Xvfb xdotool xwd
end_by 50
show_details() { cat "$work/stderr" 2> /dev/null; }
# 16 bits deep: the surface's format is not the scaler's, so it draws into
# a copy of its own that SDL converts. 30 bits deep, as on a deep-colour
# desktop: SDL has no format for the screen's pixels, so the window takes a
# visual it has.
case $case_name in
  depth16) start_xvfb 1280x800x16 ;;
  depth30) require_tools xwininfo; start_xvfb 1280x800x30 ;;
  # A held key repeats soon and often.
  held) start_xvfb 1280x800 -ardelay 100 -arinterval 20 ;;
  *) start_xvfb 1280x800 ;;
esac
unset MORVIK_DISPLAY WAYLAND_DISPLAY
# A window manager, as on a desktop (fullscreen needs one).
wm_pid=
if command -v openbox > /dev/null; then
  openbox > /dev/null 2>&1 &
  wm_pid=$!
  at_exit kill "$wm_pid"
  sleep 0.5
fi

"$build/morvik-ad" > "$work/stdout" 2> "$work/stderr" < /dev/null &
ad_pid=$!
at_exit stop_process "$ad_pid"
window=
find_window() { window=$(xdotool search --onlyvisible --name "MORVIK BBS" | head -n 1); [ -n "$window" ]; }
wait_for 10 find_window || fail "no window"
xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window" 2> /dev/null || true
press() { xdotool key "$@" 2> /dev/null || true; }

# The window's own pixels, without the window manager's frame; on the 30-bit
# screen, as they reach the screen from the window's other visual.
shot() {
  if [ "$case_name" = depth30 ]; then
    local part
    read -r -a part < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF }
      /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF }
      END { print x, y, w, h }')
    xwd -root -silent > "$work/shot.xwd"
    "$build/window_shot_check" "$work/shot.xwd" "${part[@]}"
  else
    xwd -id "$window" -silent > "$work/shot.xwd"
    "$build/window_shot_check" "$work/shot.xwd"
  fi
}
full() { shot | grep -q "on a 1280x800 screen"; }
wait_for 10 shot > "$work/check.txt" || { shot || true; fail "the screenshot"; }
echo "window: $(cat "$work/check.txt")"

expected_status=0 expected_stdout="Made by KVD for Da:ruv"
case $case_name in
  key) press a ;;
  f1) press F1 ;;
  fullscreen)
    [ -n "$wm_pid" ] || { echo "skipped: fullscreen needs a window manager (openbox)"; exit 77; }
    press alt+Return
    wait_for 10 full || fail "Alt+Enter did not fill the screen: $(shot)"
    echo "fullscreen: $(shot)"
    press Escape
    ;;
  close)
    [ -n "$wm_pid" ] || { echo "skipped: closing needs a window manager (openbox)"; exit 77; }
    press alt+F4
    ;;
  depth16 | depth30)
    # Black bars beside the picture once the window is wider than 4:3.
    xdotool windowsize "$window" 800 500
    resized() { shot | grep -q "at 67,0 on a 800x500 screen"; }
    wait_for 10 resized || fail "after the resize: $(shot)"
    echo "resized: $(shot)"
    press a
    ;;
  held)
    [ -n "$wm_pid" ] || { echo "skipped: fullscreen needs a window manager (openbox)"; exit 77; }
    require_tools xev xprop
    # The key presses the window gets, as X repeats them.
    xev -id "$window" -event keyboard > "$work/keys.txt" 2>&1 &
    at_exit stop_process $!
    presses() { grep -A2 '^KeyPress' "$work/keys.txt" | grep -c "$1" || true; }
    listening() { press shift; [ "$(presses Shift_L)" -gt 0 ]; }
    wait_for 10 listening || fail "xev heard no key"
    # Each change of the window's state: fullscreen or not.
    xprop -spy -id "$window" _NET_WM_STATE > "$work/states.txt" 2>&1 &
    at_exit stop_process $!
    wait_for 10 test -s "$work/states.txt" || fail "xprop"
    with_alt() { [ "$(presses 'state 0x8,.*Return)')" -ge 6 ]; }
    without_alt() { [ "$(presses 'state 0x0,.*Return)')" -ge 1 ]; }
    xdotool keydown alt Return
    wait_for 10 with_alt || fail "X did not repeat the held Alt+Enter"
    xdotool keyup alt
    wait_for 10 without_alt || fail "X did not repeat the held Enter once Alt was let go"
    xdotool keyup Return
    running() { [ -d "/proc/$ad_pid" ] || fail "the held Enter typed a key, which ended it"; }
    wait_for 10 full || { running; fail "Alt+Enter held did not fill the screen: $(shot)"; }
    changes=$(awk '{ now = /FULLSCREEN/ } NR > 1 && now != was { n++ } { was = now }
      END { print n + 0 }' "$work/states.txt")
    [ "$changes" -eq 1 ] || fail "held Alt+Enter toggled fullscreen $changes times: $(cat "$work/states.txt")"
    echo "held Alt+Enter ($(presses 'Return)') presses): fullscreen once"
    # Still running, its Enter's repeats typed nothing: a fresh Alt+Enter
    # brings the window back.
    windowed() { local check; check=$(shot) && [[ $check != *"on a 1280x800 screen"* ]]; }
    press alt+Return
    wait_for 10 windowed || { running; fail "a fresh Alt+Enter did not bring the window back: $(shot)"; }
    echo "windowed: $(shot)"
    # A held key ends it as one press does, its repeats after the end
    # nothing.
    xdotool keydown a
    wait_for 10 test ! -d "/proc/$ad_pid" || true
    xdotool keyup a
    ;;
  break) press ctrl+Pause; expected_status=255 expected_stdout="^C" ;;
  term) kill -TERM "$ad_pid"; expected_status=255 expected_stdout="^C" ;;
  *) fail "unknown case" ;;
esac

status=0
wait_for 10 test ! -d "/proc/$ad_pid" || fail "morvik-ad did not end"
wait "$ad_pid" || status=$?
ad_pid=
[ "$status" -eq "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ "$(cat "$work/stdout")" = "$expected_stdout" ] || fail "stdout was: $(cat "$work/stdout")"
echo "exit status $status, stdout: $(cat "$work/stdout")"
