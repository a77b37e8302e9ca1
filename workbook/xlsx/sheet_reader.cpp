/*
 * Reads one worksheet part in a single streaming XML pass. SheetScanner receives the tokenizer's
 * start, end and text events and tracks element depth to tell the worksheet, its top-level
 * elements, rows, cells and cell contents apart. It fills the Sheet's rows, cells, placed-cell
 * records, column styles, array ranges and dimension as it goes, keeping byte offsets into the
 * decompressed part. The constructor inflates the part, feeds the tokenizer, may keep a copy of
 * the bytes, and then builds the array-reach and row-number indexes. placeWrites and restoreReads
 * each read the same part into a second Sheet and take over only some of its tables.
 */
#include "workbook/xlsx/sheet.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <type_traits>

#include "messages/message.h"
#include "sheet/column_name.h"
#include "sheet/text.h"
#include "workbook/container/tokenizer.h"
#include "workbook/container/xml.h"
#include "workbook/error.h"
#include "workbook/number_text.h"
#include "workbook/portable.h"

namespace zembrix::xlsx {
namespace {

// Each structural failure found while reading goes through here: the part's name and the specific
// message are nested inside a container-corrupt WorkbookError together with MessageId::SaveAsXlsx.
[[noreturn]] void broken(const std::string& part, Message what) {
    throw WorkbookError(ErrorKind::Corrupt,
                        Message(MessageId::ContainerCorrupt,
                                {Message(MessageId::XlsxInSheet, {part, std::move(what)}), MessageId::SaveAsXlsx}));
}

// Parses "A1" or "A1:C3" into first and last row and column; false for anything else.
bool parseRange(std::string_view ref, int& r1, int& c1, int& r2, int& c2) {
    const std::size_t colon = ref.find(':');
    if (!parseReference(ref.substr(0, colon), r1, c1)) return false;
    if (colon == std::string_view::npos) {
        r2 = r1;
        c2 = c1;
        // A single reference must carry both a row and a column, since parseReference lets either
        // be 0.
        return r1 > 0 && c1 > 0;
    }
    // A reversed range such as "C3:A1" is rejected, so the range always runs from top left to
    // bottom right.
    return parseReference(ref.substr(colon + 1), r2, c2) && r1 > 0 && c1 > 0 && r2 >= r1 && c2 >= c1;
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    std::from_chars_result res;
    if constexpr (std::is_same_v<T, double>) {
        res = ParseDouble(text.data(), text.data() + text.size(), out);
    } else {
        res = std::from_chars(text.data(), text.data() + text.size(), out);
    }
    // The whole text must be consumed, so " 12", "12x" or an empty text fail rather than yielding
    // a partial number.
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

// Turns tokenizer events into the Sheet's tables. depth_ is 1 for the worksheet, 2 for its
// children, 3 for rows and cols, 4 for cells and 5 for v, f and is.
class SheetScanner : public xml::Handler {
public:
    SheetScanner(Sheet& sheet, xml::Events& parser, std::string part)
        : s_(sheet), p_(parser), main_(parser), part_(std::move(part)) {}

    void start(const xml::Name& name, const char** atts) override {
        // Every element is counted, including ones in other namespaces, so the depths of
        // main-namespace elements stay correct around them.
        ++depth_;
        if (!main_(name.uri)) {
            if (depth_ == 1) broken(part_, MessageId::XlsxNotWorksheet);
            return;
        }
        if (depth_ <= 3) {
            startOuter(name, atts);
        } else {
            startInCell(name.local, atts);
        }
    }

    void end(const xml::Name& name) override {
        // depth is the depth of the element that is closing, taken before the decrement.
        const int depth = depth_--;
        // Any end tag stops collecting text, so within an inline string only text directly inside
        // a <t> is gathered.
        if (collecting_) collect(false);
        if (!main_(name.uri)) return;
        const std::string_view n = name.local;
        if (depth == 5 && inCell_ && xml::named(n, "v")) {
            // The value text moves into value_ by swap; text_ is cleared before it is next used.
            value_.swap(text_);
            collectedValue_ = true;
        }
        if (depth == phonetic_) phonetic_ = 0;
        if (depth == 5 && xml::named(n, "is")) inInline_ = false;
        if (depth == 4 && inCell_) endCell();
        if (depth == 3 && inRow_) endRow();
        if (depth == 2 && xml::named(n, "cols")) inCols_ = false;
        if (depth == 2 && inSheetData_) {
            inSheetData_ = false;
            // A zero-length end event marks an empty <sheetData/>, so its end is the end of the
            // start tag. Otherwise it is the offset of the "</sheetData>" tag.
            if (p_.length() == 0) {
                s_.sheetDataEmpty_ = true;
                s_.sheetDataEnd_ = sheetDataTagEnd_;
            } else {
                s_.sheetDataEnd_ = p_.offset();
            }
        }
    }

    void text(std::string_view t) override { text_.append(t); }

private:
    // The worksheet and what lies outside the cells: depths 1 to 3.
    void startOuter(const xml::Name& name, const char** atts) {
        const std::string_view n = name.local;
        if (depth_ == 1) {
            if (!xml::named(n, "worksheet")) broken(part_, MessageId::XlsxNotWorksheet);
            // Remembers the prefix so that elements written into the part later can use the same
            // one.
            s_.prefix_ = name.prefix.empty() ? std::string() : std::string(name.prefix) + ":";
        } else if (depth_ == 2 && xml::named(n, "dimension")) {
            // Only the first, in its place before sheetData, is kept up to date: edits go
            // out in the order of the part, and a stray one further on stays as it is.
            if (!seenDimension_ && !s_.haveSheetData_) dimension(atts);
            // Set even when the dimension is skipped, so only the first one can ever be kept.
            seenDimension_ = true;
        } else if (depth_ == 3 && xml::named(n, "col") && inCols_) {
            column(atts);
        } else if (depth_ == 2 && xml::named(n, "cols")) {
            inCols_ = true;
        } else if (depth_ == 2 && xml::named(n, "sheetData")) {
            // A second sheetData is corrupt: its rows could not be ordered against the first
            // one's.
            if (s_.haveSheetData_) broken(part_, MessageId::XlsxTwoSheetData);
            s_.haveSheetData_ = true;
            inSheetData_ = true;
            // Where rows would go inside an empty sheetData.
            sheetDataTagEnd_ = p_.offset() + p_.length();
        } else if (depth_ == 3 && inSheetData_ && xml::named(n, "row")) {
            row(atts);
        }
    }

    // A cell and its content: depth 4 and below.
    void startInCell(std::string_view n, const char** atts) {
        if (depth_ == 4 && inRow_ && xml::named(n, "c")) {
            cell(atts);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "v")) {
            text_.clear();
            // Each <v> starts its text afresh, so the value never mixes with earlier text.
            collect(true);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "f")) {
            formula(atts);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "is")) {
            inInline_ = true;
            text_.clear();
        } else if (inInline_ && xml::named(n, "rPh")) {
            // Phonetic runs (rPh) are remembered by depth, so their <t> text is left out of the
            // cell's text.
            phonetic_ = depth_;
        } else if (inInline_ && xml::named(n, "t") && phonetic_ == 0) {
            // text_ is not cleared here, so the rich-text runs of one <is> join into one text.
            collect(true);
        }
    }

