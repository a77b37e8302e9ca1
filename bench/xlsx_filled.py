#!/usr/bin/python3
"""Checks that an arranged .xlsx has its new entries, so a run that wrote nothing can't pass as fast.

usage: /usr/bin/python3 bench/xlsx_filled.py FILE.xlsx [ROWS]
Without ROWS: D3, E3 and F3 of the first sheet hold text (stops reading at row 3).
With ROWS: every row from 3 to ROWS + 2 still has A, B and C and now D, E and F, the D
entries are all different, and no row past those has any.
Exit status 0 when so; otherwise 1 and the reason on stderr.
Reads with the standard library only, streaming, as the sheet of a million rows is large.
"""
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
REF = re.compile(r"([A-Z]+)(\d+)$")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def rels(z, part):
    """Id to (type, part path) of a part's relationships; "" is the package itself."""
    d, f = posixpath.split(part)
    out = {}
    with z.open(posixpath.join(d, "_rels", f + ".rels")) as fh:
        for e in ET.parse(fh).getroot():
            t = e.get("Target")
            path = t.lstrip("/") if t.startswith("/") else posixpath.normpath(posixpath.join(d, t))
            out[e.get("Id")] = (e.get("Type", ""), path)
    return out


def parts(z):
    """The workbook part, its first sheet's part and the shared strings part (or None)."""
    book = next(p for t, p in rels(z, "").values() if t.endswith("/officeDocument"))
    with z.open(book) as fh:
        first = next(e for e in ET.parse(fh).getroot().iter() if local(e.tag) == "sheet")
    links = rels(z, book)
    sst = [p for t, p in links.values() if t.endswith("/sharedStrings")]
    return links[first.get(REL)][1], sst[0] if sst else None


def shared(z, part, upto=None):
    """The shared strings, all of them or the first upto + 1."""
    out = []
    if part is None:
        return out
    with z.open(part) as fh:
        for _, e in ET.iterparse(fh):
            if local(e.tag) == "si":
                out.append("".join(t.text or "" for t in e.iter() if local(t.tag) == "t"))
                e.clear()
                if upto is not None and len(out) > upto:
                    break
    return out


def column(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def rows(z, part):
    """(row number, {column A..F: (type, raw text)}) for each row, streaming; cells without a reference follow the one before."""
    with z.open(part) as fh:
        r, c, cells = 0, 0, {}
        for ev, e in ET.iterparse(fh, events=("start", "end")):
            name = local(e.tag)
            if ev == "start":
                if name == "row":
                    r = int(e.get("r") or r + 1)
                    c, cells = 0, {}
                continue
            if name == "c":
                m = REF.match(e.get("r") or "")
                c = column(m.group(1)) if m else c + 1
                if 1 <= c <= 6:
                    t = e.get("t", "n")
                    if t == "inlineStr":
                        raw = "".join(x.text or "" for x in e.iter() if local(x.tag) == "t")
                    else:
                        raw = next((x.text or "" for x in e if local(x.tag) == "v"), "")
                    cells[c] = (t, raw)
                e.clear()
            elif name == "row":
                yield r, cells
                e.clear()


def text(sst, cell):
    t, raw = cell
    if t == "s":
        return sst[int(raw)] if raw.isdigit() and int(raw) < len(sst) else ""
    return raw


def main(path, count):
    with zipfile.ZipFile(path) as z:
        sheet, sst_part = parts(z)
        if count is None:
            row3 = next((cells for r, cells in rows(z, sheet) if r >= 3), {})
            if any(row3.get(c, ("", ""))[0] == "s" for c in (4, 5, 6)):
                need = max(int(row3[c][1]) for c in (4, 5, 6) if row3.get(c, ("", ""))[0] == "s")
                sst = shared(z, sst_part, need)
            else:
                sst = []
            got = [text(sst, row3[c]).strip() if c in row3 else "" for c in (4, 5, 6)]
            if not all(got):
                sys.exit("%s: row 3 has D..F %r" % (path, got))
            return
        sst = shared(z, sst_part)
        seen, exams = 0, set()
        for r, cells in rows(z, sheet):
            if r < 3:
                continue
            got = [text(sst, cells[c]).strip() if c in cells else "" for c in (4, 5, 6)]
            kept = all(text(sst, cells[c]).strip() if c in cells else "" for c in (1, 2, 3))
            if r > count + 2:
                # An empty row past the roster is harmless; an entry there is not.
                if any(got):
                    sys.exit("%s: row %d past the roster has D..F %r" % (path, r, got))
                continue
            if not all(got):
                sys.exit("%s: row %d has D..F %r" % (path, r, got))
            if not kept:
                sys.exit("%s: row %d lost its school, name or sex" % (path, r))
            seen += 1
            exams.add(got[0])
        if seen != count:
            sys.exit("%s: %d candidate rows filled, %d expected" % (path, seen, count))
        if len(exams) != count:
            sys.exit("%s: %d different exam numbers for %d candidates" % (path, len(exams), count))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.split("\n")[2])
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else None)
