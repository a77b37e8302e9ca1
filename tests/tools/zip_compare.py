#!/usr/bin/python3
"""usage: zip_compare.py ORIGINAL SAVED

Raw fidelity of a saved .xlsx package, read with struct (not zipfile, which would hide rewrites):
  - the same entries, by name, in the same order in the central directory and in the file;
  - every entry Zembrix has no reason to touch keeps its local header (every field and the extra
    field), compressed data, data descriptor and central record byte for byte; only the
    local-header offset (and its zip64 extra copy) may differ;
  - may change: the first worksheet's part (found through _rels/.rels, the workbook's first
    <sheet> and the workbook's relationships), the shared-strings part; and, when the calcChain
    part lost entries, that part, or, when it was removed, the workbook's relationships and
    [Content_Types].xml (then differing only by that relationship and that override);
  - a changed entry inflates, matches its CRC and sizes in local header, data descriptor and
    central record, and is well-formed XML starting with the same bytes up to its root element;
    original shared strings keep their index and bytes; a remaining calcChain lists only cells
    that still hold formulas, and drops only cells that lost theirs;
  - no zip64 field in SAVED unless ORIGINAL's entry had one or a size or offset needs it; the
    archive comment is kept; no bytes between or around the records that ORIGINAL did not have.
Exit 0 when everything holds, 1 on differences, 2 when a file cannot be read.
"""
import posixpath
import re
import struct
import sys
import zlib
import xml.parsers.expat

LOCAL, CENTRAL, DESCRIPTOR = b"PK\x03\x04", b"PK\x01\x02", b"PK\x07\x08"
EOCD, EOCD64, LOCATOR64 = b"PK\x05\x06", b"PK\x06\x06", b"PK\x06\x07"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
MAX_REPORT = 25


class Unreadable(Exception):
    pass


class Entry:
    pass


def extra_fields(data):
    out, p = [], 0
    while p + 4 <= len(data):
        hid, size = struct.unpack_from("<HH", data, p)
        out.append((hid, p, data[p + 4:p + 4 + size]))
        p += 4 + size
    return out


def zip64_values(extra, wanted):
    """The zip64 extra field's values, in order, for the header fields that are 0xFFFF..."""
    for hid, at, body in extra_fields(extra):
        if hid == 1:
            vals, p = {}, 0
            for key in wanted:
                if p + 8 <= len(body):
                    vals[key] = (struct.unpack_from("<Q", body, p)[0], at + 4 + p)
                    p += 8
            return vals
    return None


def read_zip(path):
    try:
        data = open(path, "rb").read()
    except OSError as e:
        raise Unreadable("cannot read %s: %s" % (path, e))
    end = data.rfind(EOCD, max(0, len(data) - 65557))
    if end < 0:
        raise Unreadable("%s: no end-of-central-directory record (not a zip)" % path)
    (disk, cd_disk, n_disk, count, cd_size, cd_start, clen) = struct.unpack_from("<HHHHIIH", data, end + 4)
    z = {"data": data, "eocd": end, "comment": data[end + 22:end + 22 + clen], "zip64_end": False}
    if cd_start == 0xFFFFFFFF or count == 0xFFFF or cd_size == 0xFFFFFFFF:
        loc = end - 20
        if loc < 0 or data[loc:loc + 4] != LOCATOR64:
            raise Unreadable("%s: zip64 values without a zip64 locator" % path)
        at = struct.unpack_from("<Q", data, loc + 8)[0]
        if data[at:at + 4] != EOCD64:
            raise Unreadable("%s: broken zip64 end record" % path)
        count, cd_size, cd_start = struct.unpack_from("<QQQ", data, at + 32)
        z["zip64_end"] = True
        z["cd_end"] = at
    else:
        z["cd_end"] = end
    entries, p = [], cd_start
    for _ in range(count):
        if data[p:p + 4] != CENTRAL:
            raise Unreadable("%s: central record %d is broken" % (path, len(entries) + 1))
        e = Entry()
        (e.flags, e.method, e.crc, e.csize, e.usize, nlen, xlen, mlen) = struct.unpack_from("<HHxxxxIIIHHH", data, p + 8)
        e.offset = struct.unpack_from("<I", data, p + 42)[0]
        e.name = data[p + 46:p + 46 + nlen].decode("utf-8" if e.flags & 0x800 else "cp437")
        e.cextra = data[p + 46 + nlen:p + 46 + nlen + xlen]
        e.central = data[p:p + 46 + nlen + xlen + mlen]
        e.central_at = p
        wanted = [k for k, v in (("usize", e.usize), ("csize", e.csize), ("offset", e.offset)) if v == 0xFFFFFFFF]
        z64 = zip64_values(e.cextra, wanted)
        e.zip64 = z64 is not None
        e.cd_offset_fields = [42]
        if z64:
            for k, (v, at) in z64.items():
                setattr(e, k, v)
                if k == "offset":
                    e.cd_offset_fields.append(46 + nlen + at)
        p += 46 + nlen + xlen + mlen
        read_local(path, data, e)
        entries.append(e)
    z["cd_start"], z["cd_stop"] = cd_start, p
    z["entries"] = entries
    return z


