#!/usr/bin/env bash
# The translator against a WebAssembly reference: TPROBE.COM (the module of
# translator_probe.cpp, translated) runs in DOSBox-X as an 8086 and its
# results must equal node's run of the same module byte for byte. The same
# module translated again with each fault that tests/tools/planted_faults.py
# assigns to this test planted must give results that differ: a run that
# ends without results, or does not end, does not count as caught.
#   translator_test.sh BUILD_DIR MODULE.wasm
# Exit 77 (skipped) when node or the npm package "emulators" is missing.
set -euo pipefail

build=$1
module=$2
here=$(dirname "$0")
root=$here/../..
. "$here/../test_lib.sh"
begin_test translator_differential node nasm python3
end_by 170
(cd "$here" && node -e 'require.resolve("emulators")' 2> /dev/null) ||
  { echo "skipped: the npm package emulators is not installed"; exit 77; }
show_details() { [ -f "$work/run.log" ] && tail -n 20 "$work/run.log"; }

# The faults this test must catch, each translated into a program of its own.
mapfile -t faults < <(python3 -B "$root/tests/tools/planted_faults.py" --list |
  awk '$2 == "translator_differential" { print $1 }')
letters=(A B C D E F H I J K)  # each program writes LETTER.BIN; G is TPROBE's
[ "${#faults[@]}" -le "${#letters[@]}" ] || fail "more faults than letters"
mkdir -p "$work/c"
cp "$build/TPROBE.COM" "$work/c/"
printf '@echo off\r\nTPROBE G\r\n' > "$work/c/RUN.BAT"
for k in "${!faults[@]}"; do
  python3 -B "$root/tests/tools/planted_faults.py" "${faults[k]}" \
    "$root/tools/wasm8086/wasm8086.py" "$module" "$work/fault$k.asm" --entry ProgramMain \
    --runtime "$root/platforms/dos/runtime8086.asm" ||
    fail "the translation with the fault ${faults[k]} planted was refused"
  nasm -f bin -o "$work/c/TFAULT$k.COM" "$work/fault$k.asm"
  printf 'TFAULT%s %s\r\n' "$k" "${letters[k]}" >> "$work/c/RUN.BAT"
done
printf 'echo done > DONE.TXT\r\n' >> "$work/c/RUN.BAT"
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
# One DOSBox-X run for all of them. As in dosbox_x_test.sh: DOSBox-X under
# node now and then dies on its own.
run_all() {
  (cd "$here" && DOSBOX_X_TIMEOUT_SECONDS=70 node dosbox_x_run.js "$work/c" \
    "$work/dosbox.conf") > "$work/run.log" 2>&1
}
if ! run_all; then
  echo "DOSBox-X failed once; running it again"
  run_all || fail "DOSBox-X did not complete the run"
fi
[ -f "$work/c/G.BIN" ] || fail "TPROBE wrote no results"
(cd "$here" && node translator_reference.js "$module" "$work/c/G.BIN") ||
  fail "the translated module differs from the reference"
for k in "${!faults[@]}"; do
  results=$work/c/${letters[k]}.BIN
  [ -f "$results" ] ||
    fail "planted fault ${faults[k]}: the run ended without results, which does not count"
  if (cd "$here" && node translator_reference.js "$module" "$results") \
    > "$work/fault.log" 2>&1; then
    fail "the planted fault ${faults[k]} was not caught"
  fi
  echo "planted fault ${faults[k]}: caught ($(grep -m 1 differ "$work/fault.log" | cut -c 23-))"
done
