// The XML layer of an .xlsx alone: the worksheet, shared strings and
// calculation chain of the input (xlsx_parts.h) wrapped into a fixed minimal
// package with stored entries, so that mutations reach the sheet scanner and
// the splicing instead of breaking the zip's CRCs. Then the round trip of the
// whole-file target, and the saved package must still be whole.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"
#include "workbook/xlsx/package.h"
#include "xlsx_parts.h"
#include "xlsx_roundtrip.h"

namespace {

// Appends the low 16 bits of v as two bytes, low byte first, which is the little-endian order
// every zip field uses. For example, 0x0102 pushes 0x02 and then 0x01, and any higher bits are
// dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes a 32-bit value as two 16-bit halves, low half first, so 0x04034B50 comes out as the bytes
// 50 4B 03 04.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One archive entry: its path inside the zip and its bytes. content is only a view, so the data it
// points at must stay alive until Zip has copied it into the output.
struct Part {
    std::string name;
    std::string_view content;
};

// A zip of stored entries.
std::vector<std::uint8_t> Zip(const std::vector<Part>& parts) {
    // out collects each local header followed by its data. central collects the matching central
    // directory records, which are appended only after every entry has been written.
    std::vector<std::uint8_t> out, central;
    for (const Part& p : parts) {
        // The CRC-32 of the raw content. Entries use method 0 (stored), so the compressed and
        // uncompressed sizes are both the content size. The same CRC and size therefore go into
        // the local and the central header, and the check on reading sees exactly the input bytes.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(p.content.data()), static_cast<uInt>(p.content.size())));
        const auto size = static_cast<std::uint32_t>(p.content.size());
        // Where this entry's local header starts. It is recorded in the central record so a reader
        // can reach the entry through the directory. It must be taken before anything of this
        // entry is appended.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Writes the fields the local and central headers share, choosing the signature by
        // inCentral. Only the central form adds the made-by version, and after the name and extra
        // lengths it adds the comment length, disk, attributes and the local header offset.
        const auto header = [&](std::vector<std::uint8_t>& v, bool inCentral) {
            Put32(v, inCentral ? 0x02014B50 : 0x04034B50);
            if (inCentral) Put16(v, 20);  // made by
            Put16(v, 20);                 // needed to extract
            Put16(v, 0);                  // flags
            Put16(v, 0);                  // stored
            Put32(v, 0x58610000);         // 2024-03-01 00:00
            Put32(v, crc);
            Put32(v, size);
            Put32(v, size);
            Put16(v, static_cast<std::uint32_t>(p.name.size()));
            Put16(v, 0);  // extra
            if (inCentral) {
                Put16(v, 0);  // comment
                Put16(v, 0);  // disk
                Put16(v, 0);  // internal attributes
                Put32(v, 0);  // external attributes
                Put32(v, offset);
            }
            v.insert(v.end(), p.name.begin(), p.name.end());
        };
        // Writing the local header, then the data, then the central record keeps the next entry's
        // offset past this entry's data.
        header(out, false);
        out.insert(out.end(), p.content.begin(), p.content.end());
        header(central, true);
    }
    // The end-of-central-directory record follows the directory. Its two disk numbers are zero,
    // the entry count is written twice (this disk and total), then the directory's size and
    // offset, and a zero comment length.
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(parts.size()));
    Put16(out, static_cast<std::uint32_t>(parts.size()));
    Put32(out, static_cast<std::uint32_t>(central.size()));
    Put32(out, centralAt);
    Put16(out, 0);
    return out;
}

// The XML declaration that starts every generated part.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kSheetPart = "xl/worksheets/sheet1.xml";
constexpr std::string_view kStringsPart = "xl/sharedStrings.xml";
constexpr std::string_view kCalcPart = "xl/calcChain.xml";

