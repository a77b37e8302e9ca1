"""usage: spread_test.py ZEMBRIX-CLI ROSTER.xls

arrange --separate=rooms on the example roster with the example plan (grids, 隔位, a hall
without a grid), read back with xlrd: the same rooms filled as far as before, every candidate
once; verify --json finds no pair under 8 neighbours in a room whose bound allows none. The
flag before the file still means reordering inside the rooms; --separate with another value,
--neighbours other than 4 or 8, and --neighbours without --separate=rooms are refused with
exit 2, nothing written.
"""
import collections
import json
import os
import shutil
import sys

from cli_util import candidates, fail, run, workdir

cli, roster = sys.argv[1], sys.argv[2]
plan = os.path.join(os.path.dirname(os.path.abspath(roster)), "rooms.csv")
work = workdir()


def arranged(name, *options):
    out = os.path.join(work, name)
    code, stdout, stderr = run(cli, "arrange", roster, "-o", out, *options)
    if code != 0:
        fail(f"arrange {options}: exit {code}: {stdout} {stderr}")
    return out


def fill(path):
    """Candidates per room."""
    return collections.Counter(c["e"] for c in candidates(path))


plain = arranged("plain.xls", "--rooms", plan)
for rule in ("8", "4"):
    spread = arranged(f"spread{rule}.xls", "--rooms", plan, "--separate=rooms", "--neighbours", rule)
    if fill(spread) != fill(plain):
        fail(f"--neighbours {rule}: rooms filled {fill(spread)}, plain {fill(plain)}")
    rows = sorted(c["row"] for c in candidates(spread))
    if rows != sorted(c["row"] for c in candidates(plain)) or len({c["d"] for c in candidates(spread)}) != len(rows):
        fail(f"--neighbours {rule}: candidates or exam numbers not one each")
    code, stdout, stderr = run(cli, "verify", spread, "--rooms", plan, "--json")
    if code != 0:
        fail(f"verify --neighbours {rule}: exit {code}: {stdout} {stderr}")
    pairs, bound = ("pairs8", "bound8") if rule == "8" else ("pairs4", "bound")
    for room in json.loads(stdout)["rooms"]:
        if room[bound] == 0 and room[pairs]:
            fail(f"--neighbours {rule}: room {room['number']} has {room[pairs]} {pairs}, bound 0")

# The flag before the file is --separate as it always was.
before = os.path.join(work, "before.xls")
shutil.copy(roster, before)
after = arranged("after.xls", "--rooms", plan, "--separate")
code, stdout, stderr = run(cli, "arrange", "--separate", before, "--rooms", plan)
if code != 0 or [c["d"] for c in candidates(before)] != [c["d"] for c in candidates(after)]:
    fail(f"arrange --separate FILE: exit {code} {stderr}, or not what FILE --separate gives")

refusals = [
    (("--separate=apart",), "--separate 不能是「apart」"),
    (("--separate=rooms", "--neighbours", "6"), "--neighbours 不能是「6」"),
    (("--neighbours", "4"), "--neighbours 只用于 --separate=rooms。"),
    (("--separate", "--neighbours", "8"), "--neighbours 只用于 --separate=rooms。"),
]
for options, message in refusals:
    out = os.path.join(work, "refused.xls")
    code, stdout, stderr = run(cli, "arrange", roster, "-o", out, "--rooms", plan, *options)
    if code != 2 or message not in stderr.splitlines()[0] or os.path.exists(out):
        fail(f"arrange {options}: exit {code}, stderr {stderr!r}")
print("ok")
