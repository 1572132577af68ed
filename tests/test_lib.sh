# Shared by the test scripts. A script starts with
#   . "$(dirname "$0")/../test_lib.sh"; begin_test NAME TOOL...
# and then has a scratch folder $work, fail MESSAGE (which also runs the
# script's show_details, if it defines one), at_exit COMMAND and end_by
# SECONDS. Whatever the script started is ended on every way out: a pass, a
# failure, its own deadline, or a signal from outside.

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

# written_at_least PID BYTES: the process has written BYTES in all (its
# frames to the terminal): frames counted by what was sent, not by a wait.
written_at_least() {
  [ "$(awk '$1 == "wchar:" { print $2 }' "/proc/$1/io" 2> /dev/null || echo 0)" -ge "$2" ]
}

# start_xvfb WIDTHxHEIGHT[xDEPTH] [XVFB_OPTION...]: a private X server on a
# free display (24 bits deep unless told); exports DISPLAY and sets xvfb_pid
# for the caller's cleanup.
start_xvfb() {
  # A file of this server's own, read once its number is written whole.
  local display_file
  display_file=$(mktemp "$work/display.XXXXXX")
  local screen=$1
  shift
  [[ $screen == *x*x* ]] || screen="${screen}x24"
  # -noreset: an X server otherwise starts over each time its last client
  # has gone (the check below is one), while the program under test may be
  # connecting.
  Xvfb -displayfd 3 -screen 0 "$screen" -cc 4 -nolisten tcp -noreset "$@" 3> "$display_file" 2> /dev/null &
  xvfb_pid=$!
  at_exit kill "$xvfb_pid"
  wait_for 10 grep -qx '[0-9][0-9]*' "$display_file" || fail "Xvfb did not start"
  export DISPLAY=":$(cat "$display_file")"
  wait_for 10 xdotool getdisplaygeometry > /dev/null || fail "cannot reach Xvfb on $DISPLAY"
}

# begin_test NAME TOOL...: skip unless every tool is there; make $work; at the
# end run the at_exit commands, newest first, and remove $work.
begin_test() {
  test_name=$1; shift
  require_tools "$@"
  work=$(mktemp -d)
  exit_commands=()
  trap run_exit_commands EXIT
  # A signal ends the script through its exit commands too.
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP
}

# end_by SECONDS: fail then, whatever the script is waiting for; set it below
# CTest's timeout, whose kill reaches none of the exit commands, nor programs
# that run under a server of their own (tmux's, xterm's).
end_by() {
  (
    trap 'kill "$sleeper" 2> /dev/null; exit 0' TERM
    sleep "$1" &
    sleeper=$!
    wait "$sleeper" && kill -USR1 $$
  ) &
  watchdog_pid=$!
  trap 'fail "timed out after '"$1"' s"' USR1
  at_exit kill "$watchdog_pid"
}

at_exit() { exit_commands+=("$*"); }

run_exit_commands() {
  local i
  for ((i = ${#exit_commands[@]} - 1; i >= 0; i--)); do eval "${exit_commands[i]}" 2> /dev/null || true; done
  rm -rf "$work"
}

# fail MESSAGE: report, with the script's show_details if any, and exit 1.
fail() {
  echo "FAILED ($test_name): $*" >&2
  if declare -F show_details > /dev/null; then show_details >&2 || true; fi
  exit 1
}

# stop_process PID: end a process of the test's if it still runs, stopped or
# not, and with it its process group when it leads one of its own (a job in a
# terminal, a program under xterm).
stop_process() {
  [ -n "$1" ] || return 0
  local group
  group=$(ps -o pgid= -p "$1" 2> /dev/null | tr -d ' ' || true)
  if [ -n "$group" ] && [ "$group" != "$(ps -o pgid= -p $$ | tr -d ' ')" ]; then
    kill -CONT -- "-$group" 2> /dev/null || true
    kill -KILL -- "-$group" 2> /dev/null || true
  fi
  kill -CONT "$1" 2> /dev/null || true
  kill -KILL "$1" 2> /dev/null || true
}
