"""usage: lists_test.py ZEMBRIX-CLI

Several lists arranged as one exam: school files written by xlwt (.xls) and openpyxl (.xlsx), in
the template's layout and by their own headings, and workbooks with a sheet per school. Each
candidate gets the exam number, room and seat that one sheet holding every file's candidates one
file after another gets; every other cell of every file stays as it was; a refusal anywhere (a
wrong sex in the last file, a file another program holds, a repeated identity number under
--strict) changes no file and names the file; -o FOLDER leaves the originals alone; --merged
lists everyone in exam-number order.
"""
import os
import random
import shutil
import sys

import openpyxl
import xlrd
import xlwt

from cli_util import fail, run, workdir

cli = sys.argv[1]
work = workdir()
random.seed(35)
HEAD = ["学校代码", "姓名", "性别", "考号", "考室", "座号"]


def school_rows(code, count):
    return [[code, f"{code}生{i}", random.choice("男女")] for i in range(count)]


def write_xls(path, sheets):
    """sheets: [(name, title, heading row, rows)], written by xlwt."""
    book = xlwt.Workbook(encoding="utf-8")
    for name, title, heading, rows in sheets:
        sheet = book.add_sheet(name)
        table = ([[title]] if title else []) + [heading] + rows
        for r, row in enumerate(table):
            for c, value in enumerate(row):
                sheet.write(r, c, value)
    book.save(path)


def write_xlsx(path, sheets):
    book = openpyxl.Workbook()
    book.remove(book.active)
    for name, title, heading, rows in sheets:
        sheet = book.create_sheet(name)
        if title:
            sheet.append([title])
        sheet.append(heading)
        for row in rows:
            sheet.append(row)
    book.save(path)


def cells(path):
    """Every cell of every sheet as {(sheet, row, column): text}, read by xlrd or openpyxl."""
    out = {}
    if path.endswith(".xls"):
        book = xlrd.open_workbook(path)
        for s in book.sheets():
            for r in range(s.nrows):
                for c in range(s.ncols):
                    value = s.cell_value(r, c)
                    if value != "":
                        out[(s.name, r + 1, c + 1)] = str(int(value)) if isinstance(value, float) and value.is_integer() else str(value)
    else:
        book = openpyxl.load_workbook(path)
        for s in book.worksheets:
            for row in s.iter_rows():
                for cell in row:
                    if cell.value is not None and cell.value != "":
                        out[(s.title, cell.row, cell.column)] = str(cell.value)
    return out


def written(path, sheet, first_row, columns, count):
    """(exam number, room, seat) of count candidate rows from first_row, in the given columns."""
    table = cells(path)
    return [tuple(table.get((sheet, first_row + k, c), "") for c in columns) for k in range(count)]


def only_written_changed(before, after, allowed, what):
    for key in set(before) | set(after):
        if key[2] in allowed.get(key[0], ()):
            continue
        if before.get(key) != after.get(key):
            fail(f"{what}: cell {key} changed from {before.get(key)!r} to {after.get(key)!r}")


def expect(code, out, err, wanted, text, what):
    if code != wanted or text not in out + err:
        fail(f"{what}: exit {code} (wanted {wanted}, {text!r}): {out!r} {err!r}")


# ---- Files of several writers and layouts, and the one sheet they add up to.
schools = [("01", 37, "xls"), ("02", 52, "xlsx"), ("03", 8, "xls"), ("04", 41, "xlsx"), ("05", 23, "xlsx")]
files, everyone = [], []
for code, count, kind in schools:
    rows = school_rows(code, count)
    everyone += rows
    path = os.path.join(work, f"学校{code}.{kind}")
    (write_xls if kind == "xls" else write_xlsx)(path, [("名单", "考生名单", HEAD, rows)])
    files.append(path)
one_sheet = os.path.join(work, "全部.xls")
write_xls(one_sheet, [("名单", "考生名单", HEAD, everyone)])

