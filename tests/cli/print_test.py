"""usage: print_test.py ZEMBRIX-CLI WORKBOOK...

print on workbooks from each writer, arranged by arrange first: one A4 PDF beside the
workbook with the CJK font embedded, as many pages as the documents need, and each room's
seating-list page holding that room's candidates in seat order, as the workbook (read by
xlrd or openpyxl) has them. Then the options (--doc, --title, -o, --seats) and the
refusals: an unarranged workbook (exit 1, no PDF), usage mistakes and a PDF that cannot be
written (exit 2, each its own message naming the path), and a name no font can draw (a warning,
the PDF still written).
"""
import collections
import os
import re
import shutil
import stat
import subprocess
import sys
import unicodedata

import openpyxl

from cli_util import candidates, fail, run, workdir

cli, books = sys.argv[1], sys.argv[2:]
work = workdir()


def read(path):
    """(title, rows) of an arranged workbook: rows as dicts with row, school, name, d, e, f."""
    if path.endswith(".xlsx"):
        sheet = openpyxl.load_workbook(path).worksheets[0]
        title = str(sheet.cell(1, 1).value or "").strip()
        rows = []
        for r in range(3, sheet.max_row + 1):
            code = str(sheet.cell(r, 1).value or "").strip()
            if not code:
                break
            rows.append({"row": r, "school": code, "name": str(sheet.cell(r, 2).value or "").strip(),
                         **{k: str(sheet.cell(r, c).value or "") for k, c in (("d", 4), ("e", 5), ("f", 6))}})
        return title, rows
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rows = candidates(path)
    for c in rows:
        c["name"] = str(sheet.cell_value(c["row"] - 1, 1)).strip()
    return str(sheet.cell_value(0, 0)).strip(), rows


def pdf_pages(path):
    out = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", out)
    if not size or abs(float(size.group(1)) - 595.3) > 1 or abs(float(size.group(2)) - 841.9) > 1:
        fail(f"{path}: not A4: {out}")
    return int(re.search(r"Pages:\s+(\d+)", out).group(1))


def page_text(path, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-layout", path, "-"],
                          capture_output=True, text=True, check=True).stdout


def seating_rows(text):
    """(seat, exam number, name) of each table row of a seating-list page, top to bottom."""
    return [m.groups() for m in re.finditer(r"^\s*(\d{2})\s+(\d{4,})\s+(\S+)\s+[男女]", text, re.M)]


def arranged_copy(book, name=None):
    target = os.path.join(work, name or os.path.basename(book))
    shutil.copyfile(book, target)
    code, out, err = run(cli, "arrange", target)
    if code != 0:
        fail(f"arrange {book}: exit {code} {out} {err}")
    return target


for book in books:
    path = arranged_copy(book)
    pdf = os.path.splitext(path)[0] + ".pdf"
    code, out, err = run(cli, "print", path)
    if code != 0 or err or not os.path.exists(pdf):
        fail(f"print {book}: exit {code}, {out!r} {err!r}")
    title, rows = read(path)
    rooms = collections.defaultdict(list)
    for c in rows:
        rooms[int(c["e"])].append(c)
    # The summary line's page counts are the PDF's.
    counts = [int(n) for n in re.findall(r" (\d+) 页", out)]
    if pdf_pages(pdf) != counts[-1] or sum(counts[:-1]) != counts[-1] or counts[0] != len(rooms):
        fail(f"print {book}: pages {pdf_pages(pdf)} vs {out!r}")
    fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout
    if not re.search(r"WenQuanYi\S*\s+CID TrueType\s+Identity-H\s+yes", fonts):
        fail(f"print {book}: the CJK font is not embedded: {fonts}")
    # The seating list comes first, one page per room of at most 30.
    for number in sorted(rooms):
        text = page_text(pdf, number)
        expected = [(c["f"], c["d"], c["name"]) for c in sorted(rooms[number], key=lambda c: c["f"])]
        if seating_rows(text) != expected:
            fail(f"print {book}: page {number} holds {seating_rows(text)}, the workbook {expected}")
        if title and title not in text:
            fail(f"print {book}: page {number} lacks the title {title!r}")
    print(f"ok: {os.path.basename(book)}: {counts[-1]} pages, {len(rooms)} rooms")

# Options: one document, another title, another file, another room size.
example = arranged_copy(books[0], "example.xls")
out_pdf = os.path.join(work, "门口名单.pdf")
code, out, err = run(cli, "print", example, "--doc", "seating", "--title", "  期末联考 ", "-o", out_pdf)
title, rows = read(example)
if code != 0 or pdf_pages(out_pdf) != (len(rows) + 29) // 30 or "期末联考" not in page_text(out_pdf, 1):
    fail(f"print --doc seating --title -o: exit {code} {out!r}")
if os.path.exists(os.path.splitext(example)[0] + ".pdf"):
    fail("-o also wrote the default PDF")
code, out, _ = run(cli, "print", example, "--doc", "labels,summary", "-o", out_pdf)
if code != 0 or "桌贴" not in out or "考场安排总表" not in out or "考场座次表" in out:
    fail(f"print --doc labels,summary: {code} {out!r}")
seven = os.path.join(work, "seven.xls")
shutil.copyfile(books[0], seven)
run(cli, "arrange", seven, "--seats", "7")
code, out, _ = run(cli, "print", seven, "--doc", "seating", "--seats", "6")
if code != 1 or "超出了每个考室的6个座位" not in out or os.path.exists(os.path.join(work, "seven.pdf")):
    fail(f"print --seats 6 on rooms of 7: {code} {out!r}")
