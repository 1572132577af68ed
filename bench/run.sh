#!/usr/bin/env bash
# make bench: the side-by-side measurements. Filled in by the benchmark work.
set -euo pipefail
build=${1:-build}
[ -x "$build/morvik_bench" ] && "$build/morvik_bench"
