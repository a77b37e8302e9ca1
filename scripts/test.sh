#!/usr/bin/env bash
# Builds and runs the tests, after installing what is missing (scripts/setup.sh test).
#   scripts/test.sh            the quick suite: optimised with assertions, warnings as errors,
#                              into build-test/; every test but those labelled slow
#   scripts/test.sh --all      the whole suite, slow tests included, under AddressSanitizer
#                              and UndefinedBehaviorSanitizer, into build-test-all/ (CI)
#   scripts/test.sh --release  the whole suite built as scripts/build.sh builds the programs
#                              (Release, no sanitizers), into build-release/
set -euo pipefail
cd "$(dirname "$0")/.."
skip=()
case "${1:-}" in
  "")
    build=build-test
    # -O2 without debug information: the quickest build whose tests also run quickly.
    # Assertions stay on (no NDEBUG).
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2
            -DZEMBRIX_WERROR=ON -DZEMBRIX_BUILD_BENCH=OFF)
    skip=(-LE slow)
    ;;
  --all)
    build=build-test-all
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRIX_WERROR=ON -DZEMBRIX_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --release)
    build=build-release
    config=(-DCMAKE_BUILD_TYPE=Release -DZEMBRIX_BUILD_TESTS=ON)
    ;;
  *)
    echo "scripts/test.sh: unknown option '$1' (scripts/test.sh [--all|--release])" >&2
    exit 2
    ;;
esac
bash scripts/setup.sh test
generator=()
if command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ]; then generator=(-G Ninja); fi
cmake -S . -B "$build" "${generator[@]}" "${config[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${skip[@]}"
