#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make binutils pkg-config
  libgtest-dev libbenchmark-dev zlib1g-dev libsdl2-dev clang-format
  libpng-dev  # the tests read PNGs with it, apart from the programs' own writer
  libncurses-dev  # terminfo (ncurses' tinfo), for the colours a terminal has
  console-data  # the PC's 8x8 ROM font, which the virtual PC's build reads
  # The window, terminal and DOS tests.
  xvfb xdotool x11-apps x11-utils openbox tmux xterm dosbox
  # The terminal emulators the terminal display is tried in, and GNU screen;
  # python3 for the tests' pty relay and screenshot reader.
  alacritty rxvt-unicode stterm sakura screen
  mlterm  # its default background is a palette entry, which the picture sets
  emacs-nox  # its terminal (M-x term): 8 colours, and no answers
  # MORVIK.COM's 8086 code: C++ to WebAssembly (clang, lld's wasm-ld), the
  # translator (Python 3, standard library only), the assembler.
  clang lld python3 nasm
  # The WebAssembly test suite through the translator: wast2json, and an
  # emulated 8086 (Unicorn) for its assertions.
  wabt python3-unicorn
  # The web page: its compiler, and the browsers its tests run in.
  emscripten chromium firefox-esr
  # MORVIK.ZIP, and the tests of what is installed and packed.
  zip unzip man-db desktop-file-utils
  # The Debian package: its tools.
  build-essential debhelper dpkg-dev lintian
  autopkgtest  # the package's tests as installed (debian/tests)
  strace  # what a package build runs, against its build dependencies
  appstream libxml2-utils  # appstreamcli validates the metainfo; xmllint reads it
  devscripts  # wrap-and-sort, for debian/'s form
)

# The DOSBox-X tests' emulator and the web page tests' accessibility checker,
# pinned by package-lock.json, where node is.
install_npm_packages() {
  if command -v npm > /dev/null && { [ ! -d "$root/node_modules/emulators" ] ||
                                     [ ! -d "$root/node_modules/axe-core" ]; }; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}
root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  install_npm_packages
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
install_npm_packages
