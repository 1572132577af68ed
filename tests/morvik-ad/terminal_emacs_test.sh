#!/usr/bin/env bash
# morvik-ad in Emacs' terminal (M-x term: TERM=eterm-color, 8 colours by its
# terminfo entry, no answer to DA1 but cursor reports, no alternate screen),
# itself in tmux:
#   terminal_emacs_test.sh BUILD_DIR [key|break]
# The picture must be drawn in the basic colours only (as Emacs shows them
# on tmux: few colours), and a key must end it with exit status 0 and the
# credit line within seconds; or Ctrl-\ with exit status 255, the picture
# and its ^C left and the shell's next line below the picture. Exit 77
# (skipped) when Emacs or tmux is missing.
set -euo pipefail

build=$1
case_name=${2:-key}
. "$(dirname "$0")/../test_lib.sh"
begin_test "Emacs' terminal, $case_name" emacs tmux
end_by 55
socket="morvik-emacs-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit tmux_ kill-server
pane() { tmux_ capture-pane -p -t t; }
show_details() { pane; }
cat > "$work/run.sh" << END
#!/bin/sh
sh -c 'echo \$\$ > $work/pid; exec env LANG=C.UTF-8 MORVIK_DISPLAY=terminal MORVIK_STATS=$work/stats $build/morvik-ad'
echo \$? > $work/status
printf 'PROMPT'
exec sleep 100
END
chmod +x "$work/run.sh"
# Emacs of its own: a home of its own and no native compilation, for Emacs
# compiles the libraries it loads into a cache under the home, in the
# background, and two at once trip over each other's files there (one then
# stops before its --eval: no terminal at all).
mkdir -p "$work/home/.emacs.d"
echo '(setq native-comp-deferred-compilation nil)' > "$work/home/.emacs.d/early-init.el"
touch "$work/home/.emacs.d/init.el"
tmux_ new-session -d -s t -x 100 -y 32 \
  "env HOME=$work/home TERM=tmux-256color emacs -nw --no-site-file --no-site-lisp --no-splash \
     --no-x-resources --eval '(term \"$work/run.sh\")'"
showing_picture() { pane | grep -q $'\u2580'; }
wait_for 20 showing_picture || fail "no picture in Emacs' terminal"
# The colours of the picture's rows (below Emacs' menu, above its mode line)
# as tmux holds them: 16 at most for the foreground and the background each
# (256-colour cells would show as many more).
picture_colours() {
  tmux_ capture-pane -e -p -t t -S 2 -E 20 | grep -o $'\e\\[[0-9;]*m' | sort -u | wc -l
}
# Some frames: the first picture and palette steps after it.
wait_for 20 written_at_least "$(cat "$work/pid")" 40000 || fail "morvik-ad wrote too little"
colour_codes=$(picture_colours)
[ "$colour_codes" -le 34 ] || fail "$colour_codes colour codes in the picture"
if [ "$case_name" = break ]; then
  tmux_ send-keys -t t 'C-\'
  wait_for 20 test -s "$work/status" || fail "Ctrl-\\ did not end it"
  [ "$(cat "$work/status")" = 255 ] || fail "exit status $(cat "$work/status")"
  prompted() { pane | grep -q '^PROMPT'; }
  wait_for 5 prompted || fail "no line after the run"
  pane | grep -q '\^C' || fail "no ^C on the terminal"
  last_picture_row=$(pane | grep -n $'\u2580' | tail -n 1 | cut -d: -f1)
  prompt_row=$(pane | grep -n '^PROMPT' | cut -d: -f1)
  [ -n "$last_picture_row" ] || fail "the picture did not stay"
  [ "$prompt_row" -gt "$last_picture_row" ] ||
    fail "the next line is on row $prompt_row, the picture ends on row $last_picture_row"
  echo "Emacs' terminal: Ctrl-\\ ends it, exit 255, the picture and ^C left, the next line below it"
  exit 0
fi
key_pressed_at=$EPOCHREALTIME
tmux_ send-keys -t t a
# Emacs reads slowly, and a pty hides how far behind it is; its cursor
# reports pace the frames, so the credit comes soon after the key (a pty's
# buffer of frames queued ahead took some 12 s).
credit() { pane | grep -q '^Made by KVD for Da:ruv'; }
wait_for 20 credit || fail "no credit line 20 s after the key"
delay=$(awk -v a="$key_pressed_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
wait_for 5 test -s "$work/status" || fail "a key did not end it"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
echo "Emacs' terminal: $colour_codes colour codes ($(cat "$work/stats")); a key ends it, exit 0, the credit shown after $delay s"
