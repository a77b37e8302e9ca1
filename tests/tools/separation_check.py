#!/usr/bin/python3
"""usage: separation_check.py ZEMBRIX-CLI ROSTER.xls

Recounts what `verify --json` says about same-school neighbours with nothing of ours but the
plan tables: from the arranged workbook (xlrd) and the plan's rows it places every candidate on
a desk by the room's seat order (S形按列, 按列, S形按行, 按行; 隔位 keeps the desks with row +
column even), counts the pairs of one school touching front/back/left/right (pairs4) and with
diagonals (pairs8) (seats s, s+1 in a room without a grid), and the room's bound from the
largest set of its seats no two of which touch (König on the bipartite desk grid, checked by
branching on rooms up to 30 seats; ceil(seats/2) in a line).

Cases: ROSTER with the rooms.csv beside it (examples/), with every plan of ../fixtures/make_plans.py that seats
it, and with --seats 30 and 29; a roster of 60 (one school of 40) written here with xlwt, with
the same plans, with plans of its own (full and partial grids, one-row and one-column rooms,
隔位 next to a line) and with --seats 25, where bounds must come out above 0. Every room of
verify's answer must agree with the recount, the totals must be the rooms' sums, pairs4 must be
at least the bound. Exits 1 listing every disagreement (case, room, both numbers).
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

import xlrd
import xlwt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_plans import PLANS, build, role_values  # noqa: E402

ORDERS = ("S形按列", "按列", "S形按行", "按行")
FIELDS = ("candidates", "boys", "girls", "pairs4", "pairs8", "bound")


def fail(message):
    raise SystemExit("FAIL: " + message)


def run(*args):
    done = subprocess.run(list(args), capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def room(label, seats, rows="", columns="", order="", alternate=""):
    """A room as the plan means it; rows/columns "" is a room without a grid."""
    grid = str(rows).strip() != ""
    order = str(order).strip() or "S形按列"
    if order not in ORDERS:
        raise ValueError(f"room {label}: order {order!r}")
    return dict(label=str(label), seats=int(seats), rows=int(rows) if grid else None,
                columns=int(columns) if grid else None, order=order, alternate=str(alternate).strip() == "是")


def desks(r):
    """The desk (row, column) of seats 1..seats in seat order, or None for a room without a grid."""
    if r["rows"] is None:
        return None
    rows, columns = range(1, r["rows"] + 1), range(1, r["columns"] + 1)
    snake = r["order"].startswith("S形")
    if r["order"].endswith("按列"):
        walk = [(y, x) for x in columns for y in (reversed(rows) if snake and x % 2 == 0 else rows)]
    else:
        walk = [(y, x) for y in rows for x in (reversed(columns) if snake and y % 2 == 0 else columns)]
    if r["alternate"]:
        walk = [(y, x) for y, x in walk if (y + x) % 2 == 0]
    if len(walk) < r["seats"]:
        fail(f"room {r['label']}: {r['seats']} seats on {len(walk)} desks")
    return walk[:r["seats"]]


def side_neighbours(desk):
    y, x = desk
    return ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1))


def independent_by_matching(places):
    """Largest set of desks no two side by side: the grid is bipartite by the parity of row +
    column, so it is the desks less a maximum matching (König); augmenting paths find one."""
    index = {d: i for i, d in enumerate(places)}
    partner = {}

    def augment(u, seen):
        for d in side_neighbours(places[u]):
            v = index.get(d)
            if v is None or v in seen:
                continue
            seen.add(v)
            if v not in partner or augment(partner[v], seen):
                partner[v] = u
                return True
        return False

    matched = sum(augment(u, set()) for u, (y, x) in enumerate(places) if (y + x) % 2 == 0)
    return len(places) - matched


def independent_by_branching(places):
    """The same by trying both ways for a desk with most neighbours left; small rooms only."""
    def best(left):
        degree = {d: sum(n in left for n in side_neighbours(d)) for d in left}
        if not left or max(degree.values()) == 0:
            return len(left)
        d = max(left, key=lambda e: degree[e])
        return max(best(left - {d}), 1 + best(left - {d} - set(side_neighbours(d))))
    return best(frozenset(places))


def alpha(r):
    places = desks(r)
    if places is None:
        return (r["seats"] + 1) // 2
    found = independent_by_matching(places)
    if len(places) <= 30 and independent_by_branching(places) != found:
        fail(f"room {r['label']}: the two ways of counting its separated seats disagree")
    return found


def touch(a, b, diagonal, places):
    """Seats a and b touch: side by side (diagonal too) on the grid, next to each other in a line."""
    if places is None:
        return abs(a - b) == 1
    (ya, xa), (yb, xb) = places[a - 1], places[b - 1]
    dy, dx = abs(ya - yb), abs(xa - xb)
    return max(dy, dx) == 1 if diagonal else dy + dx == 1


def seated(path, arranged=True):
    """[(school, sex, room, seat)] of a roster's candidate rows (room and seat None before arranging)."""
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    found = []
    for r in range(2, sheet.nrows):
        code = sheet.cell_value(r, 0)
        if isinstance(code, float) and code == int(code):
            code = int(code)
        code = str(code).strip()
        if not code:
            break
        e, f = str(sheet.cell_value(r, 4)), str(sheet.cell_value(r, 5))
        if not arranged:
            e = f = None
        elif not (e.isdigit() and f.isdigit()):
            fail(f"{path} row {r + 1}: room {e!r}, seat {f!r}")
        found.append((code, str(sheet.cell_value(r, 2)).strip(), e and int(e), f and int(f)))
    return found


