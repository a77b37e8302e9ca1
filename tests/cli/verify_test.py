"""usage: verify_test.py ZEMBRIX-CLI ROSTER.xls ROSTER.xlsx

verify on arranged workbooks: exit 0 and a report whose figures, room by room and for
the whole exam, agree with what xlrd reads from the file. On a workbook whose
arrangement was broken afterwards (by openpyxl, as a user's edit would be), or was never
made, or does not fit the given room size: exit 1 and one line naming the first bad row.
"""
import collections
import os
import re
import sys

import openpyxl
import xlwt

from cli_util import candidates, fail, run, workdir

cli, roster_xls, roster_xlsx = sys.argv[1], sys.argv[2], sys.argv[3]
work = workdir()

ROOM_LINE = re.compile(r"考室(\d+) +(\d+)人  男 *(\d+) 女 *(\d+)  学校 *(\d+)所  最多同校 (\d+)人\((\d+\.\d)%\) +"
                       r"同校相邻 *(\d+)处  相邻座号男女交替 *(\d+)/(\d+) *处  男女差 *(\d+)")
TOTAL_LINE = re.compile(r"全场：考生(\d+)人，考室(\d+)间，男(\d+)人，女(\d+)人，学校(\d+)所，同校相邻(\d+)处。")
SEXES_LINE = re.compile(r"全场相邻座号男女交替(\d+)/(\d+)处（(\d+\.\d)%），男女差不超过2的考室(\d+)/(\d+)间，最大男女差(\d+)。")


def figures(path):
    """Per room (count, boys, girls, schools, largest school, same-school neighbours, seats s, s+1 of
    different sex, such seats of 男 or 女, |boys - girls|), and the totals."""
    rooms = collections.defaultdict(list)
    for c in candidates(path):
        rooms[int(c["e"])].append((int(c["f"]), c["school"], c["sex"]))
    per_room = {}
    for number, seats in rooms.items():
        seats.sort()
        by_school = collections.Counter(school for _, school, _ in seats)
        neighbours = sum(1 for a, b in zip(seats, seats[1:]) if b[0] == a[0] + 1 and a[1] == b[1])
        sexed = [(a, b) for a, b in zip(seats, seats[1:]) if b[0] == a[0] + 1 and {a[2], b[2]} <= {"男", "女"}]
        boys, girls = sum(s == "男" for _, _, s in seats), sum(s == "女" for _, _, s in seats)
        per_room[number] = (len(seats), boys, girls, len(by_school), max(by_school.values()), neighbours,
                            sum(a[2] != b[2] for a, b in sexed), len(sexed), abs(boys - girls))
    everyone = candidates(path)
    totals = (len(everyone), len(per_room), sum(c["sex"] == "男" for c in everyone),
              sum(c["sex"] == "女" for c in everyone), len({c["school"] for c in everyone}),
              sum(r[5] for r in per_room.values()))
    return per_room, totals


def check_report(path, size, *args):
    code, out, err = run(cli, "verify", path, *args)
    if code != 0 or err:
        fail(f"verify {path}: exit {code}, stdout {out!r}, stderr {err!r}")
    lines = out.splitlines()
    if f"（每个考室{size}个座位）" not in lines[0]:
        fail(f"verify {path}: first line {lines[0]!r}")
    per_room, totals = figures(path)
    room_lines = [ROOM_LINE.fullmatch(line) for line in lines[1:-2]]
    if None in room_lines or len(room_lines) != len(per_room):
        fail(f"verify {path}: room lines {lines[1:-2]}")
    widths = {len(line) for line in lines[1:-2]}
    if len(widths) != 1:
        fail(f"verify {path}: the room lines are not aligned: {lines[1:-2]}")
    for k, m in enumerate(room_lines, start=1):
        figures_read = tuple(int(m.group(i)) for i in (2, 3, 4, 5, 6, 8, 9, 10, 11))
        if int(m.group(1)) != k or figures_read != per_room[k]:
            fail(f"verify {path}: {m.group(0)!r}, xlrd reads {per_room[k]}")
        if abs(float(m.group(7)) - 100 * figures_read[4] / figures_read[0]) > 0.05:
            fail(f"verify {path}: share in {m.group(0)!r}")
    total = TOTAL_LINE.fullmatch(lines[-2])
    if not total or tuple(int(g) for g in total.groups()) != totals:
        fail(f"verify {path}: {lines[-2]!r}, xlrd reads {totals}")
    alternating, pairs = sum(r[6] for r in per_room.values()), sum(r[7] for r in per_room.values())
    sexes = SEXES_LINE.fullmatch(lines[-1])
    expected = (alternating, pairs, sum(r[8] <= 2 for r in per_room.values()), len(per_room),
                max(r[8] for r in per_room.values()))
    if not sexes or tuple(int(sexes.group(i)) for i in (1, 2, 4, 5, 6)) != expected or (
            pairs and abs(float(sexes.group(3)) - 100 * alternating / pairs) > 0.05):
        fail(f"verify {path}: {lines[-1]!r}, xlrd reads {expected}")
    return per_room, totals