    // Rich-text runs of an inline string add up; a <v> starts afresh.
    void collect(bool on) {
        collecting_ = on;
        p_.collectText(on);
    }

    std::uint32_t at(std::uint64_t offset) const {
        // Offsets are stored in 32 bits: a part whose decompressed size passes 4 GiB cannot be
        // read.
        if (offset > 0xFFFFFFFFu)
            throw WorkbookError(ErrorKind::TooLarge, Message(MessageId::XlsxSheetOver4Gb, {part_}));
        return static_cast<std::uint32_t>(offset);
    }

    void dimension(const char** atts) {
        const char* ref = xml::attribute(atts, "ref");
        if (!ref) return;
        Sheet::Range r{};
        // A ref that does not parse leaves dimension_ and its position at their zero defaults, so
        // nothing is rewritten.
        if (!parseRange(ref, r.firstRow, r.firstColumn, r.lastRow, r.lastColumn)) return;  // leave a strange one alone
        // The value is located in the raw start tag, and its absolute position is the tag's offset
        // plus the offset within the tag.
        const xml::ValueSpan v = xml::findValue(p_.raw(), "ref");
        if (v.at == std::string_view::npos) return;
        s_.dimension_ = r;
        s_.dimensionAt_ = p_.offset() + v.at;
        s_.dimensionLength_ = v.length;
    }

