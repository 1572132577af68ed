#!/usr/bin/env bash
# MORVSRC.ZIP, the source beside the board's upload:
#   source_zip_test.sh BUILD_DIR SOURCE_DIR EPOCH VERSION
# The tree's files (what git tracks or would: the package builds the same)
# under morvik-ad-VERSION/, byte for byte, with their modes, every one dated
# EPOCH, nothing a build leaves in the tree; and packed again from a copy of
# the tree in another folder, with a build's leftovers in it, in another time
# zone and umask, with zip's option variables set, the same bytes.
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) epoch=$3 version=$4
. "$(dirname "$0")/../test_lib.sh"
begin_test morvik_source_zip git unzip zipinfo
git -C "$source" rev-parse --git-dir > /dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
zip_file=$build/MORVSRC.ZIP
folder=morvik-ad-$version
cd "$work"

(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\n' "$file"; done | LC_ALL=C sort) > expected
unzip -Z1 "$zip_file" > listed
sed "s|^|$folder/|" expected | diff -u - listed || fail "MORVSRC.ZIP does not hold the tree's files"
unzip -q "$zip_file" -d unpacked || fail "unzip"
while IFS= read -r file; do
  cmp -s "$source/$file" "unpacked/$folder/$file" || fail "$file differs from the tree's"
  if [ -x "$source/$file" ]; then mode=-rwxr-xr-x; else mode=-rw-r--r--; fi
  [ "$(zipinfo "$zip_file" "$folder/$file" | awk '{print $1}')" = "$mode" ] ||
    fail "$file is not $mode: $(zipinfo "$zip_file" "$folder/$file")"
done < expected

expected_date=$(TZ=UTC0 date -d "@$((epoch / 2 * 2))" +%Y%m%d.%H%M%S)
[ "$(zipinfo -T "$zip_file" | awk '$1 ~ /^-/ {print $7}' | sort -u)" = "$expected_date" ] ||
  fail "the files are not all dated $expected_date"
[ "$(zipinfo -v "$zip_file" | grep -c 'length of extra field: *0 bytes')" = "$(wc -l < expected)" ] ||
  fail "the entries carry extra fields"

# A copy of the tree under another name, with what a package build and a
# build folder leave in it, and a worktree's .git file.
mkdir -p elsewhere/tree
(cd "$source" && tar -cf - -T "$work/expected") | tar -C elsewhere/tree -xf -
for leftover in .git obj-x86_64-linux-gnu/CMakeCache.txt debian/.debhelper/log debian/files \
    debian/morvik-ad.substvars debian/tmp/usr/bin/morvik-ad debian/morvik-ad-dos/DEBIAN/control \
    build-other/MORVIK.COM node_modules/emulators/package.json out/MORVSRC.ZIP; do
  mkdir -p "elsewhere/tree/$(dirname "$leftover")" && echo leftover > "elsewhere/tree/$leftover"
done
touch elsewhere/tree/*
(umask 077 && TZ=Pacific/Kiritimati ZIPOPT=-0 ZIP=-D \
  "$source/dist/make_source_zip.sh" "$(command -v zip)" "$work/again.zip" "$epoch" "$work/staging" \
  "$work/elsewhere/tree" "$work/elsewhere/tree/out" "$folder") || fail "make_source_zip.sh"
cmp "$zip_file" again.zip || fail "packed again elsewhere, MORVSRC.ZIP differs"
# Packed again unchanged, the ZIP is left as it was.
touch -d @0 again.zip
"$source/dist/make_source_zip.sh" "$(command -v zip)" "$work/again.zip" "$epoch" "$work/staging" \
  "$work/elsewhere/tree" "$work/elsewhere/tree/out" "$folder" || fail "make_source_zip.sh"
[ "$(stat -c %Y again.zip)" = 0 ] || fail "an unchanged tree rewrote the ZIP"
echo "MORVSRC.ZIP: $(wc -c < "$zip_file") bytes, $(wc -l < expected) files"
