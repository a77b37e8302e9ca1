#!/usr/bin/env bash
# Makes the pictures of the printed documents in docs/ (print-seating.png,
# print-signin.png, print-labels.png, print-summary.png, print-schools.png): the
# first page of each, printed by zembrix-cli from an arranged copy of
# examples/candidates.xls and rendered by pdftoppm at 60 dpi; then the seat map's
# and the door sign's (print-seatmap.png, print-doorsign.png) from a copy arranged
# with the plan examples/rooms.csv, the seat map's third page (a checkerboard room).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zembrix-cli ] || bash scripts/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/candidates.xls "$work/candidates.xls"
build/zembrix-cli arrange "$work/candidates.xls" >/dev/null
for doc in seating signin labels summary schools; do
    build/zembrix-cli print "$work/candidates.xls" --doc "$doc" -o "$work/$doc.pdf" >/dev/null
    pdftoppm -r 60 -png -f 1 -l 1 -singlefile "$work/$doc.pdf" "docs/print-$doc"
    echo "docs/print-$doc.png: $(stat -c %s "docs/print-$doc.png") bytes"
done
cp examples/candidates.xls "$work/planned.xls"
build/zembrix-cli arrange "$work/planned.xls" --rooms examples/rooms.csv >/dev/null
for doc in seatmap:3 doorsign:1; do
    page=${doc#*:} doc=${doc%:*}
    build/zembrix-cli print "$work/planned.xls" --rooms examples/rooms.csv --doc "$doc" --title "2026年秋季学期期末考试" \
        -o "$work/$doc.pdf" >/dev/null
    pdftoppm -r 60 -png -f "$page" -l "$page" -singlefile "$work/$doc.pdf" "docs/print-$doc"
    echo "docs/print-$doc.png: $(stat -c %s "docs/print-$doc.png") bytes"
done