for options in ([], ["--seats", "24"], ["--separate=rooms"]):
    folder = os.path.join(work, "out" + "".join(options))
    originals = [open(f, "rb").read() for f in files]
    code, out, err = run(cli, "arrange", *files, "-o", folder, *options)
    expect(code, out, err, 0, "5个名单，写入5个文件。", f"arrange {options}")
    if [open(f, "rb").read() for f in files] != originals:
        fail(f"{options}: -o FOLDER changed an original")
    single = os.path.join(work, "single.xls")
    code, out, err = run(cli, "arrange", one_sheet, "-o", single, *options)
    expect(code, out, err, 0, "考号编排成功", f"one sheet {options}")
    want = written(single, "名单", 3, (4, 5, 6), len(everyone))
    got = []
    for path, (code_, count, _) in zip(files, schools):
        copy = os.path.join(folder, os.path.basename(path))
        only_written_changed(cells(path), cells(copy), {"名单": (4, 5, 6)}, copy)
        got += written(copy, "名单", 3, (4, 5, 6), count)
    if got != want:
        fail(f"{options}: the files' numbers differ from one sheet's")
    seats = options if options[:1] == ["--seats"] else []
    code, out, err = run(cli, "verify", *[os.path.join(folder, os.path.basename(f)) for f in files], *seats)
    expect(code, out, err, 0, "编排无误", f"verify {options}")
print("ok: five files of two writers equal one sheet, with each option")

# ---- By headings: extra columns, other order, a class column that is no school.
heads = ["序号", "姓名", "班级", "性别", "身份证号"]
a = os.path.join(work, "东区一中.xlsx")
b = os.path.join(work, "东区二中.xls")
write_xlsx(a, [("Sheet1", None, heads, [[i, f"甲{i}", "1班", "男生" if i % 2 else "女生", f"11010{i:04d}"] for i in range(30)])])
write_xls(b, [("Sheet1", None, heads, [[i, f"乙{i}", "1班", "M" if i % 3 else "F", f"22010{i:04d}"] for i in range(20)])])
before = {p: cells(p) for p in (a, b)}
code, out, err = run(cli, "arrange", a, b, "--by-headings")
expect(code, out, err, 0, "学校 2 所", "by headings: a class column is no school")
for p in (a, b):
    only_written_changed(before[p], cells(p), {"Sheet1": (6, 7, 8)}, p)
    if any(v == "" for row in written(p, "Sheet1", 2, (6, 7, 8), 20) for v in row):
        fail(f"{p}: a candidate without a number")
print("ok: by headings, the file's name is the school where a class column stands")

# ---- A school given by hand: one school in two files.
main_file = os.path.join(work, "一中.xlsx")
late = os.path.join(work, "一中补报.xlsx")
write_xlsx(main_file, [("S", None, ["姓名", "性别"], [[f"丙{i}", "男"] for i in range(10)])])
write_xlsx(late, [("S", None, ["姓名", "性别"], [[f"丁{i}", "女"] for i in range(3)])])
code, out, err = run(cli, "arrange", main_file, late + "=一中", "--by-headings", "--merged", os.path.join(work, "总表.xlsx"))
expect(code, out, err, 0, "学校 1 所", "FILE=学校")
merged = openpyxl.load_workbook(os.path.join(work, "总表.xlsx")).active
table = list(merged.iter_rows(values_only=True))
if table[0][:6] != ("文件", "工作表", "行号", "学校", "姓名", "性别") or len(table) != 14:
    fail(f"merged list: {table[:2]} … {len(table)} rows")
if [r[6] for r in table[1:]] != sorted(r[6] for r in table[1:]) or {r[3] for r in table[1:]} != {"一中"}:
    fail(f"merged list not in exam-number order or schools wrong: {table}")
print("ok: FILE=学校 joins two files into one school; --merged lists everyone in order")

# ---- All or nothing: a wrong sex in the last file, a file another program holds, --strict.
refusals = [os.path.join(work, f"r{i}.xlsx") for i in range(3)]
for i, p in enumerate(refusals):
    write_xlsx(p, [("S", "标题", HEAD, school_rows(f"1{i}", 12))])
bad = openpyxl.load_workbook(refusals[-1])
bad.active["C9"] = "未知"
bad.save(refusals[-1])
snapshot = [open(p, "rb").read() for p in refusals]
code, out, err = run(cli, "arrange", *refusals)
expect(code, out, err, 1, "r2.xlsx：对不起，第9行性别不正确", "wrong sex in the last file")
bad.active["C9"] = "女"
bad.save(refusals[-1])
snapshot[-1] = open(refusals[-1], "rb").read()
marker = os.path.join(work, ".~lock.r1.xlsx#")
with open(marker, "w", encoding="utf-8") as f:
    f.write("王老师,wang,another-pc,12.12.2026 09:30,file:///home/wang/.config/libreoffice/4;")
