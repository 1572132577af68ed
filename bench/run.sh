#!/usr/bin/env bash
# make bench: what each display of morvik-ad costs, side by side with DOSBox
# running MORVIK.COM in the same period, then the micro-benchmarks:
#   bench/run.sh BUILD_DIR
# CPU is a share of one core from /proc/PID/stat (user + system time of the
# process and all its threads) over the same measurement window for everything
# running in a period. It measures and prints; it never fails on a time. A row
# whose tool is missing is skipped with a note.
# BENCH_SECONDS (10), BENCH_WARMUP (3) and BENCH_RUNS (7) tune the periods;
# BENCH_PERIODS picks some by name (window tmux xterm modem link emacs web
# capture dos random micro).
set -uo pipefail
export LC_ALL=C

build=$(cd "${1:-build}" && pwd) || exit 2
seconds=${BENCH_SECONDS:-10}
warmup=${BENCH_WARMUP:-3}
runs=${BENCH_RUNS:-7}
work=$(mktemp -d)
. "$(dirname "$0")/lib.sh"
trap 'trap "" INT TERM; end_everything; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
unset WAYLAND_DISPLAY MORVIK_DISPLAY MORVIK_TERMINAL_COLOURS MORVIK_STATS
mkdir -p "$work/home" "$work/c"

summary=() notes=()
have() { command -v "$1" > /dev/null; }
skip() {
  echo "  skipped: $*"
  notes+=("$*")
}
row() {
  local IFS='|'
  summary+=("|$*|")
}
fps() { awk -v p="${stats[presents]:-}" -v s="${stats[seconds]:-}" 'BEGIN { if (s > 0) printf "%.1f", p / s; else print "—" }'; }
# bytes_a_frame NAME FRAMES_A_SECOND: what the process NAME wrote in the
# measurement window (long after the first frame) over the frames in it.
bytes_a_frame() {
  awk -v b="${bytes_written[$1]:-}" -v f="$2" -v s="$measured_seconds" \
    'BEGIN { if (b != "" && f > 0) printf "%.0f", b / (f * s); else print "—" }'
}
# verdict CONDITION...: "meets" when every awk condition holds; "—" when a
# figure in one is missing.
verdict() {
  local condition=1 part
  for part; do
    [[ $part == *—* ]] && { echo "—"; return; }
    condition="$condition && ($part)"
  done
  awk "BEGIN { print ($condition) ? \"meets\" : \"misses\" }" 2> /dev/null || echo "—"
}

have_dosbox=
if have dosbox && have Xvfb && have xdotool && [ -f "$build/MORVIK.COM" ]; then
  have_dosbox=yes
  cp "$build/MORVIK.COM" "$work/c/"
else
  skip "DOSBox, Xvfb, xdotool or $build/MORVIK.COM is missing: no DOSBox figures"
fi

# DOSBox 0.74's own software output: the "surface" output scaled by a
# normalNx scaler, aspect-corrected to 4:3, opens 320×200 at 640×480 (2x) and
# 960×720 (3x). (It ignores windowresolution except with output=opengl,
# which is far heavier on software GL.) Sound off, default cycles.
dosbox_conf() {
  local file=$1 scaler=$2
  shift 2
  {
    printf '[sdl]\nfullscreen=false\noutput=surface\n'
    printf '[render]\nframeskip=0\naspect=true\nscaler=%s\n' "$scaler"
    printf '[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n'
    printf '%s\n' "$@"
  } > "$file"
}

# start_windowed TITLE SCREEN LOG COMMAND...: COMMAND (run with env, so
# VAR=VALUE words may lead) on a new Xvfb of SCREEN, until a window named
# TITLE shows. On this shared machine a program now and then cannot reach its
# new X server, or shows nothing on it; another start with a new X server
# has worked, so there are three. Sets window_pid, window_id, window_display,
# window_xvfb, or why_not.
start_windowed() {
  local title=$1 screen=$2 log=$3 attempt begin
  shift 3
  for attempt in 1 2 3; do
    start_xvfb "$screen" || { why_not="Xvfb did not start"; continue; }
    window_xvfb=$xvfb_pid window_display=$xvfb_display
    start "$log" env DISPLAY="$window_display" "$@"
    window_pid=$started_pid begin=$SECONDS
    window_id=$(wait_until 10 find_running_window "$window_pid" "$window_display" "$title")
    [ -n "$window_id" ] && return 0
    local state=running
    running "$window_pid" || { wait "$window_pid"; state="ended with status $?"; }
    why_not="no $title window after $((SECONDS - begin)) s ($state: $(grep -ai 'error' "$log" | head -n 1 | cut -c 1-100))"
    [ "$attempt" -lt 3 ] && notes+=("started again: $why_not")
    end_group "$window_pid"
    end_group "$window_xvfb"
  done
  return 1
}

# find_running_window PID DISPLAY NAME: the window; no more waiting once PID has ended.
find_running_window() { ! running "$1" || find_window "$2" "$3"; }

