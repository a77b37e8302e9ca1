#!/bin/bash
# usage: bench/writers_bench.sh [--quick] [BUILD_DIR]
# Time and peak memory of the new-file writers (zembrix-writers-bench): one list of every
# candidate written as a new .xlsx (33,000 rows, three runs, the median; then 1,000,000
# rows, one run), and that workbook packed twice into one .zip. The 33,000-row workbook
# must pass ../shared/ooxml/validate.py (when it is there) and every workbook must open
# with zembrix-cli (when it is built). --quick leaves out the million.
# Exit status 1 when a run fails or a result does not open.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
quick=0
build=build
for a in "$@"; do
    case $a in
        --quick) quick=1 ;;
        -*) bench_usage ;;
        *) build=$a ;;
    esac
done
bench="$build/zembrix-writers-bench"
[ -x "$bench" ] || { echo "no $bench: build the target zembrix-writers-bench first" >&2; exit 2; }
make_work
status=0

# run ROWS RUNS: prints "book_ms book_cpu_ms zip_ms zip_cpu_ms peak_kib book_bytes zip_bytes"
# (median times, largest peak); the processor time is every thread's.
run() {
    local books=() bookCpus=() zips=() zipCpus=() peak=0 out kb
    for _ in $(seq "$2"); do
        out=$(/usr/bin/time -f "%M" -o "$work/mem" "$bench" "$1" "$work/book.xlsx" "$work/files.zip")
        books+=("$(echo "$out" | sed -E 's/.*workbook ([0-9]+) ms.*/\1/')")
        bookCpus+=("$(echo "$out" | sed -E 's/.*workbook [0-9]+ ms \(processor ([0-9]+) ms.*/\1/')")
        zips+=("$(echo "$out" | sed -E 's/.*zip of two copies ([0-9]+) ms.*/\1/')")
        zipCpus+=("$(echo "$out" | sed -E 's/.*zip of two copies [0-9]+ ms \(processor ([0-9]+) ms.*/\1/')")
        kb=$(cat "$work/mem")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$(median "${books[@]}") $(median "${bookCpus[@]}") $(median "${zips[@]}") $(median "${zipCpus[@]}")" \
        "$peak $(stat -c %s "$work/book.xlsx") $(stat -c %s "$work/files.zip")"
}

# opens BOOK: the workbook opens with our own reader, the heading where it belongs.
opens() {
    [ -x "$build/zembrix-cli" ] || return 0
    "$build/zembrix-cli" show "$1" 1 >"$work/shown" 2>&1 || true
    grep -q 姓名 "$work/shown" || { echo "  $1 does not open with zembrix-cli"; status=1; }
}

printf '%-10s %18s %18s %9s %12s %12s\n' rows "workbook ms (cpu)" "zip ms (cpu)" "peak MiB" "xlsx bytes" "zip bytes"
sizes=(33000)
[ "$quick" = 1 ] || sizes+=(1000000)
for rows in "${sizes[@]}"; do
    runs=3
    [ "$rows" -gt 100000 ] && runs=1
    read -r book bookCpu zip zipCpu kib bytes zbytes < <(run "$rows" "$runs")
    printf '%-10s %18s %18s %9s %12s %12s\n' "$(commas "$rows")" "$book ($bookCpu)" "$zip ($zipCpu)" "$(mib "$kib")" \
        "$(commas "$bytes")" "$(commas "$zbytes")"
    opens "$work/book.xlsx"
    if [ "$rows" = 33000 ] && [ -r "$here/../../shared/ooxml/validate.py" ]; then
        "$py" "$here/../../shared/ooxml/validate.py" "$work/book.xlsx" >/dev/null ||
            { echo "  the 33,000-row workbook fails validate.py"; status=1; }
    fi
done
exit $status