def read_local(path, data, e):
    p = e.offset
    if data[p:p + 4] != LOCAL:
        raise Unreadable("%s: %s: no local header at offset %d" % (path, e.name, p))
    nlen, xlen = struct.unpack_from("<HH", data, p + 26)
    e.lflags, e.lmethod, e.lcrc, e.lcsize, e.lusize = struct.unpack_from("<HHxxxxIII", data, p + 6)
    e.lname = data[p + 30:p + 30 + nlen].decode("utf-8" if e.lflags & 0x800 else "cp437")
    e.lextra = data[p + 30 + nlen:p + 30 + nlen + xlen]
    e.local = data[p:p + 30 + nlen + xlen]
    if zip64_values(e.lextra, []) is not None:
        e.zip64 = True
    start = p + 30 + nlen + xlen
    e.payload = data[start:start + e.csize]
    if len(e.payload) != e.csize:
        raise Unreadable("%s: %s: data runs past the end of the file" % (path, e.name))
    q = start + e.csize
    e.descriptor = b""
    if e.flags & 8:
        n = 16 if data[q:q + 4] == DESCRIPTOR else 12
        if e.zip64:
            n += 8
        e.descriptor = data[q:q + n]
        body = e.descriptor[4:] if e.descriptor[:4] == DESCRIPTOR else e.descriptor
        fmt = "<IQQ" if e.zip64 else "<III"
        e.dcrc, e.dcsize, e.dusize = struct.unpack_from(fmt, body)
    e.end = q + len(e.descriptor)


def slack(z):
    """Bytes of the file that belong to no record: before, between or after the entries."""
    spans = sorted((e.offset, e.end) for e in z["entries"])
    covered, pos, loose = [], 0, 0
    for a, b in spans:
        loose += max(0, a - pos)
        pos = max(pos, b)
    loose += max(0, z["cd_start"] - pos)
    tail_start = z["eocd"] + 22 + len(z["comment"])
    loose += len(z["data"]) - tail_start
    if not z["zip64_end"]:
        loose += z["eocd"] - z["cd_stop"]
    return loose


def inflate(e):
    if e.method == 0:
        return e.payload
    if e.method != 8:
        raise ValueError("compression method %d" % e.method)
    d = zlib.decompressobj(-15)
    out = d.decompress(e.payload, e.usize + 1)
    if len(out) > e.usize or d.unconsumed_tail:
        raise ValueError("inflates past its declared size %d" % e.usize)
    if not d.eof:
        raise ValueError("deflate stream is incomplete")
    return out


# ---------------------------------------------------------------- the package's parts