    void column(const char** atts) {
        const char* min = xml::attribute(atts, "min");
        const char* max = xml::attribute(atts, "max");
        const char* style = xml::attribute(atts, "style");
        int lo = 0, hi = 0, st = 0;
        // A <col> is used only when min, max and style all parse and the style is not negative;
        // anything else adds no column style.
        if (!min || !max || !style || !parseNumber(std::string_view(min), lo) ||
            !parseNumber(std::string_view(max), hi) || !parseNumber(std::string_view(style), st) || st < 0) {
            return;
        }
        // A <col> with min above max adds nothing.
        if (lo <= hi) s_.columnStyles_.push_back({lo, hi, st});
    }

    void row(const char** atts) {
        // A row without "r" follows the previous row, so the first one becomes row 1.
        int number = lastRow_ + 1;
        if (const char* r = xml::attribute(atts, "r")) {
            if (!parseNumber(std::string_view(r), number) || number < 1)
                broken(part_, Message(MessageId::XlsxBadRowNumber, {r}));
        }
        if (number > kMaxRow) {
            throw WorkbookError(ErrorKind::Unsupported,
                                Message(MessageId::XlsxTooManyRows, {part_, number, MessageId::SaveAsXlsx}));
        }
        // Rows must rise strictly; a repeated or backward row number is corrupt, which keeps rows_
        // sorted by number.
        if (number <= lastRow_) broken(part_, Message(MessageId::XlsxRowRepeated, {number}));
        lastRow_ = number;
        inRow_ = true;
        lastColumn_ = 0;
        Sheet::Row row{};
        row.number = static_cast<std::uint32_t>(number);
        // tagBegin is the start of "<row"; tagEnd_ is the end of its start tag, kept for a
        // self-closing row.
        row.tagBegin = at(p_.offset());
        tagEnd_ = at(p_.offset() + p_.length());
        row.firstCell = static_cast<std::uint32_t>(s_.cells_.size());
        row.firstPlaced = static_cast<std::uint32_t>(s_.placed_.size());
        row.style = -1;
        // 0 means "not found yet"; endRow or the first cell past the last placed column sets it.
        row.insertAt = 0;
        const char* custom = xml::attribute(atts, "customFormat");
        const char* style = xml::attribute(atts, "s");
        int st = 0;
        // A row's style counts only when customFormat says it applies.
        if (custom && (std::string_view(custom) == "1" || std::string_view(custom) == "true") && style &&
            parseNumber(std::string_view(style), st) && st >= 0) {
            row.style = st;
        }
        if (const char* spans = xml::attribute(atts, "spans")) readSpans(spans, row);
        s_.rows_.push_back(row);
    }

