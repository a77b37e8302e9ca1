/*
 * Builds a new .xlsx package into a ByteSink. The parts Excel needs around the data (content
 * types, package and workbook relationships, the workbook and its styles) are each built whole as
 * a string and deflated. Each worksheet is then streamed row by row through a SheetWriter into a
 * ParallelDeflater. Sheet names are cleaned once by newSheetNames, and sheet i is used the same
 * way everywhere: part "sheet{i+1}.xml", sheetId and relationship rId{i+1}, with styles at the id
 * after the last sheet. A SheetWriter is built, fed its rows in order, then finished once, which
 * closes the part and flushes the rest.
 */
#include "workbook/xlsx/new_workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "messages/message.h"
#include "sheet/column_name.h"
#include "workbook/container/xml.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"
#include "workbook/portable.h"
#include "workbook/unicode.h"
#include "workbook/xlsx/sheet.h"

namespace zembrix::xlsx {
namespace {

using zip::kLevel;
// cellText cuts longer texts to the longest prefix of at most this many UTF-16 units.
constexpr std::size_t kMaxText = 32767;  // Excel's limit for a cell, in UTF-16 units
// row() hands the buffer over once it reaches this size. The buffer is reserved 4096 bytes larger,
// so a row shorter than that which crosses the threshold fits without growing it.
constexpr std::size_t kChunk = 1 << 20;  // XML handed to the deflater at a time

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kTypePrefix = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
constexpr std::string_view kRelTypePrefix = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// 24 characters hold any 64-bit value (at most 20 digits); the pointer to_chars returns marks
// where the digits end.
void appendNumber(std::string& out, std::uint64_t v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

// FormatDouble's result is used as the end of the characters it wrote into the 32-byte buffer.
void appendNumber(std::string& out, double v) {
    char digits[32];
    out.append(digits, FormatDouble(digits, digits + sizeof digits, v));
}

// i counts from zero: sheetPart(0) is "xl/worksheets/sheet1.xml". The same string names the zip
// entry and the content type override, and its tail after "xl/" is the relationship target.
std::string sheetPart(std::size_t i) {
    return "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
}

// The Default entries cover every .rels and .xml part. Each Override gives one part its
// SpreadsheetML type: the workbook, each sheet in order, then styles.
std::string contentTypes(std::size_t sheets) {
    std::string x(kDeclaration);
    x += "<Types xmlns=\"";
    x += xml::kContentTypesNs;
    x += "\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    const auto part = [&](std::string_view name, std::string_view type) {
        x += "<Override PartName=\"/";
        x += name;
        x += "\" ContentType=\"";
        x += kTypePrefix;
        x += type;
        x += "\"/>";
    };
    part("xl/workbook.xml", "sheet.main+xml");
    for (std::size_t i = 0; i < sheets; ++i) part(sheetPart(i), "worksheet+xml");
    part("xl/styles.xml", "styles+xml");
    x += "</Types>";
    return x;
}

// The package has a single relationship, rId1, pointing at the workbook part.
std::string packageRelationships() {
    std::string x(kDeclaration);
    x += "<Relationships xmlns=\"";
    x += xml::kPackageRelNs;
    x += "\"><Relationship Id=\"rId1\" Type=\"";
    x += kRelTypePrefix;
    x += "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    return x;
}

// sheetId and r:id are both i+1, which matches workbookRelationships, where sheet i is rId{i+1}.
// Names are escaped for the attribute.
std::string workbookPart(const std::vector<std::string>& names) {
    std::string x(kDeclaration);
    x += "<workbook xmlns=\"";
    x += xml::kMainNs;
    x += "\" xmlns:r=\"";
    x += xml::kRelNs;
    x += "\"><bookViews><workbookView/></bookViews><sheets>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        x += "<sheet name=\"";
        xml::appendEscaped(x, names[i]);
        x += "\" sheetId=\"";
        appendNumber(x, std::uint64_t{i + 1});
        x += "\" r:id=\"rId";
        appendNumber(x, std::uint64_t{i + 1});
        x += "\"/>";
    }
    x += "</sheets></workbook>";
    return x;
}

std::string workbookRelationships(std::size_t sheets) {
    std::string x(kDeclaration);
    x += "<Relationships xmlns=\"";
    x += xml::kPackageRelNs;
    x += "\">";
    const auto rel = [&](std::size_t id, std::string_view type, std::string_view target) {
        x += "<Relationship Id=\"rId";
        appendNumber(x, std::uint64_t{id});
        x += "\" Type=\"";
        x += kRelTypePrefix;
        x += type;
        x += "\" Target=\"";
        x += target;
        x += "\"/>";
    };
    // substr(3) drops "xl/", so the target is relative to xl/workbook.xml:
    // "worksheets/sheet1.xml".
    for (std::size_t i = 0; i < sheets; ++i) rel(i + 1, "worksheet", sheetPart(i).substr(3));
    // Styles take the id after the last sheet: with 3 sheets it is rId4, which never collides with
    // a sheet's id.
    rel(sheets + 1, "styles", "styles.xml");
    x += "</Relationships>";
    return x;
}

// Style 0 is the default, 1 the same in bold for the heading. 宋体 with the GB2312
// character set is what Excel in Chinese starts a sheet with.
std::string styles() {
    std::string x(kDeclaration);
    x += "<styleSheet xmlns=\"";
    x += xml::kMainNs;
    // cellXfs index 1 uses font 1, the bold one; that is the style SheetWriter writes as s="1" for
    // rows inside the frozen heading.
    x += "\"><fonts count=\"2\">"
         "<font><sz val=\"11\"/><name val=\"宋体\"/><charset val=\"134\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"宋体\"/><charset val=\"134\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "</styleSheet>";
    return x;
}

// A text as a cell holds it: what XML can hold, within Excel's length.
std::string_view cellText(std::string_view text, std::string& buffer) {
    // The length check compares bytes with units. A text of at most 32767 bytes cannot have more
    // UTF-16 units than that, so only longer ones are counted and cut. The result may point into
    // buffer, so the caller must use it before buffer changes.
    text = xml::holdable(text, buffer);
    if (text.size() > kMaxText) text = text.substr(0, unicode::prefixOfUnits(text, kMaxText));
    return text;
}

// <t> with xml:space="preserve" where the text begins or ends with white space, which readers would otherwise drop.
void appendT(std::string& out, std::string_view text) {
    // Only these four ASCII characters count as white space here; a text that merely contains them
    // inside needs no preserve.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    out += !text.empty() && (space(text.front()) || space(text.back())) ? "<t xml:space=\"preserve\">" : "<t>";
    xml::appendEscaped(out, text);
    out += "</t>";
}

// row and column are one-based. The message names the sheet and wraps the cell message inside it.
[[noreturn]] void outsideGrid(const std::string& sheet, std::uint64_t row, std::size_t column) {
    throw WorkbookError(ErrorKind::TooLarge,
                        Message(MessageId::XlsxInSheet,
                                {sheet, Message(MessageId::XlsxCellOutsideGrid,
                                                {CellName(static_cast<long long>(row), static_cast<int>(column))})}));
}

// One worksheet part, written a row at a time into the deflater.
class SheetWriter {
public:
    // frozenRows is clamped to 0 through kMaxRow-1, so at least one row stays below the pane, and
    // a zero or negative value gives no pane. With frozenRows 1, the pane is ySplit="1" with
    // topLeftCell A2.
    SheetWriter(const NewSheet& sheet, const std::string& name, bool first, zip::ParallelDeflater& out)
        : sheet_(sheet),
          name_(name),
          out_(out),
          frozen_(static_cast<std::uint64_t>(std::clamp(sheet.frozenRows, 0, kMaxRow - 1))) {
        xml_.reserve(kChunk + 4096);
        xml_ += kDeclaration;
        xml_ += "<worksheet xmlns=\"";
        xml_ += xml::kMainNs;
        xml_ += "\" xmlns:r=\"";
        xml_ += xml::kRelNs;
        xml_ += "\"><sheetViews><sheetView ";
        // Only the first sheet is marked as the selected tab.
        if (first) xml_ += "tabSelected=\"1\" ";
        xml_ += "workbookViewId=\"0\"";
        if (frozen_ > 0) {
            xml_ += "><pane ySplit=\"";
            appendNumber(xml_, frozen_);
            xml_ += "\" topLeftCell=\"A";
            appendNumber(xml_, frozen_ + 1);
            xml_ += "\" activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView>";
        } else {
            xml_ += "/>";
        }
        xml_ += "</sheetViews>";
        // The column widths have to come before sheetData in the worksheet, so they are written
        // here, before any row.
        cols();
        xml_ += "<sheetData>";
    }