def recount(path, rooms):
    """{room number: {field: value}} for every room of the plan, from the arranged workbook."""
    by_room = {k: [] for k in range(1, len(rooms) + 1)}
    for school, sex, number, seat in seated(path):
        if number not in by_room or not 1 <= seat <= rooms[number - 1]["seats"]:
            fail(f"{path}: room {number} seat {seat} is outside the plan")
        by_room[number].append((school, sex, seat))
    result = {}
    for number, people in by_room.items():
        r = rooms[number - 1]
        places, a = desks(r), alpha(r)
        if len({seat for _, _, seat in people}) != len(people):
            fail(f"{path}: room {number} has a seat taken twice")
        counts = dict(candidates=len(people), boys=sum(s == "男" for _, s, _ in people),
                      girls=sum(s == "女" for _, s, _ in people), pairs4=0, pairs8=0, bound=0)
        schools = {}
        for school, _, seat in people:
            schools.setdefault(school, []).append(seat)
        for seats in schools.values():
            counts["bound"] += max(0, len(seats) - a)
            for i, s in enumerate(seats):
                for t in seats[i + 1:]:
                    counts["pairs4"] += touch(s, t, False, places)
                    counts["pairs8"] += touch(s, t, True, places)
        result[number] = counts
    return result


def describe(r):
    if r["rows"] is None:
        return f"{r['label'] or '-'}: {r['seats']} seats in a line"
    return (f"{r['label'] or '-'}: {r['seats']} seats on {r['rows']}x{r['columns']} {r['order']}"
            + (" 隔位" if r["alternate"] else ""))