    // "1:3" or several such ranges; kept only when it reads as columns.
    void readSpans(std::string_view rest, Sheet::Row& row) {
        // lo starts past the last column so that the first range's min replaces it.
        int lo = kMaxColumn + 1, hi = 0;
        bool ok = true;
        while (ok && !rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view one = rest.substr(0, space);
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
            // Empty pieces, from double or trailing spaces, are skipped.
            if (one.empty()) continue;
            const std::size_t colon = one.find(':');
            int a = 0, b = 0;
            // Once one piece fails, the loop stops and the spans are not kept.
            ok = colon != std::string_view::npos && parseNumber(one.substr(0, colon), a) &&
                 parseNumber(one.substr(colon + 1), b) && a >= 1 && b >= a && b <= kMaxColumn;
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        const xml::ValueSpan v = xml::findValue(p_.raw(), "spans");
        // For "1:3 5:8", lo is 1 and hi 8. The value's offset within the tag must fit in 16 bits;
        // otherwise spansLength keeps the 0 of the zero-initialised row, meaning no spans.
        if (ok && hi > 0 && v.at != std::string_view::npos && v.at < 0xFFFF && v.length < 0xFFFF) {
            row.spansAt = static_cast<std::uint16_t>(v.at);
            row.spansLength = static_cast<std::uint16_t>(v.length);
            row.spansMin = static_cast<std::uint16_t>(lo);
            row.spansMax = static_cast<std::uint16_t>(hi);
        }
    }

    void endRow() {
        inRow_ = false;
        Sheet::Row& row = s_.rows_.back();
        if (p_.length() == 0) {
            // A self-closing row takes new cells past its "/>"; saving must then turn it into a
            // start and end tag.
            row.selfClosing = true;
            row.insertAt = tagEnd_;  // past the "/>"
        } else if (row.insertAt == 0) {
            // No cell lay right of the last placed column, so new cells go before "</row>".
            row.insertAt = at(p_.offset());
        }
    }

    void cell(const char** atts) {
        int column = lastColumn_ + 1;
        if (const char* r = xml::attribute(atts, "r")) {
            int rr = 0, cc = 0;
            // A reference without a column, or naming another row, is corrupt. A reference with
            // row 0 is accepted as belonging to the current row.
            if (!parseReference(r, rr, cc) || cc == 0 || (rr != 0 && rr != lastRow_)) {
                broken(part_, Message(MessageId::XlsxMisplacedCell, {lastRow_, r}));
            }
            column = cc;
        }
        // Implicit numbering can step past the last column even where every "r" is valid.
        if (column > kMaxColumn) broken(part_, Message(MessageId::XlsxCellPastXfd, {lastRow_}));
        // Cells must rise strictly within a row, which keeps each row's run of cells_ sorted by
        // column.
        if (column <= lastColumn_) {
            broken(part_, Message(MessageId::XlsxCellRepeated, {CellName(lastRow_, column)}));
        }
        // previousColumn_ lets notePlaced see which columns lie between this cell and the one
        // before.
        previousColumn_ = lastColumn_;
        lastColumn_ = column;
        inCell_ = true;
        cellBegin_ = p_.offset();
        // cellBegin_ is the start of "<c"; cellTagEnd_ is the end of its start tag, which is also
        // the cell's end when it is self-closing.
        cellTagEnd_ = p_.offset() + p_.length();
        cellColumn_ = column;
        cellFlags_ = 0;
        hasValue_ = false;
        hasFormula_ = false;
        value_.clear();
        text_.clear();
        const char* t = xml::attribute(atts, "t");
        // A cell without "t" is a number.
        cellType_ = t ? t : "n";
        cellStyle_ = -1;
        int st = 0;
        if (const char* s = xml::attribute(atts, "s"); s && parseNumber(std::string_view(s), st) && st >= 0)
            cellStyle_ = st;
        Sheet::Row& row = s_.rows_.back();
        // The first cell right of the last placed column is where new cells go. With placed
        // {4,5,6} and cells in columns 2, 7 and 9, that is the cell in column 7.
        if (column > lastPlaced_ && row.insertAt == 0) row.insertAt = at(cellBegin_);
    }

    void formula(const char** atts) {
        hasFormula_ = true;
        cellFlags_ |= Sheet::kFormula;
        const char* t = xml::attribute(atts, "t");
        const char* ref = xml::attribute(atts, "ref");
        if (!t) return;
        const std::string_view type = t;
        // A shared formula with a ref is the master that the other cells of the group refer to.
        if (xml::named(type, "shared") && ref) cellFlags_ |= Sheet::kLocked;
        if ((xml::named(type, "array") || xml::named(type, "dataTable"))) {
            cellFlags_ |= Sheet::kLocked;
            Sheet::Range r{};
            // The range is kept only when its ref parses; the cell is locked either way.
            if (ref && parseRange(ref, r.firstRow, r.firstColumn, r.lastRow, r.lastColumn)) s_.arrays_.push_back(r);
        }
    }

    void endCell() {
        inCell_ = false;
        inInline_ = false;
        // The cell ends after "</c>", or at the end of its start tag when it is self-closing.
        const std::uint64_t end = p_.length() == 0 ? cellTagEnd_ : p_.offset() + p_.length();
        Sheet::Cell c{};
        c.column = static_cast<std::uint16_t>(cellColumn_);
        c.flags = cellFlags_;
        c.kind = Sheet::kEmpty;
        readValue(c);
        // Reset so that the next cell cannot pick up this cell's <v>.
        collectedValue_ = false;
        s_.cells_.push_back(c);
        notePlaced(c, end);
    }

    // The cell's value, as its type says.
    void readValue(Sheet::Cell& c) {
        const std::string_view type = cellType_;
        // An inline string always counts as a value, even with no <is>; then its text is empty.
        if (xml::named(type, "inlineStr")) {
            xml::decodeEscapes(text_);
            c.kind = Sheet::kText;
            s_.storeText(c, text_);
            hasValue_ = true;
        } else if (collectedValue_ && (xml::named(type, "str") || !trimmed(value_).empty())) {
            // An empty <v/> is an empty cell, whatever its type says.
            hasValue_ = true;
            // Reached only with a collected <v>. A str passes even when that <v> is blank, giving
            // empty text; other types need non-blank content.
            if (xml::named(type, "s")) {
                std::uint32_t index = 0;
                // The index must parse and lie inside the shared-string table; a book without one
                // has no valid index.
                if (!s_.strings_ || !parseNumber(trimmed(value_), index) || index >= s_.strings_->size()) {
                    broken(part_, Message(MessageId::XlsxMissingSharedString, {CellName(lastRow_, cellColumn_)}));
                }
                c.kind = Sheet::kShared;
                c.value = index;
            } else if (xml::named(type, "b")) {
                const std::string_view v = trimmed(value_);
                // Any boolean value other than "1" or "true" reads as false.
                c.kind = (v == "1" || v == "true") ? Sheet::kTrue : Sheet::kFalse;
            } else if (xml::named(type, "n")) {
                double number = 0;
                const std::string_view v = trimmed(value_);
                if (!v.empty()) {
                    c.kind = Sheet::kNumber;
                    // A number that parses is stored in numberText's spelling; one that does not
                    // keeps its raw text but is still a number cell.
                    s_.storeText(c, parseNumber(v, number) ? numberText(number) : std::string(v));
                }
            } else {  // str, e, d: the text as it stands
                // The collected text still holds XML escapes, which are decoded before it is
                // stored.
                xml::decodeEscapes(value_);
                c.kind = Sheet::kText;
                s_.storeText(c, value_);
            }
        }
    }

    // A cell in a placed column, or the first after a placed column the row lacks.
    void notePlaced(const Sheet::Cell& c, std::uint64_t end) {
        const std::vector<int>& placed = s_.placedColumns_;
        // Cells past the last placed column are never recorded; placed columns missing at a row's
        // end get their cells at the row's insertAt.
        if (cellColumn_ <= lastPlaced_) {
            // Finds the first placed column after the previous cell. With placed {4,5,6}, previous
            // column 2 and this cell in 5, that is 4, and 4 <= 5, so the cell is recorded as where
            // column 4 is inserted. The next cell, in 6, finds 6 and is recorded as placed. A cell
            // in 3 finds 4 > 3 and is not recorded.
            const auto p = std::upper_bound(placed.begin(), placed.end(), previousColumn_);
            if (p != placed.end() && *p <= cellColumn_) {
                Sheet::Placed& pl = s_.placed_.emplace_back();
                pl.begin = at(cellBegin_);
                pl.end = at(end);
                pl.style = cellStyle_;
                pl.column = static_cast<std::uint16_t>(cellColumn_) & 0x7FFF;
                // A blank cell has neither a value nor a formula.
                pl.blank = !hasValue_ && !hasFormula_;
                pl.kind = c.kind;
                pl.flags = c.flags;
            }
        }
    }

    Sheet& s_;
    xml::Events& p_;
    xml::MainNamespace main_;
    std::string part_;
    int depth_ = 0;
    bool inCols_ = false, inSheetData_ = false, inRow_ = false, inCell_ = false, inInline_ = false;
    bool seenDimension_ = false;
    // Depth of the open <rPh>, or 0 when none is open.
    int phonetic_ = 0;
    bool collecting_ = false;
    std::uint64_t sheetDataTagEnd_ = 0;
    int lastRow_ = 0, lastColumn_ = 0, previousColumn_ = 0;
    // Needs a non-empty placedColumns_, and relies on s_ being declared, and so initialised,
    // before this member.
    const int lastPlaced_ = s_.placedColumns_.back();
    std::uint32_t tagEnd_ = 0;
    std::uint64_t cellBegin_ = 0, cellTagEnd_ = 0;
    int cellColumn_ = 0;
    std::uint8_t cellFlags_ = 0;
    std::int32_t cellStyle_ = -1;
    std::string cellType_;
    bool hasValue_ = false, hasFormula_ = false, collectedValue_ = false;
    std::string text_, value_;
};

// D..F, what an arrangement writes, are placed while reading.
Sheet::Sheet(const zip::Archive& archive, const zip::Entry& part, const TextTable* strings, ByteProgress* read)
    : Sheet(archive, part, strings, {4, 5, 6}, read) {
}

Sheet::Sheet(const zip::Archive& archive, const zip::Entry& part, const TextTable* strings,
             std::vector<int> placedColumns, ByteProgress* read)
    : strings_(strings), archive_(&archive), part_(&part), placedColumns_(std::move(placedColumns)) {
    // partSize_ is the part's declared size.
    partSize_ = part.size;
    // A rough guess from the part's size saves regrowing the big tables.
    // Reserved room that is never used costs address space, not memory.
    // The bounds are generous: growing a big table past its room copies it.
    const std::uint64_t size = part.plausibleSize();
    // With a plausible size of 48 MiB this reserves 2 Mi cells and 1 Mi rows, the row bound being
    // kMaxRow + 1.
    const auto guess = static_cast<std::size_t>(std::min<std::uint64_t>(size / 24, 64u << 20));
    rows_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size / 48, kMaxRow + 1u)));
    // Room for three placed records per row, one for each default placed column.
    placed_.reserve(rows_.capacity() * 3);
    cells_.reserve(guess);
    values_.reserve(guess, static_cast<std::size_t>(std::min<std::uint64_t>(size / 8, 256u << 20)));
    // The tokenizer is created without a handler, and the scanner is attached before any input is
    // fed.
    xml::Tokenizer parser(nullptr, part.name);
    SheetScanner scanner(*this, parser, part.name);
    parser.setHandler(scanner);
    // A sheet of moderate size is kept as read, so that saving need not inflate it again.
    const bool keep = part.size <= kKeptPartSize;
    if (keep) kept_.reserve(static_cast<std::size_t>(part.size));
    // Each inflated chunk is kept if wanted, parsed, and counted as read, in that order.
    archive.inflateAhead(part, [&](std::string_view chunk) {
        if (keep) kept_.append(chunk);
        parser.feed(chunk);
        if (read) read->advance(chunk.size());
    });
    parser.finish();
    // A worksheet without sheetData is corrupt, even though every event parsed.
    if (!haveSheetData_) broken(part.name, MessageId::XlsxNoSheetData);
    // Ranges are sorted by first row; the stable sort keeps ranges with equal first rows in part
    // order.
    std::stable_sort(arrays_.begin(), arrays_.end(),
                     [](const Range& a, const Range& b) { return a.firstRow < b.firstRow; });
    arrayReach_.resize(arrays_.size());
    for (std::size_t i = 0; i < arrays_.size(); ++i)
        arrayReach_[i] = std::max(i ? arrayReach_[i - 1] : 0, arrays_[i].lastRow);
    const std::uint32_t last = rows_.empty() ? 0 : rows_.back().number;
    rowIndex_.assign(last + 1, 0);
    // Maps a row number to its index in rows_ plus 1, with 0 for a row the part lacks: rows 1 and
    // 3 give {0, 1, 0, 2}.
    for (std::size_t i = 0; i < rows_.size(); ++i) rowIndex_[rows_[i].number] = static_cast<std::uint32_t>(i + 1);
}

