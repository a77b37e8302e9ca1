#!/usr/bin/env python3
"""Runs two builds of zembrix-cli over the same workbooks and reports every difference.

    scripts/compare_cli.py OLD NEW [PATH ...]

PATH (files or folders) defaults to ../shared/corpus, tests/fixtures and tests/regressions.
For every workbook: check, arrange (on a copy), verify and print (on the arranged copy,
when arrange succeeded); compares exit codes, stdout, stderr, the saved workbooks byte for
byte and pdftotext of the PDFs. Also compares the usage texts. Exits 1 on any difference.
"""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_PATHS = [ROOT.parent / "shared" / "corpus", ROOT / "tests" / "fixtures", ROOT / "tests" / "regressions"]
SUFFIXES = {".xls", ".xlsx", ".xlsm", ".csv", ".fods", ".stream", ".xba", ".txt"}
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", LANG="C.UTF-8")


def run(cli, args, cwd):
    try:
        p = subprocess.run([cli, *args], cwd=cwd, capture_output=True, timeout=300, env=ENV)
        return (p.returncode, p.stdout, p.stderr)
    except subprocess.TimeoutExpired:
        return ("timeout", b"", b"")


def pdf_text(path):
    if not path.exists():
        return None
    return subprocess.run(["pdftotext", "-layout", str(path), "-"], capture_output=True).stdout


def steps(cli, source, work):
    """What one build does with one workbook: a list of (step, outcome)."""
    work.mkdir()
    name = source.name
    out = []
    shutil.copyfile(source, work / name)
    out.append(("check", run(cli, ["check", name], work)))
    arranged = run(cli, ["arrange", name], work)
    out.append(("arrange", arranged))
    out.append(("saved", (work / name).read_bytes()))
    out.append(("verify", run(cli, ["verify", name], work)))
    out.append(("verify --seats 25", run(cli, ["verify", name, "--seats", "25"], work)))
    if arranged[0] == 0:
        out.append(("print", run(cli, ["print", name, "-o", "all.pdf", "--title", "期末考试"], work)))
        out.append(("pdf", pdf_text(work / "all.pdf")))
    return out


def compare(old, new, source, tmp, index):
    base = Path(tmp) / str(index)
    base.mkdir()
    a = steps(old, source, base / "old")
    b = steps(new, source, base / "new")
    diffs = [step for (step, x), (_, y) in zip(a, b) if x != y]
    if len(a) != len(b):
        diffs.append("steps")
    shutil.rmtree(base)
    return source, diffs, a[1][1][0] == 0


def usage_cases():
    return [[], ["--help"], ["--version"], ["print", "--help"], ["arrange"], ["print", "x.xls", "--doc", "nonsense"],
            ["arrange", "missing.xls"], ["arrange", "x.xls", "--seats", "0"], ["frobnicate"]]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old, new = (str(Path(p).resolve()) for p in sys.argv[1:3])
    paths = [Path(p) for p in sys.argv[3:]] or DEFAULT_PATHS
    files = sorted(f for p in paths for f in ([p] if p.is_file() else p.rglob("*"))
                   if f.is_file() and f.suffix.lower() in SUFFIXES)
    differing = 0
    with tempfile.TemporaryDirectory() as tmp:
        for args in usage_cases():
            if run(old, args, tmp) != run(new, args, tmp):
                differing += 1
                print(f"DIFFERS usage {' '.join(args) or '(no arguments)'}")
        arranged = 0
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            for source, diffs, ok in pool.map(lambda t: compare(old, new, t[1], tmp, t[0]), enumerate(files)):
                arranged += ok
                if diffs:
                    differing += 1
                    print(f"DIFFERS {source}: {', '.join(diffs)}")
    print(f"{len(files)} workbooks ({arranged} arranged and printed), {len(usage_cases())} usage cases: "
          f"{differing} differ")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