def compare(name, answer, rooms, mine, problems):
    """Appends to problems every way verify's answer differs from the recount."""
    listed = {}
    for got in answer["rooms"]:
        number = got.get("number")
        if number not in mine:
            problems.append(f"{name}: verify lists room {number!r}, the plan has rooms 1..{len(rooms)}")
            continue
        listed[number] = got
        for field in FIELDS:
            if got.get(field) != mine[number][field]:
                problems.append(f"{name}: room {number:02d} ({describe(rooms[number - 1])}): {field} verify "
                                f"{got.get(field)!r}, recount {mine[number][field]}")
        if got.get("pairs4", 0) < got.get("bound", 0):
            problems.append(f"{name}: room {number:02d}: pairs4 {got.get('pairs4')} below bound {got.get('bound')}")
    for number, counts in mine.items():
        if counts["candidates"] and number not in listed:
            problems.append(f"{name}: room {number:02d} holds {counts['candidates']} candidates, verify omits it")
    totals = answer["totals"]
    for field in FIELDS:
        if totals.get(field) != sum(got.get(field, 0) for got in answer["rooms"]):
            problems.append(f"{name}: totals {field} {totals.get(field)!r}, rooms add up to "
                            f"{sum(got.get(field, 0) for got in answer['rooms'])}")
    if totals.get("rooms") != len(answer["rooms"]):
        problems.append(f"{name}: totals rooms {totals.get('rooms')!r}, {len(answer['rooms'])} listed")


def read_csv_plan(path):
    """A plan CSV with the headings 考室, 地点, 座位数, 行数, 列数, 排列, 隔位 (any subset), up to its first empty row."""
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    heads = [h.strip() for h in rows[0]]
    rooms = []
    for values in rows[1:]:
        if not any(v.strip() for v in values):
            break
        v = dict(zip(heads, values))
        rooms.append(room(v.get("考室", ""), v["座位数"], v.get("行数", ""), v.get("列数", ""),
                          v.get("排列", ""), v.get("隔位", "")))
    return rooms


def fixture_rooms(p):
    roles = ("label", "seats", "rows", "columns", "order", "alternate")
    return [room(*values) for values in zip(*(role_values(p, role) for role in roles))]


# Rosters whose neighbours the arrangement cannot keep apart: 60 candidates, 40 of one school.
SKEWED = [(2201, 40), (2202, 12), (2203, 8)]
# Plans for it, 60 seats each: (file, rooms as (考室, 座位数, 行数, 列数, 排列, 隔位)).
SKEWED_PLANS = [
    ("full_grid.csv", [("甲", 60, 10, 6, "按列", "")]),
    ("last_row_partial.csv", [("乙", 60, 9, 7, "S形按行", "")]),
    ("last_column_partial.csv", [("丙", 60, 8, 8, "S形按列", "否")]),
    ("grid_alternate_line.csv", [("丁", 30, 6, 5, "", ""), ("戊", 22, 9, 9, "按行", "是"), ("己", 8, "", "", "", "")]),
    ("thin_rooms.csv", [("庚", 12, 1, 12, "按行", ""), ("辛", 12, 12, 1, "S形按列", ""),
                        ("壬", 7, 1, 13, "S形按行", "是"), ("癸", 29, 5, 7, "S形按行", "")]),
]


def write_skewed(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("考生")
    sheet.write(0, 0, "同校集中考号安排表")
    for c, heading in enumerate(("学校代码", "姓名", "性别", "考号", "考室", "座号")):
        sheet.write(1, c, heading)
    row = 2
    for code, count in SKEWED:
        for k in range(count):
            sheet.write(row, 0, code)
            sheet.write(row, 1, f"考生{row - 1:02d}")
            sheet.write(row, 2, "男" if k % 2 else "女")
            row += 1
    book.save(path)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    cli, example = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="zembrix-separation-")
    try:
        check(cli, example, work)
    finally:
        shutil.rmtree(work, True)


