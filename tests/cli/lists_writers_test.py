"""usage: lists_writers_test.py ZEMBRIX-CLI

School files as LibreOffice and Gnumeric write them (.xls and .xlsx, converted from openpyxl
lists), arranged as one exam with files of xlwt and openpyxl: every candidate gets what one
sheet holding the files' candidates one file after another gets, every other cell of every
file stays as it was (read back by LibreOffice's CSV export), and the set verifies.
"""
import csv
import os
import random
import shutil
import subprocess
import sys

import openpyxl
import xlwt

from cli_util import fail, run, workdir

cli = sys.argv[1]
work = workdir()
random.seed(36)
HEAD = ["学校代码", "姓名", "性别", "考号", "考室", "座号"]
sources = os.path.join(work, "sources")
os.makedirs(sources)


def rows_of(code, count):
    return [[code, f"{code}号{i}", random.choice("男女")] for i in range(count)]


def save_openpyxl(path, rows):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "名单"
    for row in [["考生名单"], HEAD] + rows:
        sheet.append(row)
    book.save(path)


def save_xlwt(path, rows):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("名单")
    for r, row in enumerate([["考生名单"], HEAD] + rows):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(path)


def convert(source, target):
    if target.startswith("gnumeric"):
        flavour = "excel_biff8" if target.endswith(".xls") else "xlsx2"
        out = os.path.join(work, target)
        subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:" + flavour, source, out], check=True, capture_output=True)
        return out
    outdir = os.path.join(work, "lo")
    filt = "xls:MS Excel 97" if target.endswith(".xls") else "xlsx:Calc MS Excel 2007 XML"
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--convert-to", filt, "--outdir", outdir, source], check=True, capture_output=True)
    out = os.path.join(work, target)
    shutil.move(os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + os.path.splitext(target)[1]), out)
    return out


def csv_cells(path):
    """Every cell of the first sheet as LibreOffice reads it."""
    outdir = os.path.join(work, "csv")
    shutil.rmtree(outdir, True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outdir, path],
                   check=True, capture_output=True)
    name = os.path.splitext(os.path.basename(path))[0] + ".csv"
    with open(os.path.join(outdir, name), encoding="utf-8") as f:
        return list(csv.reader(f))


files, everyone = [], []
for k, (writer, count) in enumerate([("lo_school.xls", 31), ("xlwt", 44), ("gnumeric_school.xlsx", 27),
                                     ("openpyxl", 38), ("lo_school.xlsx", 19), ("gnumeric_school.xls", 22)]):
    rows = rows_of(f"{k + 1:02d}", count)
    everyone += rows
    if writer == "xlwt":
        path = os.path.join(work, "xlwt_school.xls")
        save_xlwt(path, rows)
    elif writer == "openpyxl":
        path = os.path.join(work, "openpyxl_school.xlsx")
        save_openpyxl(path, rows)
    else:
        source = os.path.join(sources, writer.split(".")[0] + ".xlsx")
        save_openpyxl(source, rows)
        path = convert(source, writer)
    files.append(path)
one = os.path.join(work, "one.xls")
save_xlwt(one, everyone)

before = {path: csv_cells(path) for path in files}
code, out, err = run(cli, "arrange", *files)
if code != 0:
    fail(f"arrange: exit {code}: {out!r} {err!r}")
code, out, err = run(cli, "arrange", one)
if code != 0:
    fail(f"arrange one sheet: exit {code}: {out!r} {err!r}")
want = [row[3:6] for row in csv_cells(one)[2:2 + len(everyone)]]
got = []
for path in files:
    after = csv_cells(path)
    old = before[path]
    for r in range(max(len(old), len(after))):
        a = old[r] if r < len(old) else []
        b = after[r] if r < len(after) else []
        for c in range(max(len(a), len(b))):
            if 3 <= c <= 5 and r >= 2:
                continue
            if (a[c] if c < len(a) else "") != (b[c] if c < len(b) else ""):
                fail(f"{os.path.basename(path)}: row {r + 1} column {c + 1} changed: {a!r} -> {b!r}")
    got += [row[3:6] for row in after[2:]]
if got != want:
    fail("the files' exam numbers, rooms and seats differ from one sheet's")
code, out, err = run(cli, "verify", *files)
if code != 0 or "编排无误" not in out:
    fail(f"verify: exit {code}: {out!r} {err!r}")
print(f"ok: {len(files)} files of LibreOffice, Gnumeric, xlwt and openpyxl equal one sheet of {len(everyone)}")