    void row(const NewRow& cells) {
        // The row number advances on every call, even for a row that writes nothing, so an empty
        // NewRow still takes its place and leaves a gap.
        ++number_;
        bool any = false;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const NewCell& cell = cells[c];
            if (cell.kind == NewCell::Kind::Empty) continue;
            // A number that is not finite is skipped, just like an empty cell.
            if (cell.kind == NewCell::Kind::Number && !std::isfinite(cell.number)) continue;
            // The grid check runs only for cells that are written. Trailing empty cells past the
            // last column, or empty rows past the last row, never throw. c counts from zero, so c
            // >= kMaxColumn means column kMaxColumn+1.
            if (number_ > static_cast<std::uint64_t>(kMaxRow) || c >= static_cast<std::size_t>(kMaxColumn)) {
                outsideGrid(name_, number_, c + 1);
            }
            // A <row> element is opened only with its first written cell, so a row with nothing to
            // write leaves no element at all.
            if (!any) {
                xml_ += "<row r=\"";
                appendNumber(xml_, number_);
                xml_ += "\">";
                any = true;
            }
            xml_ += "<c r=\"";
            AppendColumnName(xml_, static_cast<int>(c + 1));
            appendNumber(xml_, number_);
            // Cells in rows 1 through frozen_ get the bold style 1; the rest keep the default
            // style.
            xml_ += number_ <= frozen_ ? "\" s=\"1\"" : "\"";
            if (cell.kind == NewCell::Kind::Number) {
                xml_ += "><v>";
                appendNumber(xml_, cell.number);
                xml_ += "</v></c>";
                continue;
            }
            // Inline: a shared-string table for a million candidates took half as much memory
            // again and made the file no smaller, names and exam numbers being unique.
            xml_ += " t=\"inlineStr\"><is>";
            appendT(xml_, cellText(cell.text, buffer_));
            xml_ += "</is></c>";
        }
        if (any) xml_ += "</row>";
        // Whole rows are added before this check, so each piece handed to the deflater ends on a
        // row boundary.
        if (xml_.size() >= kChunk) flush();
    }

