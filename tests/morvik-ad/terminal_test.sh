#!/usr/bin/env bash
# morvik-ad in a terminal (tmux), as a person would check it:
#   terminal_test.sh BUILD_DIR COLOURS CASE
# COLOURS: palette or truecolor (MORVIK_TERMINAL_COLOURS), or auto (the
# mode morvik-ad picks: palette in tmux, 256 colours in GNU screen). CASE, one row of the table below: what is done to
# the running program and the exit status it must end with. Every case then
# checks that `stty -g` reads the same before and after, that the alternate
# screen is left and the cursor shown; a normal end shows the credit line
# with the prompt below it, a break leaves the picture with ^C.
# Exit 77 (skipped) when tmux is missing.
set -euo pipefail

build=$1
colours=$2
case_name=$3
. "$(dirname "$0")/../test_lib.sh"
begin_test "$colours $case_name" tmux
end_by 50
socket="morvik-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit tmux_ kill-server
at_exit 'kill -CONT "$tmux_pid"'  # in case a test stopped it
show_details() { tmux_ capture-pane -p -t t | head -n 5; }
pane() { tmux_ capture-pane -p -t t; }
showing_picture() { pane | grep -q $'\u2580'; }

# The fatal signals: each must put the terminal back, then end the process.
fatal_signals="SEGV BUS FPE ILL ABRT QUIT TRAP SYS PIPE ALRM USR2 XCPU XFSZ VTALRM PROF IO PWR STKFLT"

input=""
env_colours=""
[ "$colours" = auto ] || env_colours="MORVIK_TERMINAL_COLOURS=$colours"
[ "$case_name" = stdin-closed ] && input="0<&-"
[ "$case_name" = stdin-elsewhere ] && input="0< /dev/null"
# Between tmux and morvik-ad: a slow link, a terminal that goes away, or GNU
# screen started from a tmux shell (TERM_PROGRAM inherited), its exit status
# and pid written from inside.
relay=""
env_terminal=""
case $case_name in
  slow-link-*) relay="python3 $(dirname "$0")/pty_relay.py --delay ${case_name#slow-link-}" ;;
  pty-closed) relay="python3 $(dirname "$0")/pty_relay.py --close-on-bel" ;;
  screen)
    printf '#!/bin/sh\nsh -c '\''echo $$ > %s/pid; exec "$@"'\'' sh "$@"\necho $? > %s/inner-status\n' \
      "$work" "$work" > "$work/in-screen"
    chmod +x "$work/in-screen"
    relay="env TERM_PROGRAM=tmux screen -q $work/in-screen"
    ;;
  dumb) env_terminal="TERM=dumb" ;;
  locale-c) env_terminal="LC_ALL=C" ;;
