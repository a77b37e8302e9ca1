/*
 * Sorts a file by its bytes before any parsing and refuses what cannot be changed.
 * identifyContainer either returns the container or throws a NotWorkbook or OldFormat error naming
 * what the bytes look like. For a compound file, workbookStreamOf then picks the workbook stream.
 * For a parsed zip, requireOfficePackage confirms an Office package. Each refusal carries a
 * suggestion to save in another format.
 */
#include "workbook/identify.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "workbook/container/cfb.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"

namespace zembrix {
namespace {

[[noreturn]] void notWorkbook(MessageId what) {
    throw WorkbookError(ErrorKind::NotWorkbook, Message(MessageId::NotWorkbook, {what, MessageId::SaveAsXlsx}));
}

[[noreturn]] void notSpreadsheet(MessageId what) {
    throw WorkbookError(ErrorKind::NotWorkbook, Message(MessageId::NotSpreadsheet, {what, MessageId::SaveAsXlsx}));
}

// Only text is lowered, so prefix must already be lower case: "pk\x03\x04" matches "PK\x03\x04"
// but would never match with an upper-case prefix.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

// As with startsWith, the needle must be lower case.
bool contains(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }) != text.end();
}

// BIFF2 to BIFF4 files are a bare record stream starting with their BOF.
bool isOldBiff(std::span<const std::uint8_t> d) {
    // Little-endian record length in bytes 2 and 3; for example 09 02 06 00 gives 6, inside 4 to
    // 20, so the file counts as old BIFF.
    if (d.size() < 8 || d[0] != 0x09 || (d[1] != 0x00 && d[1] != 0x02 && d[1] != 0x04)) return false;
    const unsigned length = d[2] | (static_cast<unsigned>(d[3]) << 8);
    return length >= 4 && length <= 20;
}

// A BOF record (0x0809) giving BIFF8's version, 0x0600.
bool startsWithBiff8Bof(std::span<const std::uint8_t> d) {
    // The record length in bytes 2 and 3 is not checked; bytes 4 and 5 hold the version
    // little-endian.
    return d.size() >= 6 && d[0] == 0x09 && d[1] == 0x08 && d[4] == 0x00 && d[5] == 0x06;
}

}  // namespace

Container identifyContainer(std::span<const std::uint8_t> data) {
    // Checked first, so an empty file never reaches the signature tests.
    if (data.empty()) notWorkbook(MessageId::IsEmpty);
    if (cfb::CompoundFile::hasSignature(data)) return Container::CompoundFile;
    // Every text test below looks at no more than the first 4096 bytes.
    const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 4096));
    // Either a local header or the end record of an empty archive.
    if (startsWith(head, "pk\x03\x04") || startsWith(head, "pk\x05\x06")) return Container::Zip;
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) notWorkbook(MessageId::IsGzip);
    if (isOldBiff(data)) throw WorkbookError(ErrorKind::OldFormat, Message(MessageId::OldBiff, {MessageId::SaveAsXls}));
    std::string_view text = head;
    // The BOM and leading white space are skipped only for the prefix tests; contains() still
    // searches the full head.
    if (startsWith(text, "\xef\xbb\xbf")) text.remove_prefix(3);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    // Any XML declaration ends here. Spreadsheet XML is tested before HTML, since it may also
    // mention "<html".
    if (startsWith(text, "<?xml")) {
        if (contains(head, "urn:schemas-microsoft-com:office:spreadsheet")) {
            notWorkbook(MessageId::IsSpreadsheetXml);
        }
        if (contains(head, "<html")) notWorkbook(MessageId::IsHtmlXml);
        notWorkbook(MessageId::IsXml);
    }
    if (startsWith(text, "<html") || startsWith(text, "<!doctype html") || startsWith(text, "<table") ||
        contains(head, "<html") || startsWith(text, "mime-version:")) {
        notWorkbook(MessageId::IsHtml);
    }
    // Tested on raw bytes: UTF-16 text of ASCII letters holds zero bytes, which would fail the
    // textual test below.
    if (data.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        notWorkbook(MessageId::IsText);
    }
    // Bytes 0x80 and above pass, so UTF-8 text counts as text.
    const bool textual = std::all_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 || u == '\t' || u == '\r' || u == '\n';
    });
    if (textual) notWorkbook(MessageId::IsText);
    notWorkbook(MessageId::IsUnknown);
}

std::size_t workbookStreamOf(const cfb::CompoundFile& file) {
    // Workbook is looked for first, so a file holding both it and Book is read as BIFF8.
    if (const auto workbook = file.findRootStream(u"Workbook")) return *workbook;
    if (const auto book = file.findRootStream(u"Book")) {
        // Excel 95 names its stream Book; a few other programs write BIFF8 under that name,
        // which is no old format: such a file is refused as the odd file it is.
        if (startsWithBiff8Bof(file.readStream(*book))) {
            throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::Biff8InBookStream, {MessageId::SaveAsXls}));
        }
        throw WorkbookError(ErrorKind::OldFormat, Message(MessageId::Biff5, {MessageId::SaveAsXls}));
    }
    // Looked for only when neither workbook stream exists.
    if (file.findRootStream(u"EncryptedPackage")) {
        throw WorkbookError(ErrorKind::Encrypted, MessageId::EncryptedPackage);
    }
    throw WorkbookError(ErrorKind::NotWorkbook, Message(MessageId::ForeignCompoundFile, {MessageId::SaveAsXlsx}));
}

void requireOfficePackage(const zip::Archive& archive) {
    if (archive.find("[Content_Types].xml")) return;
    if (const zip::Entry* m = archive.find("mimetype")) {
        // The limit of 4096 makes read() refuse an oversized mimetype rather than load it.
        const std::string type = archive.read(*m, 4096);
        // Must come before the general test, since "opendocument.spreadsheet" also contains
        // "opendocument".
        if (type.find("opendocument.spreadsheet") != std::string::npos) notSpreadsheet(MessageId::IsOds);
        if (type.find("opendocument") != std::string::npos) notSpreadsheet(MessageId::IsOpenDocument);
    }
    if (archive.find("Index/Document.iwa") || archive.find("Index.zip")) notSpreadsheet(MessageId::IsNumbers);
    notSpreadsheet(MessageId::IsPlainZip);
}

}  // namespace zembrix
