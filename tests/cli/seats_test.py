"""usage: seats_test.py ZEMBRIX-CLI ROSTER.xls

arrange --seats N, read back with xlrd: every candidate's D, E and F are texts, D is E
followed by F, seats run 1..N, and every candidate keeps the running number it has in
rooms of 30 (the default), so that only the room size changed.
"""
import os
import shutil
import sys

from cli_util import candidates, fail, run, workdir

cli, roster = sys.argv[1], sys.argv[2]
work = workdir()


def two(value):
    return "%02d" % value


def running_numbers(path, size):
    """Each row's running number, from its room and seat in rooms of size."""
    numbers = {}
    for c in candidates(path):
        where = f"{os.path.basename(path)} row {c['row']}"
        if not c["texts"]:
            fail(f"{where}: D..F are not all text cells")
        room, seat = int(c["e"]), int(c["f"])
        if (c["e"], c["f"], c["d"]) != (two(room), two(seat), two(room) + two(seat)):
            fail(f"{where}: D={c['d']!r} E={c['e']!r} F={c['f']!r}")
        if not 1 <= seat <= size:
            fail(f"{where}: seat {seat} in rooms of {size}")
        numbers[c["row"]] = (room - 1) * size + seat
    if sorted(numbers.values()) != list(range(1, len(numbers) + 1)):
        fail(f"{path}: the running numbers are not 1..{len(numbers)}")
    return numbers


base = os.path.join(work, "base.xls")
code, out, err = run(cli, "arrange", roster, "-o", base)
if code != 0:
    fail(f"arrange: exit {code} {out} {err}")
expected = running_numbers(base, 30)
count = len(expected)

for size in (1, 7, 30, 45, 99):
    out_path = os.path.join(work, f"rooms_of_{size}.xls")
    code, out, err = run(cli, "arrange", roster, "-o", out_path, "--seats", str(size))
    rooms = -(-count // size)
    if code != 0 or err or f"考室 {rooms} 间。" not in out:
        fail(f"--seats {size}: exit {code}, stdout {out!r}, stderr {err!r}")
    if running_numbers(out_path, size) != expected:
        fail(f"--seats {size}: the candidates' running numbers differ from rooms of 30")

# In place, with the option before the file; arranging again without it gives rooms of 30 again.
copy = os.path.join(work, "in_place.xls")
shutil.copy(roster, copy)
if run(cli, "arrange", "--seats", "45", copy)[0] != 0 or running_numbers(copy, 45) != expected:
    fail("arrange --seats 45 in place")
if run(cli, "arrange", copy)[0] != 0 or candidates(copy) != candidates(base):
    fail("arranged again without --seats, the candidates differ from rooms of 30")
print("ok")
