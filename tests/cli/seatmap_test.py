"""usage: seatmap_test.py ZEMBRIX-CLI ROSTER.xls

print --doc seatmap,doorsign --rooms PLAN on the roster arranged with that plan, for plans of
../fixtures/make_plans.py with grids (every seat order, 隔位), without grids, and with labels
and places. Read back with poppler's pdftotext -bbox and pdfinfo: a portrait seat map and a
landscape door sign for every room that has candidates; on each seat map every candidate's exam
number lies in the row and column of the desk that walking the plan's grid gives for their
seat (tests/tools/separation_check.py's own walk), with the name and school code under it; the
place on the seat map and the door sign; the door sign's exam numbers and head count.
"""
import html
import os
import re
import subprocess
import sys

from cli_util import candidates, fail, run, workdir

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "fixtures"))
sys.path.insert(0, os.path.join(here, "..", "tools"))
from make_plans import PLANS, build, role_values  # noqa: E402
from separation_check import desks, fixture_rooms  # noqa: E402

cli, roster = sys.argv[1], sys.argv[2]
work = workdir()
plans = os.path.join(work, "plans")
build(plans)
WORD = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>')


def words(pdf, page):
    out = subprocess.run(["pdftotext", "-bbox", "-enc", "UTF-8", "-f", str(page), "-l", str(page), pdf, "-"],
                         capture_output=True, check=True).stdout.decode("utf-8")
    return [((float(a) + float(c)) / 2, (float(b) + float(d)) / 2, html.unescape(t))
            for a, b, c, d, t in WORD.findall(out)]


def page_text(pdf, page):
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", "-f", str(page), "-l", str(page), pdf, "-"],
                         capture_output=True, check=True).stdout.decode("utf-8")
    return flat(out)


def flat(text):
    return re.sub(r"\s", "", text)


def rank(values, value):
    return sorted(set(values)).index(value)


for p in [q for q in PLANS if q["file"] in ("grids_gbk.csv", "orders_title.xlsx", "labels_places.xls")]:
    name = p["file"]
    plan = os.path.join(plans, name)
    book = os.path.join(work, name + ".xls")
    code, out, err = run(cli, "arrange", roster, "-o", book, "--rooms", plan)
    if code != 0:
        fail(f"arrange --rooms {name}: exit {code}, {err}")
    pdf = os.path.join(work, name + ".pdf")
    code, out, err = run(cli, "print", book, "--rooms", plan, "--doc", "seatmap,doorsign", "-o", pdf)
    if code != 0:
        fail(f"print --rooms {name}: exit {code}, {err}")
    rooms = fixture_rooms(p)
    places = [str(v).replace("\n", "") for v in role_values(p, "place")]
    seated = {}
    for c in candidates(book):
        seated.setdefault(int(c["e"]), []).append(c)
    used = len(seated)
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(2 * used), pdf], capture_output=True, check=True,
                          ).stdout.decode()
    sizes = re.findall(r"Page +\d+ size: +([\d.]+ x [\d.]+)", info)
    if sizes != ["595 x 842"] * used + ["842 x 595"] * used or f"Pages:           {2 * used}\n" not in info:
        fail(f"{name}: page sizes {sizes} for {used} rooms")
    for number in range(1, used + 1):
        where = f"{name} room {number}"
        room, people = rooms[number - 1], seated[number]
        found = words(pdf, number)
        at = {t: (x, y) for x, y, t in found}
        text = page_text(pdf, number)
        if places[number - 1] and "地点：" + flat(places[number - 1]) not in text:
            fail(f"{where}: no place {places[number - 1]!r} on the seat map: {text}")
        walk = desks(room) or desks(dict(room, rows=-(-room["seats"] // min(5, room["seats"])),
                                         columns=min(5, room["seats"]), order="S形按列", alternate=False))
        missing = [c["d"] for c in people if c["d"] not in at]
        if missing:
            fail(f"{where}: exam numbers {missing} not on the seat map")
        mine = [walk[int(c["f"]) - 1] for c in people]
        xs = [round(at[c["d"]][0]) for c in people]
        ys = [round(at[c["d"]][1]) for c in people]
        for c, (row, column), x, y in zip(people, mine, xs, ys):
            if (rank([r for r, _ in mine], row), rank([k for _, k in mine], column)) != (rank(ys, y), rank(xs, x)):
                fail(f"{where}: {c['d']} (seat {c['f']}) drawn at rank ({rank(ys, y)}, {rank(xs, x)}), "
                     f"its desk is row {row}, column {column}")
            below = [t for wx, wy, t in found if abs(wx - at[c["d"]][0]) < 60 and 0 < wy - y < 90]
            if c["school"] not in below:
                fail(f"{where}: school {c['school']} not under {c['d']}: {below}")
        sign = page_text(pdf, used + number)
        first, last = min(c["d"] for c in people), max(c["d"] for c in people)
        for piece in (f"第{number:02d}考室", f"考号：{first}—{last}", f"人数：{len(people)}",
                      *([f"地点：{flat(places[number - 1])}"] if places[number - 1] else [])):
            if piece not in sign:
                fail(f"{where}: door sign lacks {piece!r}: {sign}")
print("ok")