esac
# A plain shell with a fixed prompt, no line editing, so stty sees its own modes.
tmux_ new-session -d -s t -x 100 -y 30 "env -i PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' ASAN_OPTIONS=${ASAN_OPTIONS:-} bash --norc --noprofile --noediting"
tmux_pid=$(tmux_ display -p -t t '#{pid}')
# One job, so that a stop stops all of it; no core files from the fatal signals.
# The job's pid first, so that whatever happens, it and its group end with
# the test.
tmux_ send-keys -t t "sh -c 'echo \$\$ > $work/job; ulimit -c 0; stty -g > $work/before; $env_colours MORVIK_STATS=$work/stats MORVIK_DISPLAY=terminal $env_terminal $relay $build/morvik-ad $input; echo \$? > $work/status; stty -g > $work/after'" Enter
at_exit 'stop_process "$(cat "$work/job")"'
ended() { test -s "$work/after"; }
if [ "$case_name" = dumb ]; then
  # No cursor addressing: one line, exit 1, the terminal untouched.
  wait_for 10 ended || fail "morvik-ad did not end"
  [ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status"), expected 1"
  pane | grep -qx 'morvik-ad: .*(TERM=dumb) cannot place the cursor' || fail "no line saying why"
  [ "$(pane | sed -n '/^morvik-ad:/,$p')" = "$(pane | grep '^morvik-ad:')"$'\n$' ] || fail "more than one line"
  [ "$(cat "$work/before")" = "$(cat "$work/after")" ] || fail "stty -g differs after the run"
  echo "$colours $case_name: exit status 1, one line"
  exit 0
fi
if [ "$case_name" = locale-c ]; then
  # No half-block in the locale: spaces on their colours.
  showing_picture() { tmux_ capture-pane -e -p -t t | grep -q $'\e\\[48;'; }
fi
wait_for 10 showing_picture || fail "no picture in the terminal"
# This test's morvik-ad: the pane's shell runs sh, which runs it.
pane_pid=$(tmux_ display -p -t t '#{pane_pid}')
sh_pid=$(pgrep -P "$pane_pid" -x sh)
if [ "$case_name" = screen ]; then
  wait_for 5 test -s "$work/pid"
  pid=$(cat "$work/pid")
elif [ -n "$relay" ]; then
  pid=$(pgrep -P "$(pgrep -P "$sh_pid" -f pty_relay)" -x morvik-ad)
else
  pid=$(pgrep -P "$sh_pid" -x morvik-ad)
fi
[ -n "$pid" ] || fail "cannot find the morvik-ad process"
tty=$(tmux_ display -p -t t '#{pane_tty}')
stopped() { ps -o stat= -p "$pid" | grep -q T; }

# type HEX...: bytes as the terminal would send them for keys.
type_bytes() { tmux_ send-keys -t t -H "$@"; }

# Auto: let palette frames outnumber the first, whole one.
[ "$colours" = auto ] && sleep 0.5
expected_status=0
case $case_name in
  key) tmux_ send-keys -t t a ;;
  break) tmux_ send-keys -t t 'C-\' ; expected_status=255 ;;
  term) kill -TERM "$pid"; expected_status=255 ;;
  hangup) kill -HUP "$pid"; expected_status=255 ;;
  # Unfinished input ends the wait by itself once its time is over, while
  # frames keep coming.
  lone-esc) type_bytes 1b ;;
  cut-csi) type_bytes 1b 5b ;;
  cut-ss3) type_bytes 1b 4f ;;
  cut-parameters) type_bytes 1b 5b 31 3b ;;
  # Esc with Ctrl-\ (Alt-Ctrl-\) is keys; only Ctrl-\ alone is Ctrl-Break.
  esc-ctrl-backslash) type_bytes 1b 1c ;;
  # Longer than any key's: dropped, and the key after it counts.
  long-sequence) type_bytes 1b 5b $(printf '31 %.0s' $(seq 70)); tmux_ send-keys -t t a ;;
  # Replies that come long after the probe (a slow link) type nothing.
  late-reply)
    type_bytes 1b 5b 3f 36 34 3b 31 63  # DA1
    type_bytes 1b 5d 34 3b 37 3b 72 67 62 3a 63 30 2f 63 30 2f 63 30 1b 5c  # OSC 4
    type_bytes 1b 5b 32 34 3b 38 30 52  # a cursor report
    sleep 0.3
    ended && fail "a reply ended the wait"
    tmux_ send-keys -t t a
    ;;
  stdin-closed | stdin-elsewhere) tmux_ send-keys -t t a ;;  # keys come from the terminal itself
  # Everything the terminal answers comes late, after the probe's wait:
  # none of it is a key.
  slow-link-*)
    sleep 3
    ended && fail "it ended with no key pressed"
    showing_picture || fail "no picture after 3 s"
    tmux_ send-keys -t t a
    ;;
  # The pty closes without a hang-up: as Ctrl-Break, and at once.
  pty-closed) type_bytes 07; expected_status=255 ;;
  # Typed in one burst: the first key ends it, the rest is the shell's.
  typeahead) tmux_ send-keys -t t abcdef ;;
  locale-c)
    pane | grep -q $'\u2580\|\u00e2' && fail "bytes the locale cannot show"
    tmux_ send-keys -t t a
    ;;
  screen)
    # Neither palette sequences shown as text nor truecolor: 256 colours.
    pane | grep -q 'rgb:' && fail "screen shows the palette sequences as text"
    tmux_ capture-pane -e -p -t t | grep -q $'\e\\[38;5;' || fail "no 256-colour cells"
    # None in the 16 colours that differ between terminals (which screen
    # makes of truecolor, and of palette indices below 16).
    tmux_ capture-pane -e -p -t t | grep -qE $'\e\\[(3[0-7]|4[0-7]|9[0-7]|10[0-7])m' &&
      fail "cells in the 16 colours of the terminal's own"
    tmux_ send-keys -t t a
    ;;
  resize)
    # 100x30 shows the picture 80 cells wide; 60x20 fits it in 53 (4:3 of 40 half-rows).
    widest() { pane | awk '{ n = gsub(/\xe2\x96\x80/, ""); if (n > m) m = n } END { print m + 0 }'; }
    [ "$(widest)" = 80 ] || fail "the picture is $(widest) cells wide at 100x30"
    tmux_ resize-window -t t -x 60 -y 20
    refitted() { [ "$(widest)" = 53 ]; }
    wait_for 5 refitted || fail "the picture is $(widest) cells wide after resizing to 60x20"
    tmux_ send-keys -t t a
    ;;
  suspend | stop)
    # Our own suspend gives the terminal back first; a stop from outside
    # cannot, but the shell takes back its modes then.
    if [ "$case_name" = suspend ]; then kill -TSTP "$pid"; else kill -STOP -- "-$(ps -o pgid= -p "$pid" | tr -d ' ')"; fi
    wait_for 5 stopped || fail "morvik-ad did not stop"
    given_back() { [ "$(stty -g < "$tty")" = "$(cat "$work/before")" ]; }
    wait_for 5 given_back || fail "the terminal was not given back while stopped"
    if [ "$case_name" = suspend ]; then
      pane | grep -q $'\u2580' && fail "the picture stayed on the terminal while stopped"
    fi
    # A stop from outside may come between a frame and the terminal's answer
    # to it, which then reaches the shell's line: cleared first, or if it
    # came after that, the shell says so and is asked again.
    [ "$case_name" = stop ] && tmux_ send-keys -t t C-u
    tmux_ send-keys -t t fg Enter  # the shell continues it in the foreground
    raw_again() { [ "$(stty -g < "$tty")" != "$(cat "$work/before")" ]; }
    if ! wait_for 5 raw_again && [ "$case_name" = stop ] && pane | grep -q 'command not found'; then
      tmux_ send-keys -t t fg Enter
      wait_for 5 raw_again
    fi
    raw_again || fail "raw mode was not taken again after SIGCONT"
    wait_for 5 showing_picture || fail "no redraw after SIGCONT"
    tmux_ send-keys -t t a  # read at once, without Enter
    ;;
  stuck)
    # A terminal that stops reading: tmux itself stopped, morvik-ad's frames
    # pile up until its writes cannot go on; SIGTERM must end it all the same.
    kill -STOP "$tmux_pid"
    sleep 0.5
    kill -TERM "$pid"
    wait_for 5 ended || { kill -CONT "$tmux_pid"; fail "morvik-ad did not end while the terminal did not read"; }
    kill -CONT "$tmux_pid"
    expected_status=255
    ;;
  signal-*)
    signal=${case_name#signal-}
    kill -"$signal" "$pid"
    expected_status=$((128 + $(kill -l "$signal")))
    ;;
  *) fail "unknown case" ;;
