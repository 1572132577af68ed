#!/usr/bin/env bash
# The translator against a WebAssembly reference: TPROBE.COM (the module of
# translator_probe.cpp, translated) runs in DOSBox-X as an 8086 and its
# results must equal node's run of the same module byte for byte; the
# translations with a planted fault (TFAULTC: a lost carry in 32-bit adds,
# TFAULTS: signed compares made unsigned, TFAULTH: shifts by 16 or more
# taken modulo 16) must each differ.
#   translator_test.sh BUILD_DIR MODULE.wasm
# Exit 77 (skipped) when node or the npm package "emulators" is missing.
set -euo pipefail

build=$1
module=$2
here=$(dirname "$0")
. "$here/../test_lib.sh"
begin_test translator_differential node
(cd "$here" && node -e 'require.resolve("emulators")' 2> /dev/null) ||
  { echo "skipped: the npm package emulators is not installed"; exit 77; }
show_details() { [ -f "$work/run.log" ] && tail -n 20 "$work/run.log"; }

# run_probe PROGRAM LETTER [TIMEOUT]: one DOSBox-X run of PROGRAM, which
# writes LETTER.BIN into $work/c.
run_probe() {
  rm -rf "$work/c" && mkdir -p "$work/c"
  cp "$build/$1.COM" "$work/c/"
  printf '@echo off\r\n%s %s\r\necho done > DONE.TXT\r\n' "$1" "$2" > "$work/c/RUN.BAT"
  (cd "$here" && DOSBOX_X_TIMEOUT_SECONDS=${3:-60} node dosbox_x_run.js "$work/c" \
    "$work/dosbox.conf") > "$work/run.log" 2>&1
}
cat > "$work/dosbox.conf" << CONF
[cpu]
cputype=8086
fpu=false
cycles=fixed 50000
[autoexec]
mount c .
c:
call RUN.BAT
CONF
# As in dosbox_x_test.sh: DOSBox-X under node now and then dies on its own.
if ! run_probe TPROBE G; then
  echo "DOSBox-X failed once; running it again"
  run_probe TPROBE G || fail "DOSBox-X did not complete the run"
fi
[ -f "$work/c/G.BIN" ] || fail "TPROBE wrote no results"
(cd "$here" && node translator_reference.js "$module" "$work/c/G.BIN") ||
  fail "the translated module differs from the reference"
# A planted fault may also keep a loop from ending: caught as well.
for fault in C:add-carry S:signed-compare H:shift-16; do
  letter=${fault%%:*}
  if ! run_probe "TFAULT$letter" "$letter" 20 || [ ! -f "$work/c/$letter.BIN" ]; then
    echo "planted fault ${fault#*:}: caught (the run did not end with results)"
    continue
  fi
  if (cd "$here" && node translator_reference.js "$module" "$work/c/$letter.BIN") \
    > "$work/fault.log" 2>&1; then
    fail "the planted fault ${fault#*:} was not caught"
  fi
  echo "planted fault ${fault#*:}: caught ($(grep -m 1 differ "$work/fault.log" | cut -c 23-))"
done
