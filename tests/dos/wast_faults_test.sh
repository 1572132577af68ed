#!/usr/bin/env bash
# Each fault of tests/tools/planted_faults.py that this test must catch,
# planted in turn: the runner's results for its files must differ from the
# suite's (a failed assertion that names what it expected); a run that
# crashes or does not end does not count.
#   wast_faults_test.sh BUILD_DIR SUITE_DIR
set -euo pipefail

build=$1
suite=$2
here=$(dirname "$0")
. "$here/../test_lib.sh"
begin_test wast_planted_faults python3
end_by 280
while read -r fault test files; do
  [ "$test" = wast_planted_faults ] || continue
  paths=()
  for file in $files; do
    if [ -f "$suite/$file" ]; then paths+=("$suite/$file"); else paths+=("$here/$file"); fi
  done
  status=0
  WAST_FAULT=$fault "$here/wast_test.sh" "$build" "${paths[@]}" > "$work/run.log" 2>&1 || status=$?
  [ "$status" -ne 77 ] || { cat "$work/run.log"; exit 77; }
  caught=$(grep -m 1 -E '^  failed: line [0-9]+: .*expected' "$work/run.log" || true)
  [ -n "$caught" ] || { tail -n 20 "$work/run.log"; fail "the planted fault $fault was not caught"; }
  echo "planted fault $fault: caught (${caught#  failed: })"
done < <(python3 -B "$here/../tools/planted_faults.py" --list)