esac

wait_for 10 ended || fail "morvik-ad did not end"
status=$(cat "$work/status")
[ "$case_name" = screen ] && status=$(cat "$work/inner-status")
[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ "$(cat "$work/before")" = "$(cat "$work/after")" ] || fail "stty -g differs after the run"
screen_left() { [ "$(tmux_ display -p -t t '#{alternate_on}')" = 0 ]; }
wait_for 2 screen_left || fail "the alternate screen is still on"
[ "$(tmux_ display -p -t t '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
if [ "$expected_status" = 0 ] && [ "$case_name" != screen ]; then  # screen's window has closed
  credit_shown() { [ "$(pane | sed -n 1p)" = "Made by KVD for Da:ruv" ]; }
  wait_for 2 credit_shown || fail "row 0 is not the credit line"
  [ "$(tmux_ display -p -t t '#{cursor_y}')" = 1 ] || fail "the cursor is not on row 1"
  [ "$(pane | sed -n 2p)" = '$' ] || fail "the prompt is not on row 1"
  if [ "$case_name" = typeahead ]; then
    tmux_ send-keys -t t Enter
    shell_read() { pane | grep -q '^bash: bcdef: command not found'; }
    wait_for 5 shell_read || fail "the keys typed after the first did not reach the shell"
  fi
elif [ "$expected_status" = 255 ] && [ "$case_name" != stuck ] && [ "$case_name" != pty-closed ]; then
  pane | grep -q $'\u2580' || fail "the picture did not stay"
  pane | grep -q '\^C' || fail "no ^C on the terminal"
  # The prompt on the row below the picture's last.
  last_picture_row=$(pane | grep -n $'\u2580' | tail -n 1 | cut -d: -f1)
  [ "$(tmux_ display -p -t t '#{cursor_y}')" = "$last_picture_row" ] ||
    fail "the cursor is on row $(tmux_ display -p -t t '#{cursor_y}'), the picture ends on row $((last_picture_row - 1))"
  [ "$(pane | sed -n "$((last_picture_row + 1))p")" = '$' ] || fail "no prompt below the picture"
fi
if [ "$colours" = auto ] && [ "$expected_status" = 0 ]; then
  # tmux repaints from its palette: small frames after the first.
  read -r presents bytes < <(sed 's/.*presents=\([0-9]*\).*bytes=\([0-9]*\).*/\1 \2/' "$work/stats")
  [ "$presents" -gt 0 ] && [ $((bytes / presents)) -lt 20000 ] ||
    fail "tmux did not get palette mode: $bytes bytes in $presents frames"
fi
echo "$colours $case_name: exit status $status; stty unchanged; alternate screen left, cursor shown"