    // Marks numberStoredAsText as ignored over the whole grid, since texts such as "0101001" are
    // stored as texts on purpose. The remaining buffer is flushed, and then the deflater is
    // closed.
    zip::Written finish() {
        xml_ +=
            "</sheetData><ignoredErrors><ignoredError sqref=\"A1:XFD1048576\" numberStoredAsText=\"1\"/>"
            "</ignoredErrors></worksheet>";
        flush();
        return out_.finish();
    }

private:
    void cols() {
        // Widths for columns past kMaxColumn are dropped. !(width > 0) also skips NaN. Each kept
        // column gets its own <col> element. If no width is kept, no <cols> element is written.
        const std::size_t n = std::min(sheet_.columnWidths.size(), static_cast<std::size_t>(kMaxColumn));
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double width = sheet_.columnWidths[i];
            if (!(width > 0)) continue;
            xml_ += any ? "" : "<cols>";
            any = true;
            xml_ += "<col min=\"";
            appendNumber(xml_, std::uint64_t{i + 1});
            xml_ += "\" max=\"";
            appendNumber(xml_, std::uint64_t{i + 1});
            xml_ += "\" width=\"";
            appendNumber(xml_, std::min(width, 255.0));  // Excel's widest
            xml_ += "\" customWidth=\"1\"/>";
        }
        if (any) xml_ += "</cols>";
    }

    void flush() {
        out_.write(xml_);
        xml_.clear();
    }

    // These are references, so the sheet, its name and the deflater must outlive the writer;
    // writeNewWorkbook keeps all three alive for the lambda's call.
    const NewSheet& sheet_;
    const std::string& name_;
    zip::ParallelDeflater& out_;
    const std::uint64_t frozen_;
    std::uint64_t number_ = 0;
    // buffer_ is scratch space for cellText and is reused for each text cell right after it is
    // appended.
    std::string xml_, buffer_;
};

}  // namespace

