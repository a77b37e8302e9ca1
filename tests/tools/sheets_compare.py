#!/usr/bin/python3
"""usage: sheets_compare.py names WORKBOOK...
       sheets_compare.py compare BEFORE AFTER WRITES.tsv

names: one line a workbook, its worksheets' names separated by tabs, as xlrd (.xls) or
openpyxl (.xlsx) lists them: chart and macro sheets left out, hidden sheets kept.
compare: reads both workbooks with that reader and checks that the sheets keep their names,
order and visibility, that every cell of every sheet holds what it held, and that the cells
WRITES lists (lines: sheet name, row, column (1-based), text|number|blank, value) hold what was
written there. Exit 0 when everything holds, 1 on differences, 2 when a file cannot be read.
"""
import sys
import warnings

MAX_REPORT = 25


def is_xlsx(path):
    with open(path, "rb") as f:
        return f.read(2) == b"PK"


def load(path):
    """{name: (visibility, {(row, column): (kind, value)})} in sheet order, cells 1-based."""
    try:
        if is_xlsx(path):
            import openpyxl
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                wb = openpyxl.load_workbook(path)
            sheets = {}
            for ws in wb.worksheets:
                cells = {}
                for (r, c), x in ws._cells.items():
                    if x.value is None:
                        continue
                    if isinstance(x.value, (int, float)) and not isinstance(x.value, bool):
                        cells[(r, c)] = ("number", float(x.value))
                    else:
                        cells[(r, c)] = ("text" if x.data_type == "s" else x.data_type, str(x.value))
                sheets[ws.title] = (ws.sheet_state, cells)
            return sheets
        import xlrd
        wb = xlrd.open_workbook(path, on_demand=False)
        sheets = {}
        for ws in wb.sheets():
            cells = {}
            for r in range(ws.nrows):
                for c in range(ws.ncols):
                    x = ws.cell(r, c)
                    if x.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number"}.get(x.ctype, str(x.ctype))
                    cells[(r + 1, c + 1)] = (kind, float(x.value) if kind == "number" else x.value)
            sheets[ws.name] = (ws.visibility, cells)
        return sheets
    except Exception as e:  # noqa: BLE001 - any failure means the file is unreadable here
        print("sheets_compare: cannot read %s: %s: %s" % (path, type(e).__name__, e), file=sys.stderr)
        sys.exit(2)


def names(paths):
    for path in paths:
        print("\t".join(load(path).keys()))


def compare(before_path, after_path, writes_path):
    before, after = load(before_path), load(after_path)
    problems = []
    if [(n, v) for n, (v, _) in before.items()] != [(n, v) for n, (v, _) in after.items()]:
        problems.append("sheets differ: %s -> %s" % ([(n, v) for n, (v, _) in before.items()],
                                                      [(n, v) for n, (v, _) in after.items()]))
    expected = {n: dict(cells) for n, (_, cells) in before.items()}
    with open(writes_path, encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            sheet, row, column, kind, value = line.rstrip("\n").split("\t")
            at = (int(row), int(column))
            if kind == "blank":
                expected[sheet].pop(at, None)
            else:
                expected[sheet][at] = (kind, float(value) if kind == "number" else value)
    for name, (_, cells) in after.items():
        want = expected.get(name, {})
        for at in sorted(set(want) | set(cells)):
            if want.get(at) != cells.get(at):
                problems.append("%s R%dC%d: want %r, have %r" % (name, at[0], at[1], want.get(at), cells.get(at)))
    for p in problems[:MAX_REPORT]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "names":
        names(sys.argv[2:])
    elif len(sys.argv) == 5 and sys.argv[1] == "compare":
        sys.exit(compare(*sys.argv[2:]))
    else:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
