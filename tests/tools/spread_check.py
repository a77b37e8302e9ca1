#!/usr/bin/python3
"""usage: spread_check.py ZEMBRIX-CLI [--figures] [--sizes 600,3000,30000]

Checks `arrange --separate=rooms` against its targets with nothing of ours: rosters written here
with xlwt (a few big schools and many small ones, boys and girls at random), rooms of 6 rows x 5
columns with seats S形按列, the arranged workbook read back with xlrd and every figure counted
here from its own desk mapping and its own count of the most desks no two of which touch.

Per roster: every candidate has one seat of the plan and the rooms fill in order as before; no
room holds more of a school than the room seats apart (8 neighbours); no two of a school touch
under the 8-neighbour rule in any room whose counts allow it; at least 95 % of the seats s, s+1
are of different sex and |boys - girls| <= 2 in at least 95 % of the rooms; verify --json says
what is counted here (pairs, both bounds, the sex figures). Then one roster under --neighbours 4
(no pairs front, back, left or right), and a roster where one school is 45 % of the candidates:
arranged (exit 0), the school named on stderr, spread evenly over the rooms, its pairs reported.

--figures prints, per roster, plain arrange against --separate=rooms: pairs under 4 and 8
neighbours, most of one school in a room, the share of seats s, s+1 of different sex, and the
time of each (median of 3 runs, in one run of this script). Exits 1 listing what failed.
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import xlrd
import xlwt

ROWS, COLUMNS, SEATS = 6, 5, 30


def fail(message):
    raise SystemExit("FAIL: " + message)


def run(*args):
    done = subprocess.run(list(args), capture_output=True, timeout=900)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def sizes_of(total, schools, big, seed):
    """School sizes adding up to total: `big` schools together about a third to a half of the
    candidates, the rest small ones of 0.5 to 2 parts each."""
    rng = random.Random(seed)
    scale = schools / 12
    weights = [scale * rng.uniform(5, 8) for _ in range(big)] + [rng.uniform(0.5, 2) for _ in range(schools - big)]
    sizes = [max(1, int(total * w / sum(weights))) for w in weights]
    sizes[-1] += total - sum(sizes)
    return sizes


def write_roster(path, sizes, seed):
    """Schools 1001, 1002, ... of these sizes, rows shuffled, sexes at random."""
    rng = random.Random(seed)
    people = [(1001 + k, rng.choice("男女")) for k, n in enumerate(sizes) for _ in range(n)]
    rng.shuffle(people)
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("考生")
    sheet.write(0, 0, "分校考号安排表")
    for c, heading in enumerate(("学校代码", "姓名", "性别", "考号", "考室", "座号")):
        sheet.write(1, c, heading)
    for row, (school, sex) in enumerate(people, start=2):
        sheet.write(row, 0, str(school))
        sheet.write(row, 1, f"考生{row - 1}")
        sheet.write(row, 2, sex)
    book.save(path)


def write_plan(path, rooms):
    with open(path, "w", encoding="utf-8") as f:
        f.write("考室,座位数,行数,列数,排列\n")
        for k in range(1, rooms + 1):
            f.write(f"{k},{SEATS},{ROWS},{COLUMNS},S形按列\n")


def desk(seat):
    """(row, column) of seat 1..30: down column 1, back up column 2, ..."""
    column, along = divmod(seat - 1, ROWS)
    return (along + 1 if column % 2 == 0 else ROWS - along, column + 1)


def touch(a, b, diagonal):
    (ya, xa), (yb, xb) = desk(a), desk(b)
    return max(abs(ya - yb), abs(xa - xb)) == 1 if diagonal else abs(ya - yb) + abs(xa - xb) == 1


APART = {}


def most_apart(seats, diagonal):
    """The most of seats 1..seats no two of which touch: exhaustive, branching on a seat with most neighbours."""
    if (seats, diagonal) in APART:
        return APART[(seats, diagonal)]
    near = {s: frozenset(t for t in range(1, seats + 1) if t != s and touch(s, t, diagonal)) for s in range(1, seats + 1)}

    def best(left):
        if not left:
            return 0
        s = max(left, key=lambda t: len(near[t] & left))
        if not near[s] & left:
            return 1 + best(left - {s})
        return max(best(left - {s}), 1 + best(left - {s} - near[s]))

    APART[(seats, diagonal)] = found = best(frozenset(range(1, seats + 1)))
    return found


LEAST = {}


def least_pairs(count, diagonal):
    """The fewest touching pairs that `count` candidates of one school can make on the full
    ROWS x COLUMNS grid: row by row over every set of desks taken in a row, keeping per set
    taken in the row before and per head count so far the fewest pairs."""
    if (count, diagonal) not in LEAST:
        ones = lambda x: bin(x).count("1")
        full = (1 << COLUMNS) - 1
        beside = lambda m: ones(m & (m >> 1))
        def across(a, b):
            return ones(a & b) + (ones(a & (b >> 1)) + ones(a & ((b << 1) & full)) if diagonal else 0)
        best = {m: {ones(m): beside(m)} for m in range(full + 1)}
        for _ in range(ROWS - 1):
            nxt = {}
            for m in range(full + 1):
                row = {}
                for before, sofar in best.items():
                    cost = across(before, m) + beside(m)
                    for heads, pairs in sofar.items():
                        k = heads + ones(m)
                        row[k] = min(row.get(k, pairs + cost), pairs + cost)
                nxt[m] = row
            best = nxt
        for sofar in best.values():
            for heads, pairs in sofar.items():
                LEAST[(heads, diagonal)] = min(LEAST.get((heads, diagonal), pairs), pairs)
    return LEAST[(count, diagonal)]


def read_back(path):
    """{room: {seat: (school, sex)}} of the arranged workbook."""
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rooms = {}
    for r in range(2, sheet.nrows):
        school = str(sheet.cell_value(r, 0)).strip()
        if not school:
            break
        d, e, f = (str(sheet.cell_value(r, c)) for c in (3, 4, 5))
        if not (e.isdigit() and f.isdigit()) or d != e + f:
            fail(f"{path} row {r + 1}: {d!r} {e!r} {f!r}")
        seat = rooms.setdefault(int(e), {})
        if int(f) in seat:
            fail(f"{path}: room {e} seat {f} taken twice")
        seat[int(f)] = (school, str(sheet.cell_value(r, 2)).strip())
    return rooms


def figures(rooms, total):
    """Per room what the targets are about, counted here."""
    if sorted(rooms) != list(range(1, len(rooms) + 1)):
        fail(f"rooms {sorted(rooms)} are not 1..n")
    out = {}
    for number, seats in rooms.items():
        expected = min(SEATS, total - SEATS * (number - 1))
        if sorted(seats) != list(range(1, expected + 1)):
            fail(f"room {number}: seats {sorted(seats)}, numbering fills 1..{expected}")
        schools = {}
        for seat, (school, _) in seats.items():
            schools.setdefault(school, []).append(seat)
        a4, a8 = most_apart(expected, False), most_apart(expected, True)
        f = dict(candidates=len(seats), boys=sum(s == "男" for _, s in seats.values()),
                 girls=sum(s == "女" for _, s in seats.values()), pairs4=0, pairs8=0, bound=0, bound8=0,
                 sexPairs=0, sexAlternating=0, most=max(len(v) for v in schools.values()), apart8=a8)
        for mine in schools.values():
            f["bound"] += max(0, len(mine) - a4)
            f["bound8"] += max(0, len(mine) - a8)
            for i, s in enumerate(mine):
                for t in mine[i + 1:]:
                    f["pairs4"] += touch(s, t, False)
                    f["pairs8"] += touch(s, t, True)
        for s in range(1, expected):
            if {seats[s][1], seats[s + 1][1]} <= {"男", "女"}:
                f["sexPairs"] += 1
                f["sexAlternating"] += seats[s][1] != seats[s + 1][1]
        f["sexGap"] = abs(f["boys"] - f["girls"])
        f["schools"] = {k: len(v) for k, v in schools.items()}
        out[number] = f
    return out


def arrange(cli, roster, out, plan, *options):
    shutil.copy(roster, out)
    start = time.perf_counter()
    code, stdout, stderr = run(cli, "arrange", out, "--rooms", plan, *options)
    took = time.perf_counter() - start
    if code != 0:
        fail(f"arrange {' '.join(options)} {roster}: exit {code}: {stdout} {stderr}")
    return took, stderr


def verify_json(cli, path, plan):
    code, stdout, stderr = run(cli, "verify", path, "--rooms", plan, "--json")
    if code != 0:
        fail(f"verify {path}: exit {code}: {stdout} {stderr}")
    return json.loads(stdout)


def compare(name, answer, mine, problems):
    fields = ("candidates", "boys", "girls", "pairs4", "pairs8", "bound", "bound8", "sexPairs", "sexAlternating", "sexGap")
    for got in answer["rooms"]:
        for field in fields:
            if got.get(field) != mine[got["number"]][field]:
                problems.append(f"{name}: room {got['number']}: {field} verify {got.get(field)!r}, "
                                f"counted {mine[got['number']][field]}")
    totals = answer["totals"]
    for field in ("pairs4", "pairs8", "bound", "bound8", "sexPairs", "sexAlternating"):
        if totals.get(field) != sum(f[field] for f in mine.values()):
            problems.append(f"{name}: totals {field} {totals.get(field)!r}, counted {sum(f[field] for f in mine.values())}")
    if totals.get("roomsSexWithin2") != sum(f["sexGap"] <= 2 for f in mine.values()):
        problems.append(f"{name}: totals roomsSexWithin2 {totals.get('roomsSexWithin2')!r}")
    if totals.get("largestSexGap") != max(f["sexGap"] for f in mine.values()):
        problems.append(f"{name}: totals largestSexGap {totals.get('largestSexGap')!r}")


def targets(name, mine, sizes, problems, rule8=True):
    """The issue's targets on one arranged roster, its schools all small enough to seat apart."""
    rooms = len(mine)
    pairs = "pairs8" if rule8 else "pairs4"
    for number, f in mine.items():
        limit = f["apart8"] if rule8 else most_apart(f["candidates"], False)
        if f["most"] > limit:
            problems.append(f"{name}: room {number} holds {f['most']} of one school, {limit} seat apart")
        if f[pairs] and not f["bound8" if rule8 else "bound"]:
            problems.append(f"{name}: room {number} has {f[pairs]} {pairs} where none need be")
    alternating = sum(f["sexAlternating"] for f in mine.values()) / sum(f["sexPairs"] for f in mine.values())
    balanced = sum(f["sexGap"] <= 2 for f in mine.values()) / rooms
    if alternating < 0.95:
        problems.append(f"{name}: {alternating:.1%} of seats s, s+1 of different sex (target 95 %)")
    if balanced < 0.95:
        problems.append(f"{name}: {balanced:.1%} of rooms with |boys - girls| <= 2 (target 95 %)")
    print(f"{name}: {rooms} rooms, pairs4 {sum(f['pairs4'] for f in mine.values())}, "
          f"pairs8 {sum(f['pairs8'] for f in mine.values())}, most of a school in a room "
          f"{max(f['most'] for f in mine.values())}, sexes alternating {alternating:.1%}, "
          f"|boys - girls| <= 2 in {balanced:.1%} of rooms")


