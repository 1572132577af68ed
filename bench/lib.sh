# Shared by bench/run.sh: processes started in their own process groups and
# ended together on every way out, their CPU time from /proc, private X servers
# and tmux servers. Needs $work (a scratch folder) before the first use.

clock_ticks=$(getconf CLK_TCK)
started_groups=()  # process group ids (each the pid of a process started here)
tmux_sockets=()    # private tmux servers

# start LOG COMMAND...: run COMMAND in the background in a new session, its
# output to LOG; sets started_pid (also the process group id).
start() {
  local log=$1; shift
  setsid "$@" > "$log" 2>&1 < /dev/null &
  started_pid=$!
  started_groups+=("$started_pid")
}

running() {
  local state
  state=$(cut -d ')' -f 2 "/proc/$1/stat" 2> /dev/null) || return 1
  [ "${state:1:1}" != Z ]
}

descendants() {
  local child
  for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done
}

# members PID: the process, everything it started, and its process group.
members() { { echo "$1"; descendants "$1"; pgrep -g "$1"; } | sort -un; }

# end_group PID: SIGTERM to the process's group and descendants, then SIGKILL
# to whatever still runs a second later.
end_group() {
  local pids tries=10
  pids=$(members "$1")
  # shellcheck disable=SC2086
  kill -TERM -- "-$1" $pids 2> /dev/null || true
  while [ "$tries" -gt 0 ]; do
    local alive=
    for pid in $pids; do running "$pid" && alive=yes; done
    [ -n "$alive" ] || break
    sleep 0.1
    tries=$((tries - 1))
  done
  # shellcheck disable=SC2086
  kill -KILL -- "-$1" $pids 2> /dev/null || true
  wait "$1" 2> /dev/null || true
  local group kept=()
  for group in "${started_groups[@]}"; do [ "$group" = "$1" ] || kept+=("$group"); done
  started_groups=("${kept[@]}")
}

end_everything() {
  local socket group
  for socket in "${tmux_sockets[@]}"; do tmux -L "$socket" kill-server 2> /dev/null || true; done
  for group in "${started_groups[@]}"; do end_group "$group"; done
  # What left its group on its own, like Chromium's crash handlers, still
  # names the scratch folder on its command line.
  local stray
  for stray in $(pgrep -f -- "$work"); do kill -KILL "$stray" 2> /dev/null || true; done
  started_groups=() tmux_sockets=()
}

# ticks KIND PID: CPU clock ticks (user + system, all threads) so far.
# KIND "process": the process alone. KIND "tree": the process, its
# descendants and its process group, with the children they have reaped.
ticks() {
  local kind=$1 pid=$2 total=0 member fields
  local pids=$pid
  [ "$kind" = tree ] && pids=$(members "$pid")
  for member in $pids; do
    fields=$(cut -d ')' -f 2- "/proc/$member/stat" 2> /dev/null) || continue
    # shellcheck disable=SC2086
    set -- $fields  # $1 is the state (field 3): utime is $12, stime $13, cutime $14, cstime $15
    total=$((total + ${12} + ${13}))
    [ "$kind" = tree ] && total=$((total + ${14} + ${15}))
  done
  echo "$total"
}

# written PID: the bytes the process has written so far, to files, pipes and terminals.
written() { awk '/^wchar:/ { print $2 }' "/proc/$1/io" 2> /dev/null || echo 0; }

# measure SECONDS NAME=KIND:PID...: over the same SECONDS, the CPU of each as a
# percentage of one core into cpu[NAME], and what the process PID wrote into
# bytes_written[NAME]; the seconds measured into measured_seconds.
declare -A cpu bytes_written
measure() {
  local seconds=$1 entry name kind pid start_time
  shift
  local -A ticks_before written_before
  start_time=$EPOCHREALTIME
  for entry; do
    name=${entry%%=*} kind=${entry#*=} pid=${entry#*:}
    ticks_before[$name]=$(ticks "${kind%%:*}" "$pid")
    written_before[$name]=$(written "$pid")
  done
  sleep "$seconds" &
  wait $!
  measured_seconds=$(awk -v a="$start_time" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
  for entry; do
    name=${entry%%=*} kind=${entry#*=} pid=${entry#*:}
    local ticks_after
    ticks_after=$(ticks "${kind%%:*}" "$pid")
    cpu[$name]=$(awk -v t="$((ticks_after - ticks_before[$name]))" -v hz="$clock_ticks" \
      -v s="$measured_seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    bytes_written[$name]=$(($(written "$pid") - written_before[$name]))
  done
}

# wait_until SECONDS COMMAND...: poll every 0.1 s until COMMAND succeeds.
wait_until() {
  local tries=$(($1 * 10))
  shift
  while ! "$@" 2> /dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# start_xvfb WIDTHxHEIGHT: a private X server; sets xvfb_pid and xvfb_display.
start_xvfb() {
  local file
  file=$(mktemp "$work/display.XXXX")
  setsid Xvfb -displayfd 3 -screen 0 "${1}x24" -cc 4 -nolisten tcp 3> "$file" > /dev/null 2>&1 < /dev/null &
  xvfb_pid=$!
  started_groups+=("$xvfb_pid")
  wait_until 10 test -s "$file" || return 1
  xvfb_display=":$(cat "$file")"
  # It names its display a moment before clients can always connect.
  wait_until 10 env DISPLAY="$xvfb_display" xdotool getdisplaygeometry > /dev/null
}

# find_window DISPLAY NAME: the id of the first visible window named NAME.
find_window() {
  local id
  id=$(DISPLAY=$1 xdotool search --onlyvisible --name "$2" 2> /dev/null | head -n 1)
  [ -n "$id" ] && echo "$id"
}

window_size() {
  DISPLAY=$1 xdotool getwindowgeometry "$2" 2> /dev/null | awk '/Geometry:/ { print $2 }'
}

# read_stats FILE: the KEY=VALUE pairs morvik-ad writes with MORVIK_STATS, into stats[KEY].
declare -A stats
read_stats() {
  stats=()
  local pair
  [ -s "$1" ] || return 1
  for pair in $(cat "$1"); do stats[${pair%%=*}]=${pair#*=}; done
}

# ratio A B: A / B to two decimals, or "—" when either is missing or B is 0.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "" || b == "" || a == "—" || b == "—" || b + 0 == 0) print "—"; else printf "%.2f", a / b }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
