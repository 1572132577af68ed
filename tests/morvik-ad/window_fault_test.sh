#!/usr/bin/env bash
# morvik-ad in a window when things go wrong around it, one case a row:
#   window_fault_test.sh BUILD_DIR
# Each case checks the exit status, standard output and standard error.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail

build=$1
. "$(dirname "$0")/../test_lib.sh"
begin_test window_faults Xvfb xdotool
end_by 110
unset MORVIK_DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

lost="morvik-ad: the display was lost:"
# CASE | FAULT | STATUS | STDOUT | STDERR: what its one line starts with, or
# nothing for no line.
cases=(
  "another client kills the window's connection|windowkill|1||$lost the connection to the X server broke"
  "another client destroys the window|windowclose|1||$lost the window is gone"
  "the X server ends|end-server|1||$lost the connection to the X server broke"
  "SIGTERM while the X server is frozen|freeze-server|255|^C|"
  "SIGTERM while connecting to a frozen X server|freeze-before-start|255||"
  "standard output is a full disk|full-stdout|1||morvik-ad: cannot write to standard output: No space left on device"
  "DISPLAY names no X server, WAYLAND_DISPLAY no socket|no-server|1||morvik-ad: cannot open a window: no X server answers at DISPLAY, and WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR (where its socket would be) is not"
  "WAYLAND_DISPLAY names no socket, DISPLAY unset|no-wayland|1||morvik-ad: cannot open a window: WAYLAND_DISPLAY names no Wayland socket, and DISPLAY is unset"
  "a 30-bit X screen without the Composite extension's 32-bit visual|no-visual|1||morvik-ad: cannot open a window: the X screen is 30 bits deep, which SDL cannot draw, and offers no 24- or 32-bit visual"
)

failures=0
server=  # the X server the cases share while none of them ends it
window=
find_window() { window=$(xdotool search --onlyvisible --name "MORVIK BBS" | head -n 1); [ -n "$window" ]; }
ended() { ! kill -0 "$ad_pid" 2> /dev/null; }

# run_case FAULT: starts morvik-ad, brings the fault about, waits for the end;
# sets status.
run_case() {
  local fault=$1 stdout=$work/stdout
  rm -f "$work/stdout" "$work/stderr"
  touch "$work/stdout"
  case $fault in
    no-server | no-wayland)
      local env=(env -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=morvik-test-none MORVIK_DISPLAY=window)
      [ "$fault" = no-server ] && env+=(DISPLAY=":$(unused_display)")
      [ "$fault" = no-wayland ] && env+=(XDG_RUNTIME_DIR="$work")
      status=0
      # Not left behind, should it hang.
      timeout -k 1 20 "${env[@]}" "$build/morvik-ad" > "$stdout" 2> "$work/stderr" < /dev/null || status=$?
      return
      ;;
    no-visual)
      start_xvfb 800x600x30 -extension Composite
      status=0
      timeout -k 1 20 env MORVIK_DISPLAY=window "$build/morvik-ad" > "$stdout" 2> "$work/stderr" < /dev/null || status=$?
      return
      ;;
    end-server | freeze-server | freeze-before-start) start_xvfb 800x600 ;;
    *)
      [ -n "$server" ] || { start_xvfb 800x600; server=$DISPLAY; }
      export DISPLAY=$server
      ;;
  esac
  [ "$fault" = full-stdout ] && stdout=/dev/full
  if [ "$fault" = freeze-before-start ]; then
    kill -STOP "$xvfb_pid"
    at_exit kill -CONT "$xvfb_pid"
  fi
  "$build/morvik-ad" > "$stdout" 2> "$work/stderr" < /dev/null &
  ad_pid=$!
  at_exit stop_process "$ad_pid"
  if [ "$fault" = freeze-before-start ]; then
    # Once its signal watcher runs (a second thread), it waits for the server.
    watching() { local threads=("/proc/$ad_pid/task/"*); [ "${#threads[@]}" -ge 2 ]; }
    wait_for 10 watching && kill -TERM "$ad_pid"
    wait_for 10 ended || true
  elif wait_for 10 find_window; then
    case $fault in
      windowkill | windowclose) xdotool "$fault" "$window" ;;
      end-server) kill "$xvfb_pid" ;;
      freeze-server)
        kill -STOP "$xvfb_pid"
        at_exit kill -CONT "$xvfb_pid"
        kill -TERM "$ad_pid"
        ;;
      full-stdout) xdotool key a ;;
    esac
    wait_for 10 ended || true
  fi
  case $fault in freeze-server | freeze-before-start) kill -CONT "$xvfb_pid" ;; esac
  stop_process "$ad_pid"
  status=0
  wait "$ad_pid" 2> /dev/null || status=$?
}

# A display number no X server listens on.
unused_display() {
  local number=4242
  while [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
  echo "$number"
}

for row in "${cases[@]}"; do
  IFS='|' read -r name fault expected_status expected_stdout expected_stderr <<< "$row"
  run_case "$fault"
  stderr=$(cat "$work/stderr")
  problem=
  if [ "$status" -ne "$expected_status" ]; then
    problem="exit status $status, expected $expected_status"
  elif [ "$(cat "$work/stdout" 2> /dev/null)" != "$expected_stdout" ]; then
    problem="stdout was: $(cat "$work/stdout")"
  elif [ -z "$expected_stderr" ] && [ -n "$stderr" ]; then
    problem="stderr was: $stderr"
  elif [ -n "$expected_stderr" ] && { [ "$(wc -l < "$work/stderr")" -ne 1 ] ||
    [ "${stderr#"$expected_stderr"}" = "$stderr" ]; }; then
    problem="stderr was: $stderr"
  fi
  if [ -n "$problem" ]; then
    echo "FAILED: $name: $problem"
    failures=$((failures + 1))
  else
    echo "ok: $name: exit status $status${stderr:+, \"$stderr\"}"
  fi
done
exit "$failures"