# Rosters: (candidates, schools, big schools).
ROSTERS = {600: (12, 3), 3000: (40, 4), 30000: (300, 6)}


def main():
    args = sys.argv[1:]
    if not args:
        raise SystemExit(__doc__)
    cli = args[0]
    sizes = [600, 3000, 30000]
    if "--sizes" in args:
        sizes = [int(n) for n in args[args.index("--sizes") + 1].split(",")]
    work = tempfile.mkdtemp(prefix="zembrix-spread-")
    try:
        if "--figures" in args:
            table(cli, work, sizes)
        else:
            check(cli, work, sizes)
    finally:
        shutil.rmtree(work, True)


def prepare(work, total, seed=1):
    schools, big = ROSTERS.get(total, (max(2, total // 100), 3))
    sizes = sizes_of(total, schools, big, seed)
    roster, plan = os.path.join(work, f"r{total}.xls"), os.path.join(work, f"plan{total}.csv")
    write_roster(roster, sizes, seed)
    write_plan(plan, (total + SEATS - 1) // SEATS)
    return roster, plan, sizes


def check(cli, work, sizes):
    problems = []
    out = os.path.join(work, "arranged.xls")
    for total in sizes:
        roster, plan, school_sizes = prepare(work, total)
        arrange(cli, roster, out, plan, "--separate=rooms")
        mine = figures(read_back(out), total)
        compare(f"{total}", verify_json(cli, out, plan), mine, problems)
        targets(f"{total} --separate=rooms", mine, school_sizes, problems)
    # The four-neighbour rule on the smallest roster.
    roster, plan, school_sizes = prepare(work, sizes[0])
    arrange(cli, roster, out, plan, "--separate=rooms", "--neighbours", "4")
    mine = figures(read_back(out), sizes[0])
    compare(f"{sizes[0]} --neighbours 4", verify_json(cli, out, plan), mine, problems)
    targets(f"{sizes[0]} --separate=rooms --neighbours 4", mine, school_sizes, problems, rule8=False)

    # One school of 45 %: arranged, said, spread evenly.
    total = 600
    dominant = [270] + [33] * 10
    roster, plan = os.path.join(work, "dominant.xls"), os.path.join(work, "dominant.csv")
    write_roster(roster, dominant, 7)
    write_plan(plan, total // SEATS)
    _, stderr = arrange(cli, roster, out, plan, "--separate=rooms")
    if "1001" not in stderr:
        problems.append(f"45 %: stderr does not name school 1001: {stderr!r}")
    mine = figures(read_back(out), total)
    answer = verify_json(cli, out, plan)
    compare("45 %", answer, mine, problems)
    counts = [f["schools"].get("1001", 0) for f in mine.values()]
    if max(counts) - min(counts) > 1:
        problems.append(f"45 %: school 1001 is not spread evenly: {counts}")
    pairs8 = sum(f["pairs8"] for f in mine.values())
    if pairs8 < sum(f["bound8"] for f in mine.values()) or not pairs8:
        problems.append(f"45 %: pairs8 {pairs8}, bound8 {sum(f['bound8'] for f in mine.values())}")
    # The bound is not always reached (13 of a school in a room of 6 x 5 make 5 pairs at
    # least, not 4): each full room holds the fewest pairs its schools' head counts allow.
    least = 0
    for number, f in mine.items():
        fewest = sum(least_pairs(n, True) for n in f["schools"].values())
        least += fewest
        if f["candidates"] == SEATS and f["pairs8"] != fewest:
            problems.append(f"45 %: room {number} has {f['pairs8']} pairs8, its head counts {f['schools']} allow {fewest}")
    if f"{pairs8}处" not in stderr.replace(",", ""):
        problems.append(f"45 %: stderr does not give the {pairs8} pairs left: {stderr!r}")
    print(f"45 %: school 1001 {min(counts)} to {max(counts)} a room, pairs8 {pairs8}, "
          f"bound8 {sum(f['bound8'] for f in mine.values())}, the fewest the rooms' head counts allow {least}")
    if problems:
        sys.stderr.write("\n".join(problems) + "\n")
        fail("targets missed (above)")
    print("ok")


def table(cli, work, sizes):
    """Plain arrange against --separate=rooms, one roster after another, three timed runs of each."""
    out = os.path.join(work, "arranged.xls")
    print("| candidates | mode | pairs, 4 neighbours | pairs, 8 neighbours | most of one school in a room "
          "| seats s, s+1 of different sex | rooms with abs(boys - girls) <= 2 | time (median of 3) |")
    print("|---|---|---|---|---|---|---|---|")
    for total in sizes:
        roster, plan, _ = prepare(work, total)
        for label, options in (("plain", ()), ("--separate=rooms", ("--separate=rooms",))):
            took = statistics.median(arrange(cli, roster, out, plan, *options)[0] for _ in range(3))
            mine = figures(read_back(out), total)
            pairs = sum(f["sexPairs"] for f in mine.values())
            print(f"| {total:,} | {label} | {sum(f['pairs4'] for f in mine.values()):,} "
                  f"| {sum(f['pairs8'] for f in mine.values()):,} | {max(f['most'] for f in mine.values())} "
                  f"| {sum(f['sexAlternating'] for f in mine.values()) / pairs:.1%} "
                  f"| {sum(f['sexGap'] <= 2 for f in mine.values()) / len(mine):.1%} | {took * 1000:.0f} ms |")


if __name__ == "__main__":
    main()