# start_dosbox WIDTH: DOSBox running MORVIK.COM at WIDTH×(WIDTH·3/4); sets
# dosbox_pid, dosbox_xvfb, dosbox_display, dosbox_window (or why_not).
start_dosbox() {
  local scaler=normal2x
  [ "$1" = 960 ] && scaler=normal3x
  dosbox_conf "$work/dosbox-$1.conf" "$scaler" "mount c \"$work/c\"" c: MORVIK
  # x11 named, or DOSBox's SDL falls back to drawing ASCII art on its stdout.
  start_windowed DOSBox 1280x1024 "$work/dosbox-$1.log" HOME="$work/home" SDL_VIDEODRIVER=x11 \
    SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox-$1.conf" || return 1
  dosbox_pid=$window_pid dosbox_xvfb=$window_xvfb dosbox_display=$window_display
  dosbox_window=$window_id
}

# The size of DOSBox's window now (it opens at the text mode's size).
dosbox_size() { window_size "$dosbox_display" "$dosbox_window"; }

# stop_ad PID STATS_FILE: SIGTERM (Ctrl-Break) ends morvik-ad, which then
# writes its totals; they go to stats[].
stop_ad() {
  kill -TERM "$1" 2> /dev/null
  wait_until 5 eval "! running $1" || kill -KILL "$1" 2> /dev/null
  read_stats "$2" || stats=()
}

# ---------------------------------------------------------------- window
window_period() {
  local width=$1 height=$(($1 * 3 / 4))
  local size="${width}×${height}"
  echo "window $size: DOSBox and morvik-ad (MORVIK_DISPLAY=window), each in its own Xvfb"
  if ! have Xvfb || ! have xdotool; then
    skip "window $size: Xvfb or xdotool is missing"
    return
  fi
  local entries=()
  dosbox_size='' dosbox_window=''
  if [ -n "$have_dosbox" ]; then
    if start_dosbox "$width"; then
      entries+=(dosbox=process:"$dosbox_pid" dosbox_x=process:"$dosbox_xvfb")
    else
      skip "window $size: $why_not"
    fi
  fi
  local stats_file="$work/window-$width.stats"
  if ! start_windowed "MORVIK BBS" 1280x1024 "$work/window-$width.log" MORVIK_DISPLAY=window \
    MORVIK_STATS="$stats_file" "$build/morvik-ad"; then
    skip "window $size: $why_not"
    end_everything
    return
  fi
  local ad_pid=$window_pid ad_xvfb=$window_xvfb display=$window_display window=$window_id
  # A resize right after the window opens can be undone by its own first
  # layout: ask until it holds.
  resized() {
    [ "$(window_size "$display" "$window")" = "${width}x${height}" ] && return 0
    DISPLAY=$display xdotool windowsize "$window" "$width" "$height"
    return 1
  }
  wait_until 5 resized ||
    notes+=("window $size: morvik-ad's window stayed $(window_size "$display" "$window")")
  sleep "$warmup"
  # Three periods one after the other; the medians stand, so that a moment's
  # load on the shared machine moves neither side's figure much.
  local round name
  local -A rounds=()
  for round in 1 2 3; do
    cpu=()
    measure "$seconds" "${entries[@]}" ad=process:"$ad_pid" ad_x=process:"$ad_xvfb"
    for name in "${!cpu[@]}"; do rounds[$name]+="${cpu[$name]} "; done
    rounds[ratio]+="$(ratio "${cpu[ad]}" "${cpu[dosbox]:-}") "
  done
  for name in "${!rounds[@]}"; do
    [[ ${rounds[$name]} == *—* ]] && { cpu[$name]="—"; continue; }
    cpu[$name]=$(tr ' ' '\n' <<< "${rounds[$name]}" | grep . | median)
  done
  local ad_size
  ad_size=$(window_size "$display" "$window")
  [ -n "$dosbox_window" ] && dosbox_size=$(dosbox_size)
  stop_ad "$ad_pid" "$stats_file"
  end_everything
  local presents ratio
  presents=$(fps)
  ratio=$(awk -v r="${cpu[ratio]}" 'BEGIN { if (r == "—") print r; else printf "%.2f", r }')
  echo "  DOSBox (${dosbox_size:-—}): ${cpu[dosbox]:-—} % of a core, its Xvfb ${cpu[dosbox_x]:-—} %"
  echo "  morvik-ad ($ad_size): ${cpu[ad]} % of a core, its Xvfb ${cpu[ad_x]} %; $presents presents a second"
  echo "  morvik-ad / DOSBox: $ratio (each period: ${rounds[ratio]% })"
  row " window $size " " ${cpu[ad]} % " " ${cpu[dosbox]:-—} % " " $ratio " " $presents presents " \
    " X server ${cpu[ad_x]} % (DOSBox's ${cpu[dosbox_x]:-—} %) " \
    " ≤ 0.33, 70 presents: $(verdict "$ratio <= 1 / 3" "$presents >= 69.5") "
}

# ---------------------------------------------------------------- terminal
colour_modes=(truecolor)
if grep -qa MORVIK_TERMINAL_COLOURS "$build/morvik-ad"; then
  colour_modes+=(palette)
else
  notes+=("this morvik-ad has no palette mode (MORVIK_TERMINAL_COLOURS): truecolor only")
fi

# ad_command MODE STATS_FILE: what a terminal runs, into ad_argv.
ad_command() {
  ad_argv=(env MORVIK_DISPLAY=terminal MORVIK_TERMINAL_COLOURS="$1" MORVIK_STATS="$2" "$build/morvik-ad")
}
declare -A ad_pids

# stop_terminals NAME: end each mode's morvik-ad, which writes $work/NAME-MODE.stats.
stop_terminals() {
  local mode
  for mode in "${!ad_pids[@]}"; do stop_ad "${ad_pids[$mode]}" "$work/$1-$mode.stats"; done
}

