#!/usr/bin/env bash
# Formats the C++ sources with clang-format as .clang-format says.
#   scripts/format.sh           rewrites every tracked .h and .cpp in place
#   scripts/format.sh --check   changes nothing; lists the files that differ and fails (CI)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") mode=(-i) ;;
  --check) mode=(--dry-run --Werror) ;;
  *)
    echo "scripts/format.sh: unknown option '$1' (scripts/format.sh [--check])" >&2
    exit 2
    ;;
esac
command -v clang-format >/dev/null || bash scripts/setup.sh test
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format "${mode[@]}"