def refused(path, row, *args):
    code, out, err = run(cli, "verify", path, *args)
    if code != 1 or err or len(out.splitlines()) != 1 or f"第{row}行" not in out:
        fail(f"verify {path} {args}: exit {code}, stdout {out!r}, stderr {err!r}; expected row {row} named")


# The example roster in rooms of 7: the room size is read off the largest seat, or given.
arranged = os.path.join(work, "arranged.xls")
if run(cli, "arrange", roster_xls, "-o", arranged, "--seats", "7")[0] != 0:
    fail("arrange --seats 7")
check_report(arranged, 7)
check_report(arranged, 30, "--seats", "30")
# Rooms of 7 hold seat 07, so rooms of 6 do not fit; the first seat 07 is in the 7th arranged candidate's row.
first_seventh = min(c["row"] for c in candidates(arranged) if c["f"] == "07")
refused(arranged, first_seventh, "--seats", "6")
refused(roster_xls, 3)  # never arranged

# Two schools of very different sizes cannot be kept apart: neighbours of one school, a large share.
lopsided = os.path.join(work, "lopsided.xls")
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("考生")
sheet.write(0, 0, "两校考试")
for c, heading in enumerate(("学校代码", "姓名", "性别", "考号", "考室", "座号")):
    sheet.write(1, c, heading)
for r in range(23):
    sheet.write(r + 2, 0, "A01" if r < 20 else "B02")
    sheet.write(r + 2, 1, f"考生{r}")
    sheet.write(r + 2, 2, "男" if r % 3 else "女")
book.save(lopsided)
if run(cli, "arrange", lopsided, "--seats", "9")[0] != 0:
    fail("arrange the lopsided roster")
per_room, totals = check_report(lopsided, 9)
if totals[5] == 0 or max(r[4] for r in per_room.values()) < 6:
    fail(f"the lopsided roster shows no crowding: {per_room}")

# An arranged .xlsx broken afterwards by openpyxl: each edit is refused, naming its row.
xlsx = os.path.join(work, "arranged.xlsx")
if run(cli, "arrange", roster_xlsx, "-o", xlsx)[0] != 0:
    fail("arrange the .xlsx roster")
if run(cli, "verify", xlsx)[0] != 0:
    fail("verify the arranged .xlsx")
edits = [  # what, the row edited, the edit, what the message must say
    ("room no longer agrees with the exam number", 7, {"E": "02"}, "第7行"),
    ("seat emptied", 12, {"F": None}, "第12行"),
    ("exam number taken twice", 20, "copy row 3", "第20行"),
    ("seat written as a number", 9, {"F": 5}, "第9行"),
]
for what, row, edit, named in edits:
    broken = os.path.join(work, "broken.xlsx")
    wb = openpyxl.load_workbook(xlsx)
    ws = wb.worksheets[0]
    if edit == "copy row 3":
        edit = {col: ws[f"{col}3"].value for col in "DEF"}
    for col, value in edit.items():
        ws[f"{col}{row}"] = value
    wb.save(broken)
    code, out, err = run(cli, "verify", broken)
    if code != 1 or err or len(out.splitlines()) != 1 or named not in out:
        fail(f"{what}: exit {code}, stdout {out!r}, stderr {err!r}")
print("ok")
