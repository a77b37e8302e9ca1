"""usage: headings_test.py ZEMBRIX-CLI

arrange --by-headings on the rosters of ../fixtures/make_rosters.py (openpyxl, LibreOffice and
Gnumeric; .xls and .xlsx), read back with xlrd/openpyxl and with LibreOffice (CSV): the
results are in the expected columns of every candidate row as texts, with the three headings
when the columns are new, every other cell of the sheet is as it was, and every candidate has
the exam number, room and seat that a plain arrange gives the same candidates, in the same
order, written in the tool's own layout (group code, name, sex 男/女). check, show and verify
by headings agree. The refusals leave the file's bytes as they were.
"""
import csv
import os
import shutil
import subprocess
import sys
import warnings

import openpyxl
import xlrd
import xlwt
from openpyxl.utils import column_index_from_string

from cli_util import candidates, fail, run, workdir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_rosters import ARRANGED, REFUSALS, build  # noqa: E402

# Gnumeric's .xlsx has no default cell style; openpyxl says so on every load.
warnings.filterwarnings("ignore", "Workbook contains no default style")
cli = sys.argv[1]
work = workdir()
fixtures, out_dir, csv_dir = (os.path.join(work, d) for d in ("fixtures", "out", "csv"))
os.makedirs(out_dir)
build(fixtures)

SEX = {"男": "男", "男生": "男", "m": "男", "1": "男", "女": "女", "女生": "女", "f": "女", "2": "女"}
NO_SEX = "格式检测成功！名单没有性别列，编排时各组考生轮流，不分男女。"


def col(letter):
    return column_index_from_string(letter) - 1


def read(path):
    """({(row, col) 0-based: (kind, value)} of the first sheet's non-empty cells, its merged ranges)."""
    if path.endswith(".xls"):
        sheet = xlrd.open_workbook(path, formatting_info=True).sheet_by_index(0)
        cells = {(r, c): (sheet.cell_type(r, c), sheet.cell_value(r, c))
                 for r in range(sheet.nrows) for c in range(sheet.ncols)
                 if sheet.cell_type(r, c) not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK)}
        cells = {k: ("text" if t == xlrd.XL_CELL_TEXT else t, v) for k, (t, v) in cells.items()}
        return cells, sorted(sheet.merged_cells)
    sheet = openpyxl.load_workbook(path).worksheets[0]
    cells = {(x.row - 1, x.column - 1): ("text" if isinstance(x.value, str) else type(x.value).__name__, x.value)
             for row in sheet.iter_rows() for x in row if x.value is not None}
    return cells, sorted((m.min_row - 1, m.max_row, m.min_col - 1, m.max_col) for m in sheet.merged_cells.ranges)


def text(value):
    return str(int(value)) if isinstance(value, float) and value == int(value) else str(value)


def given(case, *names):
    """The case's options among names, each with its value."""
    o = case["options"]
    return [x for i, option in enumerate(o) if option in names for x in o[i:i + 2]]


def heading_options(case):
    """--by-headings and the options that say where the headings are, for check, show and verify."""
    return ["--by-headings", *given(case, "--heading-row", "--group")]


def reference(case, cells):
    """(number, room, seat) per candidate from a plain arrange of the same candidates in the tool's layout."""
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("考生名单")
    sheet.write(0, 0, "参照")
    for c, heading in enumerate(("学校代码", "姓名", "性别", "考号", "考室", "座号")):
        sheet.write(1, c, heading)
    h = case["heading_row"]
    for k in range(case["count"]):
        def cell(letter):
            return cells.get((h + k, col(letter)), ("text", ""))[1]
        group = cell(case["group_col"]) if case["group_col"] else "1"
        sex = SEX.get(text(cell(case["sex_col"])).strip().lower()) if case["sex_col"] else "男"
        if sex is None or text(group).strip() == "":
            fail(f"{case['file']}: candidate {k + 1} has sex {cell(case['sex_col'])!r}, group {group!r}")
        sheet.write(2 + k, 0, group)
        sheet.write(2 + k, 1, str(cell(case["name_col"])).strip())
        sheet.write(2 + k, 2, sex)
    path = os.path.join(work, case["name"] + ".reference.xls")
    book.save(path)
    code, out, err = run(cli, "arrange", path, *given(case, "--seats"))
    if code != 0:
        fail(f"{case['file']}: the reference arrange: exit {code} {out} {err}")
    rows = candidates(path)
    if len(rows) != case["count"] or any(not r["texts"] or r["d"] != r["e"] + r["f"] for r in rows):
        fail(f"{case['file']}: the reference arrange wrote {rows[:3]}...")
    return [(r["d"], r["e"], r["f"]) for r in rows]


def expected_cells(case, before, results):
    """What the arranged sheet must hold, from what it held: results and, when new, the headings."""
    cells = dict(before)
    h = case["heading_row"]
    columns = [col(letter) for letter in case["results"]]
    if case["new"]:
        cells.update({(h - 1, c): ("text", name) for c, name in zip(columns, ("考号", "考室", "座号"))})
    for k, values in enumerate(results):
        cells.update({(h + k, c): ("text", v) for c, v in zip(columns, values)})
    return cells


