#!/bin/bash
# usage: bench/xlsx_bench.sh [--quick | --full] [--no-libreoffice] [BUILD_DIR]
# Wall time and peak memory of zembrix-cli arranging and saving an .xlsx roster
# of 65,534 and of 1,000,000 candidates (2,000 schools), against LibreOffice
# headless merely loading and saving the same file, and against the floor of any
# safe save of that file (cp, then sync of the copy), taken after each run. LibreOffice runs
# three times on the 65,534 roster (the median counts) and once on the million.
#   --quick            only the 65,534 roster
#   --full             only a full sheet, 1,048,574 candidates in rows 3 to 1,048,576, three
#                      runs, without LibreOffice; then where the time goes: opening alone
#                      (show FILE 1), opening and the check (check), and the whole arrange,
#                      five runs of each
#   --no-libreoffice   leave LibreOffice out (and the copy it saves)
# The rosters are made once and kept in BUILD_DIR/bench-data/ (the larger takes
# a while to write). openpyxl writes inline strings; the copy LibreOffice saves
# keeps its text in a shared string table as Excel does, so zembrix-cli is timed
# on that copy too. Exit status 1 when a target is missed or a run is broken.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
quick=0
full_sheet=0
lo=1
build=build
for a in "$@"; do
    case $a in
        --quick) quick=1 ;;
        --full) full_sheet=1 lo=0 ;;
        --no-libreoffice) lo=0 ;;
        -*) bench_usage ;;
        *) build=$a ;;
    esac
done
need_cli "$build"
mkdir -p "$build/bench-data"
make_work
schools=2000

last() { tail -n 3 "$1" | tr '\n' ' ' | sed 's/ *$//'; }

# Sets z_ms (median wall), z_kb (largest peak) and z_err for $3 runs of
# arrange on fresh copies of $1 ($2 candidates), each cut off after $4 seconds
# so a pathologically slow build still lets the bench finish. Each output is
# checked after its run, outside the timing; the first one row by row. After
# each run, the floor of any safe save of that file: copying it and flushing the
# copy (cp, then sync of that file); z_floor is its median in tenths of a ms.
arrange_runs() {
    local src=$1 rows=$2 runs=$3 cap=$4 i s t kb rc times=() floors=() full
    z_kb=0 z_ms="" z_err="" z_cut="" z_floor=""
    for i in $(seq "$runs"); do
        cp "$src" "$work/run.xlsx"
        s=$(now)
        rc=0
        /usr/bin/time -f %M -o "$work/mem" timeout "$cap" "$cli" arrange "$work/run.xlsx" >"$work/log" 2>&1 || rc=$?
        if [ "$rc" = 124 ]; then
            z_err="arrange still running after $cap s, stopped" z_cut=$cap
            return
        elif [ "$rc" != 0 ]; then
            z_err="arrange failed: $(last "$work/log")"
            return
        fi
        t=$(ms_since "$s")
        times+=("$t")
        kb=$(tail -n 1 "$work/mem")
        [ "$kb" -gt "$z_kb" ] && z_kb=$kb
        if ! "$cli" show "$work/run.xlsx" 5 >"$work/log" 2>&1; then
            z_err="show failed on the output: $(last "$work/log")"
            return
        fi
        full=""
        [ "$i" = 1 ] && full=$rows
        if ! "$py" "$here/xlsx_filled.py" "$work/run.xlsx" $full 2>"$work/log"; then
            z_err="output not filled: $(tail -n 1 "$work/log")"
            return
        fi
        floors+=("$(floor "$src" "$work/floor.xlsx")")
        echo "  run $i: $t ms, $(mib "$kb") MiB; floor $(tenths "${floors[-1]}") ms" >&2
    done
    z_ms=$(median "${times[@]}")
    z_floor=$(median "${floors[@]}")
}

# Sets lo_ms (the median of $2 runs) and lo_kb (the largest peak), both empty when a run
# failed, and leaves LibreOffice's copy of $1 at $work/lo/$(basename $1).
# oosplash waits for soffice.bin, so /usr/bin/time's peak is soffice.bin's, not the launcher's.
libreoffice() {
    local s k times=() peak=0
    for ((k = 0; k < $2; k++)); do
        rm -rf "$work/lo"
        mkdir -p "$work/lo"
        s=$(now)
        if HOME="$work/home" /usr/bin/time -f %M -o "$work/mem" timeout 900 \
            soffice --headless --convert-to xlsx --outdir "$work/lo" "$1" >"$work/log" 2>&1 \
            && [ -s "$work/lo/$(basename "$1")" ]; then
            times+=("$(ms_since "$s")")
            peak=$(( $(tail -n 1 "$work/mem") > peak ? $(tail -n 1 "$work/mem") : peak ))
        else
            lo_ms="" lo_kb=""
            echo "  LibreOffice failed: $(last "$work/log")" >&2
            return
        fi
    done
    lo_ms=$(median "${times[@]}")
    lo_kb=$peak
    [ "$2" -gt 1 ] && echo "  LibreOffice runs: ${times[*]} ms" >&2
    return 0
}

if [ "$lo" = 1 ]; then
    # A throwaway profile, made before timing so no run pays for its creation.
    mkdir -p "$work/home" "$work/warm"
    "$py" "$here/make_xlsx_sheet.py" "$work/warm/warm.xlsx" 4 2
    HOME="$work/home" timeout 300 soffice --headless --convert-to xlsx --outdir "$work/warm/out" \
        "$work/warm/warm.xlsx" >/dev/null 2>&1 || true
fi