def rels(xml_bytes):
    """[(Id, Type, Target, TargetMode)] of a relationships part."""
    out = []
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def start(name, attrs):
        if name == PKG_REL + " Relationship":
            out.append((attrs.get("Id"), attrs.get("Type", ""), attrs.get("Target", ""), attrs.get("TargetMode")))
    p.StartElementHandler = start
    p.Parse(xml_bytes, True)
    return out


def rels_name(part):
    d, b = posixpath.split(part)
    return posixpath.join(d, "_rels", b + ".rels")


def resolve(base_part, target):
    if target.startswith("/"):
        return target.lstrip("/")
    return posixpath.normpath(posixpath.join(posixpath.dirname(base_part), target))


def first_sheet_id(workbook_xml):
    """The r:id of the first <sheet> element, whatever its prefix."""
    found = []
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def start(name, attrs):
        if not found and name.endswith(" sheet") and "/relationships " not in name:
            rid = [v for k, v in attrs.items() if k.endswith("relationships id")]
            found.append(rid[0] if rid else None)
    p.StartElementHandler = start
    p.Parse(workbook_xml, True)
    return found[0] if found else None


def parts_of(z, contents):
    """Names (as stored) of the workbook, first worksheet, shared strings and calcChain parts."""
    by_lower = {e.name.lower(): e.name for e in z["entries"]}

    def part(name):
        n = by_lower.get(name.lower())
        if n is None:
            raise Unreadable("the package has no part %s" % name)
        return n
    root = rels(contents(part("_rels/.rels")))
    wb = [t for _, ty, t, _ in root if ty.endswith("/officeDocument")]
    if not wb:
        raise Unreadable("_rels/.rels names no officeDocument")
    workbook = part(resolve("", wb[0]))
    wb_rels_name = part(rels_name(workbook))
    wb_rels = rels(contents(wb_rels_name))
    rid = first_sheet_id(contents(workbook))
    sheet = [t for i, ty, t, _ in wb_rels if i == rid]
    if not sheet:
        raise Unreadable("the first <sheet> (r:id %s) has no relationship" % rid)
    out = {"workbook": workbook, "workbook rels": wb_rels_name, "sheet": part(resolve(workbook, sheet[0])),
           "content types": part("[Content_Types].xml")}
    for key, suffix in (("shared strings", "/sharedStrings"), ("calcChain", "/calcChain")):
        t = [t for _, ty, t, _ in wb_rels if ty.endswith(suffix)]
        if t and resolve(workbook, t[0]).lower() in by_lower:
            out[key] = by_lower[resolve(workbook, t[0]).lower()]
    return out


def well_formed(data):
    p = xml.parsers.expat.ParserCreate()
    p.Parse(data, True)


def head_before_root(data):
    m = re.search(rb"<[A-Za-z_]", data)
    return data[:m.start()] if m else data


def element_slices(data, local_name):
    """The raw bytes of each top-level-enough <local_name> element (e.g. every <si>), in order."""
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    out, depth, start = [], [0], [None]

    def st(name, attrs):
        if name.split(" ")[-1] == local_name:
            if depth[0] == 0:
                start[0] = p.CurrentByteIndex
            depth[0] += 1

    def en(name):
        if name.split(" ")[-1] == local_name:
            depth[0] -= 1
            if depth[0] == 0:
                out.append(start[0])
                ends.append(p.CurrentByteIndex)
    ends = []
    p.StartElementHandler, p.EndElementHandler = st, en
    p.Parse(data, True)
    # CurrentByteIndex at an end tag is its start; the element ends at the next '>'
    return [data[a:data.index(b">", b) + 1] for a, b in zip(out, ends)]


def calc_chain(data):
    """[(sheet id, ref)] of a calcChain part; i carries over from the entry before."""
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    out, sid = [], [0]

    def st(name, attrs):
        if name.split(" ")[-1] == "c":
            if "i" in attrs:
                sid[0] = int(attrs["i"])
            out.append((sid[0], attrs.get("r")))
    p.StartElementHandler = st
    p.Parse(data, True)
    return out