void Sheet::placeWrites() const {
    // Nothing to do when every written column is already placed.
    if (std::includes(placedColumns_.begin(), placedColumns_.end(), writtenColumns_.begin(), writtenColumns_.end()))
        return;
    std::vector<int> columns;
    // Columns are kept ascending: placed {4,5,6} and written {2,5} give {2,4,5,6}.
    std::set_union(placedColumns_.begin(), placedColumns_.end(), writtenColumns_.begin(), writtenColumns_.end(),
                   std::back_inserter(columns));
    // The same part read again gives the same rows and cells; only the placed cells differ.
    Sheet again(*archive_, *part_, strings_, columns, nullptr);
    // Only rows and placed records are taken from the second read, since they depend on the placed
    // columns; no progress is reported for it.
    rows_ = std::move(again.rows_);
    placed_ = std::move(again.placed_);
    placedColumns_ = std::move(columns);
}

void Sheet::releaseReads() {
    // Rows and placed records stay, since saving uses them.
    cells_ = {};
    values_ = {};
    rowIndex_ = {};
    released_ = true;
}

void Sheet::restoreReads() const {
    if (!released_) return;
    // Reads again with the default placed columns, but takes only the cell tables, so rows_ and
    // placed_ from placeWrites are kept.
    Sheet again(*archive_, *part_, strings_);
    cells_ = std::move(again.cells_);
    values_ = std::move(again.values_);
    rowIndex_ = std::move(again.rowIndex_);
    released_ = false;
}

