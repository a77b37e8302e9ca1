#!/usr/bin/python3
"""Kills zembrix-cli arrange at random moments and checks what it leaves.

usage: /usr/bin/python3 tests/tools/kill_save.py ZEMBRIX-CLI [--runs N] [--seed S]
           [--xlsx-rows R] [--data DIR] [--modes xls,xlsx,list] [--allow-leftovers]

For each mode it makes the workbooks (bench/make_full_sheet.py: a full .xls sheet;
bench/make_xlsx_sheet.py: an .xlsx of R candidates, a million when asked for), arranges
a copy once without interruption to learn the result and how long a run takes, then N
times copies the originals into a folder, starts `zembrix-cli arrange` on them and
sends SIGKILL at a moment drawn (seeded) from the whole length of a run. After each
kill every workbook must be byte-identical to its original or to the arranged result,
and no temporary file of a save (`.*.zembrix-*`) may be left in the folder.

Modes: xls (the full .xls sheet), xlsx (the large .xlsx), list (both and the example
roster arranged as one exam by one command, each written in place). When zembrix-cli
takes one file only (exit 2, 无法理解的参数), the list mode is skipped with a message.

--data DIR keeps the generated workbooks there for the next run (a million-row .xlsx
takes minutes to make). --allow-leftovers counts temporary files left behind without
failing, to measure a build that leaves them. Exit 0 when every kill left sound files,
1 otherwise, 77 when nothing could be run.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON = "/usr/bin/python3"


def make_inputs(data, rows):
    """The generated workbooks by name, made once into data."""
    os.makedirs(data, exist_ok=True)
    bench = os.path.join(ROOT, "bench")
    makers = {
        "full.xls": lambda out: [os.path.join(bench, "make_full_sheet.py"), out],
        "sheet-%d.xlsx" % rows: lambda out: [os.path.join(bench, "make_xlsx_sheet.py"), out, str(rows),
                                             str(max(2, min(2000, rows // 500)))],
    }
    made = {}
    for name, maker in makers.items():
        path = os.path.join(data, name)
        if not os.path.exists(path):
            making = os.path.join(data, "making-" + name)
            subprocess.run([PYTHON, *maker(making)], check=True)
            os.rename(making, path)
        made[name] = path
    return made


def saving(pid, folder):
    """Whether the process has a new file open in folder: named .NAME.zembrix-XXXXXX, or without a name."""
    fds = "/proc/%d/fd" % pid
    try:
        links = [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
    except OSError:
        return False
    return any(l.startswith(folder + "/") and (".zembrix-" in l or l[len(folder) + 1:].startswith("#"))
               for l in links)


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith(".") and ".zembrix-" in n)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Mode:
    def __init__(self, name, cli, sources, work):
        self.name, self.cli, self.sources = name, cli, sources
        self.folder = os.path.join(work, name)
        os.makedirs(self.folder)
        self.originals = [read(s) for s in sources]
        self.targets = [os.path.join(self.folder, os.path.basename(s)) for s in sources]

    def fresh(self):
        for n in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, n))
        for source, target in zip(self.sources, self.targets):
            shutil.copyfile(source, target)

    def start(self):
        return subprocess.Popen([self.cli, "arrange", *self.targets], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def reference(self):
        """Arranges once to the end: (seconds, the arranged bytes), or a reason to skip."""
        self.fresh()
        began = time.monotonic()
        p = self.start()
        out, err = p.communicate()
        seconds = time.monotonic() - began
        err = err.decode("utf-8", "replace")
        if p.returncode == 2 and len(self.targets) > 1 and "无法理解的参数" in err:
            return None, "zembrix-cli arranges one file at a time: " + err.strip().splitlines()[0]
        if p.returncode != 0:
            raise SystemExit("%s: arrange failed (exit %d): %s %s" % (self.name, p.returncode,
                                                                     out.decode("utf-8", "replace"), err))
        self.arranged = [read(t) for t in self.targets]
        for t, original, arranged in zip(self.targets, self.originals, self.arranged):
            if original == arranged:
                raise SystemExit("%s: arranging left %s as it was" % (self.name, t))
        return seconds, None


def run_mode(mode, runs, rng, allow_leftovers):
    seconds, skip = mode.reference()
    if skip:
        print("%s: skipped (%s)" % (mode.name, skip))
        return 0, None
    counts = {"original": 0, "arranged": 0, "mixed": 0, "finished": 0, "saving": 0, "leftovers": 0, "bad": 0}
    for run in range(runs):
        mode.fresh()
        delay = rng.uniform(0, seconds)
        p = mode.start()
        time.sleep(delay)
        if p.poll() is None:
            counts["saving"] += saving(p.pid, mode.folder)
            p.send_signal(signal.SIGKILL)
        else:
            counts["finished"] += 1
        p.communicate()
        states = []
        for t, original, arranged in zip(mode.targets, mode.originals, mode.arranged):
            now = read(t) if os.path.exists(t) else None
            states.append("original" if now == original else "arranged" if now == arranged else "other")
        if "other" in states:
            counts["bad"] += 1
            print("%s run %d (kill after %.3f s): %s" % (mode.name, run, delay, ", ".join(
                "%s %s" % (os.path.basename(t), s) for t, s in zip(mode.targets, states))))
        elif len(set(states)) == 1:
            counts[states[0]] += 1
        else:
            counts["mixed"] += 1
        left = leftovers(mode.folder)
        if left:
            counts["leftovers"] += 1
            print("%s run %d (kill after %.3f s): left %s" % (mode.name, run, delay, " ".join(left)))
    print("%s: one run %.2f s; %d kills (%d while a new file was open): %d original, %d arranged, "
          "%d some of each, %d finished first; %d left a temporary file, %d left a damaged workbook" % (
              mode.name, seconds, runs, counts["saving"], counts["original"], counts["arranged"], counts["mixed"],
              counts["finished"], counts["leftovers"], counts["bad"]))
    failed = counts["bad"] + (0 if allow_leftovers else counts["leftovers"])
    return failed, counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--xlsx-rows", type=int, default=1000000)
    parser.add_argument("--data", help="keeps the generated workbooks here")
    parser.add_argument("--modes", default="xls,xlsx,list")
    parser.add_argument("--allow-leftovers", action="store_true")
    args = parser.parse_args()
    for module in ("xlwt", "openpyxl"):
        if subprocess.run([PYTHON, "-c", "import " + module]).returncode != 0:
            print("skipped: %s needs python3-%s" % (PYTHON, module))
            return 77

    work = tempfile.mkdtemp(prefix="zembrix-kill-")
    try:
        inputs = make_inputs(args.data or os.path.join(work, "data"), args.xlsx_rows)
        full, sheet = inputs["full.xls"], inputs["sheet-%d.xlsx" % args.xlsx_rows]
        sources = {"xls": [full], "xlsx": [sheet],
                   "list": [full, sheet, os.path.join(ROOT, "examples", "candidates.xls")]}
        rng = random.Random(args.seed)
        failed = 0
        for name in args.modes.split(","):
            bad, _ = run_mode(Mode(name, args.cli, sources[name], work), args.runs, rng, args.allow_leftovers)
            failed += bad
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
