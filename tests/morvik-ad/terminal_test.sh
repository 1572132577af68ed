#!/usr/bin/env bash
# morvik-ad in a terminal (tmux), as a person would check it:
#   terminal_test.sh BUILD_DIR CASE
# CASE: "key" (a typed key: credit on row 0, cursor on row 1, exit 0),
# "break" (Ctrl-\: the picture stays with ^C, exit 255), "term" (SIGTERM:
# exit 255), "resize" (the picture is fitted again to a smaller terminal),
# "crash" (SIGSEGV: the terminal is put back before the process
# dies) or "suspend" (SIGTSTP gives the terminal back, fg redraws).
# Every case checks that `stty -g` reads the same before and after.
# Exit 77 (skipped) when tmux is missing.
set -euo pipefail

build=$1
case_name=$2
. "$(dirname "$0")/../test_lib.sh"
begin_test "$case_name" tmux
socket="morvik-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit tmux_ kill-server
show_details() { tmux_ capture-pane -p -t t | head -n 5; }
pane() { tmux_ capture-pane -p -t t; }
showing_picture() { pane | grep -q $'\u2580'; }

# A plain shell with a fixed prompt, no line editing, so stty sees its own modes.
tmux_ new-session -d -s t -x 100 -y 30 "env -i PATH=$PATH TERM=tmux-256color PS1='$ ' bash --norc --noprofile --noediting"
# One job, so that a stop stops all of it.
tmux_ send-keys -t t "sh -c 'stty -g > $work/before; MORVIK_DISPLAY=terminal $build/morvik-ad; echo \$? > $work/status; stty -g > $work/after'" Enter
wait_for 10 showing_picture || fail "no picture in the terminal"
# This test's morvik-ad: the pane's shell runs sh, which runs it.
pane_pid=$(tmux_ display -p -t t '#{pane_pid}')
pid=$(pgrep -P "$(pgrep -P "$pane_pid" -x sh)" -x morvik-ad)
[ -n "$pid" ] || fail "cannot find the morvik-ad process"

expected_status=0
case $case_name in
  key) tmux_ send-keys -t t a ;;
  break) tmux_ send-keys -t t 'C-\' ; expected_status=255 ;;
  term) kill -TERM "$pid"; expected_status=255 ;;
  crash) kill -SEGV "$pid"; expected_status=139 ;;
  resize)
    # 100x30 shows the picture 80 cells wide; 60x20 fits it in 53 (4:3 of 40 half-rows).
    widest() { pane | awk '{ n = gsub(/\xe2\x96\x80/, ""); if (n > m) m = n } END { print m + 0 }'; }
    [ "$(widest)" = 80 ] || fail "the picture is $(widest) cells wide at 100x30"
    tmux_ resize-window -t t -x 60 -y 20
    refitted() { [ "$(widest)" = 53 ]; }
    wait_for 5 refitted || fail "the picture is $(widest) cells wide after resizing to 60x20"
    tmux_ send-keys -t t a
    ;;
  suspend)
    kill -TSTP "$pid"
    stopped() { ps -o stat= -p "$pid" | grep -q T; }
    wait_for 5 stopped || fail "morvik-ad did not stop"
    tty=$(tmux_ display -p -t t '#{pane_tty}')
    [ "$(stty -g < "$tty")" = "$(cat "$work/before")" ] || fail "the terminal was not given back on SIGTSTP"
    pane | grep -q $'\u2580' && fail "the picture stayed on the terminal while stopped"
    tmux_ send-keys -t t fg Enter  # the shell continues it in the foreground
    wait_for 5 showing_picture || fail "no redraw after SIGCONT"
    tmux_ send-keys -t t a
    ;;
  *) fail "unknown case" ;;
esac

wait_for 10 test -s "$work/after" || fail "morvik-ad did not end"
status=$(cat "$work/status")
[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ "$(cat "$work/before")" = "$(cat "$work/after")" ] || fail "stty -g differs after the run"
if [ "$expected_status" = 0 ]; then
  [ "$(pane | sed -n 1p)" = "Made by KVD for Da:ruv" ] || fail "row 0 is not the credit line"
  [ "$(tmux_ display -p -t t '#{cursor_y}')" = 1 ] || fail "the cursor is not on row 1"
  [ "$(pane | sed -n 2p)" = '$' ] || fail "the prompt is not on row 1"
elif [ "$case_name" = crash ]; then
  [ "$(tmux_ display -p -t t '#{alternate_on}')" = 0 ] || fail "the alternate screen is still on"
  [ "$(tmux_ display -p -t t '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
else
  pane | grep -q $'\u2580' || fail "the picture did not stay"
  pane | grep -q '\^C' || fail "no ^C on the terminal"
fi
echo "exit status $status; stty unchanged; $(pane | sed -n 1p | cut -c1-40)"
