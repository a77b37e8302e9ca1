#!/usr/bin/env bash
# Builds the browser page build-web/zembrix.html with Debian's emscripten.
# zlib and expat are compiled from Debian's own source packages of the
# versions the native build links (fetched once into build-web/deps/), so an
# .xlsx saved in the browser is deflated exactly as zembrix-cli deflates it.
# scripts/web.sh installs the tools first; this script only builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
deps=$out/deps
mkdir -p "$deps"

# emscripten's optimizer loads acorn; Debian keeps node modules where the
# nodesource node does not look.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Its cache of system libraries lives under the package as root, in $HOME otherwise.
if [ ! -w /usr/share/emscripten/cache ]; then
  export EM_CACHE=${EM_CACHE:-$HOME/.cache/emscripten}
fi

# ---- sources: Debian's source packages, through a private apt list so that
# the system's sources stay as they are.
fetch_sources() {
  local apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$deps/src"
  . /etc/os-release
  local mirrors
  mirrors=$( (grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}';
              grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}') |
            grep -v security | sort -u || true)
  if [ -z "$mirrors" ]; then
    echo "no Debian mirror found in /etc/apt to fetch the zlib and expat sources from" >&2
    exit 1
  fi
  : > "$apt/sources.list"
  for m in $mirrors; do
    echo "deb-src $m $VERSION_CODENAME main" >> "$apt/sources.list"
  done
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$deps/src" && apt-get "${opts[@]}" source -qq zlib expat >/dev/null)
}
zlib_src=$(ls -d "$deps"/src/zlib-*/ 2>/dev/null | head -1 || true)
expat_src=$(ls -d "$deps"/src/expat-*/ 2>/dev/null | head -1 || true)
if [ -z "$zlib_src" ] || [ -z "$expat_src" ]; then
  fetch_sources
  zlib_src=$(ls -d "$deps"/src/zlib-*/ | head -1)
  expat_src=$(ls -d "$deps"/src/expat-*/ | head -1)
fi
zlib_src=${zlib_src%/}
expat_src=${expat_src%/}
# Debian's expat keeps the library in a folder of the same name.
[ -f "$expat_src/CMakeLists.txt" ] || expat_src=$expat_src/expat

# Identical deflate output needs the zlib the native build uses.
version_of() { sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$1"; }
native_zlib=$(version_of /usr/include/zlib.h 2>/dev/null || true)
web_zlib=$(version_of "$zlib_src/zlib.h")
if [ -n "$native_zlib" ] && [ "$native_zlib" != "$web_zlib" ]; then
  echo "zlib $web_zlib from the source package differs from the native build's $native_zlib" >&2
  exit 1
fi

prefix=$deps/prefix
if [ ! -f "$prefix/lib/libz.a" ]; then
  mkdir -p "$prefix/lib" "$prefix/include" "$deps/zlib-build"
  objs=()
  for f in adler32 crc32 deflate inffast inflate inftrees trees zutil; do
    emcc -O3 -c "$zlib_src/$f.c" -o "$deps/zlib-build/$f.o"
    objs+=("$deps/zlib-build/$f.o")
  done
  emar rcs "$prefix/lib/libz.a" "${objs[@]}"
  cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"
fi
# The page has no file system, so no /dev/urandom: expat's hash salt comes
# from the browser's crypto through web/entropy.h.
if [ ! -f "$prefix/lib/libexpat.a" ]; then
  emcmake cmake -S "$expat_src" -B "$deps/expat-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DEV_URANDOM=OFF \
    -DCMAKE_C_FLAGS="-DHAVE_ARC4RANDOM_BUF -include $root/web/entropy.h" -DEXPAT_WITH_GETRANDOM=OFF \
    -DEXPAT_WITH_SYS_GETRANDOM=OFF >/dev/null
  # Debian's patches test "#if XML_DTD == 1", as its autotools build defines it.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' "$deps/expat-build/expat_config.h"
  cmake --build "$deps/expat-build" -j2 >/dev/null
  cmake --install "$deps/expat-build" >/dev/null
fi

# ---- the engine and the page
emcmake cmake -S . -B "$out/engine" -DCMAKE_BUILD_TYPE=Release -DZEMBRIX_WERROR=ON \
  -DZEMBRIX_THREADS=OFF -DZEMBRIX_BUILD_TESTS=OFF -DZEMBRIX_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fwasm-exceptions" -DCMAKE_EXE_LINKER_FLAGS="-fwasm-exceptions" \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DEXPAT_INCLUDE_DIR="$prefix/include" -DEXPAT_LIBRARY="$prefix/lib/libexpat.a" \
  -DZEMBRIX_WEB_OUTPUT="$out/zembrix.html" >/dev/null
cmake --build "$out/engine" -j2
echo "$out/zembrix.html: $(stat -c %s "$out/zembrix.html") bytes"
