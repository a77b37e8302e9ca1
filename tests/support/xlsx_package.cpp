/*
 * Writes small zip archives entry by entry, builds minimal .xlsx packages from them, and reads
 * parts back so tests can check them. BuildZip writes each local header and its data, deflated as
 * raw zlib data and optionally followed by a data descriptor. It collects the matching central
 * records as it goes, then appends the directory and the end records. PackageParts puts the
 * workbook, relationship and content-type parts around a caller's sheet XML in a fixed order.
 * Locate walks the central directory from the end record to find where each entry's bytes start
 * and stop, and both ReadPart and RawEntries rely on it.
 */
#include "xlsx_package.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zembrix::test {
namespace {

// Appends the low 16 bits of v little-endian; put32 writes the low half first, so 0x04034B50
// becomes the bytes 50 4B 03 04.
void put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
    o.push_back(static_cast<std::uint8_t>(v));
    o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
// Reads little-endian through at(), so a read past the end throws std::out_of_range.
std::uint32_t get16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d.at(at) | (d.at(at + 1) << 8));
}
std::uint32_t get32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return get16(d, at) | (get16(d, at + 2) << 16);
}

// Raw deflate (negative window bits, so no zlib header or trailer), the form zip method 8 stores.
// The output is sized from deflateBound plus slack so that one Z_FINISH call completes the stream,
// and is then trimmed to what was written.
std::string deflateRaw(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates in one call into a buffer of the expected uncompressed size. The result is cut to
// total_out, so short or broken input gives a shorter string, and output beyond `expected` is
// dropped.
std::string inflateRaw(const std::uint8_t* data, std::size_t size, std::size_t expected) {
    std::string out(expected, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// One central-directory entry. local is the local header's offset and end is the offset just past
// its data and any data descriptor. compressed and size are the central record's sizes, and method
// is 0 for stored or 8 for deflated.
struct Located {
    std::string name;
    std::size_t local, end, compressed, size;
    std::uint32_t method;
};

// Finds the end-of-central-directory record by scanning backwards from the last place its 22-byte
// fixed part can start. It then walks `count` central records from the directory offset. Sizes
// come from the central record because, with a descriptor, the local header holds zeros.
std::vector<Located> Locate(const std::vector<std::uint8_t>& zip) {
    std::size_t eocd = zip.size() - 22;
    while (get32(zip, eocd) != 0x06054B50) --eocd;
    const std::size_t count = get16(zip, eocd + 10);
    std::size_t at = get32(zip, eocd + 16);
    std::vector<Located> out;
    for (std::size_t i = 0; i < count; ++i) {
        Located l;
        // n, m and k are the name, extra-field and comment lengths of this central record, whose
        // fixed part is 46 bytes.
        const std::size_t n = get16(zip, at + 28), m = get16(zip, at + 30), k = get16(zip, at + 32);
        l.name.assign(reinterpret_cast<const char*>(zip.data() + at + 46), n);
        l.method = get16(zip, at + 10);
        l.compressed = get32(zip, at + 20);
        l.size = get32(zip, at + 24);
        l.local = get32(zip, at + 42);
        if (l.local == 0xFFFFFFFFu)
            l.local = get32(zip, at + 46 + n + 4);  // our own zip64 records hold only the offset
        const std::uint32_t flags = get16(zip, at + 8);
        // Data starts after the 30-byte local header plus the local name and extra lengths, which
        // can differ from the central record's.
        const std::size_t data = l.local + 30 + get16(zip, l.local + 26) + get16(zip, l.local + 28);
        l.end = data + l.compressed;
        // Flag bit 3 means a data descriptor follows the data: 16 bytes with its optional
        // signature, or 12 without.
        if (flags & 8) l.end += get32(zip, l.end) == 0x08074B50 ? 16u : 12u;
        out.push_back(l);
        at += 46 + n + m + k;
    }
    return out;
}

}  // namespace

// Writes each part's local header and data at once and buffers its central record in `central`, so
// the directory can be appended after all data once cdOffset is known. The CRC covers the
// uncompressed data, while the compressed size is that of `data`. With a descriptor the local
// header leaves the CRC and both sizes zero, and the descriptor after the data carries them.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipPart>& parts, bool zip64) {
    std::vector<std::uint8_t> out, central;
    for (const ZipPart& p : parts) {
        const std::string data = p.deflate ? deflateRaw(p.data) : p.data;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(p.data.data()), static_cast<uInt>(p.data.size())));
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Bit 11 marks the names as UTF-8; bit 3 announces the descriptor.
        const std::uint32_t flags = (p.descriptor ? 8u : 0u) | 0x800u;
        const std::uint32_t method = p.deflate ? 8 : 0;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        // Modification time is 0 and the date field is fixed, so the same parts always give the
        // same bytes.
        put16(out, 0);
        put16(out, 0x21);
        put32(out, p.descriptor ? 0 : crc);
        put32(out, p.descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
        put32(out, p.descriptor ? 0 : static_cast<std::uint32_t>(p.data.size()));
        put16(out, static_cast<std::uint32_t>(p.name.size()));
        put16(out, 0);
        out.insert(out.end(), p.name.begin(), p.name.end());
        out.insert(out.end(), data.begin(), data.end());
        if (p.descriptor) {
            put32(out, 0x08074B50);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(data.size()));
            put32(out, static_cast<std::uint32_t>(p.data.size()));
        }
        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, static_cast<std::uint32_t>(p.data.size()));
        put16(central, static_cast<std::uint32_t>(p.name.size()));
        // The zip64 extra field takes 12 bytes: a 2-byte id, a 2-byte length and the 8-byte
        // offset.
        put16(central, zip64 ? 12 : 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        // With zip64 the 32-bit offset is the 0xFFFFFFFF marker, and the real offset goes in the
        // extra field below, the one form Locate reads back.
        put32(central, zip64 ? 0xFFFFFFFFu : offset);
        central.insert(central.end(), p.name.begin(), p.name.end());
        if (zip64) {
            put16(central, 1);
            put16(central, 8);
            put32(central, offset);
            put32(central, 0);
        }
    }
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    // The zip64 end record and its locator sit between the directory and the classic end record.
    // The classic record still carries the real counts, size and offset, and that is the one
    // Locate reads.
    if (zip64) {
        const auto end64 = static_cast<std::uint32_t>(out.size());
        put32(out, 0x06064B50);
        // Size of the rest of the zip64 end record, 44 bytes, written as a 64-bit value.
        put32(out, 44);
        put32(out, 0);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        // Entries on this disk and in total, each written as 64 bits.
        for (int k = 0; k < 2; ++k) {
            put32(out, static_cast<std::uint32_t>(parts.size()));
            put32(out, 0);
        }
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, 0);
        put32(out, cdOffset);
        put32(out, 0);
        // Locator: its signature, disk 0, the 64-bit offset of the zip64 end record, and a total
        // of one disk.
        put32(out, 0x07064B50);
        put32(out, 0);
        put32(out, end64);
        put32(out, 0);
        put32(out, 1);
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(parts.size()));
    put16(out, static_cast<std::uint32_t>(parts.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

// Wraps the sheetData content in a worksheet root in the main namespace with the r prefix
// declared. beforeData goes between the root start tag and sheetData.
std::string Worksheet(const std::string& rows, const std::string& beforeData) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + kMainNs +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + beforeData +
           "<sheetData>" + rows + "</sheetData></worksheet>";
}

// The first five parts always come in this order: content types, root relationships, workbook,
// workbook relationships and the first sheet. The optional second sheet, shared strings and
// calcChain follow them. Relationship ids are fixed per part (rId1 to rId4), so an absent optional
// part leaves a gap. Every part is deflated, with descriptors when layout.descriptors is set.
std::vector<ZipPart> PackageParts(const PackageLayout& layout) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string sheets = "<sheet name=\"考生\" sheetId=\"1\" r:id=\"rId1\"/>";
    // Targets are relative to xl/, so the first three characters are dropped:
    // "xl/worksheets/sheet1.xml" becomes "worksheets/sheet1.xml". This holds only when sheetPart
    // begins with "xl/".
    const std::string target = layout.sheetPart.substr(3);  // below xl/
    rels += "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"" + target + "\"/>";
    std::vector<ZipPart> parts;
    if (layout.secondSheet) {
        sheets += "<sheet name=\"其他\" sheetId=\"2\" r:id=\"rId2\"/>";
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "worksheet\" Target=\"worksheets/other.xml\"/>";
        parts.push_back({"xl/worksheets/other.xml", Worksheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"), true,
                         layout.descriptors});
    }
    if (layout.sharedStrings) {
        rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        // Only the workbook and these optional parts get Override entries; the sheet parts fall
        // under the Default entry for the xml extension.
        types +=
            "<Override PartName=\"/xl/sharedStrings.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        parts.push_back({"xl/sharedStrings.xml", *layout.sharedStrings, true, layout.descriptors});
    }
    if (layout.calcChain) {
        rels += "<Relationship Id=\"rId4\" Type=\"" + rel + "calcChain\" Target=\"calcChain.xml\"/>";
        types +=
            "<Override PartName=\"/xl/calcChain.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>";
        parts.push_back({"xl/calcChain.xml", *layout.calcChain, true, layout.descriptors});
    }
    rels += "</Relationships>";
    types += "</Types>";
    // rel without its trailing slash is the relationships namespace bound to the r prefix used by
    // r:id.
    const std::string book =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook xmlns=\"") + kMainNs +
        "\" xmlns:r=\"" + rel.substr(0, rel.size() - 1) + "\"><sheets>" + sheets + "</sheets></workbook>";
    std::vector<ZipPart> all{
        {"[Content_Types].xml", types, true, layout.descriptors},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
             rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
         true, layout.descriptors},
        {"xl/workbook.xml", book, true, layout.descriptors},
        {"xl/_rels/workbook.xml.rels", rels, true, layout.descriptors},
        {layout.sheetPart, layout.sheetXml, true, layout.descriptors},
    };
    all.insert(all.end(), parts.begin(), parts.end());
    return all;
}

