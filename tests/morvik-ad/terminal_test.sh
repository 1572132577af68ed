#!/usr/bin/env bash
# morvik-ad in a terminal (tmux), as a person would check it:
#   terminal_test.sh BUILD_DIR COLOURS CASE
# COLOURS: palette or truecolor (MORVIK_TERMINAL_COLOURS), or auto (the
# mode morvik-ad picks: palette in tmux, 256 colours in GNU screen). CASE,
# one row of the table below: what is done to the running program and the
# exit status it must end with. Every case then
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
show_details() {
  tmux_ capture-pane -p -t t | head -n 5
  # The last the program wrote, where a relay recorded it.
  [ -s "$work/record" ] && tail -c 200 "$work/record" | od -c | tail -n 14
}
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
relay_script="python3 $(dirname "$0")/pty_relay.py --record $work/record --record-typed $work/typed"
case $case_name in
  slow-link-*) relay="$relay_script --delay ${case_name#slow-link-}" ;;
  typeahead-slow-link)
    # The shell at the far end reads what was typed after the first key.
    printf '#!/bin/sh\n"$@"\necho $? > %s/inner-status\nIFS= read -r line\nprintf "%%s\\n" "$line" > %s/typed\n' \
      "$work" "$work" > "$work/far-shell"
    relay="$relay_script --delay 0.7 sh $work/far-shell"
    ;;
  # A modem's line, both ways: modem-BITS-KEY; KEY "whole" is Ctrl-\ in a
  # terminal small enough for the final picture to cross the line whole.
  modem-*) rate=${case_name#modem-} && relay="$relay_script --rate ${rate%-*}" ;;
  stuck-relay) relay=$relay_script ;;
  # Line noise in one answer of three, both ways of a far link.
  noisy-link) relay="$relay_script --damage 3 --delay 0.3" ;;
  fast-far-link) relay="$relay_script --delay 0.8" ;;
  # The first status answer a thousand times over: one answer, not a
  # thousand rounds.
  repeated-answer) relay="$relay_script --repeat-answer 1000" ;;
  pty-closed) relay="$relay_script --close-on-bel" ;;
  screen | screen-break)
    # The window stays after a break, until a line is typed, to be looked at.
    hold=""
    [ "$case_name" = screen-break ] && hold="read -r line"
    printf '#!/bin/sh\nsh -c '\''echo $$ > %s/pid; exec "$@"'\'' sh "$@"\necho $? > %s/inner-status\n%s\n' \
      "$work" "$work" "$hold" > "$work/in-screen"
    chmod +x "$work/in-screen"
    relay="env TERM_PROGRAM=tmux screen -q $work/in-screen"
    ;;
  dumb) env_terminal="TERM=dumb" ;;
  locale-c) env_terminal="LC_ALL=C" ;;
  # A locale from the other end of SSH, not installed here: its name says UTF-8.
  locale-uninstalled) env_terminal="LC_ALL= LANG=xx_YY.utf8" ;;
esac
# A plain shell with a fixed prompt, no line editing, so stty sees its own modes.
columns=100 rows=30
[[ $case_name == modem-*-whole ]] && columns=16 rows=5
tmux_ new-session -d -s t -x $columns -y $rows "env -i PATH=$PATH TERM=tmux-256color LANG=C.UTF-8 PS1='$ ' ASAN_OPTIONS=${ASAN_OPTIONS:-} bash --norc --noprofile --noediting"
tmux_pid=$(tmux_ display -p -t t '#{pid}')
# The command is typed once the shell has shown its prompt: typed sooner, its
# echo comes first, and the prompt then lands on the line the run's last
# prompt shares with it ("$ $").
shell_ready() { [ "$(pane | sed -n 1p)" = '$' ]; }
wait_for 10 shell_ready || fail "no shell prompt"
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
# On a modem's line the first picture comes a piece at a time.
wait_for 20 showing_picture || fail "no picture in the terminal"
# This test's morvik-ad: the pane's shell runs sh, which runs it.
pane_pid=$(tmux_ display -p -t t '#{pane_pid}')
sh_pid=$(pgrep -P "$pane_pid" -x sh)
if [ "$case_name" = screen ] || [ "$case_name" = screen-break ]; then
  wait_for 5 test -s "$work/pid"
  pid=$(cat "$work/pid")
