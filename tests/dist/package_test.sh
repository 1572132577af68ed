#!/usr/bin/env bash
# The Debian package, built as a user would build it, twice:
#   package_test.sh SOURCE_DIR
# The source tree (what git tracks or would, with the changes not yet
# committed) copied to two folders of different names; dpkg-buildpackage
# -us -uc -b in each, the unit tests and only they run during the build;
# the two .debs (and the two MORVIK.ZIPs) byte for byte the same; lintian
# reports no error and no warning; the package holds the programs, pages,
# entry and icons.
set -euo pipefail
source=$(cd "$1" && pwd)
. "$(dirname "$0")/../test_lib.sh"
begin_test debian_package dpkg-buildpackage dh lintian git
show_details() { tail -n 30 "$work/$build_name.log"; }
git -C "$source" rev-parse --git-dir > /dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
version=$(cd "$source" && dpkg-parsechangelog -SVersion)
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=morvik-ad_${version}_$architecture.deb
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))

# One copy of the tree, taken at the start, for both builds.
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) > "$work/source.tar"
for build_name in first second-build; do
  mkdir -p "$work/$build_name/morvik-ad-$build_name"
  tar -xf "$work/source.tar" -C "$work/$build_name/morvik-ad-$build_name"
  (cd "$work/$build_name/morvik-ad-$build_name" &&
    DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b \
      > "$work/$build_name.log" 2>&1) || fail "dpkg-buildpackage in $build_name"
  [ -f "$work/$build_name/$deb" ] || fail "no $deb from $build_name"
done
build_name=first
ran=$(grep -oE 'Test +#[0-9]+: [^ ]+' "$work/first.log" | awk '{print $3}' | sort -u || true)
[ -n "$ran" ] || fail "no tests ran during the build"
others=$(echo "$ran" | grep -vE '^[A-Z][A-Za-z0-9]*\.[A-Za-z0-9_/]+$' || true)
[ -z "$others" ] || fail "the build ran more than the unit tests: $others"
grep -q '100% tests passed' "$work/first.log" || fail "the unit tests did not all pass"

for package in "$deb" "morvik-ad-dbgsym_${version}_$architecture.deb"; do
  cmp "$work/first/$package" "$work/second-build/$package" ||
    fail "$package differs between the two builds"
done
# The board's upload, from the same two builds.
cmp "$work"/first/morvik-ad-first/obj-*/MORVIK.ZIP "$work"/second-build/morvik-ad-second-build/obj-*/MORVIK.ZIP ||
  fail "MORVIK.ZIP differs between the two builds"

lintian --fail-on error,warning "$work/first/morvik-ad_${version}_$architecture.changes" \
  > "$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian"; }
! grep -E '^[EW]: ' "$work/lintian.txt" || fail "lintian has errors or warnings"

dpkg-deb -c "$work/first/$deb" | awk '{print $6}' > "$work/contents"
for file in usr/bin/morvik-ad usr/bin/morvik-capture usr/share/man/man1/morvik-ad.1.gz \
    usr/share/man/man1/morvik-capture.1.gz usr/share/applications/morvik-ad.desktop \
    usr/share/icons/hicolor/48x48/apps/morvik-ad.png usr/share/morvik-ad/MORVIK.COM \
    usr/share/morvik-ad/morvik.html usr/share/morvik-ad/morvik-csp.txt \
    usr/share/doc/morvik-ad/copyright; do
  grep -qx "./$file" "$work/contents" || fail "$deb has no $file"
done
echo "$deb: $(wc -c < "$work/first/$deb") bytes, the same from both builds;" \
  "$(echo "$ran" | wc -l) unit tests ran; lintian: $(grep -c . "$work/lintian.txt" || true) lines"
