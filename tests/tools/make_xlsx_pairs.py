#!/usr/bin/python3
"""usage: make_xlsx_pairs.py OUTDIR

Writes original/saved .xlsx pairs for selftest_xlsx.sh. A correct fill is simulated here the way
an in-place writer does it: D..F of every candidate row spliced into the first sheet's XML (an
existing cell keeps its s, a new one is put in column order), texts appended to the shared
strings (inline where the book has none), every other zip entry copied raw. Each bad_* file then
differs from a correct fill in one way (see BAD below). Originals are the committed fixtures.
"""
import os
import re
import shutil
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import zip_compare as zc  # noqa: E402

FIXTURES = os.path.join(here, "..", "fixtures", "xlsx")
SEATS = 30


def col_num(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def texts(k):
    room, seat = (k - 1) // SEATS + 1, (k - 1) % SEATS + 1
    e, f = "%02d" % room, "%02d" % seat
    return e + f, e, f


# ---------------------------------------------------------------- the zip writer

def local_header(e, name, crc, csize, usize, flags, extra=b""):
    return struct.pack("<4sHHHHHIIIHH", zc.LOCAL, struct.unpack_from("<H", e.local, 4)[0], flags, 8,
                       *struct.unpack_from("<HH", e.local, 10), crc, csize, usize, len(name), len(extra)) + name + extra


def write_package(path, z, replaced, raw_tweak=None, order=None):
    """Copies z's entries raw except those in `replaced` ({name: new bytes}), which are deflated
    anew without data descriptor. raw_tweak(name, local, payload, descriptor) may alter a copied one."""
    out, central = bytearray(), bytearray()
    entries = z["entries"] if order is None else [z["entries"][i] for i in order]
    for e in entries:
        offset = len(out)
        rec = bytearray(e.central)
        name = rec[46:46 + struct.unpack_from("<H", rec, 28)[0]]
        if e.name in replaced:
            data = replaced[e.name]
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush()
            crc = zlib.crc32(data)
            flags = e.flags & ~0x08
            local, descriptor = local_header(e, bytes(name), crc, len(payload), len(data), flags), b""
            struct.pack_into("<HHxxxxIII", rec, 8, flags, 8, crc, len(payload), len(data))
        else:
            local, payload, descriptor = e.local, e.payload, e.descriptor
            if raw_tweak:
                local, payload, descriptor, rec = raw_tweak(e, local, payload, descriptor, rec)
        struct.pack_into("<I", rec, 42, offset)
        out += local + payload + descriptor
        central += rec
    cd_start = len(out)
    out += central
    out += struct.pack("<4sHHHHIIH", zc.EOCD, 0, 0, len(entries), len(entries), len(central), cd_start,
                       len(z["comment"])) + z["comment"]
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------- splicing D..F

def cells_of(row_xml):
    """[(column, start, end, s attribute or None)] of the <c> elements in a row's body."""
    out = []
    for m in re.finditer(rb'<c r="([A-Z]+)\d+"([^>]*?)(?:/>|>.*?</c>)', row_xml, re.S):
        s = re.search(rb'\bs="(\d+)"', m.group(2))
        out.append((col_num(m.group(1).decode()), m.start(), m.end(), s.group(1) if s else None))
    return out


class Book:
    def __init__(self, path):
        self.path = path
        self.z = zc.read_zip(path)
        get = lambda n: zc.inflate([e for e in self.z["entries"] if e.name == n][0])  # noqa: E731
        self.get = get
        self.parts = zc.parts_of(self.z, get)
        self.sheet = get(self.parts["sheet"])
        self.sst_name = self.parts.get("shared strings")
        self.sst = get(self.sst_name) if self.sst_name else None
        self.added = []

    def string_cell(self, ref, s, text):
        attr = b' s="%s"' % s if s is not None else b""
        t = text.encode()
        if self.sst is None:
            return b'<c r="%s"%s t="inlineStr"><is><t>%s</t></is></c>' % (ref.encode(), attr, t)
        count = len(re.findall(rb"<si>", self.sst)) + len(self.added)
        self.added.append(t)
        return b'<c r="%s"%s t="s"><v>%d</v></c>' % (ref.encode(), attr, count)

    def candidate_rows(self):
        rows, r = [], 3
        while True:
            m = re.search(rb'<row r="%d"[^>]*>(.*?)</row>' % r, self.sheet, re.S)
            if not m or not re.search(rb'<c r="A%d"[^>]*(?:t="s"|t="inlineStr"|>\s*<v>)' % r, m.group(1)):
                return rows
            rows.append(r)
            r += 1

    def fill(self, values):
        """values: {row: (D, E, F)}; each a text, or ("number", x) for a number cell."""
        for r, vals in values.items():
            m = re.search(rb'(<row r="%d"[^>]*>)(.*?)(</row>)' % r, self.sheet, re.S)
            body = m.group(2)
            cells = cells_of(body)
            new_body, pos = b"", 0
            pending = list(zip((4, 5, 6), vals))
            for col, a, b, s in cells:
                while pending and pending[0][0] < col:
                    c, v = pending.pop(0)
                    new_body += body[pos:a] + self.make(r, c, self.new_style(m.group(1), c), v)
                    pos = a
                if pending and pending[0][0] == col:
                    c, v = pending.pop(0)
                    new_body += body[pos:a] + self.make(r, c, s, v)
                    pos = b
            new_body += body[pos:]
            for c, v in pending:
                new_body += self.make(r, c, self.new_style(m.group(1), c), v)
            self.sheet = self.sheet[:m.start(2)] + new_body + self.sheet[m.end(2):]

    def new_style(self, row_tag, c):
        """A new cell takes the row's style when the row has one, else its column's."""
        if re.search(rb'customFormat="(?:1|true)"', row_tag):
            return re.search(rb'\bs="(\d+)"', row_tag).group(1)
        for m in re.finditer(rb"<col\b[^>]*>", self.sheet):
            lo, hi = (int(re.search(rb'\b%s="(\d+)"' % k, m.group(0)).group(1)) for k in (b"min", b"max"))
            st = re.search(rb'\bstyle="(\d+)"', m.group(0))
            if lo <= c <= hi and st and st.group(1) != b"0":
                return st.group(1)
        return None

    def make(self, r, c, s, v):
        ref = "%s%d" % ("DEF"[c - 4], r)
        if isinstance(v, tuple):
            attr = b' s="%s"' % s if s is not None else b""
            return b'<c r="%s"%s><v>%s</v></c>' % (ref.encode(), attr, str(v[1]).encode())
        return self.string_cell(ref, s, v)

    def replaced(self):
        out = {self.parts["sheet"]: self.sheet}
        if self.sst is not None:
            sst = self.sst.replace(b"</sst>", b"".join(b"<si><t>%s</t></si>" % t for t in self.added) + b"</sst>")
            total = len(re.findall(rb"<si>", sst))
            sst = re.sub(rb'uniqueCount="\d+"', b'uniqueCount="%d"' % total, sst, count=1)
            sst = re.sub(rb'(<sst[^>]*?) count="(\d+)"',
                         lambda m: m.group(1) + b' count="%d"' % (int(m.group(2)) + len(self.added)), sst, count=1)
            out[self.sst_name] = sst
        return out


def good_values(book):
    return {r: texts(k) for k, r in enumerate(book.candidate_rows(), 1)}


# ---------------------------------------------------------------- the pairs

def main(out):
    os.makedirs(out, exist_ok=True)

    def filled(src, name, change=None, sheet_edit=None, raw_tweak=None, order=None, extra=None):
        b = Book(os.path.join(FIXTURES, src))
        vals = good_values(b)
        if change:
            change(vals)
        b.fill(vals)
        if sheet_edit:
            b.sheet = sheet_edit(b.sheet)
        rep = b.replaced()
        if extra:
            extra(b, rep)
        write_package(os.path.join(out, name), b.z, rep, raw_tweak, order)

    for src in ("shared_strings", "roster_openpyxl", "roster_lo", "roster_gnumeric", "data_descriptor"):
        shutil.copy(os.path.join(FIXTURES, src + ".xlsx"), os.path.join(out, src + ".xlsx"))
        filled(src + ".xlsx", "good_%s.xlsx" % src)

    s = "shared_strings.xlsx"

    def swap(v):
        v[5], v[6] = v[6], v[5]
    filled(s, "good_swapped.xlsx", swap)  # another valid order: every check passes it

    def dup(v):
        v[6] = v[5]
    filled(s, "bad_duplicate.xlsx", dup)

    def split(v):
        v[8] = (v[8][0], v[8][1], "29")
    filled(s, "bad_split.xlsx", split)

    def number(v):
        v[9] = (("number", 109),) + tuple(v[9][1:])
    filled(s, "bad_number_in_d.xlsx", number)

    def unpadded(v):
        v[3] = ("11", "1", "1")
    filled(s, "bad_unpadded.xlsx", unpadded)
    # B7 points to another shared string (the heading 姓名)
    filled(s, "bad_changed_cell.xlsx", sheet_edit=lambda x: re.sub(rb'(<c r="B7"[^>]*><v>)\d+', rb"\g<1>2", x))
    # A3 takes the heading's style (bold, filled)
    filled(s, "bad_changed_style.xlsx", sheet_edit=lambda x: re.sub(rb'<c r="A3" s="\d+"', b'<c r="A3" s="2"', x))
    # D3 drops its s: the written cell loses its borders and text format
    filled(s, "bad_lost_style.xlsx", sheet_edit=lambda x: re.sub(rb'(<c r="D3") s="\d+"', rb"\1", x))
    filled(s, "bad_merge_lost.xlsx", sheet_edit=lambda x: re.sub(rb"<mergeCells.*?</mergeCells>", b"", x))
    filled(s, "bad_width.xlsx", sheet_edit=lambda x: x.replace(b'<col width="14"', b'<col width="15"', 1))
    filled(s, "bad_row_height.xlsx", sheet_edit=lambda x: x.replace(b'ht="30"', b'ht="31"', 1))
    # the footer row below the list changes
    filled(s, "bad_footer.xlsx", sheet_edit=lambda x: re.sub(rb'(<c r="A45"[^>]*><v>)\d+', rb"\g<1>3", x))

    # raw-level faults
    def recompress(e, local, payload, descriptor, rec):
        if e.name == "docProps/app.xml":
            data = zlib.decompress(payload, -15)
            c = zlib.compressobj(1, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush()
            local = bytearray(local)
            struct.pack_into("<I", local, 18, len(payload))
            struct.pack_into("<I", rec, 20, len(payload))
        return bytes(local), payload, descriptor, rec
    filled(s, "bad_recompressed.xlsx", raw_tweak=recompress)

    def redate(e, local, payload, descriptor, rec):
        if e.name == "xl/styles.xml":
            local = local[:10] + b"\0\0" + local[12:]
        return local, payload, descriptor, rec
    filled(s, "bad_local_time.xlsx", raw_tweak=redate)

    def drop_descriptor(e, local, payload, descriptor, rec):
        # what libzip does to a copied entry: descriptor dropped, sizes into the local header
        if e.name == "docProps/core.xml" and descriptor:
            local = bytearray(local)
            struct.pack_into("<HxxxxxxIII", local, 6, e.lflags & ~8, e.crc, e.csize, e.usize)
            struct.pack_into("<H", rec, 8, e.flags & ~8)
            return bytes(local), payload, b"", rec
        return local, payload, descriptor, rec
    filled("data_descriptor.xlsx", "bad_descriptor_dropped.xlsx", raw_tweak=drop_descriptor)

    n = len(zc.read_zip(os.path.join(FIXTURES, s))["entries"])
    filled(s, "bad_order.xlsx", order=[1, 0] + list(range(2, n)))

    def sst_inserted(b, rep):
        # a string inserted at index 0 and every index moved up by one: values stay, indexes do not
        name = b.sst_name
        rep[name] = re.sub(rb"(<sst[^>]*>)", rb"\1<si><t>new</t></si>", rep[name], count=1)
        for part in list(rep):
            if part == b.parts["sheet"]:
                rep[part] = re.sub(rb'(t="s"[^>]*><v>)(\d+)', lambda m: m.group(1) + b"%d" % (int(m.group(2)) + 1),
                                   rep[part])
        other = "xl/worksheets/sheet2.xml"
        data = b.get(other)
        rep[other] = re.sub(rb'(t="s"[^>]*><v>)(\d+)', lambda m: m.group(1) + b"%d" % (int(m.group(2)) + 1), data)
    filled(s, "bad_sst_reindexed.xlsx", extra=sst_inserted)

    c = "calcchain.xlsx"
    shutil.copy(os.path.join(FIXTURES, c), os.path.join(out, c))
    shutil.copy(os.path.join(FIXTURES, "calcchain_partial.xlsx"), os.path.join(out, "calcchain_partial.xlsx"))

    def drop_calc(b, rep):
        rels = b.parts["workbook rels"]
        rep[rels] = re.sub(rb"<Relationship [^>]*calcChain[^>]*/>", b"", b.get(rels))
        ct = b.parts["content types"]
        rep[ct] = re.sub(rb"<Override [^>]*calcChain[^>]*/>", b"", b.get(ct))
    good_calc = os.path.join(out, "good_calcchain.xlsx")
    b = Book(os.path.join(FIXTURES, c))
    b.fill(good_values(b))
    rep = b.replaced()
    drop_calc(b, rep)
    keep = [i for i, e in enumerate(b.z["entries"]) if e.name != b.parts["calcChain"]]
    write_package(good_calc, b.z, rep, order=keep)
    filled(c, "bad_calcchain_stale.xlsx")

    def trim_calc(b, rep):
        name = b.parts["calcChain"]
        chain = b.get(name)
        chain = re.sub(rb'<c r="D\d+"(?: i="1")?/>', b"", chain)
        rep[name] = chain.replace(b'<c r="G7"/>', b'<c r="G7" i="1"/>')
    filled("calcchain_partial.xlsx", "good_calcchain_partial.xlsx", extra=trim_calc)

    def trim_all(b, rep):
        name = b.parts["calcChain"]
        rep[name] = re.sub(rb'<c r="[A-Z]+\d+"(?: i="\d+")?/>', b"", b.get(name))
    filled("calcchain_partial.xlsx", "bad_calcchain_emptied.xlsx", extra=trim_all)

    # the sheet's CRC in the central record and local header does not match its data
    filled(s, "bad_crc.xlsx")
    data = bytearray(open(os.path.join(out, "bad_crc.xlsx"), "rb").read())
    z = zc.read_zip(os.path.join(out, "bad_crc.xlsx"))
    e = [x for x in z["entries"] if x.name == "xl/worksheets/sheet1.xml"][0]
    struct.pack_into("<I", data, e.central_at + 16, e.crc ^ 1)
    struct.pack_into("<I", data, e.offset + 14, e.crc ^ 1)
    open(os.path.join(out, "bad_crc.xlsx"), "wb").write(data)

    # an unneeded zip64 extra field on the rewritten sheet's local header
    filled(s, "bad_zip64.xlsx")
    p = os.path.join(out, "bad_zip64.xlsx")
    z = zc.read_zip(p)
    e = [x for x in z["entries"] if x.name == "xl/worksheets/sheet1.xml"][0]
    replaced = {}

    def add_zip64(entry, local, payload, descriptor, rec):
        if entry.name == e.name:
            ext = struct.pack("<HHQQ", 1, 16, entry.usize, entry.csize)
            local = local[:28] + struct.pack("<H", len(ext)) + local[30:] + ext
        return local, payload, descriptor, rec
    write_package(p, z, replaced, add_zip64)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
