#!/bin/bash
# usage: arrange_and_check_xlsx.sh ZEMBRIX-CLI WORKBOOK.xlsx
#        arrange_and_check_xlsx.sh --refused ZEMBRIX-CLI WORKBOOK.xlsx...
# First form: arranges a copy of the workbook in place with zembrix-cli, arranges it again (the
# file must come back byte-identical), has `check` accept the result, then lets openpyxl
# (xlsx_compare.py), a raw zip reader (zip_compare.py) and LibreOffice (lo_compare_xlsx.sh) check
# that only D..F of the candidate rows changed, and, when the original passes the shared .xlsx
# validator, that the result passes it too. Exits 77 (skip) when every check that could run passed
# but the validator is not at ../shared/ooxml beside the project.
# Second form: every workbook must be refused: exit 2, a Chinese message on stderr, the file
# byte-identical and no other file left beside it.
set -u
export PYTHONDONTWRITEBYTECODE=1
tools=$(cd "$(dirname "$0")/../tools" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

has_chinese() {
    /usr/bin/python3 -c 'import sys; t = open(sys.argv[1], encoding="utf-8", errors="replace").read()
sys.exit(0 if any("\u4e00" <= ch <= "\u9fff" for ch in t) else 1)' "$1"
}

if [ "${1:-}" = --refused ]; then
    [ $# -ge 3 ] || { sed -n '3p' "$0" >&2; exit 2; }
    cli=$2
    shift 2
    bad=0
    for book in "$@"; do
        name=$(basename "$book")
        dir="$work/$name.d"
        mkdir "$dir"
        cp "$book" "$dir/$name"
        "$cli" arrange "$dir/$name" >"$work/out" 2>"$work/err"
        rc=$?
        why=""
        [ $rc -eq 2 ] || why="exit $rc, want 2"
        if [ ! -s "$work/err" ]; then
            why="${why:+$why; }nothing on stderr"
        elif ! has_chinese "$work/err"; then
            why="${why:+$why; }stderr has no Chinese message"
        fi
        cmp -s "$book" "$dir/$name" || why="${why:+$why; }the file changed"
        [ "$(ls -A "$dir")" = "$name" ] || why="${why:+$why; }left beside it: $(ls -A "$dir" | grep -vxF "$name" | tr '\n' ' ')"
        if [ -n "$why" ]; then
            echo "refusal: FAIL $name: $why"
            sed 's/^/    /' "$work/err" | head -5
            bad=1
        else
            echo "refusal: ok   $name: $(head -1 "$work/err")"
        fi
    done
    exit $bad
fi

[ $# -eq 2 ] || { sed -n '2p' "$0" >&2; exit 2; }
cli=$1
original=$2
mkdir "$work/book"
copy="$work/book/$(basename "$original")"
cp "$original" "$copy"
"$cli" arrange "$copy" || { echo "zembrix-cli arrange failed"; exit 1; }
[ "$(ls -A "$work/book")" = "$(basename "$copy")" ] ||
    { echo "arranging left other files beside the workbook: $(ls -A "$work/book")"; exit 1; }
# Arranging again writes the same values, so the file must come back identical.
cp "$copy" "$work/first.xlsx"
"$cli" arrange "$copy" >/dev/null || { echo "second arrangement failed"; exit 1; }
cmp "$copy" "$work/first.xlsx" || { echo "a second arrangement changed the file"; exit 1; }
"$cli" check "$copy" >/dev/null || { echo "zembrix-cli check rejects the arranged workbook"; exit 1; }
cmp -s "$copy" "$work/first.xlsx" || { echo "zembrix-cli check changed the file"; exit 1; }

failed=""
/usr/bin/python3 "$tools/xlsx_compare.py" "$original" "$copy" || failed="$failed xlsx_compare"
/usr/bin/python3 "$tools/zip_compare.py" "$original" "$copy" || failed="$failed zip_compare"
"$tools/lo_compare_xlsx.sh" "$original" "$copy" || failed="$failed lo_compare_xlsx"

validator=$root/../shared/ooxml/validate.py
skipped=0
if [ -r "$validator" ]; then
    if /usr/bin/python3 "$validator" "$original" >/dev/null 2>&1; then
        printf 'validate.py: '
        /usr/bin/python3 "$validator" "$copy" || failed="$failed validate.py"
    else
        echo "validate.py: the original does not pass, so the result is not held to it"
    fi
else
    echo "validate.py: not found at $validator"
    skipped=1
fi
if [ -n "$failed" ]; then
    echo "failed:$failed"
    exit 1
fi
[ $skipped -eq 0 ] || exit 77
exit 0
