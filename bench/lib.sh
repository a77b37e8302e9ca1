# bench/lib.sh: what the bench scripts share. Each sources it after `set -euo pipefail`:
#     source "$(dirname "$0")/lib.sh"
# It sets here (this folder, absolute) and py (the system's python3, which has xlwt and
# openpyxl), and defines the functions below. None of them prints anything a script
# does not ask for.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
py=/usr/bin/python3

# The usage line (line 2 of the calling script) on stderr, exit 2: for an unknown option.
bench_usage() {
    sed -n 2p "$0" >&2
    exit 2
}

# need_cli BUILD: sets cli to BUILD's zembrix-cli; stops the bench when it is not built.
need_cli() {
    cli="$1/zembrix-cli"
    [ -x "$cli" ] || { echo "no $cli: build zembrix-cli first" >&2; exit 2; }
}

# need_tools TOOL...: stops the bench when one is missing (scripts/setup.sh test installs them).
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool not found: run scripts/setup.sh test" >&2; exit 2; }
    done
}

# Sets work to a fresh temporary folder, removed when the script ends.
make_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

# The clock in nanoseconds; ms_since START: the whole milliseconds since START.
now() { date +%s%N; }
ms_since() { echo $(( ($(now) - $1) / 1000000 )); }

# median VALUE...: the middle of the sorted values (the lower middle of an even count).
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
largest() { printf '%s\n' "$@" | sort -n | tail -n 1; }

# mib KIB [DECIMALS]: KiB as MiB, with one decimal unless told.
mib() { awk -v k="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, k / 1024 }'; }
# tenths TENTHS_OF_MS: as milliseconds with one decimal.
tenths() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 10 }'; }
# commas N: 1234567 as 1,234,567.
commas() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }

# floor SRC COPY: the floor of any safe save of SRC, copying it and flushing the copy to
# disk (cp, then sync of that one file); prints the time in tenths of a millisecond.
floor() {
    local s
    rm -f "$2"
    s=$(now)
    cp "$1" "$2" && sync "$2"
    echo $(( ($(now) - s) / 100000 ))
}

# full_sheet OUT SCHOOLS [--headings]: the full .xls sheet, 65,534 candidates (python3-xlwt).
full_sheet() { "$py" "$here/make_full_sheet.py" "$@"; }

# xlsx_roster BUILD ROWS SCHOOLS: prints the path of an .xlsx roster of ROWS candidates
# (openpyxl), kept in BUILD/bench-data/ and made again only when the generator changed.
xlsx_roster() {
    local data="$1/bench-data" f s
    f="$data/roster-$2x$3.xlsx"
    if [ ! -s "$f" ] || [ "$here/make_xlsx_sheet.py" -nt "$f" ]; then
        mkdir -p "$data"
        s=$(now)
        "$py" "$here/make_xlsx_sheet.py" "$data/.making.xlsx" "$2" "$3"
        mv "$data/.making.xlsx" "$f"
        echo "made $f in $(ms_since "$s") ms" >&2
    fi
    echo "$f"
}
