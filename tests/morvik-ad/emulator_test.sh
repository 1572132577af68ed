#!/usr/bin/env bash
# morvik-ad in a real terminal emulator under Xvfb, in the mode it picks
# itself:
#   emulator_test.sh BUILD_DIR EMULATOR
# EMULATOR: xterm, alacritty, urxvt, st, sakura (VTE) or mlterm, or
# xterm-cjk (East Asian ambiguous characters drawn wide: -cjk_width, where
# the half-block would take two cells), or xterm-large (400x140
# cells, where each palette step has xterm repaint 56,000 of them: its X
# server cannot keep up with every frame, and a key must still end the run at
# once, frames skipped rather than queued), or xterm-slow (through a relay
# that passes on the bytes typed 0.7 s late, after the colour probe's wait,
# palette mode forced: the palette the terminal tells late must come back).
# Palette entries of the user's own are set first. The picture must cycle
# (two screenshots differ) with its side margins black (the picture not
# wrapped, the margins not the terminal's background, which may be an entry
# the picture sets),
# a key must end it with exit status 0 and the credit line as the same
# emulator shows it when printed plainly, and where the emulator tells its
# palette, all 256 entries must be as before. Exit 77 (skipped) when the
# emulator, Xvfb, xdotool or xwd is missing.
set -euo pipefail

build=$1
emulator=$2
columns=100 rows=30 screen=1280x800 relay="" colours="" options=()
case $emulator in
  xterm-large) emulator=xterm columns=400 rows=140 screen=2600x2000 ;;
  xterm-cjk) emulator=xterm options=(-cjk_width) ;;
  xterm-slow)
    emulator=xterm colours=MORVIK_TERMINAL_COLOURS=palette
    relay="python3 $(cd "$(dirname "$0")" && pwd)/pty_relay.py --delay 0.7"
    ;;
esac
. "$(dirname "$0")/../test_lib.sh"
begin_test "$2" "$emulator" Xvfb xdotool xwd python3
end_by 50
show_details() {
  echo "the emulator's output:"
  tail -n 5 "$work/emulator.log"
  ps -o pid,stat,args --ppid "${emulator_pid:-1}" 2> /dev/null | tail -n 3
}
# The picture is 4:3 of two pixels a cell, centred: the margins' share.
margin_share=$(awk -v c="$columns" -v r="$rows" 'BEGIN { w = int(r * 8 / 3); if (w > c) w = c; print (c - w) / 2 / c }')
band() { python3 "$(dirname "$0")/xwd_band.py" "$1" "$rows" "$margin_share"; }
start_xvfb "$screen"
ulimit -c 0

# Each emulator, columns x rows cells, running a script; started with &, $!
# is the emulator's.
run_in_emulator() {
  exec >> "$work/emulator.log" 2>&1
  case $emulator in
    xterm | urxvt) exec "$emulator" "${options[@]}" -geometry "${columns}x$rows" -e sh "$1" ;;
    mlterm) exec mlterm -g "${columns}x$rows" -e sh "$1" ;;
    st) exec st -g "${columns}x$rows" -e sh "$1" ;;
    alacritty)
      LIBGL_ALWAYS_SOFTWARE=1 exec alacritty -o "window.dimensions.columns=$columns" \
        -o "window.dimensions.lines=$rows" -e sh "$1"
      ;;
    sakura) exec sakura -c "$columns" -r "$rows" -x "sh $1" ;;
  esac
}
# The emulator's window, once it is there.
window_of() {
  local found
  found() { xdotool search --onlyvisible --pid "$1" > "$work/windows"; }
  wait_for 10 found "$1" && tail -n 1 "$work/windows"
}
shot() { xwd -id "$window" -silent > "$work/$1.xwd" && band "$work/$1.xwd"; }

# The user's own colours for entries 1, 100 and 255; the palette as the
# emulator tells it; the run; the palette again; then the window stays.
cat > "$work/run.sh" << END
printf '\033]4;1;rgb:12/34/56\033\\\\\033]4;100;rgb:65/43/21\033\\\\\033]4;255;rgb:ab/cd/ef\033\\\\'
"$build/palette_dump" > "$work/before" 2> /dev/null
printf '\033[H\033[2J'
sh -c 'echo \$\$ > "$work/pid"; LANG=C.UTF-8 $colours MORVIK_DISPLAY=terminal MORVIK_STATS="$work/stats" exec $relay "$build/morvik-ad"'
echo \$? > "$work/status"
"$build/palette_dump" > "$work/after" 2> /dev/null
echo > "$work/done"
exec sleep 100
END
# The credit line printed plainly, as the end should look.
cat > "$work/reference.sh" << END
printf '\033[H\033[2JMade by KVD for Da:ruv\r\n'
echo > "$work/reference-done"
exec sleep 100
END

# The reference first, its own window gone before the run's opens.
run_in_emulator "$work/reference.sh" &
reference_pid=$!
at_exit stop_process "$reference_pid"
wait_for 20 test -s "$work/reference-done" || fail "the reference did not start"
window=$(window_of "$reference_pid")
[ -n "$window" ] || fail "no window"
band_of() { read -r _ band _ < <(shot "$1") && echo "$band"; }
# Drawn once two screenshots in a row agree.
settled() { previous=${current:-}; current=$(band_of reference); [ "$current" = "$previous" ]; }
wait_for 10 settled || fail "the reference window does not settle"
expected=$current
stop_process "$reference_pid"

run_in_emulator "$work/run.sh" &
emulator_pid=$!
at_exit stop_process "$emulator_pid"
at_exit 'stop_process "$(cat "$work/pid")"'
wait_for 20 test -s "$work/pid" || fail "morvik-ad did not start in $emulator"
window=$(window_of "$emulator_pid")
[ -n "$window" ] || fail "no window"
picture() { read -r colours _ first _ < <(shot first) && [ "$colours" -gt 20 ]; }
wait_for 10 picture || fail "no picture: $colours colours in the window"
cycled() { read -r _ _ second _ < <(shot second) && [ "$second" != "$first" ]; }
wait_for 10 cycled || fail "the picture does not cycle"
# Once the first picture is all drawn; black, or as near as the emulator
# comes (urxvt shows truecolor's black as its nearest colour at hand).
black_margins() {
  read -r _ _ _ margins < <(shot margins) && [[ $margins =~ ^([01][0-9a-f]){3}$ ]]
}
wait_for 5 black_margins || fail "the side margins are not black: $margins"

xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool key --window "$window" a
wait_for 10 test -s "$work/done" || fail "a key did not end it"
[ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
credit_shown() { [ "$(band_of end)" = "$expected" ]; }
wait_for 5 credit_shown || fail "the credit line is not as $emulator shows it printed plainly"

palette="does not tell its palette"
if [ "$(wc -l < "$work/before")" = 256 ]; then
  grep -qx '1 rgb:1212/3434/5656' "$work/before" || fail "the user's colour was not set"
  diff "$work/before" "$work/after" > "$work/diff" ||
    fail "the palette differs after the run: $(head -n 4 "$work/diff" | tr '\n' ' ')"
  palette="all 256 palette entries as before"
fi
echo "$2: the picture cycles ($(cat "$work/stats")); a key ends it, exit 0, the credit intact; $palette"