def check(cli, example, work):
    plans_dir = os.path.join(work, "plans")
    build(plans_dir)
    skewed = os.path.join(work, "skewed.xls")
    write_skewed(skewed)

    plans = [("rooms.csv", os.path.join(os.path.dirname(os.path.abspath(example)), "rooms.csv"), None)]
    plans += [(p["file"], os.path.join(plans_dir, p["file"]), fixture_rooms(p)) for p in PLANS]
    for file, rooms in SKEWED_PLANS:
        path = os.path.join(plans_dir, file)
        with open(path, "w", encoding="utf-8-sig", newline="") as f:
            csv.writer(f).writerows([("考室", "座位数", "行数", "列数", "排列", "隔位"), *rooms])
        plans.append((file, path, None))
    plans = [(file, path, rooms or read_csv_plan(path)) for file, path, rooms in plans]

    problems, bounded, forced = [], 0, 0
    for roster, label, sizes in ((example, "example", (30, 29)), (skewed, "skewed", (25,))):
        count = len(seated(roster, arranged=False))
        cases = [(f"{label} --rooms {file}", ["--rooms", path], rooms)
                 for file, path, rooms in plans if sum(r["seats"] for r in rooms) >= count]
        cases += [(f"{label} --seats {n}", ["--seats", str(n)], [room(k, n) for k in range(1, (count - 1) // n + 2)])
                  for n in sizes]
        for name, option, rooms in cases:
            out = os.path.join(work, "arranged.xls")
            code, stdout, stderr = run(cli, "arrange", roster, "-o", out, *option)
            if code != 0:
                fail(f"{name}: arrange exit {code}: {stdout} {stderr}")
            code, stdout, stderr = run(cli, "verify", out, *option, "--json")
            if code != 0:
                fail(f"{name}: verify exit {code}: {stdout} {stderr}")
            try:
                answer = json.loads(stdout)
            except ValueError as e:
                fail(f"{name}: verify --json printed no JSON ({e}): {stdout!r}")
            mine = recount(out, rooms)
            compare(name, answer, rooms, mine, problems)
            # Seats that keep apart in all rooms together fall short of the biggest school by at least this.
            schools = {}
            for school, _, _, _ in seated(out):
                schools[school] = schools.get(school, 0) + 1
            short = max(schools.values()) - sum(alpha(r) for r in rooms)
            total = answer["totals"].get("bound", 0)
            if short > 0:
                forced += 1
                if total < short:
                    problems.append(f"{name}: total bound {total}, yet the biggest school exceeds all "
                                    f"separated seats by {short}")
            bounded += total > 0
            print(f"{name}: {len(answer['rooms'])} rooms, pairs4 {answer['totals'].get('pairs4')}, "
                  f"pairs8 {answer['totals'].get('pairs8')}, bound {total}")
            # --separate: the same rooms for everyone, seats reordered, never more pairs in any room.
            apart = os.path.join(work, "separated.xls")
            code, stdout, stderr = run(cli, "arrange", roster, "-o", apart, "--separate", *option)
            if code != 0:
                fail(f"{name} --separate: arrange exit {code}: {stdout} {stderr}")
            code, stdout, stderr = run(cli, "verify", apart, *option, "--json")
            if code != 0:
                fail(f"{name} --separate: verify exit {code}: {stdout} {stderr}")
            separated = json.loads(stdout)
            compare(name + " --separate", separated, rooms, recount(apart, rooms), problems)
            if [c[2] for c in seated(apart)] != [c[2] for c in seated(out)]:
                problems.append(f"{name} --separate: a candidate changed rooms")
            plain = {got["number"]: got for got in answer["rooms"]}
            at_bound = 0
            for got in separated["rooms"]:
                if got["pairs4"] > plain[got["number"]]["pairs4"]:
                    problems.append(f"{name} --separate: room {got['number']:02d} has {got['pairs4']} pairs, "
                                    f"{plain[got['number']]['pairs4']} without it")
                at_bound += got["pairs4"] == got["bound"]
            print(f"{name} --separate: pairs4 {separated['totals']['pairs4']}, "
                  f"{at_bound} of {len(separated['rooms'])} rooms at the bound")
    if not forced or not bounded:
        problems.append(f"no case forces a bound ({forced}) or shows one ({bounded}): the bound goes unchecked")
    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        fail("verify --json disagrees with the recount (above)")
    print("ok")


if __name__ == "__main__":
    main()