# terminal_rows NAME SIZE: summary rows for each colour mode measured in the
# terminal NAME, from cpu[ad_MODE], cpu[host_MODE] and the stats in
# $work/NAME-MODE.stats.
terminal_rows() {
  local name=$1 size=$2 mode

  for mode in "${colour_modes[@]}"; do
    [ -n "${cpu[ad_$mode]:-}" ] || continue
    read_stats "$work/$name-$mode.stats" || stats=()
    local frames bytes total ratio goal="—"
    frames=$(fps)
    bytes=$(bytes_a_frame "ad_$mode" "$frames")
    total=$(awk -v a="${cpu[ad_$mode]}" -v b="${cpu[host_$mode]}" 'BEGIN { printf "%.1f", a + b }')
    ratio=$(ratio "$total" "${cpu[dosbox]:-}")
    echo "  $mode: morvik-ad ${cpu[ad_$mode]} %, $name ${cpu[host_$mode]} %${cpu[x_$mode]:+, its Xvfb ${cpu[x_$mode]} %}; $frames frames a second, $bytes bytes a frame (the run's average: $(awk -v b="${stats[bytes]:-0}" -v p="${stats[presents]:-0}" 'BEGIN { if (p > 0) printf "%.0f", b / p; else print "—" }'))"
    if [ "$mode" = palette ]; then
      local conditions=("$bytes <= 5000")
      [ "$size" = 200×60 ] && conditions+=("$frames >= 69.5")
      goal="≤ 5000 bytes$([ "$size" = 200×60 ] && echo ", 70 frames")"
      if [ "$name" = tmux ] && [ -n "${cpu[host_truecolor]:-}" ]; then
        conditions+=("${cpu[host_palette]} <= ${cpu[host_truecolor]} / 10")
        goal+=", tmux ≤ 1/10 of truecolor's (${cpu[host_truecolor]} %)"
      fi
      # At rest, morvik-ad's own share against DOSBox's emulation alone.
      if [ "$name" = tmux ] && [ "$size" = 120×40 ]; then
        local alone
        alone=$(ratio "${cpu[ad_palette]}" "${cpu[dosbox_dummy]:-}")
        conditions+=("$alone <= 0.2")
        goal+=", morvik-ad alone ≤ 0.2 of DOSBox without a window (${cpu[dosbox_dummy]:-—} %: $(awk -v r="$alone" 'BEGIN { if (r == "—") print r; else printf "%.2f", r }'))"
      fi
      goal+=": $(verdict "${conditions[@]}")"
    fi
    row " $name $size $mode " " ${cpu[ad_$mode]} % + $name ${cpu[host_$mode]} % " " ${cpu[dosbox]:-—} % " \
      " $ratio " " $frames frames " " $bytes bytes a frame${cpu[x_$mode]:+, X server ${cpu[x_$mode]} %} " " $goal "
  done
}

dosbox_reference() {
  [ -n "$have_dosbox" ] || return 0
  if start_dosbox 640; then
    entries+=(dosbox=process:"$dosbox_pid")
    # At rest in tmux, against DOSBox's emulation alone: SDL's dummy video
    # driver, no window.
    if [ "$1" = "tmux 120×40" ]; then
      start "$work/dosbox-dummy.log" env HOME="$work/home" SDL_VIDEODRIVER=dummy \
        SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox-640.conf"
      entries+=(dosbox_dummy=process:"$started_pid")
    fi
  else
    skip "$1: $why_not"
  fi
}

# measure_terminals NAME SIZE: after the warm-up, one period over entries[],
# then the terminals NAME ended and their rows added.
measure_terminals() {
  sleep "$warmup"
  cpu=()
  measure "$seconds" "${entries[@]}"
  [ -n "$dosbox_window" ] && dosbox_size=$(dosbox_size)
  stop_terminals "$1"
  end_everything
  echo "  DOSBox (${dosbox_size:-—}): ${cpu[dosbox]:-—} %"
  terminal_rows "$1" "$2"
}

tmux_period() {
  local columns=$1 rows=$2 size="$1×$2" mode
  echo "terminal $size in tmux (${colour_modes[*]}), each its own tmux server; DOSBox at 640×480 alongside"
  have tmux || { skip "tmux $size: tmux is missing"; return; }
  local entries=()
  ad_pids=() dosbox_size='' dosbox_window=''
  dosbox_reference "tmux $size"
  printf 'set -g status off\nset -g default-terminal tmux-256color\n' > "$work/tmux.conf"
  for mode in "${colour_modes[@]}"; do
    local socket="morvik-bench-$$-$mode"
    tmux_sockets+=("$socket")
    ad_command "$mode" "$work/tmux-$mode.stats"
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s bench -x "$columns" -y "$rows" \
      "exec ${ad_argv[*]@Q}"
    ad_pids[$mode]=$(tmux -L "$socket" display -p -t bench '#{pane_pid}')
    local pane
    pane=$(tmux -L "$socket" display -p -t bench '#{pane_width}x#{pane_height}')
    [ "$pane" = "${columns}x${rows}" ] || echo "  the $mode pane is $pane, not ${columns}x${rows}"
    entries+=("ad_$mode=process:${ad_pids[$mode]}")
    entries+=("host_$mode=process:$(tmux -L "$socket" display -p -t bench '#{pid}')")
  done
  measure_terminals tmux "$size"
}

