#!/usr/bin/env bash
# The fuzzing log, fuzz/runs.tsv: one line a run of a target (UTC date, target, seconds,
# executions, libFuzzer's last cov: and ft:, a note). README's totals are its sums.
# usage: fuzz/log.sh add TARGET SECONDS LIBFUZZER_LOG [NOTE]   appends the run that LOG records
#        fuzz/log.sh                                           executions per target and in all,
#                                                              and the kept corpus's size
# fuzz/run.sh adds every run itself; a run made by hand is added with `add`.
set -euo pipefail
cd "$(dirname "$0")/.."
log=fuzz/runs.tsv
[[ -s $log ]] || printf 'date\ttarget\tseconds\texecutions\tcov\tft\tnote\n' >"$log"

if [[ ${1:-} == add ]]; then
  [[ $# -ge 4 ]] || { sed -n 4p "$0" >&2; exit 2; }
  target=$2 seconds=$3 run=$4 note=${5:-}
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$run" | grep -o '[0-9]*$' | tail -n 1 || true)
  # The last status line's coverage: DONE on a finished run, the last report before a crash.
  read -r cov ft < <(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$run" | tail -n 1 | awk '{ print $2, $4 }' || true)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%F)" "$target" "$seconds" "${executions:--}" "${cov:--}" \
    "${ft:--}" "$note" >>"$log"
  exit 0
fi
[[ $# -eq 0 ]] || { sed -n 4,5p "$0" >&2; exit 2; }

# Lines whose executions are not a number (a run that printed no statistics) add nothing.
awk -F'\t' 'NR > 1 && $4 ~ /^[0-9]+$/ { n[$2] += $4; runs[$2]++; all += $4 }
  END {
    for (t in n) printf "%-16s %15d executions in %d logged run(s)\n", t, n[t], runs[t] | "sort"
    close("sort")
    printf "%-16s %15d executions\n", "in all", all
  }' "$log"
packed=0 unpacked=0 files=0
for archive in fuzz/corpus/*.tar.xz; do
  [[ -e $archive ]] || continue
  packed=$((packed + $(stat -c %s "$archive")))
  read -r n bytes < <(xz -dc "$archive" | tar -tvf - | awk '$1 !~ /^d/ { n++; s += $3 } END { print n + 0, s + 0 }')
  files=$((files + n)) unpacked=$((unpacked + bytes))
done
awk -v f="$files" -v p="$packed" -v u="$unpacked" \
  'BEGIN { printf "kept corpus (fuzz/corpus/): %d inputs, %.1f MiB packed, %.1f MiB unpacked\n", f, p / 1048576, u / 1048576 }'
