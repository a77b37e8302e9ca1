#!/usr/bin/env bash
# The whole suite: installs what is missing, builds everything with warnings as
# errors under AddressSanitizer and UndefinedBehaviorSanitizer into build-test/,
# runs every test.
# With --release: the same suite built as scripts/build.sh builds the programs
# (Release, no sanitizers), into build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "")
    build=build-test
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRIX_WERROR=ON -DZEMBRIX_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --release)
    build=build-release
    config=(-DCMAKE_BUILD_TYPE=Release -DZEMBRIX_BUILD_TESTS=ON)
    ;;
  *)
    echo "usage: scripts/test.sh [--release]" >&2
    exit 2
    ;;
esac
bash scripts/setup.sh test
cmake -S . -B "$build" "${config[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