// Wraps the three pieces in a fixed package whose workbook has one sheet named S, related as rId1.
// The shared strings and the calculation chain each get a content-type override, a workbook
// relationship and an entry only when their piece is non-empty, so an absent piece leaves no
// reference to a missing part. The sheet entry is always written, even when its piece is empty.
std::vector<std::uint8_t> Package(std::string_view sheet, std::string_view strings, std::string_view calc) {
    const std::string ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    std::string types =
        std::string(kDecl) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
        ct +
        "sheet.main+xml\"/>"
        "<Override PartName=\"/" +
        std::string(kSheetPart) + "\" ContentType=\"" + ct + "worksheet+xml\"/>";
    // The relationship type prefix. Without its trailing slash it also serves as the workbook's r
    // namespace.
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string bookRels = std::string(kDecl) +
                           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                           "<Relationship Id=\"rId1\" Type=\"" +
                           rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!strings.empty()) {
        types +=
            "<Override PartName=\"/" + std::string(kStringsPart) + "\" ContentType=\"" + ct + "sharedStrings+xml\"/>";
        bookRels += "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    if (!calc.empty()) {
        types += "<Override PartName=\"/" + std::string(kCalcPart) + "\" ContentType=\"" + ct + "calcChain+xml\"/>";
        bookRels += "<Relationship Id=\"rId3\" Type=\"" + rel + "calcChain\" Target=\"calcChain.xml\"/>";
    }
    types += "</Types>";
    bookRels += "</Relationships>";
    const std::string rootRels =
        std::string(kDecl) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel +
        "officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    const std::string workbook = std::string(kDecl) +
                                 "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                 "xmlns:r=\"" +
                                 rel.substr(0, rel.size() - 1) +
                                 "\">"
                                 "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The views in parts point into these local strings and into the fuzz input, all of which
    // outlive the Zip call below.
    std::vector<Part> parts{{"[Content_Types].xml", types},
                            {"_rels/.rels", rootRels},
                            {"xl/workbook.xml", workbook},
                            {"xl/_rels/workbook.xml.rels", bookRels},
                            {std::string(kSheetPart), sheet}};
    if (!strings.empty()) parts.push_back({std::string(kStringsPart), strings});
    if (!calc.empty()) parts.push_back({std::string(kCalcPart), calc});
    return Zip(parts);
}

// True when the text parses as elements. Only a WorkbookError counts as "not well-formed"; any
// other exception still propagates.
bool WellFormed(std::string_view xml) {
    try {
        zembrix::xlsx::parseElements(xml, "part");
        return true;
    } catch (const zembrix::WorkbookError&) {
        return false;
    }
}

// The package we saved: every part reads with its size and CRC, every part the
// workbook relates to and every content-type override exists, and a
// calculation chain that was well-formed still is.
void CheckPackage(const std::vector<std::uint8_t>& saved, bool calcWasWellFormed) {
    using namespace zembrix;
    // Every WorkbookError met while reading our own output ends the run with the reason printed,
    // because a saved package must always parse.
    try {
        const zip::Archive archive = zip::Archive::parse(saved);
        // The bytes read are discarded; only whether read throws matters here.
        for (const zip::Entry& e : archive.entries()) archive.read(e);
        // Only internal targets are looked up; external relationships are not expected to be
        // entries. The name is printed before FUZZ_REQUIRE so the log shows which target failed.
        for (const xlsx::Relationship& r : xlsx::relationshipsOf(archive, "xl/workbook.xml")) {
            if (!r.external && !archive.find(r.target))
                std::fprintf(stderr, "a relationship names the missing %s\n", r.target.c_str());
            FUZZ_REQUIRE(r.external || archive.find(r.target));
        }
        const zip::Entry* types = archive.find("[Content_Types].xml");
        FUZZ_REQUIRE(types);
        // Only Override elements that carry a PartName name a part; Default elements map
        // extensions and are not checked.
        for (const xlsx::Element& e : xlsx::parseElements(archive.read(*types), types->name)) {
            const char* name = e.get("PartName");
            if (e.local == "Override" && name) {
                if (!archive.find(name)) std::fprintf(stderr, "a content type names the missing %s\n", name);
                FUZZ_REQUIRE(archive.find(name));
            }
        }
        // The calculation chain is held to being well-formed only when the input's chain was
        // well-formed or absent. A malformed input chain is not required to come out well-formed.
        if (const zip::Entry* calc = archive.find(kCalcPart); calc && calcWasWellFormed) {
            FUZZ_REQUIRE(WellFormed(archive.read(*calc)));
        }
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "the saved package is not whole: %s\n", e.what());
        std::abort();
    }
}

}  // namespace

// Splits the input, builds the package and runs the shared round trip. An empty result means the
// file or a save was refused, so there is no saved package to check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [sheet, strings, calc] =
        xlsx_fuzz::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::uint8_t> saved = xlsx_fuzz::RoundTrip(Package(sheet, strings, calc));
    // An absent chain counts as well-formed, so if the saved package holds a calcChain.xml anyway,
    // it must parse.
    if (!saved.empty()) CheckPackage(saved, calc.empty() || WellFormed(calc));
    return 0;
}
