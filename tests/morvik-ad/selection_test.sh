#!/usr/bin/env bash
# How morvik-ad picks its display when there is none to pick, or a bad choice.
set -euo pipefail
ad="$1/morvik-ad"
failures=0
expect() {  # expect STATUS MESSAGE-PART -- COMMAND...
  local status=$1 part=$2; shift 3
  local actual=0
  timeout 5 "$@" > /dev/null 2> stderr.txt < /dev/null || actual=$?
  if [ "$actual" -ne "$status" ] || ! grep -q -- "$part" stderr.txt || [ "$(wc -l < stderr.txt)" -ne 1 ]; then
    echo "FAILED: $* gave $actual and: $(cat stderr.txt)"
    failures=$((failures + 1))
  fi
}
cd "$(mktemp -d)"
# No display and no terminal: one line saying what is missing, at once.
expect 1 "(DISPLAY and WAYLAND_DISPLAY are unset), and standard input and output are not a terminal" -- env -u DISPLAY -u WAYLAND_DISPLAY -u MORVIK_DISPLAY "$ad"
expect 1 "not a terminal" -- env -u DISPLAY -u WAYLAND_DISPLAY MORVIK_DISPLAY=terminal "$ad"
expect 1 "cannot open a window" -- env -u DISPLAY -u WAYLAND_DISPLAY MORVIK_DISPLAY=window "$ad"
expect 2 "it can be window or terminal" -- env MORVIK_DISPLAY=tv "$ad"
expect 2 "takes no arguments" -- "$ad" --help
[ "$failures" -eq 0 ] && echo "display selection: all cases as expected"
exit "$failures"
