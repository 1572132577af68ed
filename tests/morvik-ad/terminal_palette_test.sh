#!/usr/bin/env bash
# morvik-ad in xterm under Xvfb: xterm tells its palette, so all 256 entries
# are read before and after a run and must be the same, on a normal end and
# on a fault path:
#   terminal_palette_test.sh BUILD_DIR CASE
# CASE: "key" (a typed key ends it, exit 0), "term" (SIGTERM, exit 255),
# "segv" (a crash, killed by SIGSEGV) or "stuck" (SIGTERM while xterm reads
# nothing, exit 255). The run must have been in palette
# mode, which xterm gets by itself. Exit 77 (skipped) when xterm, Xvfb or
# xdotool is missing.
set -euo pipefail

build=$1
case_name=$2
. "$(dirname "$0")/../test_lib.sh"
begin_test "palette $case_name" xterm Xvfb xdotool
end_by 50
show_details() { head -c 300 "$work/before" "$work/after" 2> /dev/null; }
start_xvfb 1024x768
ulimit -c 0
# The script xterm runs: read the palette, run morvik-ad (its pid for the
# test), read the palette again.
cat > "$work/run.sh" << END
"$build/palette_dump" > "$work/before" || exit
sh -c 'echo \$\$ > "$work/pid"; MORVIK_DISPLAY=terminal MORVIK_STATS="$work/stats" exec "$build/morvik-ad"'
echo \$? > "$work/status"
"$build/palette_dump" > "$work/after"
echo done > "$work/done"
END
xterm -geometry 100x30 -e sh "$work/run.sh" > /dev/null 2>&1 &
xterm_pid=$!
at_exit stop_process "$xterm_pid"
at_exit 'stop_process "$(cat "$work/pid")"'
wait_for 10 test -s "$work/pid" || fail "morvik-ad did not start in xterm"
pid=$(cat "$work/pid")
# Some palette steps: 200 KB written is dozens of them after the first
# picture (some 60 KB), or three whole pictures in truecolor.
wait_for 20 written_at_least "$pid" 200000 || fail "morvik-ad wrote too little"
case $case_name in
  key)
    window=$(xdotool search --sync --pid "$xterm_pid" | head -n 1)
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool key --window "$window" a
    expected_status=0
    ;;
  term) kill -TERM "$pid"; expected_status=255 ;;
  segv) kill -SEGV "$pid"; expected_status=139 ;;
  stuck)
    # xterm stops reading: what it has not read is dropped so the way back
    # fits; SIGTERM ends the run all the same.
    kill -STOP "$xterm_pid"
    at_exit kill -CONT "$xterm_pid"
    sleep 0.5
    kill -TERM "$pid"
    wait_for 5 test -s "$work/status" || { kill -CONT "$xterm_pid"; fail "morvik-ad did not end"; }
    kill -CONT "$xterm_pid"
    expected_status=255
    ;;
  *) fail "unknown case" ;;
esac
wait_for 10 test -s "$work/done" || fail "the run did not end"
[ "$(cat "$work/status")" = "$expected_status" ] ||
  fail "exit status $(cat "$work/status"), expected $expected_status"
[ "$(wc -l < "$work/before")" = 256 ] || fail "xterm told $(wc -l < "$work/before") palette entries"
read -r presents bytes < <(sed 's/.*presents=\([0-9]*\).*bytes=\([0-9]*\).*/\1 \2/' "$work/stats" 2> /dev/null || echo 0 0)
if [ "$case_name" = key ] || [ "$case_name" = term ]; then
  [ "$presents" -gt 10 ] && [ $((bytes / presents)) -lt 10000 ] ||
    fail "xterm did not get palette mode: $bytes bytes in $presents frames"
fi
diff "$work/before" "$work/after" > "$work/diff" ||
  fail "the palette differs after the run: $(head -n 3 "$work/diff" | tr '\n' ' ')"
echo "palette $case_name: exit status $expected_status; all 256 palette entries as before"
