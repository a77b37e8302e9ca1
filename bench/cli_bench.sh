#!/bin/bash
# usage: bench/cli_bench.sh [BUILD_DIR]
# Wall time and peak memory of zembrix-cli opening, checking, arranging and
# saving a full sheet (65,534 candidates, 2,000 schools), against the floor of
# any safe save (copying the file and flushing the copy to disk: cp, then sync
# of that file), taken in turn with it, and against LibreOffice headless merely
# loading and saving the same file.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
build=${1:-build}
need_cli "$build"
make_work
full_sheet "$work/full.xls" 2000
echo "workbook: $(stat -c %s "$work/full.xls") bytes"

# Seven runs, each on a fresh copy, each followed by the floor; the medians and
# the largest peak memory.
times=()
floors=()
peak=0
for i in 1 2 3 4 5 6 7; do
    cp "$work/full.xls" "$work/run.xls"
    s=$(now)
    /usr/bin/time -f "%M" -o "$work/mem" "$cli" arrange "$work/run.xls" >/dev/null
    times+=("$(ms_since "$s")")
    kb=$(cat "$work/mem")
    [ "$kb" -gt "$peak" ] && peak=$kb
    floors+=("$(floor "$work/full.xls" "$work/copy.xls")")
done
median=$(median "${times[@]}")
floor=$(median "${floors[@]}")
echo "zembrix-cli arrange: median ${median} ms wall (runs: ${times[*]} ms), peak ${peak} KiB ($(( peak / 1024 )) MiB)"
awk -v f="$floor" -v a="$median" -v runs="${floors[*]}" 'BEGIN {
    printf "floor, cp and sync of the copy: median %.1f ms (runs, tenths of a ms: %s)\n", f / 10, runs
    printf "zembrix-cli arrange takes %.1f times the floor\n", a / (f / 10) }'

mkdir -p "$work/home" "$work/lo"
s=$(now)
HOME="$work/home" timeout 300 soffice --headless --convert-to xls:"MS Excel 97" --outdir "$work/lo" "$work/full.xls" >/dev/null 2>&1
lo_ms=$(ms_since "$s")
echo "LibreOffice load and save: ${lo_ms} ms"
awk -v a="$median" -v b="$lo_ms" 'BEGIN { if (a < 1) a = 1; printf "zembrix-cli is %.0f times faster\n", b / a }'
