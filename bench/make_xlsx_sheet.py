#!/usr/bin/python3
"""Writes a roster to an .xlsx workbook: ROWS candidates (rows 3 to ROWS + 2).

usage: /usr/bin/python3 bench/make_xlsx_sheet.py OUT.xlsx ROWS [SCHOOLS] [--headings]
Written by python3-openpyxl in write-only mode (the only way a million rows
fit in time and memory), seeded; schools of uneven size, mostly in blocks,
as bench/make_full_sheet.py makes them for .xls. --headings writes them as
that script does: a user's own roster headed 姓名, 性别, 学校代码 in row 1.
"""
import random
import sys

from openpyxl import Workbook


def roster(candidates, schools):
    rng = random.Random(candidates)
    weights = [rng.lognormvariate(0, 0.8) for _ in range(schools)]
    total = sum(weights)
    heads = [1 + int(w / total * (candidates - schools)) for w in weights]
    i = 0
    while sum(heads) < candidates:
        heads[i % schools] += 1
        i += 1
    codes = ["%04d" % (s + 1) for s in range(schools)]
    rows = [(codes[s], "考生%d" % n, rng.choice("男女")) for s, h in enumerate(heads) for n in range(h)]
    for _ in range(candidates // 50):
        a, b = rng.randrange(candidates), rng.randrange(candidates)
        rows[a], rows[b] = rows[b], rows[a]
    return rows


def main(out, candidates, schools, headings=False):
    if schools < 1 or candidates < schools:
        sys.exit("need at least one school and one candidate for each")
    book = Workbook(write_only=True)
    sheet = book.create_sheet("考生")
    if headings:
        sheet.append(["姓名", "性别", "学校代码"])
        for code, name, sex in roster(candidates, schools):
            sheet.append([name, sex + "生", code])
        book.save(out)
        return
    sheet.append(["2026年学科考试考生名单"])
    sheet.append(["学校代码", "姓名", "性别", "准考证号", "考室", "座位号"])
    # Codes stay strings, so openpyxl writes them as shared text, as a school keeps them.
    for row in roster(candidates, schools):
        sheet.append(row)
    book.save(out)


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--headings"]
    if len(args) not in (2, 3):
        sys.exit(__doc__.split("\n")[2])
    main(args[0], int(args[1]), int(args[2]) if len(args) > 2 else 2000, "--headings" in sys.argv)