void Sheet::storeText(Cell& c, std::string_view text) {
    // Codes, numbers and placements are mostly short digit strings: kept in the cell itself.
    if (!text.empty() && text.size() <= 9 &&
        std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        std::uint32_t v = 0;
        for (const char d : text) v = v * 10 + static_cast<std::uint32_t>(d - '0');
        c.value = v;
        // The digit count goes into the top four bits of flags, so "0042" keeps value 42 and count
        // 4, and its leading zeros can be spelled again.
        c.flags = static_cast<std::uint8_t>(c.flags | kDigitsFlag | (text.size() << 4));
        return;
    }
    // Repeated short texts (a sex, a code) are kept once: a small cache finds them again.
    if (text.size() <= 24) {
        // recent_ has 4096 slots, picked by the hash bits from 20 upward. Each slot holds id + 1,
        // and 0 marks an unused slot.
        std::uint32_t& slot = recent_[(HashText(text) >> 20) & (recent_.size() - 1)];
        // The text comparison guards against two texts sharing a slot; on a miss the new text
        // takes the slot over.
        if (slot != 0 && values_[slot - 1] == text) {
            c.value = slot - 1;
            return;
        }
        c.value = values_.add(text);
        slot = c.value + 1;
        return;
    }
    // Longer texts are always added, repeated or not.
    c.value = values_.add(text);
}

}  // namespace zembrix::xlsx