def differences(got, want):
    """The first few cells (A1 names) where got and want differ."""
    keys = sorted(set(got) | set(want))
    bad = [(k, want.get(k), got.get(k)) for k in keys if got.get(k) != want.get(k)]
    return ["%s%d: want %r got %r" % (openpyxl.utils.get_column_letter(c + 1), r + 1, w, g)
            for (r, c), w, g in bad[:6]] + (["... %d in all" % len(bad)] if len(bad) > 6 else [])


def csv_cells(path):
    with open(path, encoding="utf-8", newline="") as f:
        return {(r, c): v for r, row in enumerate(csv.reader(f)) for c, v in enumerate(row) if v != ""}


# Every roster: check, show, arrange -o, verify; the cells read back with xlrd/openpyxl.
outputs = []
for case in ARRANGED:
    name, path = case["file"], os.path.join(fixtures, case["file"])
    source = open(path, "rb").read()
    check = heading_options(case) + [o for o in case["options"] if o == "--overwrite"]
    code, out, err = run(cli, "check", path, *check)
    if code != 0 or not out.startswith(NO_SEX if case["sex_col"] is None else "格式检测成功！"):
        fail(f"check {name} {check}: exit {code} out {out!r} err {err!r}")

    code, out, err = run(cli, "show", path, *heading_options(case))
    first = out.split("\n", 1)[0]
    parts = [f"第{case['heading_row']}行是表头：姓名在{case['name_col']}列"]
    parts.append(f"性别在{case['sex_col']}列" if case["sex_col"] else "没有性别列")
    parts.append(f"（{case['group_col']}列）分组" if case["group_col"] else "全部考生为一组")
    if case["new"]:
        parts.append(f"新增的{case['results'][0]}至{case['results'][2]}列")
    if code != 0 or not first.startswith(parts[0]) or not all(p in first for p in parts):
        fail(f"show {name}: exit {code}, first line {first!r}, wanted {parts}; err {err!r}")

    arranged = os.path.join(out_dir, case["name"] + ".out." + case["fmt"])
    code, out, err = run(cli, "arrange", path, "-o", arranged, "--by-headings", *case["options"])
    if code != 0:
        fail(f"arrange {name} --by-headings {case['options']}: exit {code} out {out!r} err {err!r}")
    if open(path, "rb").read() != source:
        fail(f"arrange {name} -o changed the input")

    before, merged = read(path)
    results = reference(case, before)
    after, merged_after = read(arranged)
    want = expected_cells(case, before, results)
    if after != want:
        fail(f"{name} arranged, read back:\n  " + "\n  ".join(differences(after, want)))
    if merged_after != merged:
        fail(f"{name}: merged ranges {merged} became {merged_after}")

    code, out, err = run(cli, "verify", arranged, *heading_options(case), *given(case, "--seats"))
    if code != 0:
        fail(f"verify {name} {heading_options(case)}: exit {code} out {out!r} err {err!r}")
    outputs.append((case, path, arranged, results))

# The same, as LibreOffice reads it: every input and output to CSV in one run.
profile = "file://" + os.path.join(work, "lo-profile")
every = [p for _, path, arranged, _ in outputs for p in (path, arranged)]
done = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                       "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", csv_dir, *every],
                      capture_output=True, timeout=600)
for case, path, arranged, results in outputs:
    csv_of = [os.path.join(csv_dir, os.path.splitext(os.path.basename(p))[0] + ".csv") for p in (path, arranged)]
    if not all(os.path.exists(p) for p in csv_of):
        fail(f"soffice did not convert {case['file']}: {done.stderr.decode(errors='replace')}")
    before, after = (csv_cells(p) for p in csv_of)
    want = {k: v for k, (_, v) in expected_cells(case, {k: (None, v) for k, v in before.items()}, results).items()}
    if after != want:
        fail(f"{case['file']} arranged, read by LibreOffice:\n  " + "\n  ".join(differences(after, want)))

# Refused: exit 1 with the reason on stdout, for check and for arrange in place; no byte changes.
for refusal in REFUSALS:
    path = os.path.join(work, "refused", refusal["file"])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copyfile(os.path.join(fixtures, refusal["file"]), path)
    source = open(path, "rb").read()
    for command in ("check", "arrange"):
        code, out, err = run(cli, command, path, "--by-headings", *refusal["options"])
        said = out == refusal["message"] if "message" in refusal else all(p in out for p in refusal["contains"])
        if code != 1 or not said:
            fail(f"{command} {refusal['file']} {refusal['options']}: exit {code} out {out!r} err {err!r}, "
                 f"wanted exit 1 and {refusal.get('message') or refusal['contains']}")
        if open(path, "rb").read() != source:
            fail(f"{command} {refusal['file']} {refusal['options']}: the refused file changed")
