#!/usr/bin/python3
"""usage: xlsx_compare.py ORIGINAL SAVED [--sheet-rows FIRST:LAST] [--any-def-format]

Reads both .xlsx workbooks with openpyxl and checks that filling the roster changed nothing but
D..F of the candidate rows on the first sheet:
  - sheets: same names, order and visibility; every cell outside those D..F cells has the same
    value, data type (a formula compares as its text), number format, font, border, fill,
    alignment and protection; same merged ranges, column widths, row heights, frozen panes,
    autofilter, data validations and conditional formats; same defined names and date system;
  - the candidate rows' D..F hold text (not numbers, not formulas); a cell that existed before
    keeps its format; a new one gets the row's format (when the row has one), else the column's,
    else the workbook's default (skip both with --any-def-format);
  - numbering: E is D without its last two characters and F is D's last two, both decimal digits,
    rooms as two digits below room 100, seats 01..30, no two candidates on the same room and
    seat, and (room-1)*30+seat over all candidates is exactly 1..N.
Candidate rows: --sheet-rows (1-based, inclusive) or rows 3.. of ORIGINAL up to the first empty
(trimmed) A. Exit 0 when everything holds, 1 on differences, 2 when a file cannot be read.
"""
import argparse
import sys
import warnings

import openpyxl
from openpyxl.styles.numbers import BUILTIN_FORMATS, BUILTIN_FORMATS_MAX_SIZE
from openpyxl.utils import get_column_letter
from openpyxl.xml.functions import tostring

DEF_COLS = (4, 5, 6)
SEAT_COUNT = 30
MAX_REPORT = 25
CONTROL_AND_SPACE = "".join(chr(c) for c in range(33))


