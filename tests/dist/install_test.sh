#!/usr/bin/env bash
# What `cmake --install` gives, as a user finds it:
#   install_test.sh BUILD_DIR SOURCE_DIR CASE
# CASE: "tree" (the files and where they go; the installed programs run),
# "manual-pages" (man reads them without a warning; they name every option,
# key name, environment variable and exit status the programs and the README
# name), "desktop-entry" (desktop-file-validate finds nothing; launched as a
# desktop would, its command opens the window under Xvfb, and a key ends it)
# or "metainfo" (what software centres read: appstreamcli validate --pedantic
# finds nothing; its id is the desktop entry's name; the release is the
# changelog's).
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) case_name=$3
. "$(dirname "$0")/../test_lib.sh"
begin_test "install_$case_name"
# Installed under a scratch root, at the prefix the build was configured for
# (the manual pages name it).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$work/root
DESTDIR=$root cmake --install "$build" > "$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
usr=$root$prefix
# The desktop entry is named by the software centres' id.
app_id=$(sed -n 's/^set(MORVIK_APP_ID \(.*\))$/\1/p' "$source/dist/CMakeLists.txt")
[ -n "$app_id" ] || fail "no MORVIK_APP_ID in dist/CMakeLists.txt"

case $case_name in
tree)
  expected=(
    bin/morvik-ad bin/morvik-capture
    "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml"
    share/man/man1/morvik-ad.1 share/man/man1/morvik-capture.1)
  for size in 16 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/morvik-ad.png")
  done
  # MORVIK.COM and its ZIPs unless the build leaves them out; the web page
  # where emscripten is, and not under the sanitizers.
  board_files=(MORVIK.COM MORVIK.ZIP MORVSRC.ZIP morvik.html morvik-csp.txt)
  for file in "${board_files[@]}"; do
    if [ -f "$build/$file" ]; then expected+=("share/morvik-ad/$file"); fi
  done
  (cd "$usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) > "$work/files"
  printf '%s\n' "${expected[@]}" | LC_ALL=C sort > "$work/expected"
  diff -u "$work/expected" "$work/files" || fail "the installed files are not the expected ones"
  [ "$(find "$root" -type f | grep -vc "^$usr/")" = 0 ] || fail "something outside the prefix"
  for file in "${board_files[@]}"; do
    if [ -f "$build/$file" ]; then
      cmp "$build/$file" "$usr/share/morvik-ad/$file" || fail "$file is not the one built"
    fi
  done
  # Each icon a PNG of its folder's size, read from its header.
  for size in 16 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x$size/apps/morvik-ad.png
    header=$(od -An -tx1 -j 0 -N 24 "$icon" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    [ $((16#${header:32:8})) = "$size" ] && [ $((16#${header:40:8})) = "$size" ] ||
      fail "$icon is $((16#${header:32:8}))x$((16#${header:40:8})), not ${size}x$size"
  done
  # Each shows the M of the reference picture, in its colours: the 32x32 cell
  # at (0,24), a source pixel to every icon pixel or every other one.
  python3 - "$usr/share/icons/hicolor" "$source/tests/reference" <<'PYTHON' || fail "the icons are not the picture's M"
import struct, sys, zlib
icons, reference = sys.argv[1:]
frame = open(reference + "/frame.bin", "rb").read()
dac = open(reference + "/dac.bin", "rb").read()
for size in (16, 32, 48, 64, 128, 256):
    data = open(f"{icons}/{size}x{size}/apps/morvik-ad.png", "rb").read()
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    rows, above = zlib.decompress(chunks[b"IDAT"]), bytes(size)
    for y in range(size):
        kind, row = rows[y * (size + 1)], bytearray(rows[y * (size + 1) + 1:(y + 1) * (size + 1)])
        for x in range(size):  # undo the row's filter: none, sub, up, average, Paeth
            a, b, c = row[x - 1] if x else 0, above[x], above[x - 1] if x else 0
            p = a + b - c
            paeth = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
            row[x] = (row[x] + (0, a, b, (a + b) // 2, paeth)[kind]) & 0xFF
        above = bytes(row)
        for x in range(size):
            shown = chunks[b"PLTE"][3 * row[x]:3 * row[x] + 3]
            index = frame[(24 + y * 32 // size) * 320 + x * 32 // size]
            expected = bytes((c << 2) | (c >> 4) for c in dac[3 * index:3 * index + 3])
            if shown != expected:
                sys.exit(f"{size}x{size} at {x},{y}: {shown.hex()}, not {expected.hex()}")
PYTHON
  # The installed programs run where they are, the build folder gone from view.
  cd "$work"
  version=$(sed -n 's/^project(morvik-ad VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
  [ "$("$usr/bin/morvik-ad" --version)" = "morvik-ad $version" ] || fail "morvik-ad --version"
  "$usr/bin/morvik-capture" --draws 0,0,3,0,0,2 --time 00:00:00.00 --key 1:Space \
    --snapshot 1:shot --out end > /dev/null || fail "the installed morvik-capture"
  grep -q '"exit_code": 0' end/state.json && [ -s shot/screen.png ] ||
    fail "the installed morvik-capture wrote no picture"
  echo "installed: ${#expected[@]} files"
  ;;

manual-pages)
  require_tools man
  export MANWIDTH=80 LC_ALL=C.UTF-8
  for program in morvik-ad morvik-capture; do
    page=$usr/share/man/man1/$program.1
    warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 > /dev/null) || fail "man cannot read $page"
    [ -z "$warnings" ] || fail "man warns of $program.1: $warnings"
    man -E UTF-8 -l "$page" 2> /dev/null | col -b > "$work/$program.txt"
    # Every option the program's usage names, as an entry of OPTIONS.
    "$usr/bin/$program" --help > "$work/$program.help"
    sed -n '/^OPTIONS/,/^[A-Z]/p' "$work/$program.txt" > "$work/$program.options"
    for option in $(grep -oE '(^|[ ,])-(-[a-z][a-z-]*|h)' "$work/$program.help" | tr -d ' ,' | sort -u); do
      grep -qE -- "^ +(-[a-z-]+, )*$option( |,|$)" "$work/$program.options" ||
        fail "$program.1 has no entry for $option"
    done
    # Every exit status the usage names, as an entry of EXIT STATUS.
    sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/$program.txt" > "$work/$program.status"
    for status in $(sed -n '/^Exit status/,$p' "$work/$program.help" | grep -oE '\b[0-9]+\b' | sort -u); do
      grep -qE "^ +$status( |$)" "$work/$program.status" ||
        fail "$program.1 has no exit status $status"
    done
  done
  # morvik-capture's key names, as its usage lists them.
  keys=$(tr '\n' ' ' < "$work/morvik-capture.help" | sed 's/.*KEY a character or //; s/ (repeatable).*//' |
    sed 's/F1-F12/F1 F12/' | tr -s ' ,' '\n' | grep .)
  [ "$(echo "$keys" | wc -l)" -ge 10 ] || fail "no key names in the usage: $keys"
  for key in $keys; do
    grep -qF -- "$key" "$work/morvik-capture.txt" || fail "morvik-capture.1 does not name $key"
  done
  # morvik-ad's environment variables and keys, as the README names them.
  for variable in $(grep -oE '\bMORVIK_[A-Z_]+' "$source/README.md" | sort -u) DISPLAY WAYLAND_DISPLAY; do
    sed -n '/^ENVIRONMENT/,/^[A-Z]/p' "$work/morvik-ad.txt" | grep -qE "^ +([A-Z_]+, )*$variable\b" ||
      fail "morvik-ad.1 does not describe $variable"
  done
  for key in Alt+Enter Ctrl+Pause Ctrl+ScrollLock Ctrl-C 'Ctrl-\' Esc Ctrl-Z F11 F12 SIGINT SIGTERM SIGHUP; do
    grep -qF -- "$key" "$work/morvik-ad.txt" || fail "morvik-ad.1 does not name $key"
  done
  # Where the installed files are.
  grep -qF "$prefix/share/morvik-ad/MORVIK.COM" "$work/morvik-ad.txt" ||
    fail "morvik-ad.1 does not say where MORVIK.COM is"
  echo "manual pages: no warnings"
  ;;

desktop-entry)
  require_tools desktop-file-validate Xvfb xdotool
  entry=$usr/share/applications/$app_id.desktop
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "no icon named $icon"
  grep -qx 'Terminal=false' "$entry" || fail "the entry asks for a terminal"
  # Its command, as a desktop starts it: found on PATH, with no terminal,
  # no standard input and the desktop's display.
  read -ra command <<< "$(sed -n 's/^Exec=//p' "$entry")"
  start_xvfb 1024x768
  unset MORVIK_DISPLAY WAYLAND_DISPLAY
  PATH=$usr/bin:$PATH setsid "${command[@]}" > "$work/stdout" 2> "$work/stderr" < /dev/null &
  ad_pid=$!
  at_exit stop_process "$ad_pid"
  window=
  find_window() { window=$(xdotool search --onlyvisible --name "MORVIK BBS" | head -n 1); [ -n "$window" ]; }
  wait_for 10 find_window || fail "no window: $(cat "$work/stderr")"
  xdotool windowfocus --sync "$window" 2> /dev/null || true
  xdotool key a
  wait_for 10 test ! -d "/proc/$ad_pid" || fail "a key did not end it"
  status=0
  wait "$ad_pid" || status=$?
  ad_pid=
  [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/stderr")"
  grep -qx "Made by KVD for Da:ruv" "$work/stdout" || fail "no credit line"
  echo "desktop entry: '${command[*]}' opened the window"
  ;;

metainfo)
  require_tools appstreamcli xmllint
  metainfo=$usr/share/metainfo/$app_id.metainfo.xml
  # --no-net: the screenshot's address is checked for its form, not fetched.
  report=$(appstreamcli validate --pedantic --no-net --no-color "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $report"
  # Passing with remarks of any level (infos, pedantic) is not clean.
  [ "$(echo "$report" | grep -c '^[EWIP]: ')" = 0 ] || fail "appstreamcli validate: $report"
  value() { xmllint --xpath "string($1)" "$metainfo"; }
  [ "$(value /component/id)" = "$app_id" ] || fail "the id is $(value /component/id)"
  [ "$(value "/component/launchable[@type='desktop-id']")" = "$app_id.desktop" ] ||
    fail "it launches $(value "/component/launchable[@type='desktop-id']")"
  [ -f "$usr/share/applications/$(value "/component/launchable[@type='desktop-id']")" ] ||
    fail "no desktop entry of the name it launches"
  [ "$(value /component/project_license)" = GPL-2.0-or-later ] || fail "the licence"
  # The entry's name is the one the software centre lists.
  [ "$(value /component/name)" = "$(sed -n 's/^Name=//p' "$usr/share/applications/$app_id.desktop")" ] ||
    fail "the entry's name is not the listing's"
  # Its release, the changelog's newest: version and date.
  version=$(sed -n 's/^project(morvik-ad VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
  release_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/debian/changelog" | head -n 1)" +%Y-%m-%d)
  [ "$(value '/component/releases/release[1]/@version')" = "$version" ] &&
    [ "$(value '/component/releases/release[1]/@date')" = "$release_date" ] ||
    fail "the release is $(value '/component/releases/release[1]/@version') of $(value '/component/releases/release[1]/@date'), not $version of $release_date"
  for binary in morvik-ad morvik-capture; do
    [ "$(value "/component/provides/binary[.='$binary']")" = "$binary" ] && [ -x "$usr/bin/$binary" ] ||
      fail "it provides no $binary"
  done
  echo "metainfo: $app_id, validated clean"
  ;;

*) fail "unknown case" ;;
esac
