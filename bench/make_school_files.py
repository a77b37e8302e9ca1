"""usage: make_school_files.py FOLDER COUNT [SEED]

COUNT school files (30 to 300 candidates each), alternately .xls (xlwt) and .xlsx (openpyxl),
in the candidate template (title, headings, school code, name, sex), written as
FOLDER/school001.xls, FOLDER/school002.xlsx, ...; and FOLDER/all.xls holding every file's
candidates one file after another, the sheet the files add up to. Prints the candidates.
"""
import os
import random
import sys

import openpyxl
import xlwt

folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 35)
HEAD = ["学校代码", "姓名", "性别", "考号", "考室", "座号"]
everyone = []
for k in range(1, count + 1):
    rows = [[f"{k:03d}", f"考生{k:03d}{i:03d}", rng.choice("男女")] for i in range(rng.randint(30, 300))]
    everyone += rows
    if k % 2:
        book = xlwt.Workbook(encoding="utf-8")
        sheet = book.add_sheet("名单")
        for r, row in enumerate([["考生名单"], HEAD] + rows):
            for c, value in enumerate(row):
                sheet.write(r, c, value)
        book.save(os.path.join(folder, f"school{k:03d}.xls"))
    else:
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "名单"
        for row in [["考生名单"], HEAD] + rows:
            sheet.append(row)
        book.save(os.path.join(folder, f"school{k:03d}.xlsx"))
# The one sheet, as .xls while it fits (65,536 rows).
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("名单")
for r, row in enumerate([["考生名单"], HEAD] + everyone):
    for c, value in enumerate(row):
        sheet.write(r, c, value)
book.save(os.path.join(folder, "all.xls"))
print(len(everyone))