// Always the classic, non-zip64 form.
std::vector<std::uint8_t> BuildPackage(const PackageLayout& layout) {
    return BuildZip(PackageParts(layout));
}

// Returns the first entry whose name matches exactly. Stored entries are copied as l.size bytes,
// and deflated ones inflate l.compressed bytes to l.size; both sizes come from the central
// directory.
std::optional<std::string> ReadPart(const std::vector<std::uint8_t>& zip, const std::string& name) {
    for (const Located& l : Locate(zip)) {
        if (l.name != name) continue;
        const std::size_t data = l.local + 30 + get16(zip, l.local + 26) + get16(zip, l.local + 28);
        if (l.method == 0) return std::string(reinterpret_cast<const char*>(zip.data() + data), l.size);
        return inflateRaw(zip.data() + data, l.compressed, l.size);
    }
    return std::nullopt;
}

// Maps each name to its bytes from the local header through any data descriptor, so entries can be
// compared byte for byte. With duplicate names the map keeps the last one, while order lists every
// occurrence in central-directory order.
std::map<std::string, std::vector<std::uint8_t>> RawEntries(const std::vector<std::uint8_t>& zip,
                                                            std::vector<std::string>* order) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const Located& l : Locate(zip)) {
        out[l.name] = std::vector<std::uint8_t>(zip.begin() + static_cast<std::ptrdiff_t>(l.local),
                                                zip.begin() + static_cast<std::ptrdiff_t>(l.end));
        if (order) order->push_back(l.name);
    }
    return out;
}

}  // namespace zembrix::test
