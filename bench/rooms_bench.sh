#!/bin/bash
# usage: bench/rooms_bench.sh [BUILD_DIR]
# Room plans on cli_bench.sh's full .xls sheet (65,534 candidates): arrange
# without a plan, with a plan of 2,185 rooms of 6 x 5 desks, and with that plan
# and --separate, and with that plan and --separate=rooms, nine runs of each
# taken in turn; then, on the rosters of 50, 500 and 2,000 schools, how many
# rooms reach the bound of same-school pairs in front, behind or beside, and the
# largest excess, without and with --separate, and the pairs under 8 neighbours
# and the sex figures with --separate=rooms; then the seat maps of all 2,185
# rooms printed to a PDF, five runs; last, tests/tools/spread_check.py's table
# of plain arrange against --separate=rooms on rosters of 600, 3,000 and 30,000.
# Targets: the plan within 15 % of no plan; --separate adds at most 100 ms;
# --separate=rooms within 3 times arrange without a plan; the seat maps in
# under 2 s.
# Exit status 1 when a target is missed or a run fails.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
build=${1:-build}
need_cli "$build"
make_work
{ echo "考室,座位数,行数,列数"; for i in $(seq 1 2185); do echo "$i,30,6,5"; done; } >"$work/plan.csv"
for schools in 50 500 2000; do full_sheet "$work/s$schools.xls" "$schools"; done

# One timed arrange of a fresh copy of the 2,000-school sheet with these options; prints ms.
timed() {
    cp "$work/s2000.xls" "$work/run.xls"
    local s
    s=$(now)
    "$cli" arrange "$work/run.xls" "$@" >"$work/log" 2>&1 || { echo "arrange $* failed: $(tail -n 2 "$work/log")" >&2; exit 1; }
    ms_since "$s"
}

plain=() planned=() separated=() spread=()
for i in 1 2 3 4 5 6 7 8 9; do
    plain+=("$(timed)")
    planned+=("$(timed --rooms "$work/plan.csv")")
    separated+=("$(timed --rooms "$work/plan.csv" --separate)")
    spread+=("$(timed --rooms "$work/plan.csv" --separate=rooms)")
done
p=$(median "${plain[@]}") q=$(median "${planned[@]}") r=$(median "${separated[@]}") t=$(median "${spread[@]}")
echo "arrange, no plan:                      median ${p} ms (runs: ${plain[*]})"
echo "arrange, 2,185 rooms of 6 x 5:         median ${q} ms (runs: ${planned[*]})"
echo "arrange, that plan, --separate:        median ${r} ms (runs: ${separated[*]})"
echo "arrange, that plan, --separate=rooms:  median ${t} ms (runs: ${spread[*]})"
failed=0
awk -v a="$q" -v b="$p" 'BEGIN { printf "plan / no plan: %.3f (target at most 1.15)\n", a / b; exit !(a <= 1.15 * b) }' || failed=1
echo "--separate adds $(( r - q )) ms (target at most 100 ms)"
[ $(( r - q )) -le 100 ] || failed=1
awk -v a="$t" -v b="$p" 'BEGIN { printf "--separate=rooms / no plan: %.2f (target at most 3)\n", a / b; exit !(a <= 3 * b) }' || failed=1

for schools in 50 500 2000; do
    for option in "" --separate --separate=rooms; do
        cp "$work/s$schools.xls" "$work/run.xls"
        "$cli" arrange "$work/run.xls" --rooms "$work/plan.csv" $option >/dev/null
        "$cli" verify "$work/run.xls" --rooms "$work/plan.csv" --json | "$py" -c '
import json, sys
d = json.load(sys.stdin)
rooms = d["rooms"]
at = sum(r["pairs4"] == r["bound"] for r in rooms)
excess = max(r["pairs4"] - r["bound"] for r in rooms)
t = d["totals"]
print("%s schools%s: %d of %d rooms at the bound, largest excess %d, pairs %d, bound %d; 8 neighbours: pairs %d, "
      "bound %d; sexes alternating %.1f%%, |boys - girls| <= 2 in %d rooms"
      % (sys.argv[1], sys.argv[2], at, len(rooms), excess, t["pairs4"], t["bound"], t["pairs8"], t["bound8"],
         100.0 * t["sexAlternating"] / t["sexPairs"], t["roomsSexWithin2"]))
' "$schools" "${option:+ $option}"
    done
done
# The seat maps of the arranged 2,000-school sheet: the whole print command, the read-back check included.
cp "$work/s2000.xls" "$work/run.xls"
"$cli" arrange "$work/run.xls" --rooms "$work/plan.csv" >/dev/null
maps=()
for i in 1 2 3 4 5; do
    s=$(now)
    QT_QPA_PLATFORM=offscreen "$cli" print "$work/run.xls" --rooms "$work/plan.csv" --doc seatmap -o "$work/maps.pdf" >"$work/log" 2>&1 ||
        { echo "print failed: $(tail -n 2 "$work/log")" >&2; exit 1; }
    maps+=("$(ms_since "$s")")
done
m=$(median "${maps[@]}")
echo "print --doc seatmap, 2,185 pages: median ${m} ms (runs: ${maps[*]}; $(pdfinfo "$work/maps.pdf" 2>/dev/null | awk '/^Pages:/ { print $2 }') pages, $(( $(stat -c %s "$work/maps.pdf") / 1024 )) KiB) (target under 2,000 ms)"
[ "$m" -lt 2000 ] || failed=1
# The rosters of uneven schools in rooms of 6 x 5: plain arrange against --separate=rooms.
"$py" "$here/../tests/tools/spread_check.py" "$cli" --figures || failed=1
exit "$failed"
