#!/usr/bin/env bash
# Installs the Debian packages Zembrix needs, when they are missing.
#   scripts/setup.sh run    what building and running the programs needs
#   scripts/setup.sh test   that, and what the tests, benchmarks and fuzzers need (the default)
#   scripts/setup.sh web    what the browser page's build, tests and benchmark need
#   scripts/setup.sh package  what building and running the programs needs, and what
#                             scripts/package.sh needs to make, check and test the .deb
set -euo pipefail

run_packages=(
  build-essential cmake git
  # the windows, their CJK font, and Qt's Chinese texts for its standard dialogs
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-arphic-uming qt6-translations-l10n
  # the printed room documents: the CJK font embedded in them, and the command line's parser
  fonts-wqy-zenhei libcli11-dev
  # .xlsx: the zip container's compression and the XML parser
  zlib1g-dev libexpat1-dev
)
test_packages=(
  libgtest-dev libbenchmark-dev time ninja-build
  # scripts/format.sh
  clang-format
  # independent readers and writers used by the tests and fixture scripts
  python3 python3-xlrd python3-xlwt libreoffice-calc-nogui gnumeric libgsf-bin
  python3-openpyxl libxml2-utils
  # reading the printed documents back: pdftotext, pdffonts, pdfinfo, pdftoppm
  poppler-utils
  # a display for the window tests, and xprop to read window titles from it
  xvfb xauth x11-utils
  # fuzzing
  clang-14 libclang-rt-14-dev xz-utils
  # fuzz/coverage.sh: llvm-profdata and llvm-cov
  llvm-14
  # bench/cli_profile.sh: instructions executed and the save's system calls
  valgrind strace
)

web_packages=(
  cmake python3
  # the engine compiled to WebAssembly; its optimizer needs acorn
  emscripten node-acorn
  # unpacking Debian's zlib and expat sources for the page (apt-get source)
  dpkg-dev
  # the page's tests and benchmark: the browser, puppeteer-core from npm, and the
  # roster writers and zembrix-cli to compare with
  chromium firefox-esr python3-xlwt python3-openpyxl build-essential zlib1g-dev libexpat1-dev libcli11-dev
)

package_packages=(
  # dpkg-shlibdeps (the Depends line from the binaries) and dpkg-deb; lintian checks the result
  dpkg-dev lintian
  # the package's test reads the arranged workbook back
  python3 python3-xlrd
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  web)
    packages=("${web_packages[@]}")
    # npm comes with nodesource's node where that is installed; Debian's otherwise.
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *)
    echo "usage: scripts/setup.sh [run|test|web|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
