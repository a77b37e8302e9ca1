#!/usr/bin/env bash
# The browser page: installs what is missing (scripts/setup.sh web) and builds
# build-web/zembrix.html, one file that runs Zembrix's own engine in the browser.
#   scripts/web.sh           build the page
#   scripts/web.sh --serve   build it, then serve build-web/ on http://127.0.0.1:8080/zembrix.html
#   scripts/web.sh --test    build it, then drive it in headless chromium and firefox-esr (web/test/)
#   scripts/web.sh --bench   build it, then time it in headless chromium (bench/web_bench.mjs)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in
  ""|--serve|--test|--bench) ;;
  *)
    echo "usage: scripts/web.sh [--serve|--test|--bench]" >&2
    exit 2
    ;;
esac

bash scripts/setup.sh web
bash web/build.sh

# The tests and the benchmark: puppeteer-core as the lockfile pins it (it
# downloads no browser: Debian's chromium and firefox-esr are driven), and zembrix-cli to compare with.
need_node_tools() {
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  for cli in "${ZEMBRIX_CLI:-}" build/zembrix-cli build-release/zembrix-cli build-test/zembrix-cli; do
    if [ -n "$cli" ] && [ -x "$cli" ]; then
      ZEMBRIX_CLI=$(realpath "$cli")
      export ZEMBRIX_CLI
      return
    fi
  done
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMBRIX_BUILD_TESTS=OFF >/dev/null
  cmake --build build --target zembrix-cli -j2
  export ZEMBRIX_CLI=$PWD/build/zembrix-cli
}

case "$mode" in
  --serve)
    echo "Serving http://127.0.0.1:8080/zembrix.html (Ctrl+C stops)"
    exec python3 -m http.server 8080 --bind 127.0.0.1 --directory build-web
    ;;
  --test)
    need_node_tools
    cd web
    echo "== chromium"
    node --test test/page.test.mjs
    echo "== firefox-esr"
    ZEMBRIX_BROWSER=firefox exec node --test test/page.test.mjs
    ;;
  --bench)
    need_node_tools
    exec node bench/web_bench.mjs
    ;;
esac
