#!/usr/bin/python3
"""usage: new_files_check.py DIR [--libreoffice]

Reads what zembrix-write-new-files wrote into DIR with readers that are not ours, against
DIR/expected.json:
  - book.xlsx: shared/ooxml/validate.py --all (every sheet) when it is there (beside the
    project or one folder further up); openpyxl finds
    the sheets by name and in order, every expected cell and no other, a text as str (SpreadsheetML's
    _xHHHH_ escapes decoded as Excel decodes them: openpyxl leaves them) and a number as int or
    float; the first sheet's heading frozen and bold;
  - files.zip: python's zipfile lists the names in order, the UTF-8 flag (bit 11) on every name
    that is not ASCII, and every file's bytes as DIR/files/N; `unzip -l` lists every name and
    `unzip` extracts every file under its name with the same bytes;
  - with --libreoffice, LibreOffice instead: every sheet converted to CSV (values as shown) holds
    the expected cells at their places and nothing else.
Exit 0 when everything holds, 1 on differences, 77 when only the validator is missing.
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import warnings
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# Beside the project, or beside the folder of worktrees it is one of.
VALIDATOR = next((p for p in (os.path.join(ROOT, up, "shared", "ooxml", "validate.py") for up in ("..", "../.."))
                  if os.path.exists(p)), os.path.join(ROOT, "..", "shared", "ooxml", "validate.py"))
failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 30:
        print("FAIL " + what, file=sys.stderr)


def short(text):
    return repr(text if len(text) < 40 else text[:20] + "..." + text[-10:] + " (%d)" % len(text))


def decode_escapes(text):
    # _xHHHH_ is the character; _x005F_ before an escape keeps that escape as text.
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def check_validator(book):
    if not os.path.exists(VALIDATOR):
        print("validate.py: not found at " + VALIDATOR)
        return False
    run = subprocess.run(["/usr/bin/python3", VALIDATOR, book, "--all"], capture_output=True, text=True)
    print("validate.py: " + run.stdout.strip())
    if run.returncode != 0:
        fail("validate.py: " + run.stdout.strip() + run.stderr.strip())
    return True


def check_openpyxl(book, sheets):
    import openpyxl

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        wb = openpyxl.load_workbook(book)
    names = [s["name"] for s in sheets]
    if wb.sheetnames != names:
        fail("openpyxl: sheets %r, want %r" % (wb.sheetnames, names))
        return
    for sheet in sheets:
        ws = wb[sheet["name"]]
        want = {(r, c): (text, number) for r, c, text, number in sheet["cells"]}
        found = {(cell.row, cell.column): cell.value for row in ws.iter_rows() for cell in row
                 if cell.value is not None}
        for place in sorted(set(found) - set(want)):
            fail("openpyxl: %s %s holds %s, want nothing" % (sheet["name"], place, short(str(found[place]))))
        for place, (text, number) in sorted(want.items()):
            value = found.get(place)
            where = "openpyxl: %s %s" % (sheet["name"], place)
            if number:
                if type(value) not in (int, float) or float(value) != float(text):
                    fail("%s is %r, want the number %s" % (where, value, text))
            elif not isinstance(value, str) or decode_escapes(value) != text:
                fail("%s is %s, want the text %s" % (where, short(value) if isinstance(value, str) else repr(value),
                                                      short(text)))
    first = wb[names[0]]
    if first.freeze_panes != "A2":
        fail("openpyxl: the first sheet's panes frozen at %r, want A2" % first.freeze_panes)
    if not first["A1"].font.b or first["A2"].font.b:
        fail("openpyxl: A1 bold %r and A2 bold %r, want only A1" % (first["A1"].font.b, first["A2"].font.b))


def check_zip(folder, names):
    path = os.path.join(folder, "files.zip")
    expected = [open(os.path.join(folder, "files", str(i)), "rb").read() for i in range(len(names))]
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            fail("zipfile: %s fails its CRC" % z.testzip())
        infos = z.infolist()
        if [i.filename for i in infos] != names:
            fail("zipfile: names %r, want %r" % ([i.filename for i in infos], names))
            return
        for info, content in zip(infos, expected):
            if bool(info.flag_bits & 0x800) != (not info.filename.isascii()):
                fail("zipfile: %s has flags %#x" % (info.filename, info.flag_bits))
            if z.read(info) != content:
                fail("zipfile: %s reads other bytes" % info.filename)
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    listing = subprocess.run(["unzip", "-l", path], capture_output=True, env=env).stdout.decode("utf-8", "replace")
    for name in names:
        if not re.search(r"\s%s$" % re.escape(name), listing, re.M):
            fail("unzip -l: %s not listed" % name)
    with tempfile.TemporaryDirectory() as out:
        run = subprocess.run(["unzip", "-qq", path, "-d", out], capture_output=True, env=env)
        if run.returncode != 0:
            fail("unzip: exit %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace")))
        for name, content in zip(names, expected):
            target = os.path.join(out, name)
            if not os.path.exists(target):
                fail("unzip: %s not extracted (found %r)" % (name, sorted(os.listdir(out))))
            elif open(target, "rb").read() != content:
                fail("unzip: %s extracted with other bytes" % name)


def check_libreoffice(book, sheets):
    with tempfile.TemporaryDirectory() as work:
        home, out = os.path.join(work, "home"), os.path.join(work, "out")
        os.makedirs(home)
        # 44 comma, 34 quote, 76 UTF-8, from line 1, values as shown, -1 = every sheet to its own file
        csv_filter = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"
        run = subprocess.run(["timeout", "-k", "10", "120", "soffice", "--headless", "--convert-to", csv_filter,
                              "--outdir", out, book], capture_output=True, env=dict(os.environ, HOME=home))
        log = run.stdout.decode("utf-8", "replace") + run.stderr.decode("utf-8", "replace")
        written = re.findall(r"^Writing sheet (.*) -> (.*\.csv)\s*$", log, re.M)
        if run.returncode != 0 or len(written) != len(sheets):
            fail("LibreOffice: exit %d, %d sheets written, want %d:\n%s" % (run.returncode, len(written),
                                                                             len(sheets), log))
            return
        for sheet, (shown_name, path) in zip(sheets, written):
            if shown_name != sheet["name"]:
                fail("LibreOffice: sheet %r, want %r" % (shown_name, sheet["name"]))
            with open(path, encoding="utf-8", newline="") as f:
                rows = list(csv.reader(f))
            found = {(r + 1, c + 1): v for r, row in enumerate(rows) for c, v in enumerate(row) if v != ""}
            want = {(r, c): text for r, c, text, _ in sheet["cells"]}
            for place in sorted(set(found) | set(want)):
                got, text = found.get(place, ""), want.get(place, "")
                # A cell's line breaks come out of LibreOffice as line feeds.
                if got != text.replace("\r\n", "\n"):
                    fail("LibreOffice: %s %s shows %s, want %s" % (sheet["name"], place, short(got), short(text)))


def main():
    if len(sys.argv) < 2 or sys.argv[2:] not in ([], ["--libreoffice"]):
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    folder = sys.argv[1]
    expected = json.load(open(os.path.join(folder, "expected.json"), encoding="utf-8"))
    book = os.path.join(folder, "book.xlsx")
    validated = True
    if sys.argv[2:] == ["--libreoffice"]:
        check_libreoffice(book, expected["sheets"])
    else:
        validated = check_validator(book)
        check_openpyxl(book, expected["sheets"])
        check_zip(folder, expected["files"])
    if failures:
        print("%d differences" % len(failures))
        return 1
    print("ok")
    return 0 if validated else 77


if __name__ == "__main__":
    sys.exit(main())