code, out, err = run(cli, "arrange", *refusals)
expect(code, out, err, 2, marker, "a file held by another program")
os.remove(marker)
if [open(p, "rb").read() for p in refusals] != snapshot:
    fail("a refusal changed a file")
print("ok: a refusal in any file changes none and names it")

# ---- Repeats: said, refused only under --strict; spellings said.
heads = ["学校", "姓名", "性别", "学籍号"]
x = os.path.join(work, "x.xlsx")
y = os.path.join(work, "y.xlsx")
write_xlsx(x, [("S", None, heads, [["实验中学", "张三", "男", "G001"], ["实验中学", "李四", "女", "G002"]])])
write_xlsx(y, [("S", None, heads, [["实验 中学", "王五", "男", "G001"], ["实验中学", "李四", "女", "G009"]])])
snapshot = [open(p, "rb").read() for p in (x, y)]
code, out, err = run(cli, "arrange", x, y, "--by-headings", "--strict")
expect(code, out, err, 1, "学籍号「G001」出现了不止一次：x.xlsx第2行、y.xlsx第2行", "--strict")
if [open(p, "rb").read() for p in (x, y)] != snapshot:
    fail("--strict changed a file")
code, out, err = run(cli, "arrange", x, y, "--by-headings")
expect(code, out, err, 0, "学籍号「G001」出现了不止一次", "repeats without --strict")
for said in ("实验中学 李四 女", "「实验中学」、「实验 中学」只差空格"):
    if said not in err:
        fail(f"not said: {said!r} in {err!r}")
print("ok: repeats and spellings are said; --strict refuses a repeated identity")

# ---- A sheet per school, in both formats.
for kind, writer in (("xls", write_xls), ("xlsx", write_xlsx)):
    path = os.path.join(work, f"各校.{kind}")
    sheets, rows_of = [], {}
    for name, count in (("城关中学", 25), ("说明", 0), ("南山中学", 31), ("北岭中学", 12)):
        if count == 0:
            sheets.append((name, None, ["这是说明，不是名单"], []))
            continue
        rows_of[name] = [[name, f"{name}{i}", random.choice("男女")] for i in range(count)]
        sheets.append((name, "考生名单", HEAD, rows_of[name]))
    writer(path, sheets)
    together = os.path.join(work, f"合并.{kind}")
    writer(together, [("名单", "考生名单", HEAD, [r for rows in rows_of.values() for r in rows])])
    before = cells(path)
    code, out, err = run(cli, "arrange", path, "--sheets", "all")
    expect(code, out, err, 0, "工作表「说明」中没有考生名单", f"--sheets all ({kind})")
    only_written_changed(before, cells(path), {name: (4, 5, 6) for name in rows_of}, path)
    code, out, err = run(cli, "arrange", together)
    want = written(together, "名单", 3, (4, 5, 6), sum(len(r) for r in rows_of.values()))
    got = [row for name, rows in rows_of.items() for row in written(path, name, 3, (4, 5, 6), len(rows))]
    if got != want:
        fail(f"--sheets all ({kind}): numbers differ from one sheet's")
    code, out, err = run(cli, "arrange", path, "--sheets", "南山中学,西湖中学")
    expect(code, out, err, 1, "没有名为「西湖中学」的工作表", f"--sheets with a missing name ({kind})")
print("ok: --sheets arranges a workbook's sheets as one sheet would be, skipping the one without a list")

# ---- The command line's own refusals.
for args, said in (([files[0], files[1], "--sheets", "all"], "--sheets 只能用于一个工作簿"),
                   ([files[0], "--merged"], "--merged"),
                   ([files[0], os.path.join(work, "nowhere.xls")], "找不到文件“" + os.path.join(work, "nowhere.xls"))):
    code, out, err = run(cli, "arrange", *args)
    expect(code, out, err, 2, said, f"usage {args}")
print("ok: usage errors, and a missing file among several is named")