xterm_period() {
  local columns=$1 rows=$2 size="$1×$2" mode
  echo "terminal $size in xterm (${colour_modes[*]}), each in its own Xvfb; DOSBox at 640×480 alongside"
  if ! have xterm || ! have Xvfb || ! have xdotool; then
    skip "xterm $size: xterm, Xvfb or xdotool is missing"
    return
  fi
  local entries=()
  ad_pids=() dosbox_size='' dosbox_window=''
  dosbox_reference "xterm $size"
  for mode in "${colour_modes[@]}"; do
    ad_command "$mode" "$work/xterm-$mode.stats"
    if ! start_windowed "morvik-bench-$mode" 1920x1200 "$work/xterm-$mode.log" \
      xterm -T "morvik-bench-$mode" -geometry "${columns}x${rows}" -e "${ad_argv[@]}"; then
      skip "xterm $size $mode: $why_not"
      continue
    fi
    local xterm_pid=$window_pid
    entries+=("x_$mode=process:$window_xvfb" "host_$mode=process:$xterm_pid")
    if ad_pids[$mode]=$(wait_until 10 pgrep -P "$xterm_pid"); then
      entries+=("ad_$mode=process:${ad_pids[$mode]}")
    else
      skip "xterm $size $mode: morvik-ad did not start"
    fi
  done
  measure_terminals xterm "$size"
}

# ---------------------------------------------------------------- modem
# A key over a modem's line: tests/morvik-ad/pty_relay.py passes the bytes
# both ways at the line's rate, between tmux (100×30) and morvik-ad, which
# picks palette mode itself. The key goes once the probe is over, while the
# first picture is on its way (9,600 bit/s: it takes about a minute) or
# once it cycles (56 kbit/s); the time is from the key to the credit line
# in tmux's pane, the median of three runs.
# time_key_to_credit SOCKET TARGET: types a key into the tmux pane and adds
# the seconds until its credit() shows the credit to the caller's times.
time_key_to_credit() {
  local begin=$EPOCHREALTIME
  tmux -L "$1" send-keys -t "$2" a
  if wait_until 30 credit; then
    times+=("$(awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')")
  fi
}

