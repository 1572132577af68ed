#!/usr/bin/env bash
# MORVIK.ZIP as a sysop and a caller see it:
#   zip_test.sh BUILD_DIR SOURCE_DIR EPOCH
# MORVIK.COM, FILE_ID.DIZ and README.TXT in it and nothing else; the
# description a board's file list shows (at most 10 lines of at most 45
# plain ASCII characters); README.TXT in code page 437; both with CR LF line
# ends, naming the board and its numbers and where the source is
# (MORVSRC.ZIP); every file dated EPOCH; and packed
# again from the same files, in another folder, time zone and umask, with
# zip's option variables set, the same bytes.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) epoch=$3
. "$(dirname "$0")/../test_lib.sh"
begin_test morvik_zip unzip zipinfo iconv
zip_file=$build/MORVIK.ZIP
cd "$work"
unzip -q "$zip_file" -d unpacked || fail "unzip"
[ "$(unzip -Z1 "$zip_file" | tr '\n' ' ')" = "MORVIK.COM FILE_ID.DIZ README.TXT " ] ||
  fail "the files are $(unzip -Z1 "$zip_file" | tr '\n' ' ')"
cmp unpacked/MORVIK.COM "$build/MORVIK.COM" || fail "MORVIK.COM is not the one built"

# text_lines FILE: FILE's lines without their ends, failing unless every line
# ends in CR LF.
text_lines() {
  [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$1 does not end in CR LF"
  ! grep -q $'[^\r]$' "$1" && ! grep -q $'^$' "$1" || fail "$1 has a line end without CR"
  [ "$(tr -cd '\r' < "$1" | wc -c)" = "$(wc -l < "$1")" ] || fail "$1 has a CR that ends no line"
  sed 's/\r$//' "$1"
}
text_lines unpacked/FILE_ID.DIZ > diz.txt
[ "$(wc -l < diz.txt)" -le 10 ] || fail "FILE_ID.DIZ has $(wc -l < diz.txt) lines"
! LC_ALL=C grep -n '[^ -~]' diz.txt || fail "FILE_ID.DIZ is not plain ASCII"
long=$(awk 'length($0) > 45' diz.txt)
[ -z "$long" ] || fail "FILE_ID.DIZ has lines longer than 45: $long"
text_lines unpacked/README.TXT > readme.cp437
# In code page 437 its box lines are single bytes: 80 columns of DOS.
iconv -f CP437 -t UTF-8 readme.cp437 > readme.txt || fail "README.TXT is not code page 437"
LC_ALL=C grep -q $'\xcd' readme.cp437 || fail "README.TXT has no CP437 box lines"
long=$(LC_ALL=C awk 'length($0) > 79' readme.cp437)
[ -z "$long" ] || fail "README.TXT has lines wider than 79 columns: $long"

# The board, its numbers and the credit, as the advertisement shows them.
texts=$(grep -oE 'MakeTextLiteral\("[^"]*"\)' "$source/driver/advertisement.cpp" |
  sed 's/MakeTextLiteral("\(.*\)")/\1/' | grep -vx Call)
[ "$(echo "$texts" | wc -l)" -ge 4 ] || fail "no texts in the advertisement's table: $texts"
while IFS= read -r text; do
  for file in diz.txt readme.txt; do
    grep -qF -- "$text" "$file" || fail "$file does not name \"$text\""
  done
done <<< "$texts"
# Where the source is, which a board carries beside it.
for file in diz.txt readme.txt; do
  grep -q 'MORVSRC\.ZIP' "$file" || fail "$file does not name MORVSRC.ZIP"
done
sed -n '/^SOURCE CODE/,/^[A-Z]/p' readme.txt | grep -q 'MORVSRC\.ZIP holds the source' ||
  fail "README.TXT does not say what MORVSRC.ZIP holds"
# Every errorlevel the program gives, and a batch recipe that tells them
# apart: IF ERRORLEVEL n holds for n and above, so highest first.
errorlevels=$(sed -n '/^ERRORLEVELS/,/^[A-Z]/p' readme.txt)
for level in 0 1 254 255; do
  grep -qE "^ +$level " <<< "$errorlevels" ||
    fail "README.TXT does not say what errorlevel $level means"
done
recipe=$(grep -oE 'IF ERRORLEVEL [0-9]+' <<< "$errorlevels" | awk '{print $3}' | tr '\n' ' ')
[ "$recipe" = "255 254 1 " ] || fail "README.TXT's batch recipe tests errorlevels $recipe"

# Dated the release, with no extra fields (times, owners) that would differ.
expected_date=$(TZ=UTC0 date -d "@$((epoch / 2 * 2))" +%Y%m%d.%H%M%S)
for name in MORVIK.COM FILE_ID.DIZ README.TXT; do
  [ "$(zipinfo -T "$zip_file" "$name" | awk '{print $7}')" = "$expected_date" ] ||
    fail "$name is not dated $expected_date: $(zipinfo -T "$zip_file" "$name")"
done
[ "$(zipinfo -v "$zip_file" | grep -c 'length of extra field: *0 bytes')" = 3 ] ||
  fail "the entries carry extra fields"

# The same bytes again, whatever the surroundings.
touch unpacked/*
cp "$build/dist/zip-texts/FILE_ID.DIZ" "$build/dist/zip-texts/README.TXT" .
touch -d '2001-02-03 04:05:06' FILE_ID.DIZ
(umask 077 && TZ=Pacific/Kiritimati ZIPOPT=-0 ZIP=-D \
  "$source/dist/make_zip.sh" "$(command -v zip)" "$work/again.zip" "$epoch" "$work/staging" \
  "$build/MORVIK.COM" FILE_ID.DIZ README.TXT) || fail "make_zip.sh"
cmp "$zip_file" again.zip || fail "packed again, MORVIK.ZIP differs"
echo "MORVIK.ZIP: $(wc -c < "$zip_file") bytes, $(wc -l < diz.txt) lines of description"
