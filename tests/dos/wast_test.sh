#!/usr/bin/env bash
# WebAssembly test scripts (.wast: the core test suite's, or the project's
# own) through the translator, as 8086 code; see wast_runner.py:
#   wast_test.sh BUILD_DIR FILE.wast...
# Its files stay in BUILD_DIR/wast. WAST_EMULATOR=dosbox-x runs them in
# DOSBox-X as an 8086 (modules without memory only) instead of Unicorn;
# WAST_FAULT=NAME plants that fault of tests/tools/planted_faults.py.
# Exit 77 (skipped) when wast2json, nasm or a Python with Unicorn is missing.
set -euo pipefail

build=$1
shift
here=$(dirname "$0")
. "$here/../test_lib.sh"
begin_test wast wast2json nasm
# Debian's python3-unicorn is /usr/bin/python3's; a python3 earlier on the
# PATH may be another.
python=
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" > /dev/null && "$candidate" -c "import unicorn" 2> /dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "skipped: no python3 with the module unicorn (python3-unicorn)"; exit 77; }
if [ "${WAST_EMULATOR:-}" = dosbox-x ]; then
  require_tools node
  (cd "$here" && node -e 'require.resolve("emulators")' 2> /dev/null) ||
    { echo "skipped: the npm package emulators is not installed"; exit 77; }
fi
end_by 280
rm -rf "$build/wast"
mkdir -p "$build/wast"
planted=()
[ -z "${WAST_FAULT:-}" ] || planted=("$here/../tools/planted_faults.py" "$WAST_FAULT")
"$python" -B "${planted[@]}" "$here/wast_runner.py" "$build/wast" "$@"
