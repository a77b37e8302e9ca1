#!/bin/bash
# usage: selftest_xlsx.sh
# Shows that each .xlsx check passes a correct fill and catches what it should. make_xlsx_pairs.py
# simulates an in-place fill of the committed fixtures, then spoils copies one way each: a changed
# cell, style, merge, width or height, wrong numbering, a number in D, a re-compressed or re-dated
# entry, a dropped data descriptor, reordered entries, re-indexed shared strings, a stale or empty
# calcChain, a wrong CRC, an unneeded zip64 field.
# Exit 0 when every case behaves, 1 otherwise, 77 (skip) when soffice or python3-openpyxl are absent.
set -u
export PYTHONDONTWRITEBYTECODE=1
here=$(cd "$(dirname "$0")" && pwd)
command -v soffice >/dev/null || { echo "selftest_xlsx: soffice not installed, skipping"; exit 77; }
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null || { echo "selftest_xlsx: python3-openpyxl missing, skipping"; exit 77; }

w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT INT TERM
/usr/bin/python3 "$here/make_xlsx_pairs.py" "$w" || exit 1

bad=0
# case WANT_RC COMMAND...: the command must exit with WANT_RC
case_() {
    local want=$1; shift
    "$@" >"$w/out" 2>&1
    local rc=$? what
    if [ "$1" = /usr/bin/python3 ]; then what="$(basename "$2") ${*:3}"; else what="$(basename "$1") ${*:2}"; fi
    what=${what//$w\//}
    if [ $rc -ne "$want" ]; then
        echo "selftest_xlsx: FAIL: $what: exit $rc, want $want"
        sed 's/^/    /' "$w/out"
        bad=1
    else
        echo "selftest_xlsx: ok   $what: exit $rc"
    fi
}
X=("/usr/bin/python3" "$here/xlsx_compare.py")
Z=("/usr/bin/python3" "$here/zip_compare.py")
L=("$here/lo_compare_xlsx.sh")
S=$w/shared_strings.xlsx

# correct fills pass: shared and inline strings, LibreOffice's and Gnumeric's layout, data
# descriptors, a calcChain removed whole or trimmed, and another valid order
for b in shared_strings roster_openpyxl roster_lo roster_gnumeric data_descriptor calcchain calcchain_partial; do
    case_ 0 "${X[@]}" "$w/$b.xlsx" "$w/good_$b.xlsx"
    case_ 0 "${Z[@]}" "$w/$b.xlsx" "$w/good_$b.xlsx"
done
case_ 0 "${X[@]}" "$S" "$w/good_swapped.xlsx"
case_ 0 "${X[@]}" "$S" "$w/good_shared_strings.xlsx" --sheet-rows 3:43
case_ 0 "${Z[@]}" "$S" "$S"
case_ 0 "${L[@]}" "$S" "$w/good_shared_strings.xlsx"
case_ 0 "${L[@]}" "$w/roster_gnumeric.xlsx" "$w/good_roster_gnumeric.xlsx"
# left unfilled
case_ 1 "${X[@]}" "$S" "$S"
case_ 1 "${L[@]}" "$S" "$S"
# the rows given do not match the list
case_ 1 "${X[@]}" "$S" "$w/good_shared_strings.xlsx" --sheet-rows 3:44
# what only the cell readers see; a raw reader passes them, as only allowed parts changed
for b in changed_cell changed_style lost_style merge_lost width row_height footer duplicate split number_in_d unpadded; do
    case_ 1 "${X[@]}" "$S" "$w/bad_$b.xlsx"
    case_ 0 "${Z[@]}" "$S" "$w/bad_$b.xlsx"
done
case_ 1 "${L[@]}" "$S" "$w/bad_changed_cell.xlsx"
case_ 1 "${L[@]}" "$S" "$w/bad_duplicate.xlsx"
case_ 1 "${L[@]}" "$S" "$w/bad_number_in_d.xlsx"
# what only the raw reader sees
for b in recompressed local_time order sst_reindexed zip64; do
    case_ 0 "${X[@]}" "$S" "$w/bad_$b.xlsx"
    case_ 1 "${Z[@]}" "$S" "$w/bad_$b.xlsx"
done
case_ 1 "${Z[@]}" "$w/data_descriptor.xlsx" "$w/bad_descriptor_dropped.xlsx"
case_ 1 "${Z[@]}" "$w/calcchain.xlsx" "$w/bad_calcchain_stale.xlsx"
case_ 1 "${Z[@]}" "$w/calcchain_partial.xlsx" "$w/bad_calcchain_emptied.xlsx"
case_ 1 "${Z[@]}" "$S" "$w/bad_crc.xlsx"
case_ 2 "${X[@]}" "$S" "$w/bad_crc.xlsx"
# files that are not packages are refused with rc 2, not a crash
case_ 2 "${Z[@]}" "$S" "$here/../fixtures/not_xls_csv.xls"
case_ 2 "${X[@]}" "$S" "$here/../fixtures/not_xls_csv.xls"

if [ $bad -ne 0 ]; then
    echo "selftest_xlsx: some checks did not behave (above)"
    exit 1
fi
echo "selftest_xlsx: all cases behave"
