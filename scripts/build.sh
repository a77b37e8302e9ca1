#!/usr/bin/env bash
# Installs what building and running need when missing, and builds the programs
# into build/ (Release), or the folder ZEMBRIX_BUILD_DIR names.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEMBRIX_BUILD_DIR:-build}
bash scripts/setup.sh run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBRIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
