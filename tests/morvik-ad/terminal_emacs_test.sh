#!/usr/bin/env bash
# morvik-ad in Emacs' terminal (M-x term: TERM=eterm-color, 8 colours by its
# terminfo entry, no answer to DA1 but cursor reports), itself in tmux:
#   terminal_emacs_test.sh BUILD_DIR
# The picture must be drawn in the basic colours only (as Emacs shows them
# on tmux: few colours), and a key must end it with exit status 0 and the
# credit line within seconds. Exit 77 (skipped) when Emacs or tmux is missing.
set -euo pipefail

build=$1
. "$(dirname "$0")/../test_lib.sh"
begin_test "Emacs' terminal" emacs tmux
end_by 55
socket="morvik-emacs-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit tmux_ kill-server
pane() { tmux_ capture-pane -p -t t; }
show_details() { pane | head -n 8; }
cat > "$work/run.sh" << END
#!/bin/sh
env LANG=C.UTF-8 MORVIK_DISPLAY=terminal MORVIK_STATS=$work/stats $build/morvik-ad
echo \$? > $work/status
exec sleep 100
END
chmod +x "$work/run.sh"
tmux_ new-session -d -s t -x 100 -y 32 \
  "env TERM=tmux-256color emacs -nw -Q --eval '(term \"$work/run.sh\")'"
showing_picture() { pane | grep -q $'\u2580'; }
wait_for 20 showing_picture || fail "no picture in Emacs' terminal"
# The colours of the picture's rows (below Emacs' menu, above its mode line)
# as tmux holds them: 16 at most for the foreground and the background each
# (256-colour cells would show as many more).
picture_colours() {
  tmux_ capture-pane -e -p -t t -S 2 -E 20 | grep -o $'\e\\[[0-9;]*m' | sort -u | wc -l
}
sleep 2  # some frames
colour_codes=$(picture_colours)
[ "$colour_codes" -le 34 ] || fail "$colour_codes colour codes in the picture"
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