def formula_cells(sheet_xml):
    """Refs of cells holding an <f> (cells must carry r for this check)."""
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    out, cur = set(), [None]

    def st(name, attrs):
        n = name.split(" ")[-1]
        if n == "c":
            cur[0] = attrs.get("r")
        elif n == "f" and cur[0]:
            out.add(cur[0])
    p.StartElementHandler = st
    p.Parse(sheet_xml, True)
    return out


def sheets_by_id(z, contents, workbook, wb_rels_name):
    """{sheetId: part name} over the workbook's <sheet> elements."""
    wb_rels = {i: t for i, _, t, _ in rels(contents(wb_rels_name))}
    by_lower = {e.name.lower(): e.name for e in z["entries"]}
    out = {}
    p = xml.parsers.expat.ParserCreate(namespace_separator=" ")

    def st(name, attrs):
        if name.endswith(" sheet") and "/relationships " not in name:
            rid = [v for k, v in attrs.items() if k.endswith("relationships id")]
            if rid and rid[0] in wb_rels and "sheetId" in attrs:
                n = by_lower.get(resolve(workbook, wb_rels[rid[0]]).lower())
                if n:
                    out[int(attrs["sheetId"])] = n
    p.StartElementHandler = st
    p.Parse(contents(workbook), True)
    return out


# ---------------------------------------------------------------- the comparison

def compare(orig_path, saved_path):
    problems = []
    add = problems.append
    try:
        zo, zs = read_zip(orig_path), read_zip(saved_path)
    except Unreadable as e:
        print("zip_compare: %s" % e, file=sys.stderr)
        return 2
    eo, es = zo["entries"], zs["entries"]
    names_o, names_s = [e.name for e in eo], [e.name for e in es]
    cache = {}

    def contents_of(z, tag):
        def get(name):
            key = (tag, name)
            if key not in cache:
                e = [x for x in z["entries"] if x.name == name][0]
                try:
                    cache[key] = inflate(e)
                except (ValueError, zlib.error) as err:
                    raise Unreadable("%s: %s: %s" % (tag, name, err))
            return cache[key]
        return get
    co, cs = contents_of(zo, "ORIGINAL"), contents_of(zs, "SAVED")
    try:
        parts = parts_of(zo, co)
    except (Unreadable, xml.parsers.expat.ExpatError) as e:
        print("zip_compare: %s: %s" % (orig_path, e), file=sys.stderr)
        return 2
    calc = parts.get("calcChain")
    if calc and calc in names_o and calc not in names_s:
        # a calcChain that would list nothing is removed along with its relationship and override
        gone = names_o.index(calc)
        eo = eo[:gone] + eo[gone + 1:]
        names_o = [e.name for e in eo]
    if names_o != names_s:
        add("entries differ: %r -> %r" % (names_o, names_s))
        return report(orig_path, saved_path, problems)
    phys_o = [e.name for e in sorted(eo, key=lambda e: e.offset)]
    phys_s = [e.name for e in sorted(es, key=lambda e: e.offset)]
    if phys_o != phys_s:
        add("entries are stored in another order: %r -> %r" % (phys_o, phys_s))


    mutable = {parts["sheet"], parts.get("shared strings")}
    calc_removed = calc_changed = False
    by_name_s = {e.name: e for e in es}
    if calc:
        try:
            saved_parts = parts_of(zs, cs)
        except (Unreadable, xml.parsers.expat.ExpatError) as e:
            add("SAVED: %s" % e)
            saved_parts = {}
        calc_removed = "calcChain" not in saved_parts
        if calc in by_name_s:
            ec, ecs = [e for e in zo["entries"] if e.name == calc][0], by_name_s[calc]
            calc_changed = (ec.local, ec.payload, ec.descriptor) != (ecs.local, ecs.payload, ecs.descriptor)
        if calc_changed or calc_removed:
            mutable.add(calc)
        if calc_removed:
            mutable |= {parts["workbook rels"], parts["content types"]}
    elif "calcChain" in (safe_parts(zs, cs) or {}):
        add("SAVED has a calcChain part that ORIGINAL did not have")

    for o, s in zip(eo, es):
        if s.zip64 and not o.zip64 and not needs_zip64(s):
            add("%s: zip64 extra field that neither ORIGINAL had nor its sizes or offset need" % s.name)
        if s.name in mutable:
            check_changed(add, o, s, co, cs)
            continue
        if o.local != s.local:
            add("%s: local header bytes differ (%s)" % (s.name, header_diff(o.local, s.local)))
        if o.payload != s.payload:
            add("%s: compressed data differ (%d -> %d bytes)" % (s.name, len(o.payload), len(s.payload)))
        if o.descriptor != s.descriptor:
            add("%s: data descriptor %s -> %s" % (s.name, o.descriptor.hex(), s.descriptor.hex()))
        if masked(o) != masked(s):
            add("%s: central directory record differs beyond its offset (%s)"
                % (s.name, header_diff(masked(o), masked(s))))

    if zs["zip64_end"] and not zo["zip64_end"] and len(es) < 0xFFFF and zs["cd_start"] < 0xFFFFFFFF:
        add("SAVED has zip64 end records that ORIGINAL did not have and its size does not need")
    if zo["comment"] != zs["comment"]:
        add("archive comment %r -> %r" % (zo["comment"], zs["comment"]))
    lo_, ls_ = slack(zo), slack(zs)
    if ls_ > lo_:
        add("SAVED has %d bytes outside every record (ORIGINAL %d)" % (ls_, lo_))

    try:
        semantic(add, parts, zo, zs, co, cs, calc, calc_removed)
    except (Unreadable, xml.parsers.expat.ExpatError) as e:
        add("cannot read a changed part: %s" % e)
    return report(orig_path, saved_path, problems, mutable)


