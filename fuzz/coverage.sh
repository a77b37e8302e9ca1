#!/usr/bin/env bash
# What the fuzzers' starting inputs (the seeds and the kept corpus) reach in the code they
# test: source-based line and branch coverage of workbook/ and arrange/, per target and together.
# usage: fuzz/coverage.sh [--seeds]   (after fuzz/run.sh, which lays out the seed folders)
#   --seeds   the seeds alone, without the kept corpus (fuzz/corpus/): what long runs added
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seeds_only=0
case ${1:-} in
  "") ;;
  --seeds) seeds_only=1 ;;
  *) sed -n 4p "$0" >&2; exit 2 ;;
esac
source "$root/fuzz/targets.sh"
seeds=$root/build-fuzz/seeds
build=$root/build-fuzz-cov
[[ -d $seeds/files ]] || { echo "run fuzz/run.sh first" >&2; exit 1; }
command -v llvm-profdata-14 >/dev/null || { echo "llvm-profdata-14 not found: run scripts/setup.sh" >&2; exit 1; }
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBRIX_FUZZ=ON \
  -DZEMBRIX_FUZZ_SANITIZERS=undefined -DZEMBRIX_FUZZ_COVERAGE=ON -DZEMBRIX_BUILD_TESTS=OFF \
  -DZEMBRIX_BUILD_BENCH=OFF -DZEMBRIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${fuzz_targets[@]}" >/dev/null
rm -rf "$build/profiles" "$build"/*.profdata; mkdir -p "$build/profiles"
objects=()
profiles=()
sources=("$root/workbook" "$root/arrange")
for target in "${fuzz_targets[@]}"; do
  dirs=("$seeds/${fuzz_seeds[$target]}")
  [[ $target == book_fuzz ]] && dirs+=("$root/tests/regressions")
  [[ $seeds_only == 0 && -d $seeds/kept/$target ]] && dirs+=("$seeds/kept/$target")
  # -runs=0 runs each starting input once and stops.
  LLVM_PROFILE_FILE="$build/profiles/$target-%p.profraw" "$build/fuzz/$target" -runs=0 -max_len="${fuzz_maxlen[$target]}" \
    -timeout=30 -rss_limit_mb=4096 "${dirs[@]}" >"$build/$target.log" 2>&1
  llvm-profdata-14 merge -sparse "$build/profiles/$target"-*.profraw -o "$build/$target.profdata"
  printf '%-16s %s\n' "$target" "$(llvm-cov-14 report "$build/fuzz/$target" -instr-profile="$build/$target.profdata" \
    "${sources[@]}" | tail -1 | awk '{printf "regions %s, functions %s, lines %s, branches %s", $4, $7, $10, $13}')"
  objects+=(-object "$build/fuzz/$target")
  profiles+=("$build/$target.profdata")
done
llvm-profdata-14 merge -sparse "${profiles[@]}" -o "$build/all.profdata"
echo "== all targets together, per file"
llvm-cov-14 report "${objects[@]:1}" -instr-profile="$build/all.profdata" "${sources[@]}"
