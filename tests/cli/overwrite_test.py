"""usage: overwrite_test.py ZEMBRIX-CLI EXAMPLE.xls

Rosters whose D..F hold the user's own columns, written by xlwt (.xls) and openpyxl
(.xlsx): check and arrange refuse (exit 1, the file's bytes unchanged) and name the
headings, unless --overwrite is given; a file in the tool's layout, arranged before,
is arranged again without a word. A candidate in the heading row is warned of on
stderr while the check still passes.
"""
import os
import shutil
import sys

import openpyxl
import xlrd
import xlwt

from cli_util import fail, run, workdir

cli, example = sys.argv[1], sys.argv[2]
work = workdir()

HEADINGS = ["学校代码", "姓名", "性别", "专业", "班级", "手机号码"]
ROWS = [["1001", "张三", "男", "数学", "一班", "13800000001"],
        ["1002", "李四", "女", "物理", "二班", "13800000002"],
        ["1001", "王五", "女", "化学", "一班", "13800000003"]]
FACTS = "第2行D至F列是「专业」「班级」「手机号码」，格式检测将清空这三列中的数据，编排后保存会覆盖原文件。"


def write_xls(path, heading_row):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for r, row in enumerate([["考试名单"], heading_row] + ROWS):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(path)


def write_xlsx(path, heading_row):
    book = openpyxl.Workbook()
    for row in [["考试名单"], heading_row] + ROWS:
        book.active.append(row)
    book.save(path)


def d_to_f(path):
    """D..F of the candidate rows, as texts."""
    if path.endswith(".xls"):
        sheet = xlrd.open_workbook(path).sheet_by_index(0)
        return [[str(sheet.cell_value(r, c)) for c in range(3, 6)] for r in range(2, 2 + len(ROWS))]
    sheet = openpyxl.load_workbook(path).active
    return [[str(sheet.cell(r, c).value) for c in range(4, 7)] for r in range(3, 3 + len(ROWS))]


for suffix, write in ((".xls", write_xls), (".xlsx", write_xlsx)):
    path = os.path.join(work, "own_columns" + suffix)
    write(path, HEADINGS)
    before = open(path, "rb").read()
    for command in ("check", "arrange"):
        code, out, err = run(cli, command, path)
        expected = FACTS + "没有改动任何单元格；确要清空时请加 --overwrite。\n"
        if (code, out, err) != (1, expected, ""):
            fail(f"{command} {suffix}: exit {code} out {out!r} err {err!r}")
        if open(path, "rb").read() != before:
            fail(f"{command} {suffix}: the refused file changed")
    if d_to_f(path)[0] != ["数学", "一班", "13800000001"]:
        fail(f"{suffix}: D..F read back as {d_to_f(path)}")

    code, out, err = run(cli, "arrange", path, "--overwrite")
    if code != 0 or err or not out.startswith("格式检测成功！\n"):
        fail(f"arrange --overwrite {suffix}: exit {code} out {out!r} err {err!r}")
    for d, e, f in d_to_f(path):
        if d != e + f or len(e) != 2 or len(f) != 2:
            fail(f"arrange --overwrite {suffix}: D..F are {d!r} {e!r} {f!r}")

    # A candidate where the headings belong: the check passes and says so on stderr.
    path = os.path.join(work, "no_headings" + suffix)
    write(path, ["1003", "赵六", "男"])
    code, out, err = run(cli, "check", path)
    warning = ("注意：第2行（1003 赵六）像是一名考生，而这一行按格式是表头，不会编排考号。"
               "如果名单没有表头行，请在它上面插入一行表头后重新进行格式检测。\n")
    if (code, out, err) != (0, "格式检测成功！\n考生 3 人。\n", warning):
        fail(f"check {suffix} without headings: exit {code} out {out!r} err {err!r}")

# The tool's own layout, arranged before: arranged again, with no question and no warning.
again = os.path.join(work, "again.xls")
shutil.copyfile(example, again)
for attempt in (1, 2):
    code, out, err = run(cli, "arrange", again)
    if code != 0 or err:
        fail(f"arrange of the example, time {attempt}: exit {code} out {out!r} err {err!r}")