def safe_parts(z, contents):
    try:
        return parts_of(z, contents)
    except (Unreadable, xml.parsers.expat.ExpatError):
        return None


def needs_zip64(e):
    return max(e.csize, e.usize, e.offset) >= 0xFFFFFFFF


def masked(e):
    rec = bytearray(e.central)
    for at in e.cd_offset_fields:
        width = 4 if at == 42 else 8
        rec[at:at + width] = b"\0" * width
    return bytes(rec)


HEADER_FIELDS = ((4, "version"), (6, "flags"), (8, "method"), (10, "time"), (12, "date"), (14, "crc"),
                 (18, "compressed size"), (22, "size"), (26, "name length"), (28, "extra length"))


def header_diff(a, b):
    if len(a) != len(b):
        return "%d -> %d bytes" % (len(a), len(b))
    first = next(i for i in range(len(a)) if a[i] != b[i])
    return "first difference at byte %d" % first


def check_changed(add, o, s, co, cs):
    if s.lname != s.name:
        add("%s: local header names it %r" % (s.name, s.lname))
    if s.method not in (0, 8) or s.lmethod != s.method:
        add("%s: compression method %d (local %d)" % (s.name, s.method, s.lmethod))
        return
    if (s.flags & ~0x800) != (s.lflags & ~0x800) or (s.flags & 1):
        add("%s: flags %#x in the central record, %#x in the local header" % (s.name, s.flags, s.lflags))
    if s.flags & 8:
        got = (s.dcrc, s.dcsize, s.dusize)
        if got != (s.crc, s.csize, s.usize):
            add("%s: data descriptor says crc/sizes %r, central record %r" % (s.name, got, (s.crc, s.csize, s.usize)))
    elif (s.lcrc, s.lcsize, s.lusize) != (s.crc, s.csize, s.usize) and not s.zip64:
        add("%s: local header says crc/sizes %r, central record %r"
            % (s.name, (s.lcrc, s.lcsize, s.lusize), (s.crc, s.csize, s.usize)))
    try:
        data = cs(s.name)
    except Unreadable as e:
        add(str(e))
        return
    if len(data) != s.usize:
        add("%s: inflates to %d bytes, declares %d" % (s.name, len(data), s.usize))
    if zlib.crc32(data) != s.crc:
        add("%s: CRC %08x, declared %08x" % (s.name, zlib.crc32(data), s.crc))
    if s.name.endswith(".xml") or s.name.endswith(".rels"):
        try:
            well_formed(data)
        except xml.parsers.expat.ExpatError as e:
            add("%s: not well-formed XML: %s" % (s.name, e))
            return
        before = head_before_root(co(o.name))
        if head_before_root(data) != before:
            add("%s: the bytes before the root element changed: %r -> %r" % (s.name, before, head_before_root(data)))


