#!/usr/bin/python3
"""Writes examples/class_roster.xlsx: a class list as a school's records system exports it.

usage: /usr/bin/python3 examples/make_class_roster.py [OUT.xlsx]
Headings in row 1 (学号, 姓名, 性别, 专业, 班级, 手机号码), 学号 as numbers, 42 students
in three classes of unequal size; seeded, so the same file every time.
"""
import os
import random
import sys

from openpyxl import Workbook

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
GIVEN = "子涵浩然欣怡宇轩梓萱俊杰诗琪明远雨桐嘉怡思远一鸣佳琪博文若曦"


def main(out):
    rng = random.Random(2026)
    book = Workbook()
    sheet = book.active
    sheet.title = "学生名单"
    sheet.append(["学号", "姓名", "性别", "专业", "班级", "手机号码"])
    classes = [("计算机一班", "计算机应用", 18), ("计算机二班", "计算机应用", 14), ("会计一班", "会计", 10)]
    number = 20260101
    for name_of_class, major, size in classes:
        for _ in range(size):
            name = rng.choice(SURNAMES) + rng.choice(GIVEN) + (rng.choice(GIVEN) if rng.random() < 0.6 else "")
            sheet.append([number, name, rng.choice(["男", "女"]), major, name_of_class,
                          "1%d%09d" % (rng.choice([3, 5, 8]), rng.randrange(10 ** 9))])
            number += 1
    for column, width in zip("ABCDEF", (12, 10, 6, 12, 12, 14)):
        sheet.column_dimensions[column].width = width
    book.save(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "class_roster.xlsx"))