code, out, _ = run(cli, "print", seven, "--doc", "seating")
if code != 0 or pdf_pages(os.path.join(work, "seven.pdf")) != (len(rows) + 6) // 7:
    fail(f"print on rooms of 7: {code} {out!r}")

# Refusals.
fresh = os.path.join(work, "fresh.xls")
shutil.copyfile(books[0], fresh)
before = open(fresh, "rb").read()
code, out, err = run(cli, "print", fresh)
if code != 1 or out.strip() != "第3行的考号、考室或座号是空的，请重新编排。" or os.path.exists(os.path.join(work, "fresh.pdf")):
    fail(f"print unarranged: {code} {out!r} {err!r}")
if open(fresh, "rb").read() != before:
    fail("print changed the workbook")
for args, needle in ((["--doc", "posters"], "未知的文档"), (["--seats", "100"], "每个考室的座位数"), (["-o", example], "同名")):
    code, out, err = run(cli, "print", example, *args)
    if code != 2 or needle not in err or "Usage" in err or out:
        fail(f"print {args}: {code} {out!r} {err!r}")
# The usage lists every document the refusal names, each with its name, in lines no wider than the rest.
_, usage, _ = run(cli, "--help")
_, _, err = run(cli, "print", example, "--doc", "posters")
keys = re.search(r"可以是 (\S+) 或 all", err).group(1).split("、")
listed = re.sub(r"\n +", "", usage)
for key in keys:
    if not re.search(re.escape(key) + r"（[^）]+）", listed):
        fail(f"the usage does not list {key!r} with its name: {usage!r}")
width = max(sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line) for line in usage.splitlines())
if width > 95:
    fail(f"a usage line is {width} columns wide")
# A PDF that cannot be written: the user's to mend, said with the path given, exit 2, nothing left behind.
# A full disk is a device that refuses every write: as root one of our own, since a temporary file
# renamed over /dev/full would replace the machine's.
full = "/dev/full"
if os.geteuid() == 0:
    full = os.path.join(work, "full")
    os.mknod(full, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
plain = os.path.join(work, "plain.txt")
with open(plain, "w") as f:
    f.write("not a folder")
missing = os.path.join(work, "no-such-folder")
for what, target, message in (
        ("a missing folder", os.path.join(missing, "x.pdf"), f"无法写入 PDF 文件“{missing}/x.pdf”：文件夹“{missing}”不存在"),
        ("a folder in its place", work, f"无法写入 PDF 文件“{work}”：这是一个文件夹"),
        ("a file for its folder", os.path.join(plain, "x.pdf"), f"无法写入 PDF 文件“{plain}/x.pdf”：“{plain}”不是文件夹"),
        ("a full disk", full, f"无法写入 PDF 文件“{full}”：磁盘空间不足")):
    before = sorted(os.listdir(work))
    code, out, err = run(cli, "print", example, "-o", target)
    if (code, out, err) != (2, "", message + "\n") or sorted(os.listdir(work)) != before:
        fail(f"print to {what}: exit {code}, stdout {out!r}, stderr {err!r}; expected {message!r}")
if not stat.S_ISCHR(os.stat(full).st_mode):
    fail(f"print replaced the device {full}")

# A name with a character no installed font has (a private-use code point) is listed before writing.
odd = os.path.join(work, "odd.xlsx")
shutil.copyfile([b for b in books if b.endswith(".xlsx")][0], odd)
book = openpyxl.load_workbook(odd)
book.worksheets[0].cell(4, 2).value = "张\U0010FFFD"
book.save(odd)
run(cli, "arrange", odd)
code, out, err = run(cli, "print", odd, "--doc", "seating")
if code != 0 or "第4行 张\U0010FFFD" not in err or "警告" not in err or not os.path.exists(os.path.join(work, "odd.pdf")):
    fail(f"print with an undrawable name: {code} {out!r} {err!r}")
print("ok: options and refusals")

# A user's own roster arranged by its headings prints by them: the seating list holds its names
# in seat order, and the layout alone refuses it.
roster = os.path.join(work, "class_roster.xlsx")
subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                                                  "make_class_roster.py"), roster], check=True)
code, out, err = run(cli, "arrange", roster, "--by-headings")
if code != 0:
    fail(f"arrange --by-headings: {code} {out!r} {err!r}")
code, out, err = run(cli, "print", roster, "--doc", "seating")
if code != 1 or os.path.exists(os.path.join(work, "class_roster.pdf")):
    fail(f"print without --by-headings read the layout's columns: {code} {out!r}")
code, out, err = run(cli, "print", roster, "--by-headings", "--doc", "seating")
sheet = openpyxl.load_workbook(roster).worksheets[0]
seated = sorted((str(sheet.cell(r, 7).value), str(sheet.cell(r, 2).value)) for r in range(2, sheet.max_row + 1))
printed = [(number, name) for _, number, name in seating_rows(page_text(os.path.join(work, "class_roster.pdf"), 1))]
if code != 0 or not printed or printed != seated[:len(printed)]:
    fail(f"print --by-headings: {code} {out!r} {err!r}; printed {printed[:3]}, expected {seated[:3]}")
print("ok: a roster printed by its headings")
