#!/bin/bash
# usage: bench/headings_bench.sh [--quick] [BUILD_DIR]
# What arranging a user's own roster by its headings costs against the layout:
# zembrix-cli arrange on cli_bench.sh's full .xls sheet (65,534 candidates) and
# arrange --by-headings on the same candidates headed 姓名, 性别 (男生/女生),
# 学校代码 in row 1 (results into three new columns), runs taken in turn so
# that both meet the same drift of the machine; then arrange --by-headings on a
# 1,000,000-row .xlsx roster of that shape (not with --quick).
# Targets: by headings within 10 % of the layout; the million rows under 5 s and 256 MiB.
# Exit status 1 when a target is missed or a run fails.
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
need_cli "$build"
make_work
full_sheet "$work/layout.xls" 2000
full_sheet "$work/headings.xls" 2000 --headings

# One timed arrange of a fresh copy of $1 (extra arguments passed on); prints "ms kib".
timed() {
    local src=$1 ext=${1##*.} s
    shift
    cp "$src" "$work/run.$ext"
    s=$(now)
    /usr/bin/time -f %M -o "$work/mem" "$cli" arrange "$work/run.$ext" "$@" >"$work/log" 2>&1 \
        || { echo "arrange $* failed: $(tail -n 2 "$work/log")" >&2; exit 1; }
    echo "$(ms_since "$s") $(tail -n 1 "$work/mem")"
}

failed=0
lt=() lk=() ht=() hk=()
for i in 1 2 3 4 5 6 7 8 9; do
    read -r t k < <(timed "$work/layout.xls")
    lt+=("$t") lk+=("$k")
    read -r t k < <(timed "$work/headings.xls" --by-headings)
    ht+=("$t") hk+=("$k")
done
lm=$(median "${lt[@]}") hm=$(median "${ht[@]}")
echo "full .xls sheet, layout:      median ${lm} ms (runs: ${lt[*]}), peak $(largest "${lk[@]}") KiB"
echo "full .xls sheet, by headings: median ${hm} ms (runs: ${ht[*]}), peak $(largest "${hk[@]}") KiB"
awk -v a="$hm" -v b="$lm" 'BEGIN { printf "by headings / layout: %.3f (target at most 1.10)\n", a / b; exit !(a <= 1.10 * b) }' \
    || failed=1

if [ "$quick" = 0 ]; then
    "$py" "$here/make_xlsx_sheet.py" "$work/million.xlsx" 1000000 2000 --headings
    mt=() mk=()
    for i in 1 2 3; do
        read -r t k < <(timed "$work/million.xlsx" --by-headings)
        mt+=("$t") mk+=("$k")
    done
    m=$(median "${mt[@]}") p=$(largest "${mk[@]}")
    echo "1,000,000-row .xlsx by headings: median ${m} ms (runs: ${mt[*]}), peak ${p} KiB (targets: 5,000 ms, 262,144 KiB)"
    [ "$m" -lt 5000 ] && [ "$p" -lt 262144 ] || failed=1
fi
exit "$failed"