elif [ "$case_name" = typeahead-slow-link ]; then
  pid=$(pgrep -P "$(pgrep -P "$(pgrep -P "$sh_pid" -f pty_relay)" -x sh)" -x morvik-ad)
elif [ -n "$relay" ]; then
  pid=$(pgrep -P "$(pgrep -P "$sh_pid" -f pty_relay)" -x morvik-ad)
else
  pid=$(pgrep -P "$sh_pid" -x morvik-ad)
fi
[ -n "$pid" ] || fail "cannot find the morvik-ad process"
tty=$(tmux_ display -p -t t '#{pane_tty}')
stopped() { ps -o stat= -p "$pid" | grep -q T; }
# What has been typed and not read yet, in bytes.
unread_input() {
  python3 -c 'import fcntl, os, struct, sys, termios
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
print(struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0])' "$tty"
}

# type HEX...: bytes as the terminal would send them for keys.
type_bytes() { tmux_ send-keys -t t -H "$@"; }

# Auto: let palette frames outnumber the first, whole one (some 60 KB):
# 200 KB written is dozens of palette frames, or three whole ones.
if [ "$colours" = auto ] && [ -z "$relay" ]; then
  wait_for 20 written_at_least "$pid" 200000 || fail "morvik-ad wrote too little"
fi
# OSC 4 sequences the program wrote, as the relay passed them on.
palette_sets() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b]4;"))' "$work/record"; }
# DA1 answers the relay passed on to the program.
answers_passed() {
  python3 -c 'import re, sys; print(len(re.findall(rb"\x1b\[\?[0-9;]*c", open(sys.argv[1], "rb").read())))' "$work/typed"
}
# Status requests the program wrote.
requests_written() {
  python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b[c"))' "$work/record"
}
# Those after the first whole picture's end: palette steps.
palette_steps() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); end = d.find(b"\x1b[0m\x1b[?2026l"); print(d[end:].count(b"\x1b]4;") if end >= 0 else 0)' "$work/record"
}
# A key's delay: from now to when the credit or ^C shows.
key_pressed_at=""
press() { key_pressed_at=$EPOCHREALTIME; tmux_ send-keys -t t "$@"; }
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
    # Once read, had one ended the wait, the key after them would reach the
    # shell's prompt.
    wait_for 5 eval '[ "$(unread_input)" = 0 ]' || fail "the replies were not read"
    ended && fail "a reply ended the wait"
    tmux_ send-keys -t t a
    ;;
  stdin-closed | stdin-elsewhere) tmux_ send-keys -t t a ;;  # keys come from the terminal itself
  # Everything the terminal answers comes late, after the probe's wait:
  # none of it is a key.
  slow-link-*)
    # Once the first rounds' answers and some frames' have come through.
    wait_for 20 eval '[ "$(answers_passed)" -gt 4 ]' || fail "the answers did not come through"
    ended && fail "it ended with no key pressed"
    showing_picture || fail "no picture once the answers came"
    # Left to itself, it waits for the answers, however late: palette mode.
    [ "$colours" != auto ] || wait_for 20 eval '[ "$(palette_sets)" -gt 3 ]' ||
      fail "no palette mode over the far link"
    # Paced all the same: what went out waits for its answers (unpaced, a
    # far link took megabytes a second).
    [ "$(wc -c < "$work/record")" -lt 1000000 ] ||
      fail "$(wc -c < "$work/record") bytes written over the far link: not paced"
    tmux_ send-keys -t t a
    ;;
  # A lost answer costs its request's deadline, and the frames go on
  # (a piece whose answer never came held the rest up for good).
  noisy-link)
    wait_for 30 eval '[ "$(requests_written)" -gt 60 ]' ||
      fail "the frames stopped: $(requests_written) requests written"
    tmux_ send-keys -t t a
    ;;
  # A far link that carries all: what is in flight grows with the answers,
  # many requests on their way at once (a budget that never grew let a
  # few go a round trip).
  fast-far-link)
    wait_for 30 eval '[ $(($(requests_written) - $(answers_passed))) -gt 40 ]' ||
      fail "at most a few requests in flight over the far link"
    tmux_ send-keys -t t a
    ;;
  # Palette mode all the same: tmux tells its version in a later round,
  # which the repeats must not stand for.
  repeated-answer)
    wait_for 10 eval '[ "$(answers_passed)" -ge 1000 ]' || fail "the answers did not come through"
    wait_for 10 eval '[ "$(palette_sets)" -gt 3 ]' || fail "no palette mode after the repeated answer"
    tmux_ send-keys -t t a
    ;;
  # The pty closes without a hang-up: as Ctrl-Break, and at once.
  pty-closed) type_bytes 07; expected_status=255 ;;
  # Typed in one burst: the first key ends it, the rest is the shell's;
  # also behind a slow link, where the keys come in the answers' midst.
  typeahead) tmux_ send-keys -t t abcdef ;;
  typeahead-slow-link)
    tmux_ send-keys -t t abcdef
    wait_for 10 test -s "$work/inner-status" || fail "morvik-ad did not end"
    tmux_ send-keys -t t Enter
    ;;
  modem-*)
    # Palette mode, by the program's own choice: tmux tells its version.
    [ "$colours" != auto ] || wait_for 20 eval '[ "$(palette_sets)" -gt 0 ]' ||
      fail "no palette mode over the modem's line"
    if [ "${case_name##*-}" = whole ]; then
      # Frames follow the first: some in flight when the key comes.
      frame_ends() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b[0m\x1b[?2026l"))' "$work/record"; }
      wait_for 20 eval '[ "$(frame_ends)" -gt 2 ]' || fail "no frames after the first"
    fi
    if [ "${case_name##*-}" = cycling ]; then
      # The whole first picture, then a palette step.
      wait_for 40 eval '[ "$(palette_steps)" -gt 0 ]' || fail "the picture does not cycle"
    fi
    if [ "${case_name##*-}" = break ] || [ "${case_name##*-}" = whole ]; then
      press 'C-\'
      expected_status=255
    else
      press a
    fi
    ;;
  # Through a relay that stops reading: the frame it was taking is
  # abandoned, and the way out must cancel it; what the relay reads once it
  # goes on is answered, and those answers must not reach the shell.
  stuck-relay)
    kill -USR1 "$(pgrep -P "$sh_pid" -f pty_relay)"
    sleep 0.5
    kill -TERM "$pid"
    kill -USR2 "$(pgrep -P "$sh_pid" -f pty_relay)"
    expected_status=255
    ;;
  # A megabyte of a string with no end (a paste, a broken terminal), then its
  # end and a key: dropped past 4,096 bytes, and the key counts. Had a byte
  # of the string or its end ended the wait, the key would reach the shell's
  # prompt. The end is typed at once, behind the paste: typed later, it
  # could come after a string being dropped may pause, and rightly count as
  # a key.
  unterminated-string)
    { printf '\033]52;c;'; head -c 1048576 /dev/zero | tr '\0' A; } > "$work/string"
    tmux_ load-buffer "$work/string"
    tmux_ paste-buffer -t t
    type_bytes 07
    tmux_ send-keys -t t a
    ;;
  locale-uninstalled) tmux_ send-keys -t t a ;;
  locale-c)
    pane | grep -q $'\u2580\|\u00e2' && fail "bytes the locale cannot show"
    tmux_ send-keys -t t a
    ;;
  screen | screen-break)
    # Neither palette sequences shown as text nor truecolor: 256 colours.
    pane | grep -q 'rgb:' && fail "screen shows the palette sequences as text"
    tmux_ capture-pane -e -p -t t | grep -q $'\e\\[38;5;' || fail "no 256-colour cells"
    # None in the 16 colours that differ between terminals (which screen
    # makes of truecolor, and of palette indices below 16).
    tmux_ capture-pane -e -p -t t | grep -qE $'\e\\[(3[0-7]|4[0-7]|9[0-7]|10[0-7])m' &&
      fail "cells in the 16 colours of the terminal's own"
    if [ "$case_name" = screen-break ]; then
      tmux_ send-keys -t t 'C-\'
      expected_status=255
      wait_for 10 test -s "$work/inner-status" || fail "morvik-ad did not end in screen"
      [ "$(cat "$work/inner-status")" = 255 ] || fail "exit status $(cat "$work/inner-status") in screen"
      # The final picture, still in screen's window: 256 colours too, ^C on it.
      pane | grep -q '\^C' || fail "no ^C in screen"
      tmux_ capture-pane -e -p -t t | grep -q $'\e\\[38;5;' || fail "no 256-colour cells in the final picture"
      tmux_ capture-pane -e -p -t t | grep -q $'\e\\[38;2;' && fail "truecolor cells in the final picture"
      tmux_ capture-pane -e -p -t t | grep -qE $'\e\\[(3[0-7]|4[0-7]|9[0-7]|10[0-7])m' &&
        fail "final cells in the 16 colours of the terminal's own"
      tmux_ send-keys -t t Enter
    else
      tmux_ send-keys -t t a
    fi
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
    # What the terminal answers is read as it comes: a stop from outside
    # finds none waiting for the shell to read, but at most the one answer
    # whose request had just gone. Read once a frame, an answer would wait
    # in the terminal's input most of each frame.
    if [ "$case_name" = stop ]; then
      waiting=$(python3 - "$tty" << 'END'
import fcntl, os, struct, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
waiting = 0
for _ in range(40):
    waiting += struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0] > 0
    time.sleep(0.025)
