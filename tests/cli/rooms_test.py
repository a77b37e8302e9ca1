"""usage: rooms_test.py ZEMBRIX-CLI ROSTER.xls

arrange --rooms on the plans of ../fixtures/make_plans.py (CSV in UTF-8 and GBK, openpyxl's
.xlsx, LibreOffice's .xls), read back with xlrd: every candidate keeps the running number a
plain arrangement gives and takes the seat of that number counting room by room through the
plan, written as texts; rooms no candidate reaches are named on stderr; verify with the plan
passes, and fails with a plan whose rooms are too small. A plan short of seats, a bad plan and
--rooms with --seats are refused with their messages, the roster and the output untouched.
"""
import os
import shutil
import sys

from cli_util import candidates, fail, run, workdir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from make_plans import BAD_PLANS, PLANS, build, labels, seats  # noqa: E402

cli, roster = sys.argv[1], sys.argv[2]
work = workdir()
plans, out_dir = os.path.join(work, "plans"), os.path.join(work, "out")
os.makedirs(out_dir)
build(plans)
by_file = {p["file"]: p for p in PLANS}

# Verify with the second plan on the first's arrangement: the second's rooms are smaller.
TOO_SMALL = [("mixed_bom.csv", "spare_semicolon.csv"), ("grids_gbk.csv", "orders_title.xlsx")]


def two(value):
    return "%02d" % value


def place(n, sizes):
    """(room, seat) of running number n counting through rooms of these sizes."""
    for room, size in enumerate(sizes, 1):
        if n <= size:
            return room, n
        n -= size
    raise ValueError("no seat")


def placements(path):
    """{sheet row: (room, seat)} of an arranged workbook, its D..F checked to be agreeing texts."""
    found = {}
    for c in candidates(path):
        where = f"{os.path.basename(path)} row {c['row']}"
        if not c["texts"]:
            fail(f"{where}: D..F are not all text cells")
        room, seat = int(c["e"]), int(c["f"])
        if (c["e"], c["f"], c["d"]) != (two(room), two(seat), two(room) + two(seat)):
            fail(f"{where}: D={c['d']!r} E={c['e']!r} F={c['f']!r}")
        found[c["row"]] = (room, seat)
    return found


# The running order without a plan: rooms of 99 hold running numbers 1..99, 100..198, ...
reference = os.path.join(work, "reference.xls")
code, out, err = run(cli, "arrange", roster, "-o", reference, "--seats", "99")
if code != 0:
    fail(f"arrange --seats 99: exit {code} {out} {err}")
running = {row: (room - 1) * 99 + seat for row, (room, seat) in placements(reference).items()}
count = len(running)
if sorted(running.values()) != list(range(1, count + 1)):
    fail("arrange --seats 99: the running numbers are not 1..n")
roster_bytes = open(roster, "rb").read()


def refused(args, code_wanted, where, what):
    """Runs arrange on a copy (in place, and with -o) and checks it refused with what on stream where."""
    for output in (None, os.path.join(work, "refused.xls")):
        copy = os.path.join(work, "roster_copy.xls")
        shutil.copyfile(roster, copy)
        code, out, err = run(cli, "arrange", copy, *(["-o", output] if output else []), *args)
        said = {"stdout": out, "stderr": err}[where]
        if code != code_wanted or what not in said:
            fail(f"arrange {args} -o {output}: exit {code}, stdout {out!r}, stderr {err!r}; want {code_wanted}, "
                 f"{what!r} on {where}")
        if open(copy, "rb").read() != roster_bytes or (output and os.path.exists(output)):
            fail(f"arrange {args} -o {output}: the roster changed or an output was written")
    return out, err


for p in PLANS:
    path = os.path.join(plans, p["file"])
    sizes = seats(p)
    if sum(sizes) < count:
        refused(["--rooms", path], 1, "stdout",
                f"考场座位共{sum(sizes):,}个，考生{count:,}人，还差{count - sum(sizes):,}个座位。")
        continue
    arranged = os.path.join(out_dir, p["file"] + ".xls")
    code, out, err = run(cli, "arrange", roster, "-o", arranged, "--rooms", path)
    used = place(count, sizes)[0]
    names = [label or f"第{k}考室" for k, label in enumerate(labels(p), 1)][used:]
    warning = f"考场安排中有{len(names)}间考室没有考生：{'、'.join(names)}。\n" if names else ""
    if code != 0 or err != warning or f"考室 {used} 间。" not in out:
        fail(f"arrange --rooms {p['file']}: exit {code}, stdout {out!r}, stderr {err!r}; want stderr {warning!r}")
    got = placements(arranged)
    if got.keys() != running.keys():
        fail(f"--rooms {p['file']}: candidate rows {sorted(got)} differ from {sorted(running)}")
    for row, n in sorted(running.items()):
        if got[row] != place(n, sizes):
            fail(f"--rooms {p['file']}: row {row}, running number {n}, has room/seat {got[row]}, "
                 f"want {place(n, sizes)}")
    code, out, err = run(cli, "verify", arranged, "--rooms", path)
    if code != 0 or err:
        fail(f"verify --rooms {p['file']}: exit {code}, stdout {out!r}, stderr {err!r}")
if open(roster, "rb").read() != roster_bytes:
    fail("arrange -o changed the roster")

for arranged_with, smaller in TOO_SMALL:
    # Only a real misfit counts: some seat taken is beyond its room in the smaller plan.
    sizes = seats(by_file[smaller]) + [0] * len(seats(by_file[arranged_with]))
    taken = placements(os.path.join(out_dir, arranged_with + ".xls")).values()
    if all(seat <= sizes[room - 1] for room, seat in taken):
        fail(f"{smaller}'s rooms hold the arrangement by {arranged_with}: not a misfit")
    code, out, err = run(cli, "verify", os.path.join(out_dir, arranged_with + ".xls"),
                         "--rooms", os.path.join(plans, smaller))
    if code != 1:
        fail(f"verify {arranged_with}'s arrangement --rooms {smaller}: exit {code}, stdout {out!r}, stderr {err!r}")

# A bad plan: exit 2 and its message, whatever the command, nothing written.
arranged = os.path.join(out_dir, PLANS[0]["file"] + ".xls")
for p in BAD_PLANS:
    path = os.path.join(plans, p["file"])
    out, err = refused(["--rooms", path], 2, "stderr", p["message"])
    if err != p["message"] + "\n" or out:
        fail(f"arrange --rooms {p['file']}: stdout {out!r}, stderr {err!r}; want stderr {p['message']!r} alone")
    code, out, err = run(cli, "verify", arranged, "--rooms", path)
    if code != 2 or err != p["message"] + "\n":
        fail(f"verify --rooms {p['file']}: exit {code}, stdout {out!r}, stderr {err!r}")

# --rooms and --seats together, in either order, for arrange and verify.
good = os.path.join(plans, PLANS[0]["file"])
for args in (["--rooms", good, "--seats", "30"], ["--seats", "30", "--rooms", good]):
    refused(args, 2, "stderr", "--rooms 与 --seats 只能用一个。")
    code, out, err = run(cli, "verify", arranged, *args)
    if code != 2 or err != "--rooms 与 --seats 只能用一个。（zembrix-cli --help 列出全部用法）\n":
        fail(f"verify {args}: exit {code}, stdout {out!r}, stderr {err!r}")
print("ok")
