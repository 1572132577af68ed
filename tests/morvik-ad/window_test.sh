#!/usr/bin/env bash
# morvik-ad in a window under Xvfb, as a person would check it:
#   window_test.sh BUILD_DIR CASE
# CASE: "key" (a screenshot shows the picture at 4:3, a typed key ends it with
# the credit on stdout and exit 0), "f1" (so does an extended key),
# "fullscreen" (Alt+Enter fills the screen),
# "close" (closing the window ends it as Esc would), "depth16" and "depth30"
# (on a 16-bit and a 30-bit screen, then resized wider than 4:3),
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
  depth30) start_xvfb 1280x800x30 ;;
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
wait_for 10 shot > "$work/check.txt" || { shot || true; fail "the screenshot"; }
echo "window: $(cat "$work/check.txt")"

expected_status=0 expected_stdout="Made by KVD for Da:ruv"
case $case_name in
  key) press a ;;
  f1) press F1 ;;
  fullscreen)
    [ -n "$wm_pid" ] || { echo "skipped: fullscreen needs a window manager (openbox)"; exit 77; }
    press alt+Return
    full() { shot | grep -q "on a 1280x800 screen"; }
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
