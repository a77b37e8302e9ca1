#!/bin/bash
# usage: lo_compare_xlsx.sh ORIGINAL SAVED
# LibreOffice as an independent reader of .xlsx: converts every sheet of both workbooks to UTF-8
# CSV (values as shown) in one headless call, then checks that only D..F of the first sheet's
# candidate rows (rows 3.. up to the first empty A of ORIGINAL) differ, and that those read as a
# consistent arrangement: E and F decimal digits, F two of them, E at least two (two below room
# 100), D = E followed by F, seats 01..30, no room and seat twice, running numbers 1..N.
# Exit 0 when everything holds, 1 on differences, 2 when LibreOffice cannot convert a file.
set -u
if [ $# -ne 2 ]; then
    sed -n '2p' "$0" >&2
    exit 2
fi
for f in "$1" "$2"; do
    [ -r "$f" ] || { echo "lo_compare_xlsx: cannot read $f" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/out"
cp -- "$1" "$work/original.xlsx"
cp -- "$2" "$work/saved.xlsx"
# 44 comma, 34 quote, 76 UTF-8, from line 1, values as shown, -1 = every sheet to its own file
filter='csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1'
if ! HOME="$work/home" timeout -k 10 120 soffice --headless --convert-to "$filter" --outdir "$work/out" \
        "$work/original.xlsx" "$work/saved.xlsx" >"$work/log" 2>&1; then
    echo "lo_compare_xlsx: LibreOffice failed or timed out:" >&2
    cat "$work/log" >&2
    exit 2
fi

/usr/bin/python3 - "$work/log" "$1" "$2" <<'EOF'
import csv
import re
import sys

log, original_name, saved_name = sys.argv[1:4]
DEF = (3, 4, 5)
SEATS = 30

# LibreOffice logs "Writing sheet NAME -> PATH" in sheet order, original.xlsx first
sheets = {"original": [], "saved": []}
current = None
for line in open(log, encoding="utf-8", errors="replace"):
    m = re.match(r"convert .*/(original|saved)\.xlsx", line)
    if m:
        current = m.group(1)
    m = re.match(r"Writing sheet (.*) -> (.*\.csv)\s*$", line)
    if m and current:
        sheets[current].append((m.group(1), m.group(2)))
for side, name in (("original", original_name), ("saved", saved_name)):
    if not sheets[side]:
        print("lo_compare_xlsx: LibreOffice wrote no CSV for %s:\n%s" % (name, open(log).read()), file=sys.stderr)
        sys.exit(2)


def load(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


def get(rows, r, c):
    return rows[r][c] if r < len(rows) and c < len(rows[r]) else ""


def colname(c):
    return chr(65 + c) if c < 26 else chr(64 + c // 26) + chr(65 + c % 26)


problems = []
names_o = [n for n, _ in sheets["original"]]
names_s = [n for n, _ in sheets["saved"]]
if names_o != names_s:
    problems.append("sheets %r -> %r" % (names_o, names_s))
    sheets["saved"] = []

rows = []
first = None
for k, ((name, po), (_, ps)) in enumerate(zip(sheets["original"], sheets["saved"])):
    o, s = load(po), load(ps)
    if k == 0:
        r = 2
        while get(o, r, 0).strip("".join(chr(c) for c in range(33))):
            rows.append(r)
            r += 1
        if not rows:
            problems.append("%s: no candidate rows (A3 is empty)" % name)
        first = s
    skip = set(rows) if k == 0 else set()
    width = max([len(x) for x in o + s] or [0])
    for r in range(max(len(o), len(s))):
        for c in range(width):
            if r in skip and c in DEF:
                continue
            vo, vs = get(o, r, c), get(s, r, c)
            if vo != vs:
                problems.append("%s!%s%d: %r -> %r" % (name, colname(c), r + 1, vo, vs))

seats = {}
for r in rows:
    d, e, f = (get(first, r, c) for c in DEF)
    where = "row %d (%r, %r, %r)" % (r + 1, d, e, f)
    if not all(x.isascii() and x.isdigit() for x in (d, e, f)) or len(f) != 2 or len(e) < 2 or d != e + f:
        problems.append("%s: D must be the room (2+ digits) followed by the two-digit seat" % where)
        continue
    room, seat = int(e), int(f)
    if not 1 <= seat <= SEATS or room < 1 or len(e) != max(2, len(str(room))):
        problems.append("%s: room or seat out of range or wrongly padded" % where)
        continue
    seats.setdefault((room, seat), []).append(r + 1)
for (room, seat), rs in sorted(seats.items()):
    if len(rs) > 1:
        problems.append("room %02d seat %02d given to rows %s" % (room, seat, rs))
numbers = {(room - 1) * SEATS + seat for room, seat in seats}
if seats and numbers != set(range(1, len(rows) + 1)) and all(len(v) == 1 for v in seats.values()):
    problems.append("running numbers are not 1..%d" % len(rows))

if problems:
    print("lo_compare_xlsx: %s -> %s: %d difference(s)" % (original_name, saved_name, len(problems)), file=sys.stderr)
    for p in problems[:25]:
        print("  " + p, file=sys.stderr)
    if len(problems) > 25:
        print("  … and %d more" % (len(problems) - 25), file=sys.stderr)
    sys.exit(1)
print("lo_compare_xlsx: OK, %d sheet(s), candidate rows %d-%d" % (len(names_o), rows[0] + 1, rows[-1] + 1))
EOF
