#!/usr/bin/env bash
# Random integer WebAssembly programs through the translator, each result
# compared with node's WebAssembly (tests/dos/random_wasm.py):
#   random_wasm_test.sh WORK_DIR FIRST_SEED LAST_SEED MODULES_A_SEED
# a file a seed, run by wast_test.sh. Exit 77 (skipped) when wat2wasm or
# node is missing (and as wast_test.sh skips).
set -euo pipefail

folder=$1 first=$2 last=$3 modules=$4
here=$(dirname "$0")
. "$here/../test_lib.sh"
begin_test random_wasm wat2wasm node
end_by 280
rm -rf "$folder"
mkdir -p "$folder"
files=()
for seed in $(seq "$first" "$last"); do
  python3 -B "$here/random_wasm.py" "$seed" "$modules" "$folder/random$seed.wast"
  files+=("$folder/random$seed.wast")
done
"$here/wast_test.sh" "$folder" "${files[@]}"
