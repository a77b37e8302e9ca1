#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a bounded time,
# seeded with the test fixtures and the shared corpus when it is there.
# usage: fuzz/run.sh [SECONDS per target, default 60] [TARGET...]  (every target without names)
# Fails on any crash, leak, input slower than 2 s or memory over 512 MiB. Each target's
# executions and final coverage are appended to fuzz/runs.tsv (fuzz/log.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
root=$PWD
source "$root/fuzz/targets.sh"
if [[ $# -gt 1 ]]; then
  for target in "${@:2}"; do
    [[ -n ${fuzz_seeds[$target]:-} ]] || { echo "fuzz/run.sh: no target $target (${fuzz_targets[*]})" >&2; exit 2; }
  done
  fuzz_targets=("${@:2}")
fi
build=$root/build-fuzz
corpus=$root/../shared/corpus/xls
xlsx_corpus=$root/../shared/corpus/xlsx

find_clang() {
  for v in -14 "" -15 -16; do  # the version whose runtime scripts/setup.sh installs first
    if command -v "clang++$v" >/dev/null && command -v "clang$v" >/dev/null; then
      echo "$v"; return 0
    fi
  done
  return 1
}
suffix=$(find_clang) || { echo "clang++ not found: run scripts/setup.sh (clang-14, libclang-rt-14-dev)" >&2; exit 1; }

CC=clang$suffix CXX=clang++$suffix cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEMBRIX_FUZZ=ON -DZEMBRIX_BUILD_TESTS=OFF -DZEMBRIX_BUILD_BENCH=OFF -DZEMBRIX_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${fuzz_targets[@]}" extract_streams extract_parts

sources=("$root/tests/fixtures")
if [[ -d $corpus ]]; then sources+=("$corpus"); else echo "note: $corpus is absent; seeding with the fixtures only"; fi
# Users' own rosters, headed in row 1, lead the whole-file target into reading a sheet by its headings.
[[ -d $root/../shared/corpus/rosters ]] && sources+=("$root/../shared/corpus/rosters")
# libFuzzer reads seed folders flat: list every file of the corpus tree into one folder of links.
mkdir -p "$build/seeds/files" "$build/artifacts"
find "${sources[@]}" -type f \( -iname '*.xls' -o -iname '*.xlt' \) -print0 |
  while IFS= read -r -d '' f; do ln -sf "$f" "$build/seeds/files/$(echo "$f" | md5sum | cut -c1-16).xls"; done
# Sets of several workbooks: the fixtures' rosters two and three at a time, cut apart by the marker.
rm -rf "$build/seeds/lists"; mkdir -p "$build/seeds/lists"
lists=("$root"/tests/fixtures/roster_*.xls "$root"/tests/fixtures/xlsx/roster_*.xlsx)
for ((i = 0; i + 1 < ${#lists[@]}; i++)); do
  { cat "${lists[i]}"; printf '\nZEMBRIX-LIST\n'; cat "${lists[i + 1]}"; } >"$build/seeds/lists/pair$i"
done
{ cat "${lists[0]}"; printf '\nZEMBRIX-LIST\n'; cat "${lists[1]}"; printf '\nZEMBRIX-LIST\n'; cat "${lists[2]}"; } \
  >"$build/seeds/lists/three"
rm -rf "$build/seeds/streams"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/extract_streams" "$build/seeds/streams" "$build"/seeds/files/*

xlsx_sources=("$root/tests/fixtures")
if [[ -d $xlsx_corpus ]]; then xlsx_sources+=("$xlsx_corpus"); else echo "note: $xlsx_corpus is absent; seeding with the fixtures only"; fi
rm -rf "$build/seeds/xlsx"; mkdir -p "$build/seeds/xlsx"
# Seeds up to 256 KiB that inflate to at most 1 MiB: larger ones take the instrumented
# build seconds to go through (calamine's issue_174.xlsx, 145 KB, inflates to 1.5 MB and
# took 2 s, a timeout), and the corpus tests cover them.
find "${xlsx_sources[@]}" -type f \( -iname '*.xlsx' -o -iname '*.xlsm' \) -size -257k -print0 |
  python3 -c '
import sys, zipfile
for f in sys.stdin.buffer.read().split(b"\0"):
    if not f:
        continue
    try:
        with zipfile.ZipFile(f.decode("utf-8", "surrogateescape")) as z:
            small = sum(i.file_size for i in z.infolist()) <= 1 << 20
    except Exception:
        small = True  # a broken zip is a good seed
    if small:
        sys.stdout.buffer.write(f + b"\0")
' |
  while IFS= read -r -d '' f; do ln -sf "$f" "$build/seeds/xlsx/$(echo "$f" | md5sum | cut -c1-16).xlsx"; done
# The XML-only target takes each workbook's first worksheet with its shared strings and calculation chain.
rm -rf "$build/seeds/parts"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/extract_parts" "$build/seeds/parts" "$build"/seeds/xlsx/*

# Room plans: the example, and small CSVs in each encoding and separator a writer uses.
rm -rf "$build/seeds/plans"; mkdir -p "$build/seeds/plans"
cp "$root/examples/rooms.csv" "$build/seeds/plans/"
python3 - "$build/seeds/plans" <<'PLANS'
import sys
out = sys.argv[1]
text = "考场安排\n考室;地点;座位数;行数;列数;排列;隔位\n甲;A 201;13;5;5;按行;是\n乙;\"B;1\";30;6;5;S形按行;\n丙;;60;;;;\n"
open(out + "/gbk.csv", "wb").write(text.replace(";", ",").encode("gbk"))
open(out + "/semicolon.csv", "wb").write(text.encode("utf-8"))
open(out + "/tab.csv", "wb").write(text.replace(";", "\t").encode("utf-8-sig"))
PLANS
# The corpus grown by earlier long runs, minimised to what the seeds above do not reach
# (fuzz/keep.sh writes it).
rm -rf "$build/seeds/kept"
for archive in "$root"/fuzz/corpus/*.tar.xz; do
  [[ -e $archive ]] || continue
  mkdir -p "$build/seeds/kept"
  tar -xJf "$archive" -C "$build/seeds/kept"
done

# A small quarantine keeps ASan's own memory well under the RSS limit.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32:malloc_context_size=20
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for target in "${fuzz_targets[@]}"; do
  seeds=("$build/seeds/${fuzz_seeds[$target]}"); maxlen=${fuzz_maxlen[$target]}; extra=()
  # Dictionaries where they measurably sped coverage: the compound-file fields for both
  # targets that take whole files, and the BIFF record ids once they sit inside one. For
  # bare Workbook streams the record ids made no difference.
  [[ $target == cfb_fuzz ]] && extra=(-dict="$root/fuzz/cfb.dict")
  [[ $target == pipeline_fuzz ]] && { cat "$root/fuzz/cfb.dict" "$root/fuzz/biff.dict" >"$build/xls.dict"; extra=(-dict="$build/xls.dict"); }
  # Several workbooks in one input are cut apart at a marker the fuzzer learns from the dictionary.
  [[ $target == lists_fuzz ]] && { cat "$root/fuzz/cfb.dict" "$root/fuzz/biff.dict" >"$build/lists.dict"; echo 'list_cut="\x0aZEMBRIX-LIST\x0a"' >>"$build/lists.dict"; extra=(-dict="$build/lists.dict"); }
  # The BIFF8 target takes bare Workbook streams, among them the named regression inputs.
  [[ $target == book_fuzz ]] && seeds+=("$root/tests/regressions")
  # The XML-only target takes bare parts; its markup comes from a dictionary.
  [[ $target == xlsx_parts_fuzz ]] && extra=(-dict="$root/fuzz/xlsx.dict")
  [[ -d $build/seeds/kept/$target ]] && seeds+=("$build/seeds/kept/$target")
  work=$build/work/$target
  mkdir -p "$work"
  log=$build/$target.log
  echo "== $target: ${seconds}s"
  set +e
  "$build/fuzz/$target" "$work" "${seeds[@]}" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=512 \
    -malloc_limit_mb=512 -max_len="$maxlen" -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  summary+=("$target: ${runs:-?} executions, exit $rc")
  # Every run goes into fuzz/runs.tsv, whose sums README quotes.
  bash "$root/fuzz/log.sh" add "$target" "$seconds" "$log" "fuzz/run.sh, exit $rc"
  if [[ $rc -ne 0 ]]; then
    status=1
    echo "$target FAILED (exit $rc); the input is in $build/artifacts/; log $log:" >&2
    grep -E 'ERROR|SUMMARY|property failed|does not|Test unit written|deadly|==[0-9]+==' "$log" | head -40 >&2
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
