#!/bin/bash
# usage: bench/print_bench.sh [--million] [BUILD_DIR]
# Wall time and peak memory of writing the printed documents of a full .xls sheet
# (65,534 candidates, 2,000 schools, realistic names) with zembrix-print-bench:
# each document alone, then the first five of the table (lists, labels, overview) in one
# PDF, then all seven. Three runs each; the median time and the largest peak memory.
# Targets: the first five under 5 s, the seating list under 3 s. --million adds one
# run of all seven for 1,048,574 candidates.
# Exit status 1 when a target is missed.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
million=0
build=build
for a in "$@"; do
    case $a in
        --million) million=1 ;;
        -*) bench_usage ;;
        *) build=$a ;;
    esac
done
bench="$build/zembrix-print-bench"
[ -x "$bench" ] || { echo "no $bench: build the target zembrix-print-bench first" >&2; exit 2; }
make_work
export QT_QPA_PLATFORM=offscreen

# run COUNT KINDS RUNS: prints "median_ms peak_kib pages bytes"
run() {
    local times=() peak=0 pages=0
    for _ in $(seq "$3"); do
        local out
        out=$(/usr/bin/time -f "%M" -o "$work/mem" "$bench" "$1" "$2" "$work/out.pdf" 2>/dev/null)
        times+=($(echo "$out" | sed -E 's/.*PDF ([0-9]+) ms.*/\1/'))
        pages=$(echo "$out" | sed -E 's/.*: ([0-9]+) pages.*/\1/')
        local kb
        kb=$(cat "$work/mem")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$(median "${times[@]}") $peak $pages $(stat -c %s "$work/out.pdf")"
}

status=0
printf '%-9s %7s %9s %10s %12s\n' document pages "time ms" "peak MiB" "PDF bytes"
five=seating,signin,labels,summary,schools
for kinds in seating signin labels summary schools seatmap doorsign "$five" all; do
    read -r ms kib pages bytes < <(run 65534 "$kinds" 3)
    printf '%-9s %7s %9s %10.0f %12s\n' "$([ "$kinds" = "$five" ] && echo five || echo "$kinds")" "$pages" "$ms" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$bytes"
    if [ "$kinds" = seating ] && [ "$ms" -ge 3000 ]; then echo "  seating list over 3 s"; status=1; fi
    if [ "$kinds" = "$five" ] && [ "$ms" -ge 5000 ]; then echo "  the first five over 5 s"; status=1; fi
done
if [ "$million" = 1 ]; then
    read -r ms kib pages bytes < <(run 1048574 all 1)
    printf '%-9s %7s %9s %10.0f %12s   (1,048,574 candidates)\n' all "$pages" "$ms" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$bytes"
fi
exit $status
