"""Running zembrix-cli and reading what it wrote back with xlrd, for the command-line tests."""
import atexit
import shutil
import subprocess
import tempfile

import xlrd


def workdir():
    """A folder of its own for the test's files, removed when the test ends however it ends."""
    path = tempfile.mkdtemp()
    atexit.register(shutil.rmtree, path, True)
    return path


def run(cli, *args):
    """(exit code, stdout, stderr) of one run."""
    done = subprocess.run([cli, *args], capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def candidates(path):
    """The candidate rows of the first sheet as dicts: row (1-based), school, sex, d, e, f, texts (D..F all text cells)."""
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rows = []
    for r in range(2, sheet.nrows):
        code = sheet.cell_value(r, 0)
        if isinstance(code, float):
            code = str(int(code)) if code == int(code) else str(code)
        code = str(code).strip()
        if not code:
            break
        cells = [sheet.cell(r, c) if c < sheet.ncols else None for c in (3, 4, 5)]
        rows.append({
            "row": r + 1,
            "school": code,
            "sex": str(sheet.cell_value(r, 2)).strip(),
            "d": cells[0].value if cells[0] else "",
            "e": cells[1].value if cells[1] else "",
            "f": cells[2].value if cells[2] else "",
            "texts": all(c is not None and c.ctype == xlrd.XL_CELL_TEXT for c in cells),
        })
    return rows


def fail(message):
    raise SystemExit("FAIL: " + message)