std::vector<std::string> newSheetNames(const std::vector<NewSheet>& sheets) {
    constexpr std::size_t kUnits = 31;
    constexpr std::string_view kRefused = "\\/:*?[]";
    std::vector<std::string> names;
    std::string buffer;
    // For each sheet: XML-holdable text, control characters (below U+0020) dropped, the refused
    // ASCII characters replaced by "_", apostrophes trimmed, the name cut to 31 units, trimmed
    // again, "history" renamed, and an empty result given its position name.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string_view wanted = xml::holdable(sheets[i].name, buffer);
        std::string name;
        for (std::size_t at = 0, length = 1; at < wanted.size(); at += length) {
            const char32_t c = unicode::decodeUtf8(wanted, at, length);
            if (c < 0x20) continue;
            if (c < 0x80 && kRefused.find(static_cast<char>(c)) != std::string_view::npos) {
                name += '_';
            } else {
                name.append(wanted, at, length);
            }
        }
        const auto trim = [&] {
            while (!name.empty() && name.back() == '\'') name.pop_back();
            // When the name has no character other than an apostrophe, find_first_not_of gives
            // npos; min makes the erase then take the whole name.
            name.erase(0, std::min(name.find_first_not_of('\''), name.size()));
        };
        trim();
        // Cutting can leave an apostrophe at the new end: 30 units followed by "'x" becomes 30
        // units plus "'". That is why trim runs again afterwards.
        name.resize(unicode::prefixOfUnits(name, kUnits));
        trim();
        // The check ignores ASCII case, so "HISTORY" becomes "HISTORY_".
        if (zip::lowerAscii(name) == "history") name += '_';
        // The number is the sheet's position: the third sheet with an empty name becomes "Sheet3".
        if (name.empty()) name = "Sheet" + std::to_string(i + 1);
        names.push_back(std::move(name));
    }
    return unicode::distinctNames(names, kUnits, false);
}

void writeNewWorkbook(const std::vector<NewSheet>& given, ByteSink& out) {
    // With no sheets given, a single default NewSheet stands in for them. Its empty name becomes
    // "Sheet1", and it has no rows.
    const std::vector<NewSheet> none(given.empty() ? 1 : 0);
    const std::vector<NewSheet>& sheets = given.empty() ? none : given;
    const std::vector<std::string> names = newSheetNames(sheets);
    zip::Writer zip(out);
    zip.add("[Content_Types].xml", zip::deflated(contentTypes(sheets.size()), kLevel));
    zip.add("_rels/.rels", zip::deflated(packageRelationships(), kLevel));
    zip.add("xl/workbook.xml", zip::deflated(workbookPart(names), kLevel));
    zip.add("xl/_rels/workbook.xml.rels", zip::deflated(workbookRelationships(sheets.size()), kLevel));
    zip.add("xl/styles.xml", zip::deflated(styles(), kLevel));
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const NewSheet& sheet = sheets[i];
        // Each sheet part is produced inside the zip writer's callback. Fixed rows come first,
        // then moreRows until it returns false. The row is cleared before each call, as RowSource
        // promises.
        zip.add(sheetPart(i), [&](ByteSink& part) {
            zip::ParallelDeflater deflater(kLevel, part);
            SheetWriter writer(sheet, names[i], i == 0, deflater);
            for (const NewRow& row : sheet.rows) writer.row(row);
            if (sheet.moreRows) {
                NewRow row;
                for (;;) {
                    row.clear();
                    if (!sheet.moreRows(row)) break;
                    writer.row(row);
                }
            }
            return writer.finish();
        });
    }
    zip.finish();
}

// Collects the whole file in memory through a VectorSink.
std::vector<std::uint8_t> newWorkbookBytes(const std::vector<NewSheet>& sheets) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    writeNewWorkbook(sheets, sink);
    return out;
}

}  // namespace zembrix::xlsx
