#!/usr/bin/env bash
# The Debian packages, built as Debian builds them, and tested as installed:
#   package_test.sh SOURCE_DIR
# The source tree (what git tracks or would, with the changes not yet
# committed) copied to two folders of different names. In the first,
# dpkg-buildpackage -b, as a maintainer builds both packages; in the second,
# -B and then -A, as the build daemons build the programs on each
# architecture and the files every architecture shares, each under strace,
# so that build_depends.py checks debian/control's build dependencies
# against what that build ran. The unit tests and only they run during the
# build; the .debs of both folders are byte for byte the same; lintian
# reports no error and no warning; the packages hold what they should;
# debian/ is in wrap-and-sort -ast's form; and autopkgtest (its null server,
# on this machine) runs debian/tests against the built .debs, installed,
# which needs root.
set -euo pipefail
source=$(cd "$1" && pwd)
. "$(dirname "$0")/../test_lib.sh"
begin_test debian_package dpkg-buildpackage dh lintian git strace autopkgtest wrap-and-sort
show_details() { tail -n 30 "$work/$build_name.log"; }
git -C "$source" rev-parse --git-dir > /dev/null 2>&1 || { echo "skipped: not a git checkout"; exit 77; }
as_root=()
if [ "$(id -u)" != 0 ]; then
  sudo -n true 2> /dev/null || { echo "skipped: autopkgtest installs the packages: needs root or sudo"; exit 77; }
  as_root=(sudo -n)
fi
version=$(cd "$source" && dpkg-parsechangelog -SVersion)
architecture=$(dpkg-architecture -qDEB_HOST_ARCH)
packages=("morvik-ad_${version}_$architecture.deb" "morvik-ad-dbgsym_${version}_$architecture.deb"
  "morvik-ad-dos_${version}_all.deb")
jobs=$(( $(nproc) > 4 ? 4 : $(nproc) ))
# As a build daemon's: the system's programs only, whatever this shell's
# PATH adds (a Python of its own, say).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS="parallel=$jobs"

# debian/ as wrap-and-sort -ast leaves it.
cp -r "$source/debian" "$work/debian"
(cd "$work" && wrap-and-sort -ast) || fail "wrap-and-sort"
diff -ru "$source/debian" "$work/debian" || fail "debian/ is not as wrap-and-sort -ast leaves it"
rm -r "$work/debian"

# One copy of the tree, taken at the start, for both builds and the tests.
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) > "$work/source.tar"
unpack() { mkdir -p "$1" && tar -xf "$work/source.tar" -C "$1"; }
unpack "$work/first/morvik-ad-first"
unpack "$work/second-build/morvik-ad-second-build"
unpack "$work/tested"

build_name=first
(cd "$work/first/morvik-ad-first" && dpkg-buildpackage -us -uc -b > "$work/first.log" 2>&1) ||
  fail "dpkg-buildpackage -b"
for kind in arch indep; do
  build_name=second-$kind
  option=$([ $kind = arch ] && echo -B || echo -A)
  (cd "$work/second-build/morvik-ad-second-build" &&
    strace -f -qq -s 4096 --seccomp-bpf -e trace=open,openat,execve,clone,clone3,fork,vfork \
      -o "$work/$kind.trace" dpkg-buildpackage -us -uc "$option" > "$work/$build_name.log" 2>&1) ||
    fail "dpkg-buildpackage $option"
  "$(dirname "$0")/build_depends.py" "$work/$kind.trace" \
    "$work/second-build/morvik-ad-second-build/debian/control" $kind ||
    fail "debian/control does not name what the $kind build uses"
  rm "$work/$kind.trace"
done
build_name=first
for package in "${packages[@]}"; do
  [ -f "$work/first/$package" ] || fail "no $package from dpkg-buildpackage -b"
  cmp "$work/first/$package" "$work/second-build/$package" ||
    fail "$package differs between the two builds"
done
ran=$(grep -oE 'Test +#[0-9]+: [^ ]+' "$work/first.log" | awk '{print $3}' | sort -u || true)
[ -n "$ran" ] || fail "no tests ran during the build"
others=$(echo "$ran" | grep -vE '^[A-Z][A-Za-z0-9]*\.[A-Za-z0-9_/]+$' || true)
[ -z "$others" ] || fail "the build ran more than the unit tests: $others"
grep -q '100% tests passed' "$work/first.log" || fail "the unit tests did not all pass"

lintian --fail-on error,warning "$work/first/morvik-ad_${version}_$architecture.changes" \
  > "$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian"; }
! grep -E '^[EW]: ' "$work/lintian.txt" || fail "lintian has errors or warnings"

# contents PACKAGE FILE...: PACKAGE holds every FILE (under /usr).
contents() {
  local deb=$work/first/$1 file
  shift
  dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
  for file in "$@"; do
    grep -qx "./usr/$file" "$work/contents" || fail "$(basename "$deb") has no $file"
  done
}
app_id=$(sed -n 's/^set(MORVIK_APP_ID \(.*\))$/\1/p' "$source/dist/CMakeLists.txt")
contents "${packages[0]}" bin/morvik-ad bin/morvik-capture share/man/man1/morvik-ad.1.gz \
  share/man/man1/morvik-capture.1.gz "share/applications/$app_id.desktop" \
  "share/metainfo/$app_id.metainfo.xml" share/icons/hicolor/48x48/apps/morvik-ad.png \
  share/doc/morvik-ad/copyright
! grep -q '^\./usr/share/morvik-ad/' "$work/contents" || fail "the programs' package holds the board's files"
contents "${packages[2]}" share/morvik-ad/MORVIK.COM share/morvik-ad/MORVIK.ZIP \
  share/morvik-ad/MORVSRC.ZIP share/morvik-ad/morvik.html share/morvik-ad/morvik-csp.txt \
  share/doc/morvik-ad-dos/copyright

# debian/tests, on this machine, against the packages just built. One run at
# a time here (other worktrees' too): it installs and removes them.
installed_before=$(dpkg-query -W -f '${db:Status-Status} ${Package}\n' morvik-ad morvik-ad-dos 2> /dev/null |
  awk '$1 == "installed" {print $2}' || true)
(
  flock 9
  status=0
  "${as_root[@]}" autopkgtest --no-built-binaries "$work/first/${packages[0]}" "$work/first/${packages[2]}" \
    "$work/tested" -- null > "$work/autopkgtest.log" 2>&1 || status=$?
  for package in morvik-ad morvik-ad-dos; do
    grep -qx "$package" <<< "$installed_before" || "${as_root[@]}" dpkg --purge "$package" > /dev/null
  done
  exit $status
) 9> /tmp/morvik-ad-autopkgtest.lock || { tail -n 40 "$work/autopkgtest.log"; fail "autopkgtest"; }
results=$(sed -n '/@@@@ summary/,$p' "$work/autopkgtest.log" | grep -E '^[a-z-]+ +[A-Z]+' || true)
[ "$(echo "$results" | grep -c ' PASS')" = 2 ] || fail "autopkgtest: $results"

echo "$(for package in "${packages[@]}"; do printf '%s %s bytes, ' "$package" "$(wc -c < "$work/first/$package")"; done)" \
  "the same from -b and from -B with -A; $(echo "$ran" | wc -l) unit tests ran; lintian:" \
  "$(grep -c . "$work/lintian.txt" || true) lines; autopkgtest: $(echo "$results" | tr -s ' \n' ' ')"