print(waiting)
END
      )
      [ "$waiting" -lt 20 ] || fail "answers waited unread in $waiting of 40 looks"
    fi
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

if [ -n "$key_pressed_at" ]; then
  # What the user waits for: the credit, or the ^C.
  answered() { pane | grep -q '^Made by KVD\|\^C'; }
  wait_for 20 answered || fail "no credit nor ^C 20 s after the key"
  echo "$case_name: the key's answer after $(awk -v a="$key_pressed_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s"
fi
wait_for 30 ended || fail "morvik-ad did not end"
status=$(cat "$work/status")
[ "${case_name%-break}" = screen ] && status=$(cat "$work/inner-status")
[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
[ "$(cat "$work/before")" = "$(cat "$work/after")" ] || fail "stty -g differs after the run"
screen_left() { [ "$(tmux_ display -p -t t '#{alternate_on}')" = 0 ]; }
wait_for 2 screen_left || fail "the alternate screen is still on"
[ "$(tmux_ display -p -t t '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden"
# Whatever the end, the prompt has the terminal's own colours, and nothing
# after it. (Not where tmux itself stopped: it answers, once it goes on,
# what it had read before, when nothing of ours reads any more.)
cursor_y=$(tmux_ display -p -t t '#{cursor_y}')
prompt_row=$((cursor_y + 1))
prompt_line() { tmux_ capture-pane -e -p -t t -S "$cursor_y" -E "$cursor_y"; }
[ "$case_name" = stuck ] || [ "$(prompt_line)" = '$' ] ||
  fail "the prompt is not plain: $(prompt_line | od -c | head -n 2)"
if [ "$case_name" = stuck ]; then
  # What it had not read was dropped, so that the way out fits in what the
  # terminal reads once it goes on: the ^C too.
  has_break_mark() { pane | grep -q '\^C'; }
  wait_for 5 has_break_mark || fail "no ^C once the terminal read again"
fi
if [ "$case_name" = stuck-relay ]; then
  # What follows the abandoned frame begins with CAN, then the way back.
  python3 - "$work/record" << 'END' || fail "the bytes after the abandoned frame do not begin with CAN"
import sys
data = open(sys.argv[1], "rb").read()
leave = data.find(b"\x1b[?1049l")
cancel = data.rfind(b"\x18\x1b[?2026l\x1b[0m", 0, leave)
sys.exit(0 if leave > 0 and cancel > 0 and b"\x1b[?1049l" not in data[:cancel] else 1)
END
fi
if [ "$expected_status" = 0 ] && [ "$case_name" != screen ]; then  # screen's window has closed
  credit_shown() { [ "$(pane | sed -n 1p)" = "Made by KVD for Da:ruv" ]; }
  wait_for 2 credit_shown || fail "row 0 is not the credit line"
  if [ "$case_name" != typeahead-slow-link ]; then  # the far shell's line comes first there
    [ "$(tmux_ display -p -t t '#{cursor_y}')" = 1 ] || fail "the cursor is not on row 1"
    [ "$(pane | sed -n 2p)" = '$' ] || fail "the prompt is not on row 1"
  fi
  if [ "$case_name" = typeahead-slow-link ]; then
    [ "$(cat "$work/typed")" = bcdef ] || fail "the far shell read '$(cat "$work/typed")', not bcdef"
  elif [ "$case_name" = typeahead ]; then
    tmux_ send-keys -t t Enter
    shell_read() { pane | grep -q '^bash: bcdef: command not found'; }
    wait_for 5 shell_read || fail "the keys typed after the first did not reach the shell"
  fi
elif [ "$expected_status" = 255 ] && [[ $case_name == modem-* ]]; then
  # The final picture goes as far as the line lets it: ^C, and the prompt
  # below where the picture ends.
  pane | grep -q '\^C' || fail "no ^C on the terminal"
  if [ "${case_name##*-}" = whole ]; then
    # Once the frames in flight are taken, the line carries this one in
    # time: a row less than the terminal's (the prompt's), each as wide.
    picture_rows=$(pane | grep -c $'\u2580' || true)
    [ "$picture_rows" = $((rows - 1)) ] || fail "$picture_rows rows of the final picture, not $((rows - 1))"
    row_widths=$(pane | grep $'\u2580' | sed 1d | awk '{ print gsub(/\xe2\x96\x80/, "") }' | sort -u | wc -l)
    [ "$row_widths" = 1 ] || fail "the final picture's rows differ in width: its last cut"
    pane | grep $'\u2580' | head -n 1 | grep -q '\^C' || fail "^C not on the picture's first row"
  fi
  # (None of the picture, where all of it was abandoned.)
  last_picture_row=$(pane | grep -n $'\u2580' | tail -n 1 | cut -d: -f1 || true)
  [ -z "$last_picture_row" ] || [ "$prompt_row" -gt "$last_picture_row" ] ||
    fail "the prompt is not below the picture"
elif [ "$expected_status" = 255 ] && [ "$case_name" != stuck ] && [ "$case_name" != pty-closed ] &&
  [ "$case_name" != stuck-relay ] && [ "$case_name" != screen-break ]; then
  pane | grep -q $'\u2580' || fail "the picture did not stay"
  pane | grep -q '\^C' || fail "no ^C on the terminal"
  # The prompt on the row below the picture's last.
  last_picture_row=$(pane | grep -n $'\u2580' | tail -n 1 | cut -d: -f1)
  [ "$(tmux_ display -p -t t '#{cursor_y}')" = "$last_picture_row" ] ||
    fail "the cursor is on row $(tmux_ display -p -t t '#{cursor_y}'), the picture ends on row $((last_picture_row - 1))"
  [ "$(pane | sed -n "$((last_picture_row + 1))p")" = '$' ] || fail "no prompt below the picture"
fi
if [ "$colours" = auto ] && [ "$expected_status" = 0 ] && [[ $relay != *pty_relay* ]]; then
  # tmux repaints from its palette: small frames after the first.
  read -r presents bytes < <(sed 's/.*presents=\([0-9]*\).*bytes=\([0-9]*\).*/\1 \2/' "$work/stats")
  [ "$presents" -gt 0 ] && [ $((bytes / presents)) -lt 20000 ] ||
    fail "tmux did not get palette mode: $bytes bytes in $presents frames"
fi
echo "$colours $case_name: exit status $status; stty unchanged; alternate screen left, cursor shown"