def semantic(add, parts, zo, zs, co, cs, calc, calc_removed):
    sst = parts.get("shared strings")
    if sst:
        old, new = element_slices(co(sst), "si"), element_slices(cs(sst), "si")
        if new[:len(old)] != old:
            k = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
            add("%s: shared string %d changed or went: %r -> %r" % (sst, k, old[k] if k < len(old) else None,
                                                                     new[k] if k < len(new) else None))
    if not calc:
        return
    if calc_removed:
        ro = rels(co(parts["workbook rels"]))
        rs = rels(cs(parts["workbook rels"]))
        want = [r for r in ro if not r[1].endswith("/calcChain")]
        if rs != want:
            add("%s: after removing calcChain the relationships should be %r, are %r" % (parts["workbook rels"], want, rs))
        cto, cts = co(parts["content types"]), cs(parts["content types"])
        overrides = re.findall(rb"<(?:\w+:)?Override\b[^>]*/>", cto)
        drop = [x for x in overrides if b"calcChain" in x]
        expected = cto
        for x in drop:
            expected = expected.replace(x, b"", 1)
        if cts != expected:
            add("%s: should lose only the calcChain override" % parts["content types"])
        if calc in [e.name for e in zs["entries"]]:
            add("%s: still in the package, but its relationship was removed" % calc)
        return
    before, after = calc_chain(co(calc)), calc_chain(cs(calc))
    if not after:
        add("%s: empty calcChain left in the package (remove the part instead)" % calc)
    sheets_o = sheets_by_id(zo, co, parts["workbook"], parts["workbook rels"])
    sheets_s = sheets_by_id(zs, cs, parts["workbook"], parts["workbook rels"])
    formulas = {sid: formula_cells(cs(name)) for sid, name in sheets_s.items()}
    formulas_o = {sid: formula_cells(co(name)) for sid, name in sheets_o.items()}
    for sid, ref in after:
        if ref not in formulas.get(sid, set()):
            add("%s: lists %s of sheet %d, which holds no formula" % (calc, ref, sid))
    if [x for x in after if x in set(before)] != after:
        add("%s: entries were added or reordered: %r -> %r" % (calc, before, after))
    for sid, ref in before:
        if (sid, ref) not in after and ref in formulas.get(sid, set()) and ref in formulas_o.get(sid, set()):
            add("%s: dropped %s of sheet %d, which still holds its formula" % (calc, ref, sid))


def report(orig, saved, problems, mutable=()):
    if problems:
        print("zip_compare: %s -> %s: %d difference(s)" % (orig, saved, len(problems)), file=sys.stderr)
        for p in problems[:MAX_REPORT]:
            print("  " + p, file=sys.stderr)
        if len(problems) > MAX_REPORT:
            print("  … and %d more" % (len(problems) - MAX_REPORT), file=sys.stderr)
        return 1
    print("zip_compare: OK, every entry byte-identical but %s" % ", ".join(sorted(n for n in mutable if n)))
    return 0


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(compare(sys.argv[1], sys.argv[2]))


if __name__ == "__main__":
    main()
