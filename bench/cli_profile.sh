#!/bin/bash
# usage: bench/cli_profile.sh [BUILD_DIR]
# Where zembrix-cli arrange spends its work on cli_bench.sh's full sheet (65,534
# candidates, 2,000 schools), each run on a fresh copy:
#   - instructions executed, under valgrind's callgrind (one run; the count hardly
#     varies, unlike time on a shared machine);
#   - page faults, user and system CPU time, from /usr/bin/time (median of 7 runs);
#   - the file input and output of the safe save, from strace -T (median of 7 traced
#     runs): reading the workbook (on opening, and again before the save to make sure
#     no other program changed it), writing the new file, starting its writing to disk
#     as it goes (sync_file_range), fsync of it and its folder,
#     and the rename over the old file. strace stops the program at every system
#     call, so these are upper bounds.
# Needs valgrind and strace (scripts/setup.sh test installs them).
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
build=${1:-build}
need_cli "$build"
need_tools valgrind strace /usr/bin/time
make_work
full_sheet "$work/full.xls" 2000
echo "workbook: $(stat -c %s "$work/full.xls") bytes"
fresh() { rm -f "$work"/run.xls "$work"/.run.xls* "$work"/.~*; cp "$work/full.xls" "$work/run.xls"; }

fresh
valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$cli" arrange "$work/run.xls" \
    >/dev/null 2>"$work/callgrind.log" || { tail -n 5 "$work/callgrind.log" >&2; exit 1; }
instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")
echo "instructions (callgrind): $instructions"

minor=() major=() user=() sys=() peak=()
for _ in 1 2 3 4 5 6 7; do
    fresh
    /usr/bin/time -f '%R %F %U %S %M' -o "$work/time" "$cli" arrange "$work/run.xls" >/dev/null
    read -r r f u s m < <(tail -n 1 "$work/time")
    minor+=("$r") major+=("$f") peak+=("$m")
    user+=("$(awk -v t="$u" 'BEGIN { printf "%d", t * 1000 }')") sys+=("$(awk -v t="$s" 'BEGIN { printf "%d", t * 1000 }')")
done
echo "page faults: median $(median "${minor[@]}") minor (runs: ${minor[*]}), $(median "${major[@]}") major;" \
    "CPU: user $(median "${user[@]}") ms, system $(median "${sys[@]}") ms (medians; /usr/bin/time counts in 10 ms steps);" \
    "peak $(median "${peak[@]}") KiB"

# The save's system calls, summed by what they do; -y names each descriptor's file, so
# only the workbook's and its temporary copy's count (not the libraries' or /proc's).
declare -A sums
for what in read write sync_file_range fsync rename; do sums[$what]=""; done
walls=()
for _ in 1 2 3 4 5 6 7; do
    fresh
    s=$(now)
    strace -f -y -T -o "$work/trace" \
        -e trace=read,pread64,readv,preadv,write,pwrite64,writev,pwritev,sync_file_range,fsync,fdatasync,rename,renameat,renameat2 \
        "$cli" arrange "$work/run.xls" >/dev/null
    walls+=("$(ms_since "$s")")
    while read -r what us; do sums[$what]+="$us "; done < <(awk -v dir="$work" '
        { t = $NF; gsub(/[<>]/, "", t); if (t !~ /^[0-9.]+$/) next }
        / (read|pread64|readv|preadv)\(/ && index($0, "<" dir "/") { s["read"] += t }
        / (write|pwrite64|writev|pwritev)\(/ && index($0, "<" dir "/") { s["write"] += t }
        / sync_file_range\(/ { s["sync_file_range"] += t }
        / (fsync|fdatasync)\(/ { s["fsync"] += t }
        / rename(at2?)?\(/ { s["rename"] += t }
        END { for (k in s) printf "%s %d\n", k, s[k] * 1000000 }' "$work/trace")
done
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
echo "system calls on the workbook, strace -T, median of 7 traced runs (wall under strace: median $(median "${walls[@]}") ms):"
for what in read write sync_file_range fsync rename; do
    # shellcheck disable=SC2086
    echo "  $what: $(ms "$(median ${sums[$what]:-0})") ms (runs: $(for u in ${sums[$what]:-0}; do printf '%s ' "$(ms "$u")"; done | sed 's/ $//'))"
done
