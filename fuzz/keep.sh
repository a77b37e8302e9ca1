#!/usr/bin/env bash
# Folds what long fuzzing runs found into fuzz/corpus/TARGET.tar.xz: the inputs that reach
# coverage the seeds (fixtures and shared corpora) do not, minimised with -merge=1, together
# with what the archive held before. fuzz/run.sh seeds every run from these archives.
# usage: fuzz/keep.sh [FOLDER with a folder of inputs per target, default build-fuzz/work]
# Run fuzz/run.sh first: it builds the targets, the seed folders and unpacks the archives.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/fuzz/targets.sh"
build=$root/build-fuzz
found=$(realpath "${1:-$build/work}")
[[ -x $build/fuzz/cfb_fuzz && -d $build/seeds/files ]] || { echo "run fuzz/run.sh first" >&2; exit 1; }
mkdir -p "$root/fuzz/corpus"
for target in "${fuzz_targets[@]}"; do
  maxlen=${fuzz_maxlen[$target]}
  tmp=$(mktemp -d)
  mkdir "$tmp/base" "$tmp/$target"
  cp -L "$build/seeds/${fuzz_seeds[$target]}"/* "$tmp/base/"
  [[ $target == book_fuzz ]] && cp "$root"/tests/regressions/* "$tmp/base/"
  ls "$tmp/base" | sort >"$tmp/seeds.list"
  inputs=()
  [[ -d $found/$target ]] && inputs+=("$found/$target")
  [[ -d $build/seeds/kept/$target ]] && inputs+=("$build/seeds/kept/$target")
  if [[ ${#inputs[@]} -eq 0 ]]; then echo "$target: nothing found"; rm -rf "$tmp"; continue; fi
  # The seeds come first, so only inputs adding coverage beyond them are copied in.
  ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/$target" -merge=1 -max_len=$maxlen -timeout=10 -rss_limit_mb=2048 \
    "$tmp/base" "${inputs[@]}" >"$tmp/merge.log" 2>&1 || { cat "$tmp/merge.log" >&2; exit 1; }
  # The merge steps over an input that crashes; here that is a finding, not a skip.
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: ' "$tmp/merge.log"; then
    grep -E '^==[0-9]+==ERROR|^SUMMARY: |MERGE-INNER: ' "$tmp/merge.log" >&2
    echo "$target: an input crashed during the merge (log above); fix it before keeping the corpus" >&2
    exit 1
  fi
  ls "$tmp/base" | sort | comm -23 - "$tmp/seeds.list" | while read -r f; do mv "$tmp/base/$f" "$tmp/$target/"; done
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$tmp" -cf - "$target" |
    xz -T2 -9 >"$root/fuzz/corpus/$target.tar.xz"
  echo "$target: $(ls "$tmp/$target" | wc -l) inputs, $(du -sh "$tmp/$target" | cut -f1) unpacked," \
    "$(du -h "$root/fuzz/corpus/$target.tar.xz" | cut -f1) packed; $(grep MERGE-OUTER "$tmp/merge.log" | tail -1)"
  rm -rf "$tmp"
done