sizes=(65534)
[ "$quick" = 1 ] || sizes+=(1000000)
[ "$full_sheet" = 1 ] && sizes=(1048574)
table=()
verdicts=()
failed=0
verdict() { # text, ok
    if [ "$2" = 1 ]; then verdicts+=("- $1: PASS"); else verdicts+=("- $1: FAIL"); failed=1; fi
}
# Adds a table row and the verdicts for one input shape of one size.
report() { # label rows shape lo_ms lo_kb
    local label=$1 rows=$2 shape=$3 l_ms=$4 l_kb=$5 zw zp lw lp ratio fw="—" fr="—"
    if [ -n "$z_err" ]; then
        echo "  $z_err" >&2
        zw="broken" zp="—"
        [ -n "$z_cut" ] && zw="> $(commas "$z_cut") s"
        verdict "$label ($shape): $z_err" 0
    else
        zw="$(commas "$z_ms") ms" zp="$(mib "$z_kb") MiB"
        fw="$(tenths "$z_floor") ms"
        fr=$(awk -v a="$z_ms" -v f="$z_floor" 'BEGIN { if (f < 1) f = 1; printf "%.0f×", a / (f / 10) }')
        if [ "$rows" -ge 1000000 ]; then
            verdict "$label ($shape): median $(commas "$z_ms") ms < 5,000 ms" $(( z_ms < 5000 ))
            verdict "$label ($shape): peak $(mib "$z_kb") MiB < 256 MiB" $(( z_kb < 256 * 1024 ))
        else
            verdict "$label ($shape): median $(commas "$z_ms") ms < 250 ms" $(( z_ms < 250 ))
        fi
    fi
    lw="—" lp="—" ratio="—"
    if [ -n "$l_ms" ]; then
        lw="$(commas "$l_ms") ms" lp="—"
        [ -n "$l_kb" ] && lp="$(mib "$l_kb") MiB"
        [ -n "$z_ms" ] && ratio=$(awk -v a="$z_ms" -v b="$l_ms" 'BEGIN { if (a < 1) a = 1; r = b / a; printf "%.1f×", r }')
    fi
    table+=("| $label | $shape | $zw | $zp | $fw | $fr | $lw | $lp | $ratio |")
}

for rows in "${sizes[@]}"; do
    label=$(commas "$rows")
    runs=7 cap=60
    [ "$rows" -ge 1000000 ] && runs=5 cap=300
    [ "$full_sheet" = 1 ] && runs=3
    src=$(xlsx_roster "$build" "$rows" "$schools")
    echo "$label candidates: $(stat -c %s "$src") bytes" >&2

    lo_ms="" lo_kb=""
    if [ "$lo" = 1 ]; then
        # Three runs where they are quick, for a median; one at a million rows (about 20 s each).
        libreoffice "$src" $(( rows < 1000000 ? 3 : 1 ))
        [ -n "$lo_ms" ] && echo "  LibreOffice load and save: $lo_ms ms, $(mib "$lo_kb") MiB" >&2
    fi

    echo "  zembrix-cli arrange, $runs runs:" >&2
    arrange_runs "$src" "$rows" "$runs" "$cap"
    report "$label" "$rows" "inline strings" "$lo_ms" "$lo_kb"

    saved="$work/lo/$(basename "$src")"
    if [ -n "$lo_ms" ]; then
        cp "$saved" "$work/shared.xlsx"
        echo "  zembrix-cli arrange on LibreOffice's copy ($(stat -c %s "$saved") bytes), $runs runs:" >&2
        arrange_runs "$work/shared.xlsx" "$rows" "$runs" "$cap"
        # Against LibreOffice's time on the same roster: its copy is what it saved.
        report "$label" "$rows" "shared strings" "$lo_ms" ""
    fi
done

# Where the time of the full sheet goes, by commands that stop earlier: show opens the
# workbook (reading and tokenizing the sheet), check adds the format check, arrange adds
# the arrangement and the save. Five runs of each in turn; the differences are taken
# between the fastest runs, as the medians' differences drown in the machine's drift.
if [ "$full_sheet" = 1 ] && [ -z "$z_err" ]; then
    cp "$src" "$work/phases.xlsx"
    st=() ct=() at=()
    for _ in 1 2 3 4 5; do
        s=$(now); "$cli" show "$work/phases.xlsx" 1 >/dev/null; st+=("$(ms_since "$s")")
        s=$(now); "$cli" check "$work/phases.xlsx" >/dev/null; ct+=("$(ms_since "$s")")
        cp "$src" "$work/run.xlsx"
        s=$(now); "$cli" arrange "$work/run.xlsx" >/dev/null; at+=("$(ms_since "$s")")
    done
    fastest() { printf '%s\n' "$@" | sort -n | head -n 1; }
    sm=$(fastest "${st[@]}") cm=$(fastest "${ct[@]}") am=$(fastest "${at[@]}")
    echo
    echo "Where the time goes (fastest of 5; runs: show ${st[*]}, check ${ct[*]}, arrange ${at[*]} ms):"
    echo "  opening (show FILE 1):                     $(commas "$sm") ms"
    echo "  the check (check less show):               $(commas $(( cm - sm ))) ms"
    echo "  arranging and saving (arrange less check): $(commas $(( am - cm ))) ms"
fi

echo
echo "| candidates | text kept as | zembrix-cli wall (median) | zembrix-cli peak | floor: cp and sync (median) | zembrix-cli ÷ floor | LibreOffice load+save wall | LibreOffice peak | LibreOffice ÷ zembrix-cli |"
echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${table[@]}"
echo
echo "Targets:"
printf '%s\n' "${verdicts[@]}"
exit "$failed"
