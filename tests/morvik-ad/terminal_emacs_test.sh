#!/usr/bin/env bash
# morvik-ad in Emacs' terminal (M-x term: TERM=eterm-color, 8 colours by its
# terminfo entry, no answer to any request), itself in tmux:
#   terminal_emacs_test.sh BUILD_DIR
# The picture must be drawn in the basic colours only, frame after frame
# (paced by the terminal's reading, as nothing is answered), and a key must
# end it with exit status 0 and the credit line. A relay between Emacs and
# morvik-ad records what it wrote. Exit 77 (skipped) when Emacs or tmux is
# missing.
set -euo pipefail

build=$1
. "$(dirname "$0")/../test_lib.sh"
begin_test "Emacs' terminal" emacs tmux python3
end_by 50
socket="morvik-emacs-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
at_exit tmux_ kill-server
pane() { tmux_ capture-pane -p -t t; }
show_details() { pane | head -n 8; }
cat > "$work/run.sh" << END
#!/bin/sh
python3 $(cd "$(dirname "$0")" && pwd)/pty_relay.py --record $work/record env LANG=C.UTF-8 \
  MORVIK_DISPLAY=terminal MORVIK_STATS=$work/stats $build/morvik-ad
echo \$? > $work/status
exec sleep 100
END
chmod +x "$work/run.sh"
tmux_ new-session -d -s t -x 100 -y 32 \
  "env TERM=tmux-256color emacs -nw -Q --eval '(term \"$work/run.sh\")'"
showing_picture() { pane | grep -q $'\u2580'; }
wait_for 20 showing_picture || fail "no picture in Emacs' terminal"
# Frame ends the relay passed on.
frames() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\x1b[?2026l"))' "$work/record"; }
wait_for 20 eval '[ "$(frames)" -gt 3 ]' || fail "$(frames) frames only"
python3 - "$work/record" << 'END' || fail "colours beyond the basic 16"
import re, sys
codes = re.findall(rb"\x1b\[([0-9;]*)m", open(sys.argv[1], "rb").read())
basic = {b"0"} | {str(c).encode() for c in list(range(30, 38)) + list(range(40, 48)) +
                  list(range(90, 98)) + list(range(100, 108))}
palette_set = re.search(rb"\x1b\]4;[0-9]+;rgb:", open(sys.argv[1], "rb").read())
sys.exit(0 if set(codes) <= basic and not palette_set else 1)
END
tmux_ send-keys -t t a
wait_for 10 test -s "$work/status" || fail "a key did not end it"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
credit() { pane | grep -q '^Made by KVD for Da:ruv'; }
wait_for 5 credit || fail "no credit line"
echo "Emacs' terminal: the basic colours, $(frames) frames ($(cat "$work/stats")); a key ends it, exit 0, the credit shown"
