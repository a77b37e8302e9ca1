#pragma once
// Small .xlsx packages built part by part for tests: a zip written entry by
// entry (stored or deflated, with or without data descriptors), and a minimal
// workbook around a given sheet part.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrix::test {

struct ZipPart {
    std::string name;
    std::string data;
    bool deflate = true;
    bool descriptor = false;  // sizes after the data, flag bit 3
};

// zip64: every central record keeps its offset in a zip64 extra field, and a
// zip64 end record leads to the directory, as some writers do for any size.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipPart>& parts, bool zip64 = false);

// The parts of a one- or two-sheet workbook: sheetXml is the first sheet's
// part; sharedStrings, when given, becomes xl/sharedStrings.xml; calcChain
// likewise, with its relationship and content type.
struct PackageLayout {
    std::string sheetXml;
    std::optional<std::string> sharedStrings;
    std::optional<std::string> calcChain;
    std::string sheetPart = "xl/worksheets/sheet1.xml";
    bool secondSheet = true;
    bool descriptors = false;
};
std::vector<ZipPart> PackageParts(const PackageLayout& layout);
std::vector<std::uint8_t> BuildPackage(const PackageLayout& layout);

// A part's content read back from a zip (inflated), or nullopt.
std::optional<std::string> ReadPart(const std::vector<std::uint8_t>& zip, const std::string& name);
// Each entry's raw bytes, local header through data descriptor, by name; and the names in order.
std::map<std::string, std::vector<std::uint8_t>> RawEntries(const std::vector<std::uint8_t>& zip,
                                                            std::vector<std::string>* order = nullptr);

inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// A worksheet part around the given sheetData content.
std::string Worksheet(const std::string& rows, const std::string& beforeData = "");

}  // namespace zembrix::test
