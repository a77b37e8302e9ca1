#!/bin/bash
# usage: bench/lists_bench.sh [BUILD_DIR] [FILES]
# Wall time of zembrix-cli arranging FILES school files (200 unless given; 30 to 300
# candidates each, half .xls, half .xlsx) as one exam, each written in place, against
# arranging the same candidates in one sheet; medians of five runs taken in turn, and
# their ratio.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
build=${1:-build}
count=${2:-200}
need_cli "$build"
make_work
mkdir "$work/files"
candidates=$("$py" "$here/make_school_files.py" "$work/files" "$count")
mv "$work/files/all.xls" "$work/all.xls"
echo "$count files, $candidates candidates"

many=()
one=()
for i in 1 2 3 4 5; do
    rm -rf "$work/run" && cp -r "$work/files" "$work/run"
    s=$(now)
    "$cli" arrange "$work"/run/school* >/dev/null
    many+=("$(ms_since "$s")")
    cp "$work/all.xls" "$work/run.xls"
    s=$(now)
    "$cli" arrange "$work/run.xls" >/dev/null
    one+=("$(ms_since "$s")")
done
m=$(median "${many[@]}")
o=$(median "${one[@]}")
echo "arrange $count files: median $m ms (runs: ${many[*]} ms)"
echo "arrange one sheet:    median $o ms (runs: ${one[*]} ms)"
awk -v m="$m" -v o="$o" 'BEGIN { printf "the files take %.2f times the one sheet\n", m / o }'