# report_key_delays LABEL NOTE: the median of the caller's times, as a row.
report_key_delays() {
  [ ${#times[@]} -gt 0 ] || { skip "$1: the credit never showed"; return; }
  local median
  median=$(printf '%s\n' "${times[@]}" | median)
  echo "  a key's answer: ${times[*]} s; median $median s"
  row " $1 " " $median s to the credit " " — " " — " " — " \
    " $2, median of ${#times[@]} " " ≤ 2 s: $(verdict "$median <= 2") "
}

modem_period() {
  local rate=$1 settle=$2 state=$3
  echo "a key over a $rate bit/s line in tmux 100×30, $state: from the key to the credit, three runs"
  have tmux || { skip "modem $rate: tmux is missing"; return; }
  local relay run socket record times=()
  printf 'set -g status off\nset -g default-terminal tmux-256color\n' > "$work/tmux.conf"
  relay="$(cd "$(dirname "$0")/.." && pwd)/tests/morvik-ad/pty_relay.py"
  for ((run = 0; run < 3; run++)); do
    socket="morvik-bench-modem-$$-$rate-$run"
    record="$work/modem-$rate-$run.record"
    tmux_sockets+=("$socket")
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s modem -x 100 -y 30 \
      "python3 ${relay@Q} --rate $rate --record ${record@Q} env MORVIK_DISPLAY=terminal LANG=C.UTF-8 ${build@Q}/morvik-ad; sleep 60"
    palette_set() { grep -qa $'\e]4;[0-9]*;rgb' "$record"; }
    credit() { tmux -L "$socket" capture-pane -p -t modem | grep -q '^Made by KVD'; }
    if ! wait_until 20 palette_set; then
      skip "modem $rate: no palette mode over the line"
      end_everything
      return
    fi
    sleep "$settle"
    time_key_to_credit "$socket" modem
    end_everything
  done
  report_key_delays "modem $rate bit/s, a key ($state)" "palette mode"
}

# ---------------------------------------------------------------- links
# The link as a transport: tests/morvik-ad/pty_relay.py between tmux and
# morvik-ad (palette mode, its own choice), delaying the answers (a far
# link's round trip), limiting the bytes a second both ways (a modem's
# line), or garbling one answer in three (line noise). Each case once, timed
# against what the link itself allows: the first whole picture from the
# start, palette steps a second over the 5 s after it, a key or Ctrl-\ to the
# credit or ^C and to the shell's prompt (printed once the relay ends), and
# SIGTERM to the end while tmux reads nothing.
# link_start NAME COLUMNS ROWS RELAY_OPTION...: sets socket and record.
link_start() {
  local name=$1 columns=$2 rows=$3
  shift 3
  socket="morvik-bench-link-$$-$name"
  record="$work/link-$name.record"
  tmux_sockets+=("$socket")
  printf 'set -g status off\nset -g default-terminal tmux-256color\n' > "$work/tmux.conf"
  link_started=$EPOCHREALTIME
  tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s link -x "$columns" -y "$rows" \
    "python3 ${relay@Q} $* --record ${record@Q} env MORVIK_DISPLAY=terminal LANG=C.UTF-8 ${build@Q}/morvik-ad; printf PROMPT; sleep 60"
}
# The morvik-ad under the relay in the pane.
link_ad_pid() {
  local pane_pid
  pane_pid=$(tmux -L "$socket" display -p -t link '#{pane_pid}')
  pgrep -x morvik-ad -P "$(pgrep -P "$pane_pid" -f pty_relay)"
}
link_pane() { tmux -L "$socket" capture-pane -p -t link; }
frame_ends() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b[0m\x1b[?2026l"))' "$record" 2> /dev/null || echo 0; }
# Palette steps passed on: each sets entry 0, which the cycling always moves.
palette_steps() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b]4;0;"))' "$record" 2> /dev/null || echo 0; }
since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
# link_frames LABEL GOAL PICTURE_LIMIT LEAST_FRAMES: the first picture's time
# and frames a second after it, as a row; the goal's figures where given.
link_frames() {
  local picture=— frames=— before
  if wait_until 60 eval '[ "$(frame_ends)" -gt 0 ]'; then
    picture=$(since "$link_started")
    before=$(palette_steps)
    sleep 5
    frames=$(awk -v a="$before" -v b="$(palette_steps)" 'BEGIN { printf "%.1f", (b - a) / 5 }')
  fi
  local palette=no
  grep -qa $'\e]4;[0-9]*;rgb' "$record" && palette=yes
  echo "  $1: first picture after $picture s, then $frames frames a second; palette mode: $palette; $(wc -c < "$record") bytes passed"
  local goal="$2 —"
  [ -n "$2" ] && goal="$2 $(verdict "$picture <= ${3:-1000}" "$frames >= ${4:-0}" "\"$palette\" == \"yes\"")"
  row " $1 " " first picture $picture s " " — " " — " " $frames frames " " palette mode: $palette " \
    " $goal "
  end_everything
}
# link_key LABEL KEY LIMIT: from KEY (after the first frames) to the credit
# or ^C, and to the prompt.
link_key() {
  local answer=— prompt=— begin
  wait_until 60 eval '[ "$(frame_ends)" -gt 0 ]'
  sleep 2
  begin=$EPOCHREALTIME
  tmux -L "$socket" send-keys -t link "$2"
  wait_until 30 eval 'link_pane | grep -q "^Made by KVD\|\^C"' && answer=$(since "$begin")
  wait_until 30 eval 'link_pane | grep -q "^PROMPT"' && prompt=$(since "$begin")
  echo "  $1: the credit or ^C after $answer s, the prompt after $prompt s"
  row " $1 " " $answer s to the credit or ^C " " — " " — " " $prompt s to the prompt " " — " \
    " ≤ $3 s: $(verdict "$answer <= $3" "$prompt <= $3") "
  end_everything
}
link_period() {
  echo "the link as a transport: tmux 100×30 behind tests/morvik-ad/pty_relay.py, palette mode"
  have tmux || { skip "links: tmux is missing"; return; }
  local relay socket record ad_pid link_started
  relay="$(cd "$(dirname "$0")/.." && pwd)/tests/morvik-ad/pty_relay.py"
  link_start far08 100 30 --delay 0.8
  link_frames "round trip 0.8 s" "picture ≤ 6 s, ≥ 30 frames:" 6 30
  link_start far1 100 30 --delay 1
  link_frames "round trip 1 s" ""
  link_start far25 100 30 --delay 2.5
  link_frames "round trip 2.5 s" "palette mode:"
  link_start noise 100 30 --damage 3
  link_frames "noise in one answer of three" "≥ 5 frames:" 1000 5
  link_start modem2400 80 24 --rate 2400
  link_key "2,400 bit/s 80×24, a key" a 1.2
  link_start break9600 100 30 --rate 9600
  link_key "9,600 bit/s, Ctrl-\\" 'C-\' 2.5
  link_start break56000 100 30 --rate 56000
  link_key "56 kbit/s, Ctrl-\\" 'C-\' 2.5
  link_start break1s 100 30 --delay 1
  link_key "round trip 1 s, Ctrl-\\" 'C-\' 2.5
  # SIGTERM while tmux reads nothing.
  link_start stuck 100 30
  local ended=—
  if wait_until 20 eval '[ "$(frame_ends)" -gt 0 ]' && ad_pid=$(link_ad_pid); then
    local server begin
    server=$(tmux -L "$socket" display -p -t link '#{pid}')
    sleep 1
    kill -STOP "$server"
    sleep 0.5
    begin=$EPOCHREALTIME
    kill -TERM "$ad_pid"
    gone() { ! [ -d "/proc/$ad_pid" ] || grep -q '^State:.*Z' "/proc/$ad_pid/status"; }
    wait_until 10 gone && ended=$(since "$begin")
    kill -CONT "$server"
  fi
  echo "  SIGTERM with tmux stopped: ended after $ended s"
  row " SIGTERM, tmux reading nothing " " ended after $ended s " " — " " — " " — " " — " \
    " ≤ 1 s: $(verdict "$ended <= 1") "
  end_everything
}

# ---------------------------------------------------------------- Emacs
# A key in Emacs' terminal (M-x term, in tmux 100×32), which answers no DA1
# and reads slowly: from the key, pressed once some frames have gone, to
# the credit in the pane, the median of three runs.
emacs_period() {
  echo "a key in Emacs' terminal in tmux 100×32: from the key to the credit, three runs"
  if ! have tmux || ! have emacs; then
    skip "Emacs' terminal: tmux or emacs is missing"
    return
  fi
  local run socket times=()
  printf '#!/bin/sh\nenv LC_ALL=C.UTF-8 MORVIK_DISPLAY=terminal %q/morvik-ad\nexec sleep 60\n' \
    "$build" > "$work/emacs-run.sh"
  chmod +x "$work/emacs-run.sh"
  for ((run = 0; run < 3; run++)); do
    socket="morvik-bench-emacs-$$-$run"
    tmux_sockets+=("$socket")
    tmux -L "$socket" -f /dev/null new-session -d -s emacs -x 100 -y 32 \
      "env LC_ALL=C.UTF-8 TERM=tmux-256color emacs -nw -Q --eval '(term \"$work/emacs-run.sh\")'"
    picture() { tmux -L "$socket" capture-pane -p -t emacs | grep -q $'\xe2\x96\x80'; }
    credit() { tmux -L "$socket" capture-pane -p -t emacs | grep -q '^Made by KVD'; }
    if ! wait_until 20 picture; then
      skip "Emacs' terminal: no picture"
      end_everything
      return
    fi
    sleep 2
    time_key_to_credit "$socket" emacs
    end_everything
  done
  report_key_delays "Emacs' terminal, a key" "paced by cursor reports"
}

# ---------------------------------------------------------------- web page
# The Chromium on PATH, or nothing.
find_chromium() {
  local candidate
  for candidate in chromium chromium-browser google-chrome; do
    have "$candidate" && { echo "$candidate"; return; }
  done
}

# set_chromium_flags WIDTH HEIGHT PROFILE: chromium_flags headless, with none of its own network
# traffic, in a profile folder of its own; as root without the sandbox.
chromium_flags=()
set_chromium_flags() {
  chromium_flags=(--headless=new --disable-gpu --disable-quic --no-first-run
    --disable-background-networking --disable-component-update --disable-sync
    "--window-size=$1,$2" --user-data-dir="$3")
  [ "$(id -u)" = 0 ] && chromium_flags+=(--no-sandbox)
}

web_period() {
  echo "web page build/morvik.html in headless Chromium at 640×480; DOSBox at 640×480 alongside"
  local chromium
  chromium=$(find_chromium)
  [ -f "$build/morvik.html" ] || { skip "web page: $build/morvik.html is not built"; return; }
  [ -n "$chromium" ] || { skip "web page: Chromium is missing"; return; }
  local entries=()
  dosbox_size='' dosbox_window=''
  set_chromium_flags 640 480 "$work/chromium"
  dosbox_reference "web page"
  mkdir -p "$work/chromium-home"
  start "$work/chromium.log" env HOME="$work/chromium-home" "$chromium" "${chromium_flags[@]}" "file://$build/morvik.html"
  local chromium_pid=$started_pid
  sleep "$warmup"
  cpu=()
  measure "$seconds" "${entries[@]}" web=tree:"$chromium_pid"
  [ -n "$dosbox_window" ] && dosbox_size=$(dosbox_size)
  end_everything
  local ratio
  ratio=$(ratio "${cpu[web]}" "${cpu[dosbox]:-}")
  echo "  DOSBox (${dosbox_size:-—}): ${cpu[dosbox]:-—} %; Chromium (all its processes): ${cpu[web]} %; ratio $ratio"
  row " web page 640×480 " " ${cpu[web]} % (all Chromium) " " ${cpu[dosbox]:-—} % " " $ratio " " — " " headless, software " " — "
}

# The page against the least a palette-cycling page must do
# (bench/naive_page.html), both in headless Chromium at 1920×1080 at once.
web_naive_period() {
  echo "web page build/morvik.html against bench/naive_page.html, each in headless Chromium at 1920×1080, side by side"
  local chromium
  chromium=$(find_chromium)
  [ -f "$build/morvik.html" ] || { skip "web page against a naive one: $build/morvik.html is not built"; return; }
  [ -n "$chromium" ] || { skip "web page against a naive one: Chromium is missing"; return; }
  local page pids=()
  for page in morvik naive; do
    set_chromium_flags 1920 1080 "$work/chromium-$page"
    local address="file://$build/morvik.html"
    [ "$page" = naive ] && address="file://$(cd "$(dirname "$0")" && pwd)/naive_page.html"
    mkdir -p "$work/chromium-$page-home"
    start "$work/chromium-$page.log" env HOME="$work/chromium-$page-home" "$chromium" "${chromium_flags[@]}" "$address"
    pids+=("$started_pid")
  done
  sleep "$warmup"
  cpu=()
  measure "$seconds" morvik=tree:"${pids[0]}" naive=tree:"${pids[1]}"
  end_everything
  local ratio
  ratio=$(ratio "${cpu[morvik]}" "${cpu[naive]}")
  echo "  morvik.html: ${cpu[morvik]} %; the naive page: ${cpu[naive]} % (all Chromium's processes each); ratio $ratio"
  row " web page 1920×1080 against a naive page " " ${cpu[morvik]} % (all Chromium) " " naive page ${cpu[naive]} % " " $ratio " " — " " headless, software, side by side " " ≤ 1.1× the naive page: $(verdict "$ratio <= 1.1") "
}

# ---------------------------------------------------------------- first picture
# elapsed COMMAND...: run it, set elapsed_ms; the command's status.
elapsed() {
  local begin=$EPOCHREALTIME status
  "$@" > /dev/null 2>&1
  status=$?
  elapsed_ms=$(awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  return "$status"
}

capture_period() {
  echo "first picture: morvik-capture --key 1:x --snapshot 1:DIR against DOSBox's bare start and exit, $runs runs each, interleaved"
  [ -n "$have_dosbox" ] || { skip "first picture: no DOSBox to compare with"; }
  dosbox_conf "$work/bare.conf" normal2x exit
  bare() { env HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf "$work/bare.conf"; }
  shot() {
    rm -rf "$work/shot"
    "$build/morvik-capture" --key 1:x --snapshot "1:$work/shot" && [ -s "$work/shot/screen.png" ]
  }
  # One of each first, untimed: caches, and DOSBox writes its first configuration.
  [ -n "$have_dosbox" ] && bare > /dev/null 2>&1
  shot > /dev/null 2>&1 || { skip "first picture: morvik-capture failed"; return; }
  local run capture_times=() dosbox_times=()
  for ((run = 0; run < runs; run++)); do
    if [ -n "$have_dosbox" ]; then
      elapsed bare && dosbox_times+=("$elapsed_ms")
    fi
    elapsed shot && capture_times+=("$elapsed_ms")
  done
  local capture_median dosbox_median=— ratio
  capture_median=$(printf '%s\n' "${capture_times[@]}" | median)
  [ ${#dosbox_times[@]} -gt 0 ] && dosbox_median=$(printf '%s\n' "${dosbox_times[@]}" | median)
  ratio=$(ratio "$dosbox_median" "$capture_median")
  echo "  morvik-capture: ${capture_times[*]} ms; median $capture_median ms"
  echo "  DOSBox bare:    ${dosbox_times[*]:-—} ms; median $dosbox_median ms"
  echo "  DOSBox / morvik-capture: $ratio"
  row " first picture (morvik-capture) " " $capture_median ms " " $dosbox_median ms (bare start) " \
    " $ratio$([ "$ratio" = — ] || echo ×) sooner " " — " " median of $runs " " ≥ 20× sooner: $(verdict "$ratio >= 20") "
}

# ---------------------------------------------------------------- DOS code
# MORVIK.COM counted instruction by instruction in a CPU emulator
# (bench/dos_instructions.py), beside its figures before its back end kept
# values in registers (2026-12-22) and the g++ 386 code it once carried
# (2027-01-02), and the least free memory it needs (stack_needed).
dos_code_rows=()
dos_code_period() {
  echo "MORVIK.COM, instructions counted in a CPU emulator (Unicorn)"
  local listing=$build/platforms/dos/morvik_com.dir/morvik_com.asm
  if ! /usr/bin/python3 -c 'import unicorn' 2> /dev/null || [ ! -f "$listing" ]; then
    skip "DOS code: python3-unicorn or MORVIK.COM's listing is missing"
    return
  fi
  local lines name bytes picture pass stack
  if ! lines=$(/usr/bin/python3 "$(dirname "$0")/dos_instructions.py" "$build/MORVIK.COM" 2>&1); then
    skip "DOS code: $lines"
    return
  fi
  echo "$lines" | sed 's/^/  /'
  read -r name _ bytes _ picture _ pass _ stack <<< "$lines"
  local memory
  memory=$(sed -n 's/^stack_needed equ //p' "$listing")
  millions() { awk -v n="$1" 'BEGIN { printf "%.2f M", n / 1e6 }'; }
  dos_code_rows=(
    "| bytes | 13,166 | $bytes | 4,084 | at most 6,144: $(verdict "$bytes <= 6144") |"
    "| instructions to the whole picture | 4.10 M | $(millions "$picture") | 0.94 M | about 1.14 M (2 s at 600 cycles): $(verdict "$picture <= 1140000") |"
    "| instructions a palette pass | about 7,940 | $pass | 5,693 | within 5,700: $(verdict "$pass <= 5700") |"
    "| least free memory (bytes) | about 29 KB | $memory | 16,328 | at most 12,288: $(verdict "$memory <= 12288") |"
  )
  # Function by function, beside the WebAssembly each was made from.
  local module=$build/platforms/dos/morvik_com.dir/morvik_com.wasm
  if lines=$(/usr/bin/python3 "$(dirname "$0")/dos_functions.py" "$build/MORVIK.COM" \
    "$(realpath "$listing")" "$module" 2>&1); then
    echo "  function by function:"
    echo "$lines" | sed 's/^/  /'
  else
    skip "DOS functions: $lines"
  fi
}

# ---------------------------------------------------------------- DOS speed
# MORVIK.COM in DOSBox-X at fixed cycles (about instructions a millisecond),
# as an 8086, a 286 and a 386 without an FPU: the emulated time to the whole picture, and the palette steps a
# second between two frames 2.5 s apart, each frame's pass told by
# dos_capture_check from its colours (mod 255, so at most 255 steps apart).
# Its own table; emulated time, not the host's.
dos_rows=()
dos_speed_period() {
  echo "MORVIK.COM in DOSBox-X on an 8086, a 286 and a 386 (no FPU) at fixed 600, 1000 and 3000 cycles"
  if ! have node || ! (cd "$(dirname "$0")" && node -e 'require.resolve("emulators")' 2> /dev/null) ||
    [ ! -x "$build/dos_capture_check" ] || [ ! -f "$build/MORVIK.COM" ]; then
    skip "DOS speed: node, the npm package emulators, $build/dos_capture_check or MORVIK.COM is missing"
    return
  fi
  local cpu cycles line picture first second pass_first pass_second steps instructions out
  for cpu in 8086 286 386; do
    for cycles in 600 1000 3000; do
      out="$work/speed-$cpu-$cycles"
      mkdir -p "$out"
      if ! line=$(cd "$(dirname "$0")" && node dos_speed.js "$build/MORVIK.COM" "$cpu" "$cycles" "$out" 2>&1); then
        skip "DOS speed, $cpu at $cycles cycles: $line"
        continue
      fi
      read -r _ picture _ first _ second <<< "$line"
      pass_first=$("$build/dos_capture_check" frame "$out/first.rgb" 640 400 | sed -n 's/.*after \([0-9]*\) passes.*/\1/p')
      pass_second=$("$build/dos_capture_check" frame "$out/second.rgb" 640 400 | sed -n 's/.*after \([0-9]*\) passes.*/\1/p')
      if [ -z "$pass_first" ] || [ -z "$pass_second" ]; then
        skip "DOS speed, $cpu at $cycles cycles: a frame is not the virtual PC's picture"
        continue
      fi
      steps=$(awk -v a="$pass_first" -v b="$pass_second" -v s="$first" -v t="$second" \
        'BEGIN { printf "%.1f", ((b - a + 255) % 255) / (t - s) }')
      instructions=$(awk -v p="$picture" -v c="$cycles" 'BEGIN { printf "%.2f M", p * c / 1000 }')
      echo "  $cpu at $cycles cycles: picture after $picture s (about $instructions instructions); passes $pass_first at $first s, $pass_second at $second s: $steps steps a second"
      local goal=—
      if [ "$cycles" = 600 ]; then
        goal="picture ≤ 2 s, 70 steps: $(verdict "$picture <= 2" "$steps >= 69.5")"
      fi
      dos_rows+=("| $cpu | fixed $cycles | $picture s | $instructions | $steps | $goal |")
    done
  done
}

# Thousands of random integer programs through the translator, each result
# compared with node's WebAssembly: a new seed each run (printed, so that a
# failure can be made again with tests/dos/random_wasm_test.sh).
random_programs_period() {
  echo "Random integer WebAssembly programs through the translator, against node"
  local first=$((RANDOM * 100 + 9)) line
  if ! line=$(bash "$(dirname "$0")/../tests/dos/random_wasm_test.sh" "$work/random" "$first" \
    $((first + 19)) 25 2>&1 | tail -n 1); then
    notes+=("random programs, seeds $first to $((first + 19)): $line")
  fi
  echo "  seeds $first to $((first + 19)), 25 modules each: $line"
}

# BENCH_PERIODS: the periods to run, by name (all when unset).
wanted() { [ -z "${BENCH_PERIODS:-}" ] || [[ " $BENCH_PERIODS " == *" $1 "* ]]; }

echo "make bench on $(nproc) × $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), ${seconds} s a period after ${warmup} s"
echo
wanted window && window_period 640
wanted window && window_period 960
wanted tmux && tmux_period 120 40
wanted tmux && tmux_period 200 60
wanted xterm && xterm_period 120 40
wanted xterm && xterm_period 200 60
wanted modem && modem_period 9600 3 "the first picture on its way"
wanted modem && modem_period 56000 14 "once it cycles"
wanted link && link_period
wanted emacs && emacs_period
wanted web && web_period
wanted web && web_naive_period
wanted capture && capture_period
wanted dos && dos_speed_period
wanted dos && dos_code_period
wanted random && random_programs_period

echo
if wanted micro && [ -x "$build/morvik_bench" ]; then
  echo "micro-benchmarks: $build/morvik_bench"
  "$build/morvik_bench" || notes+=("morvik_bench ended with status $?")
elif wanted micro; then
  notes+=("no $build/morvik_bench (Google Benchmark missing at configure time)")
fi

echo
echo "Summary: CPU as a share of one core; \"ratio\" is morvik-ad's CPU over DOSBox's"
echo "(MORVIK.COM in a 640×480 window unless the row is 960×720) in the same period."
echo "Terminal bytes a frame: what morvik-ad wrote in the measurement window (after the first"
echo "frame) over the frames in it; frames and presents a second are morvik-ad's whole run."
echo
echo "| | morvik-ad | DOSBox | ratio | a second | also | goal |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
if [ ${#dos_rows[@]} -gt 0 ]; then
  echo
  echo "MORVIK.COM in DOSBox-X (the one code on each, the 386 without an FPU);"
  echo "emulated time (cycles ≈ instructions a ms)."
  echo
  echo "| processor | cycles | whole picture | instructions to it | palette steps a second | goal |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${dos_rows[@]}"
fi
if [ ${#dos_code_rows[@]} -gt 0 ]; then
  echo
  echo "MORVIK.COM, instructions counted in a CPU emulator (the picture from the switch to"
  echo "mode 13h to the first retrace wait; a pass from one retrace to the next)."
  echo
  echo "| | 8086 code, 2026-12-22 | now | g++ 386 code, 2027-01-02 | goal |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${dos_code_rows[@]}"
fi
if [ ${#notes[@]} -gt 0 ]; then
  echo
  printf 'Note: %s\n' "${notes[@]}"
fi
exit 0