def load(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # openpyxl warns about extensions it does not read
        try:
            return openpyxl.load_workbook(path)
        except Exception as e:  # noqa: BLE001 - any failure means the file is unreadable here
            print("xlsx_compare: cannot read %s: %s: %s" % (path, type(e).__name__, e), file=sys.stderr)
            sys.exit(2)


def style(wb, arr):
    """Everything a cell's style makes visible, by value, so equal styles compare equal across books."""
    if arr.numFmtId < BUILTIN_FORMATS_MAX_SIZE:
        fmt = BUILTIN_FORMATS.get(arr.numFmtId, "General")
    else:
        fmt = wb._number_formats[arr.numFmtId - BUILTIN_FORMATS_MAX_SIZE]
    return {"number format": fmt, "font": wb._fonts[arr.fontId], "border": wb._borders[arr.borderId],
            "fill": wb._fills[arr.fillId], "alignment": wb._alignments[arr.alignmentId],
            "protection": wb._protections[arr.protectionId]}


def default_style(wb):
    return style(wb, wb._cell_styles[0]) if len(wb._cell_styles) else None


def style_diff(a, b):
    if a == b:
        return None
    return "; ".join("%s %s -> %s" % (k, brief(a[k]), brief(b[k])) for k in a if a[k] != b[k])


def brief(x):
    if hasattr(x, "to_tree"):
        s = tostring(x.to_tree()).decode()
    else:
        s = repr(x)
    return s if len(s) < 200 else s[:200] + "…"


def cell_key(ws, r, c):
    x = ws._cells.get((r, c))
    if x is None:
        return None, "n", None
    return x.value, x.data_type, x


def a_is_empty(ws, r):
    v = ws._cells.get((r, 1))
    if v is None or v.value is None:
        return True
    return isinstance(v.value, str) and v.value.strip(CONTROL_AND_SPACE) == ""


def candidate_rows(ws):
    rows, r = [], 3
    while not a_is_empty(ws, r):
        rows.append(r)
        r += 1
    return rows


def parse_rows(text):
    try:
        first, last = (int(x) for x in text.split(":", 1))
    except ValueError:
        raise argparse.ArgumentTypeError("--sheet-rows wants FIRST:LAST, e.g. 3:42")
    if first < 1 or last < first:
        raise argparse.ArgumentTypeError("--sheet-rows %s: need 1 <= FIRST <= LAST" % text)
    return list(range(first, last + 1))


class Report:
    def __init__(self):
        self.problems = []

    def add(self, msg):
        self.problems.append(msg)


def dims(d):
    return {k: dict(v) for k, v in d.items() if dict(v)}


def compare_layout(rep, name, so, ss):
    mo = sorted(str(m) for m in so.merged_cells.ranges)
    ms = sorted(str(m) for m in ss.merged_cells.ranges)
    if mo != ms:
        rep.add("%s: merged ranges %s -> %s" % (name, mo, ms))
    for what, do, ds in (("column", dims(so.column_dimensions), dims(ss.column_dimensions)),
                         ("row", dims(so.row_dimensions), dims(ss.row_dimensions))):
        for k in sorted(set(do) | set(ds), key=str):
            a, b = do.get(k, {}), ds.get(k, {})
            # a row's spans are a hint for readers that a writer may widen
            a, b = ({x: y for x, y in d.items() if x != "spans"} for d in (a, b))
            if a != b:
                rep.add("%s: %s %s %r -> %r" % (name, what, k, a, b))
    for key, get in (("state", lambda s: s.sheet_state), ("frozen panes", lambda s: s.freeze_panes),
                     ("autofilter", lambda s: s.auto_filter.ref),
                     ("data validations", lambda s: [(str(v.sqref), v.type, v.formula1) for v in
                                                     s.data_validations.dataValidation]),
                     ("conditional formats", lambda s: sorted(str(r.sqref) for r in s.conditional_formatting)),
                     ("default row height", lambda s: s.sheet_format.defaultRowHeight),
                     ("default column width", lambda s: (s.sheet_format.defaultColWidth, s.sheet_format.baseColWidth)),
                     ("print titles", lambda s: (s.print_title_rows, s.print_title_cols))):
        a, b = get(so), get(ss)
        if a != b:
            rep.add("%s: %s %r -> %r" % (name, key, a, b))


def new_cell_style(wb, ws, r, c):
    rd = ws.row_dimensions.get(r) if hasattr(ws.row_dimensions, "get") else None
    if rd is not None and rd.customFormat:
        return style(wb, rd._style), "the row's format"
    for cd in ws.column_dimensions.values():
        if cd.min and cd.max and cd.min <= c <= cd.max and cd.style_id:
            return style(wb, cd._style), "the column's format"
    return default_style(wb), "the default format"


def compare(args):
    wo, ws_ = load(args.original), load(args.saved)
    rep = Report()
    if wo.sheetnames != ws_.sheetnames:
        rep.add("sheets %r -> %r" % (wo.sheetnames, ws_.sheetnames))
        return finish(rep, args, [])
    if wo.epoch != ws_.epoch:
        rep.add("date system %s -> %s" % (wo.epoch, ws_.epoch))
    no = sorted((d.name, d.localSheetId, d.attr_text, d.hidden) for d in wo.defined_names.definedName)
    ns = sorted((d.name, d.localSheetId, d.attr_text, d.hidden) for d in ws_.defined_names.definedName)
    if no != ns:
        rep.add("defined names %r -> %r" % (no, ns))

    first = wo.worksheets[0]
    rows = args.sheet_rows if args.sheet_rows is not None else candidate_rows(first)
    if not rows:
        rep.add("%s: no candidate rows (A3 is empty)" % first.title)
    row_set = set(rows)
    for k, (so, ss) in enumerate(zip(wo.worksheets, ws_.worksheets)):
        name = so.title
        compare_layout(rep, name, so, ss)
        keys = set(so._cells) | set(ss._cells)
        if k == 0:
            keys |= {(r, c) for r in rows for c in DEF_COLS}
        for r, c in sorted(keys):
            where = "%s!%s%d" % (name, get_column_letter(c), r)
            vo, to, xo = cell_key(so, r, c)
            vs, ts, xs = cell_key(ss, r, c)
            if k == 0 and r in row_set and c in DEF_COLS:
                if ts != "s" or not isinstance(vs, str):
                    rep.add("%s: must hold text, holds %s %r" % (where, ts, vs))
                    continue
                if args.any_def_format:
                    continue
                if xo is not None:
                    want, why = style(wo, xo._style), "the format of the cell it replaced"
                else:
                    want, why = new_cell_style(ws_, ss, r, c)
                d = style_diff(want, style(ws_, xs._style))
                if d:
                    rep.add("%s: format differs from %s: %s" % (where, why, d))
                continue
            if (vo, to) != (vs, ts):
                rep.add("%s: %s %r -> %s %r" % (where, to, vo, ts, vs))
                continue
            so_style = style(wo, xo._style) if xo is not None else default_style(wo)
            ss_style = style(ws_, xs._style) if xs is not None else default_style(ws_)
            d = style_diff(so_style, ss_style)
            if d:
                rep.add("%s: %s" % (where, d))

    texts = {}
    ss0 = ws_.worksheets[0]
    for r in rows:
        vals = [ss0._cells.get((r, c)) for c in DEF_COLS]
        if all(v is not None and v.data_type == "s" and isinstance(v.value, str) for v in vals):
            texts[r] = tuple(v.value for v in vals)
    if rows and len(texts) == len(rows):
        check_numbering(rep, first.title, texts)
    return finish(rep, args, rows)


def check_numbering(rep, name, texts):
    seats = {}
    for r in sorted(texts):
        d, e, f = texts[r]
        where = "%s row %d (%r, %r, %r)" % (name, r, d, e, f)
        if not all(x.isascii() and x.isdigit() for x in (d, e, f)):
            rep.add("%s: exam number, room and seat must be decimal digits" % where)
            continue
        if len(e) < 2 or len(f) != 2 or d != e + f:
            rep.add("%s: D must be the room (2+ digits) followed by the two-digit seat" % where)
            continue
        room, seat = int(e), int(f)
        if not 1 <= seat <= SEAT_COUNT:
            rep.add("%s: seat %d outside 01..%02d" % (where, seat, SEAT_COUNT))
            continue
        if room < 1 or len(e) != max(2, len(str(room))):
            rep.add("%s: room text %r is not the room number with at least two digits" % (where, e))
            continue
        seats.setdefault((room, seat), []).append(r)
    for (room, seat), rs in sorted(seats.items()):
        if len(rs) > 1:
            rep.add("%s: room %02d seat %02d given to rows %s" % (name, room, seat, rs))
    numbers = {(room - 1) * SEAT_COUNT + seat for room, seat in seats}
    n = len(texts)
    missing = [k for k in range(1, n + 1) if k not in numbers]
    extra = sorted(k for k in numbers if k > n)
    if missing:
        rep.add("%s: running numbers 1..%d miss %s" % (name, n, short(missing)))
    if extra:
        rep.add("%s: running numbers beyond %d: %s" % (name, n, short(extra)))


def short(xs):
    return ", ".join(map(str, xs[:20])) + (" …" if len(xs) > 20 else "")


def finish(rep, args, rows):
    if rep.problems:
        print("xlsx_compare: %s -> %s: %d difference(s)" % (args.original, args.saved, len(rep.problems)),
              file=sys.stderr)
        for p in rep.problems[:MAX_REPORT]:
            print("  " + p, file=sys.stderr)
        if len(rep.problems) > MAX_REPORT:
            print("  … and %d more" % (len(rep.problems) - MAX_REPORT), file=sys.stderr)
        return 1
    print("xlsx_compare: OK, candidate rows %d-%d, numbering holds" % (rows[0], rows[-1]))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("original")
    p.add_argument("saved")
    p.add_argument("--sheet-rows", type=parse_rows)
    p.add_argument("--any-def-format", action="store_true",
                   help="do not check the formats of the written D..F cells")
    sys.exit(compare(p.parse_args()))


if __name__ == "__main__":
    main()
