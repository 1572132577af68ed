#!/usr/bin/env bash
# The .COM must run on a 386 without a maths coprocessor: its code (the ELF
# it was copied from, disassembled as 16-bit code) holds no x87 instruction.
#   no_x87_test.sh PROGRAM.elf
set -euo pipefail
elf=$1
listing=$(objdump -d -M i8086 --no-show-raw-insn "$elf")
# Every x87 mnemonic starts with f (fld, fsin, fninit, fwait ...), and none
# of the integer ones does; "fs" is a segment prefix that objdump may print alone.
instructions=$(awk -F'\t' '/^ *[0-9a-f]+:\t/ { print $2 }' <<< "$listing")
x87=$(awk '{ m = $1 } (m ~ /^f/ && m != "fs") || m == "wait"' <<< "$instructions")
count=$(wc -l <<< "$instructions")
if [ -n "$x87" ]; then
  echo "x87 instructions in $elf:"
  echo "$x87"
  exit 1
fi
echo "$count instructions, none of them x87"
