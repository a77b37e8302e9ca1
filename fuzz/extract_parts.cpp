// Seeds for xlsx_parts_fuzz: for every given .xlsx, its first worksheet's part
// with its shared strings and calculation chain (xlsx_parts.h) into OUTDIR,
// one file a workbook. Parts are taken by their relationships, not by name:
// the first tab is not always sheet1.xml.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "workbook/container/xml.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"
#include "workbook/xlsx/package.h"
#include "xlsx_parts.h"

using namespace zembrix;

namespace {

// Follows relationships rather than names: the last internal officeDocument relationship of the
// package root gives the workbook part, and the workbook's own relationships lead to the sheet.
// Returns nothing when either of them is missing.
std::optional<std::string> Parts(const zip::Archive& archive) {
    std::string book;
    for (const xlsx::Relationship& r : xlsx::relationshipsOf(archive, ""))
        if (xlsx::typeIs(r.type, "officeDocument") && !r.external) book = r.target;
    const zip::Entry* bookEntry = book.empty() ? nullptr : archive.find(book);
    if (!bookEntry) return std::nullopt;
    const std::vector<xlsx::Relationship> rels = xlsx::relationshipsOf(archive, bookEntry->name);
    // Gives the content of the first internal relationship of this type whose target exists in the
    // archive. An empty id accepts any id. Gives an empty string when nothing matches.
    const auto part = [&](std::string_view type, std::string_view id) -> std::string {
        for (const xlsx::Relationship& r : rels) {
            if (r.external || !xlsx::typeIs(r.type, type) || (!id.empty() && r.id != id)) continue;
            if (const zip::Entry* e = archive.find(r.target)) return archive.read(*e);
        }
        return {};
    };
    std::string sheet;
    // Sheets are taken in workbook order. A sheet whose r:id leads to no part, or to an empty one,
    // is passed over for the next.
    for (const xlsx::Element& e : xlsx::parseElements(archive.read(*bookEntry), bookEntry->name)) {
        const char* id = e.local == "sheet" ? e.get(std::string(xml::kRelNs) + " id") : nullptr;
        if (id && !(sheet = part("worksheet", id)).empty()) break;
    }
    if (sheet.empty()) return std::nullopt;
    const std::string strings = part("sharedStrings", {}), calc = part("calcChain", {});
    if (!strings.empty()) sheet += std::string(xlsx_fuzz::kPartSeparator) + strings;
    // The calculation chain keeps the third place: without shared strings the two separators stand
    // together, giving sheet, separator, separator, chain.
    if (!calc.empty())
        sheet += std::string(xlsx_fuzz::kPartSeparator) +
                 (strings.empty() ? std::string(xlsx_fuzz::kPartSeparator) : "") + calc;
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR FILE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        try {
            const auto parts = Parts(zip::Archive::parse(bytes));
            if (!parts) continue;
            // Named by argument position, so argv[3] becomes parts3.xml and no two outputs
            // collide. A file that fails to parse throws and is skipped by the catch below.
            std::ofstream o(out / ("parts" + std::to_string(i) + ".xml"), std::ios::binary);
            o.write(parts->data(), static_cast<std::streamsize>(parts->size()));
            ++written;
        } catch (const std::exception&) {}
    }
    std::printf("%d worksheet parts\n", written);
    return 0;
}
