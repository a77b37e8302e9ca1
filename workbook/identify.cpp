#include "workbook/identify.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "workbook/error.h"
#include "workbook/messages.h"
#include "workbook/xls/cfb.h"

namespace zembrix {
namespace {

[[noreturn]] void notWorkbook(const std::string& what) {
    throw WorkbookError(ErrorKind::NotWorkbook,
                        "这个文件" + what + "，不是 Excel 工作簿(*.xls 或 *.xlsx)。" + messages::kSaveAsXlsx);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

bool contains(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

// BIFF2 to BIFF4 files are a bare record stream starting with their BOF.
bool isOldBiff(std::span<const std::uint8_t> d) {
    if (d.size() < 8 || d[0] != 0x09 || (d[1] != 0x00 && d[1] != 0x02 && d[1] != 0x04)) return false;
    const unsigned length = d[2] | (static_cast<unsigned>(d[3]) << 8);
    return length >= 4 && length <= 20;
}

}  // namespace

FileFormat identifyFile(std::span<const std::uint8_t> data) {
    if (data.empty()) notWorkbook("是空的（0 字节）");
    if (cfb::CompoundFile::hasSignature(data)) return FileFormat::CompoundFile;
    const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 4096));
    if (startsWith(head, "pk\x03\x04") || startsWith(head, "pk\x05\x06")) return FileFormat::Zip;
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) notWorkbook("是 gzip 压缩文件（例如 Gnumeric 工作簿）");
    if (isOldBiff(data)) {
        throw WorkbookError(ErrorKind::OldFormat,
                            std::string("这个文件是 Excel 2.x 到 4.0 的旧格式工作簿，无法直接处理。") + messages::kSaveAsXls);
    }
    std::string_view text = head;
    if (startsWith(text, "\xef\xbb\xbf")) text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (startsWith(text, "<?xml")) {
        if (contains(head, "urn:schemas-microsoft-com:office:spreadsheet")) {
            notWorkbook("是 XML 表格（Excel 2003 XML，SpreadsheetML）");
        }
        if (contains(head, "<html")) notWorkbook("是网页（HTML）格式，只是扩展名为 .xls");
        notWorkbook("是 XML 文件");
    }
    if (startsWith(text, "<html") || startsWith(text, "<!doctype html") || startsWith(text, "<table") ||
        contains(head, "<html") || startsWith(text, "mime-version:")) {
        notWorkbook("是网页（HTML 或 MHTML）格式，只是扩展名为 .xls");
    }
    if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        notWorkbook("是文本文件（CSV 或制表符分隔）");
    }
    const bool textual = std::all_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || u == '\t' || u == '\r' || u == '\n';
    });
    if (textual) notWorkbook("是文本文件（CSV 或制表符分隔）");
    notWorkbook("的格式无法识别");
}

}  // namespace zembrix
