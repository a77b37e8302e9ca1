#!/bin/bash
# usage: bench/cli_print_bench.sh [--million] [BUILD_DIR]
# The whole commands on an arranged roster, as a user runs them (open, check, paint,
# write; print_bench.sh times the painting alone): zembrix-cli print with the seating
# list alone, with the first five documents (seating, signin, labels, summary, schools),
# with all seven (the default, adding seatmap and doorsign), zembrix-cli verify, and
# beside it zembrix-cli arrange of the same file (arranged again, written elsewhere).
# The roster is cli_bench.sh's full .xls sheet (65,534 candidates, 2,000 schools),
# arranged once by zembrix-cli; three runs of each, the median wall time and the
# largest peak memory, the PDF's pages (pdfinfo) and size; verify and arrange in turn.
# --million adds one run of each print (three of verify and arrange) on xlsx_bench.sh's
# 1,000,000-candidate .xlsx roster,
# arranged once (made in BUILD_DIR/bench-data/ when missing; all seven take minutes).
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
need_cli "$build"
need_tools pdfinfo
make_work
export QT_QPA_PLATFORM=offscreen

# timed RUNS COMMAND...: prints "median_ms peak_kib"; stops the bench when a run fails.
timed() {
    local runs=$1 times=() peak=0 s kb
    shift
    for _ in $(seq "$runs"); do
        rm -f "$work/out.pdf"
        s=$(now)
        /usr/bin/time -f %M -o "$work/mem" "$@" >"$work/log" 2>&1 || { echo "failed: $* : $(tail -n 3 "$work/log")" >&2; exit 1; }
        times+=("$(ms_since "$s")")
        kb=$(tail -n 1 "$work/mem")
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$(median "${times[@]}") $peak"
}

# bench FILE RUNS LABEL: one line per command on the arranged FILE, then arrange on the
# same FILE, written elsewhere, to set verify beside.
bench() {
    local file=$1 runs=$2 ms kb docs label r
    echo "$3"
    printf '  %-28s %9s %9s %8s %10s\n' command "time ms" "peak MiB" pages "PDF bytes"
    for docs in seating seating,signin,labels,summary,schools all; do
        r=$(timed "$runs" "$cli" print "$file" -o "$work/out.pdf" --doc "$docs")
        read -r ms kb <<<"$r"
        case $docs in seating | all) label="print --doc $docs" ;; *) label="print, the first five" ;; esac
        printf '  %-28s %9s %9s %8s %10s\n' "$label" "$ms" "$(mib "$kb" 0)" "$(pdfinfo "$work/out.pdf" | sed -n 's/^Pages: *//p')" "$(stat -c %s "$work/out.pdf")"
    done
    # verify and arrange at least three times each, taken in turn, the medians compared.
    local turns=$(( runs < 3 ? 3 : runs )) v=() a=() vk=0 ak=0
    for _ in $(seq "$turns"); do
        read -r ms kb <<<"$(timed 1 "$cli" verify "$file")"
        v+=("$ms"); [ "$kb" -gt "$vk" ] && vk=$kb
        read -r ms kb <<<"$(timed 1 "$cli" arrange "$file" -o "$work/again.${file##*.}")"
        a+=("$ms"); [ "$kb" -gt "$ak" ] && ak=$kb
    done
    printf '  %-28s %9s %9s   (runs: %s)\n' verify "$(median "${v[@]}")" "$(mib "$vk" 0)" "${v[*]}"
    printf '  %-28s %9s %9s   (runs: %s)\n' "arrange (the same file)" "$(median "${a[@]}")" "$(mib "$ak" 0)" "${a[*]}"
}

full_sheet "$work/full.xls" 2000
"$cli" arrange "$work/full.xls" >/dev/null
bench "$work/full.xls" 3 "full .xls sheet, 65,534 candidates in 2,185 rooms, 2,000 schools (median of 3):"

if [ "$million" = 1 ]; then
    src=$(xlsx_roster "$build" 1000000 2000)
    cp "$src" "$work/million.xlsx"
    "$cli" arrange "$work/million.xlsx" >/dev/null
    bench "$work/million.xlsx" 1 "1,000,000 candidates (.xlsx) in 33,334 rooms (one run):"
fi
