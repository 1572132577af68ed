# Shared by the test scripts; start_xvfb needs the caller's $work (a scratch
# folder) and fail (report and exit).

# require_tools TOOL...: skip the test (exit 77) when one is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

# wait_for SECONDS COMMAND...: poll COMMAND every 0.1 s until it succeeds.
wait_for() {
  local tries=$(($1 * 10)); shift
  while ! "$@" 2> /dev/null; do
    tries=$((tries - 1)); [ "$tries" -gt 0 ] || return 1; sleep 0.1
  done
}

# start_xvfb WIDTHxHEIGHT: a private X server on a free display; exports
# DISPLAY and sets xvfb_pid for the caller's cleanup.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1}x24" -cc 4 -nolisten tcp 3> "$work/display" 2> /dev/null &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$work/display")"
  wait_for 10 xdotool getdisplaygeometry > /dev/null || fail "cannot reach Xvfb on $DISPLAY"
}
