#!/usr/bin/env bash
# morvik-ad's command line, and how it picks its display when there is none
# to pick or the choice is bad: each case's exit status and its one line.
set -euo pipefail
ad="$1/morvik-ad"
. "$(dirname "$0")/../test_lib.sh"
begin_test display_selection
end_by 50
cd "$work"
failures=0
# expect STATUS STREAM TEXT -- COMMAND...: COMMAND exits STATUS and writes one
# line to STREAM (stdout or stderr) starting with TEXT, or TEXT is a part of
# it when it starts with "*"; the other stream stays empty.
expect() {
  local status=$1 stream=$2 text=$3; shift 4
  local actual=0
  timeout 5 "$@" > stdout.txt 2> stderr.txt < /dev/null || actual=$?
  local other=stderr.txt; [ "$stream" = stderr ] && other=stdout.txt
  local first; first=$(head -n 1 "$stream.txt")
  local matched=false
  if [ "${text:0:1}" = "*" ]; then
    [[ "$first" == *"${text:1}"* ]] && matched=true
  else
    [[ "$first" == "$text"* ]] && matched=true
  fi
  if [ "$actual" -ne "$status" ] || ! $matched || [ -s "$other" ] ||
     { [ "$stream" = stderr ] && [ "$(wc -l < stderr.txt)" -ne 1 ]; }; then
    echo "FAILED: $(echo "$*" | head -c 200) gave $actual, stdout: $(head -c 300 stdout.txt | cat -v), stderr: $(head -c 300 stderr.txt | cat -v)"
    failures=$((failures + 1))
  fi
}
# No display and no terminal: one line saying what is missing, at once.
expect 1 stderr "*(DISPLAY and WAYLAND_DISPLAY are unset), and standard output is not a terminal" -- env -u DISPLAY -u WAYLAND_DISPLAY -u MORVIK_DISPLAY "$ad"
expect 1 stderr "*not a terminal" -- env -u DISPLAY -u WAYLAND_DISPLAY MORVIK_DISPLAY=terminal "$ad"
expect 1 stderr "morvik-ad: MORVIK_TERMINAL_COLOURS must be palette, truecolor or 256" -- env MORVIK_DISPLAY=terminal MORVIK_TERMINAL_COLOURS=16 "$ad"
expect 1 stderr "*cannot open a window" -- env -u DISPLAY -u WAYLAND_DISPLAY MORVIK_DISPLAY=window "$ad"
expect 2 stderr 'morvik-ad: MORVIK_DISPLAY is "tv"; it can be window or terminal' -- env MORVIK_DISPLAY=tv "$ad"
# What comes from outside is shown escaped, and cut when long.
expect 2 stderr 'morvik-ad: MORVIK_DISPLAY is "\x1b[2Jtv"' -- env MORVIK_DISPLAY=$'\e[2Jtv' "$ad"
expect 2 stderr "*... (100000 bytes in all)\"" -- "$ad" "$(head -c 100000 /dev/zero | tr '\0' a)"
# The command line: --help, -h and --version answer; anything else is refused.
expect 0 stdout "usage: morvik-ad " -- "$ad" --help
expect 0 stdout "usage: morvik-ad " -- "$ad" -h
expect 0 stdout "morvik-ad $2" -- "$ad" --version
expect 1 stderr "morvik-ad: cannot write to standard output" -- sh -c '"$0" --help > /dev/full' "$ad"
expect 2 stderr 'morvik-ad: takes no arguments but --help and --version, not "--bogus"' -- "$ad" --bogus
expect 2 stderr 'morvik-ad: takes no arguments but --help and --version, not "extra"' -- "$ad" --help extra
[ "$failures" -eq 0 ] && echo "display selection and command line: all cases as expected"
exit "$failures"
