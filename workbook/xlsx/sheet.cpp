#include "workbook/xlsx/sheet.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "sheet/column_name.h"
#include "sheet/text.h"
#include "workbook/cell_input.h"
#include "workbook/error.h"
#include "messages/message.h"
#include "workbook/number_text.h"
#include "workbook/container/tokenizer.h"
#include "workbook/container/xml.h"

namespace zembrix::xlsx {
namespace {

[[noreturn]] void broken(const std::string& part, Message what) {
    throw WorkbookError(ErrorKind::Corrupt, Message(MessageId::ContainerCorrupt, {Message(MessageId::XlsxInSheet, {part, std::move(what)}),
                                                                                  MessageId::SaveAsXlsx}));
}

bool parseRange(std::string_view ref, int& r1, int& c1, int& r2, int& c2) {
    const std::size_t colon = ref.find(':');
    if (!parseReference(ref.substr(0, colon), r1, c1)) return false;
    if (colon == std::string_view::npos) {
        r2 = r1;
        c2 = c1;
        return r1 > 0 && c1 > 0;
    }
    return parseReference(ref.substr(colon + 1), r2, c2) && r1 > 0 && c1 > 0 && r2 >= r1 && c2 >= c1;
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

bool parseReference(std::string_view ref, int& row, int& column) {
    std::size_t i = 0;
    long c = 0, r = 0;
    if (i < ref.size() && ref[i] == '$') ++i;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i) {
        c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
        if (c > kMaxColumn) return false;
    }
    if (i < ref.size() && ref[i] == '$') ++i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i) {
        r = r * 10 + (ref[i] - '0');
        if (r > kMaxRow) return false;
    }
    if (i != ref.size() || (c == 0 && r == 0)) return false;
    row = static_cast<int>(r);
    column = static_cast<int>(c);
    return true;
}

// ---- reading

class SheetScanner : public xml::Handler {
public:
    SheetScanner(Sheet& sheet, xml::Events& parser, std::string part)
        : s_(sheet), p_(parser), main_(parser), part_(std::move(part)) {}

    void start(const xml::Name& name, const char** atts) override {
        ++depth_;
        if (!main_(name.uri)) {
            if (depth_ == 1) broken(part_, MessageId::XlsxNotWorksheet);
            return;
        }
        const std::string_view n = name.local;
        if (depth_ == 1) {
            if (!xml::named(n, "worksheet")) broken(part_, MessageId::XlsxNotWorksheet);
            s_.prefix_ = name.prefix.empty() ? std::string() : std::string(name.prefix) + ":";
        } else if (depth_ == 2 && xml::named(n, "dimension")) {
            // Only the first, in its place before sheetData, is kept up to date: edits go
            // out in the order of the part, and a stray one further on stays as it is.
            if (!seenDimension_ && !s_.haveSheetData_) dimension(atts);
            seenDimension_ = true;
        } else if (depth_ == 3 && xml::named(n, "col") && inCols_) {
            column(atts);
        } else if (depth_ == 2 && xml::named(n, "cols")) {
            inCols_ = true;
        } else if (depth_ == 2 && xml::named(n, "sheetData")) {
            if (s_.haveSheetData_) broken(part_, MessageId::XlsxTwoSheetData);
            s_.haveSheetData_ = true;
            inSheetData_ = true;
            sheetDataTagEnd_ = p_.offset() + p_.length();
        } else if (depth_ == 3 && inSheetData_ && xml::named(n, "row")) {
            row(atts);
        } else if (depth_ == 4 && inRow_ && xml::named(n, "c")) {
            cell(atts);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "v")) {
            text_.clear();
            collect(true);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "f")) {
            formula(atts);
        } else if (depth_ == 5 && inCell_ && xml::named(n, "is")) {
            inInline_ = true;
            text_.clear();
        } else if (inInline_ && xml::named(n, "rPh")) {
            phonetic_ = depth_;
        } else if (inInline_ && xml::named(n, "t") && phonetic_ == 0) {
            collect(true);
        }
    }

    void end(const xml::Name& name) override {
        const int depth = depth_--;
        if (collecting_) collect(false);
        if (!main_(name.uri)) return;
        const std::string_view n = name.local;
        if (depth == 5 && inCell_ && xml::named(n, "v")) {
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
    // Rich-text runs of an inline string add up; a <v> starts afresh.
    void collect(bool on) {
        collecting_ = on;
        p_.collectText(on);
    }

    std::uint32_t at(std::uint64_t offset) const {
        if (offset > 0xFFFFFFFFu) throw WorkbookError(ErrorKind::TooLarge, Message(MessageId::XlsxSheetOver4Gb, {part_}));
        return static_cast<std::uint32_t>(offset);
    }

    void dimension(const char** atts) {
        const char* ref = xml::attribute(atts, "ref");
        if (!ref) return;
        Sheet::Range r{};
        if (!parseRange(ref, r.firstRow, r.firstColumn, r.lastRow, r.lastColumn)) return;  // leave a strange one alone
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
        if (!min || !max || !style || !parseNumber(std::string_view(min), lo) || !parseNumber(std::string_view(max), hi) ||
            !parseNumber(std::string_view(style), st) || st < 0) {
            return;
        }
        if (lo <= hi) s_.columnStyles_.push_back({lo, hi, st});
    }

    void row(const char** atts) {
        int number = lastRow_ + 1;
        if (const char* r = xml::attribute(atts, "r")) {
            if (!parseNumber(std::string_view(r), number) || number < 1) broken(part_, Message(MessageId::XlsxBadRowNumber, {r}));
        }
        if (number > kMaxRow) {
            throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::XlsxTooManyRows, {part_, number, MessageId::SaveAsXlsx}));
        }
        if (number <= lastRow_) broken(part_, Message(MessageId::XlsxRowRepeated, {number}));
        lastRow_ = number;
        inRow_ = true;
        lastColumn_ = 0;
        Sheet::Row row{};
        row.number = static_cast<std::uint32_t>(number);
        row.tagBegin = at(p_.offset());
        tagEnd_ = at(p_.offset() + p_.length());
        row.firstCell = static_cast<std::uint32_t>(s_.cells_.size());
        row.firstPlaced = static_cast<std::uint32_t>(s_.placed_.size());
        row.style = -1;
        row.insertAt = 0;
        const char* custom = xml::attribute(atts, "customFormat");
        const char* style = xml::attribute(atts, "s");
        int st = 0;
        if (custom && (std::string_view(custom) == "1" || std::string_view(custom) == "true") && style &&
            parseNumber(std::string_view(style), st) && st >= 0) {
            row.style = st;
        }
        if (const char* spans = xml::attribute(atts, "spans")) {
            // "1:3" or several such ranges; kept only when it reads as columns.
            int lo = kMaxColumn + 1, hi = 0;
            bool ok = true;
            std::string_view rest = spans;
            while (ok && !rest.empty()) {
                const std::size_t space = rest.find(' ');
                const std::string_view one = rest.substr(0, space);
                rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
                if (one.empty()) continue;
                const std::size_t colon = one.find(':');
                int a = 0, b = 0;
                ok = colon != std::string_view::npos && parseNumber(one.substr(0, colon), a) &&
                     parseNumber(one.substr(colon + 1), b) && a >= 1 && b >= a && b <= kMaxColumn;
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
            const xml::ValueSpan v = xml::findValue(p_.raw(), "spans");
            if (ok && hi > 0 && v.at != std::string_view::npos && v.at < 0xFFFF && v.length < 0xFFFF) {
                row.spansAt = static_cast<std::uint16_t>(v.at);
                row.spansLength = static_cast<std::uint16_t>(v.length);
                row.spansMin = static_cast<std::uint16_t>(lo);
                row.spansMax = static_cast<std::uint16_t>(hi);
            }
        }
        s_.rows_.push_back(row);
    }

    void endRow() {
        inRow_ = false;
        Sheet::Row& row = s_.rows_.back();
        if (p_.length() == 0) {
            row.selfClosing = true;
            row.insertAt = tagEnd_;  // past the "/>"
        } else if (row.insertAt == 0) {
            row.insertAt = at(p_.offset());
        }
    }

    void cell(const char** atts) {
        int column = lastColumn_ + 1;
        if (const char* r = xml::attribute(atts, "r")) {
            int rr = 0, cc = 0;
            if (!parseReference(r, rr, cc) || cc == 0 || (rr != 0 && rr != lastRow_)) {
                broken(part_, Message(MessageId::XlsxMisplacedCell, {lastRow_, r}));
            }
            column = cc;
        }
        if (column > kMaxColumn) broken(part_, Message(MessageId::XlsxCellPastXfd, {lastRow_}));
        if (column <= lastColumn_) {
            broken(part_, Message(MessageId::XlsxCellRepeated, {CellName(lastRow_, column)}));
        }
        previousColumn_ = lastColumn_;
        lastColumn_ = column;
        inCell_ = true;
        cellBegin_ = p_.offset();
        cellTagEnd_ = p_.offset() + p_.length();
        cellColumn_ = column;
        cellFlags_ = 0;
        hasValue_ = false;
        hasFormula_ = false;
        value_.clear();
        text_.clear();
        const char* t = xml::attribute(atts, "t");
        cellType_ = t ? t : "n";
        cellStyle_ = -1;
        int st = 0;
        if (const char* s = xml::attribute(atts, "s"); s && parseNumber(std::string_view(s), st) && st >= 0) cellStyle_ = st;
        Sheet::Row& row = s_.rows_.back();
        if (column > lastPlaced_ && row.insertAt == 0) row.insertAt = at(cellBegin_);
    }

    void formula(const char** atts) {
        hasFormula_ = true;
        cellFlags_ |= Sheet::kFormula;
        const char* t = xml::attribute(atts, "t");
        const char* ref = xml::attribute(atts, "ref");
        if (!t) return;
        const std::string_view type = t;
        if (xml::named(type, "shared") && ref) cellFlags_ |= Sheet::kLocked;
        if ((xml::named(type, "array") || xml::named(type, "dataTable"))) {
            cellFlags_ |= Sheet::kLocked;
            Sheet::Range r{};
            if (ref && parseRange(ref, r.firstRow, r.firstColumn, r.lastRow, r.lastColumn)) s_.arrays_.push_back(r);
        }
    }

    void endCell() {
        inCell_ = false;
        inInline_ = false;
        const std::uint64_t end = p_.length() == 0 ? cellTagEnd_ : p_.offset() + p_.length();
        Sheet::Cell c{};
        c.column = static_cast<std::uint16_t>(cellColumn_);
        c.flags = cellFlags_;
        c.kind = Sheet::kEmpty;
        const std::string_view type = cellType_;
        if (xml::named(type, "inlineStr")) {
            xml::decodeEscapes(text_);
            c.kind = Sheet::kText;
            s_.storeText(c, text_);
            hasValue_ = true;
        } else if (collectedValue_ && (xml::named(type, "str") || !trimmed(value_).empty())) {
            // An empty <v/> is an empty cell, whatever its type says.
            hasValue_ = true;
            if (xml::named(type, "s")) {
                std::uint32_t index = 0;
                if (!s_.strings_ || !parseNumber(trimmed(value_), index) || index >= s_.strings_->size()) {
                    broken(part_, Message(MessageId::XlsxMissingSharedString, {CellName(lastRow_, cellColumn_)}));
                }
                c.kind = Sheet::kShared;
                c.value = index;
            } else if (xml::named(type, "b")) {
                const std::string_view v = trimmed(value_);
                c.kind = (v == "1" || v == "true") ? Sheet::kTrue : Sheet::kFalse;
            } else if (xml::named(type, "n")) {
                double number = 0;
                const std::string_view v = trimmed(value_);
                if (!v.empty()) {
                    c.kind = Sheet::kNumber;
                    s_.storeText(c, parseNumber(v, number) ? numberText(number) : std::string(v));
                }
            } else {  // str, e, d: the text as it stands
                xml::decodeEscapes(value_);
                c.kind = Sheet::kText;
                s_.storeText(c, value_);
            }
        }
        collectedValue_ = false;
        s_.cells_.push_back(c);
        // A cell in a placed column, or the first after a placed column the row lacks.
        const std::vector<int>& placed = s_.placedColumns_;
        if (cellColumn_ <= lastPlaced_) {
            const auto p = std::upper_bound(placed.begin(), placed.end(), previousColumn_);
            if (p != placed.end() && *p <= cellColumn_) {
                Sheet::Placed& pl = s_.placed_.emplace_back();
                pl.begin = at(cellBegin_);
                pl.end = at(end);
                pl.style = cellStyle_;
                pl.column = static_cast<std::uint16_t>(cellColumn_) & 0x7FFF;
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
    int phonetic_ = 0;
    bool collecting_ = false;
    std::uint64_t sheetDataTagEnd_ = 0;
    int lastRow_ = 0, lastColumn_ = 0, previousColumn_ = 0;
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
    : Sheet(archive, part, strings, {4, 5, 6}, read) {}

Sheet::Sheet(const zip::Archive& archive, const zip::Entry& part, const TextTable* strings, std::vector<int> placedColumns,
             ByteProgress* read)
    : strings_(strings), archive_(&archive), part_(&part), placedColumns_(std::move(placedColumns)) {
    partSize_ = part.size;
    // A rough guess from the part's size saves regrowing the big tables.
    // Reserved room that is never used costs address space, not memory.
    // The bounds are generous: growing a big table past its room copies it.
    const std::uint64_t size = part.plausibleSize();
    const auto guess = static_cast<std::size_t>(std::min<std::uint64_t>(size / 24, 64u << 20));
    rows_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size / 48, kMaxRow + 1u)));
    placed_.reserve(rows_.capacity() * 3);
    cells_.reserve(guess);
    values_.reserve(guess, static_cast<std::size_t>(std::min<std::uint64_t>(size / 8, 256u << 20)));
    xml::Tokenizer parser(nullptr, part.name);
    SheetScanner scanner(*this, parser, part.name);
    parser.setHandler(scanner);
    // A sheet of moderate size is kept as read, so that saving need not inflate it again.
    const bool keep = part.size <= kKeptPartSize;
    if (keep) kept_.reserve(static_cast<std::size_t>(part.size));
    archive.inflateAhead(part, [&](std::string_view chunk) {
        if (keep) kept_.append(chunk);
        parser.feed(chunk);
        if (read) read->advance(chunk.size());
    });
    parser.finish();
    if (!haveSheetData_) broken(part.name, MessageId::XlsxNoSheetData);
    std::stable_sort(arrays_.begin(), arrays_.end(), [](const Range& a, const Range& b) { return a.firstRow < b.firstRow; });
    arrayReach_.resize(arrays_.size());
    for (std::size_t i = 0; i < arrays_.size(); ++i) arrayReach_[i] = std::max(i ? arrayReach_[i - 1] : 0, arrays_[i].lastRow);
    const std::uint32_t last = rows_.empty() ? 0 : rows_.back().number;
    rowIndex_.assign(last + 1, 0);
    for (std::size_t i = 0; i < rows_.size(); ++i) rowIndex_[rows_[i].number] = static_cast<std::uint32_t>(i + 1);
}

void Sheet::placeWrites() const {
    if (std::includes(placedColumns_.begin(), placedColumns_.end(), writtenColumns_.begin(), writtenColumns_.end())) return;
    std::vector<int> columns;
    std::set_union(placedColumns_.begin(), placedColumns_.end(), writtenColumns_.begin(), writtenColumns_.end(),
                   std::back_inserter(columns));
    // The same part read again gives the same rows and cells; only the placed cells differ.
    Sheet again(*archive_, *part_, strings_, columns, nullptr);
    rows_ = std::move(again.rows_);
    placed_ = std::move(again.placed_);
    placedColumns_ = std::move(columns);
}

bool Sheet::inArray(int row, int column) const {
    // Back from the last range starting at or above the row, while one so far may still reach down to it.
    auto i = std::upper_bound(arrays_.begin(), arrays_.end(), row, [](int r, const Range& a) { return r < a.firstRow; }) - arrays_.begin();
    while (i-- > 0 && arrayReach_[static_cast<std::size_t>(i)] >= row) {
        const Range& a = arrays_[static_cast<std::size_t>(i)];
        if (row <= a.lastRow && column >= a.firstColumn && column <= a.lastColumn) return true;
    }
    return false;
}

std::int32_t Sheet::columnStyle(int column) const {
    for (auto it = columnStyles_.rbegin(); it != columnStyles_.rend(); ++it) {
        if (column >= it->first && column <= it->last) return it->style;
    }
    return -1;
}

std::uint32_t Sheet::written(std::size_t row, int column) const {
    if (row >= writtenRows()) return 0;
    const auto it = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
    if (it == writtenColumns_.end() || *it != column) return 0;
    return written_[row * writtenColumns_.size() + static_cast<std::size_t>(it - writtenColumns_.begin())];
}

void Sheet::releaseReads() {
    cells_ = {};
    values_ = {};
    rowIndex_ = {};
    released_ = true;
}

void Sheet::restoreReads() const {
    if (!released_) return;
    Sheet again(*archive_, *part_, strings_);
    cells_ = std::move(again.cells_);
    values_ = std::move(again.values_);
    rowIndex_ = std::move(again.rowIndex_);
    released_ = false;
}

void Sheet::storeText(Cell& c, std::string_view text) {
    // Codes, numbers and placements are mostly short digit strings: kept in the cell itself.
    if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        std::uint32_t v = 0;
        for (const char d : text) v = v * 10 + static_cast<std::uint32_t>(d - '0');
        c.value = v;
        c.flags = static_cast<std::uint8_t>(c.flags | kDigitsFlag | (text.size() << 4));
        return;
    }
    // Repeated short texts (a sex, a code) are kept once: a small cache finds them again.
    if (text.size() <= 24) {
        std::uint32_t& slot = recent_[(HashText(text) >> 20) & (recent_.size() - 1)];
        if (slot != 0 && values_[slot - 1] == text) {
            c.value = slot - 1;
            return;
        }
        c.value = values_.add(text);
        slot = c.value + 1;
        return;
    }
    c.value = values_.add(text);
}

const Sheet::Row* Sheet::findRow(int row) const {
    restoreReads();
    if (row < 1 || static_cast<std::size_t>(row) >= rowIndex_.size() || rowIndex_[static_cast<std::size_t>(row)] == 0) return nullptr;
    return &rows_[rowIndex_[static_cast<std::size_t>(row)] - 1];
}

std::uint32_t Sheet::rowEnd(std::size_t index, bool placed) const {
    if (index + 1 < rows_.size()) return placed ? rows_[index + 1].firstPlaced : rows_[index + 1].firstCell;
    return static_cast<std::uint32_t>(placed ? placed_.size() : cells_.size());
}

const Sheet::Cell* Sheet::findCell(const Row& row, int column) const {
    const auto begin = cells_.begin() + row.firstCell;
    const auto end = cells_.begin() + rowEnd(static_cast<std::size_t>(&row - rows_.data()), false);
    const auto it = std::lower_bound(begin, end, column, [](const Cell& c, int col) { return c.column < col; });
    return it != end && it->column == column ? &*it : nullptr;
}

std::string Sheet::valueText(const Cell& c) const {
    switch (c.kind) {
    case kEmpty: return {};
    case kShared: return std::string((*strings_)[c.value]);
    case kText:
    case kNumber: {
        if (!(c.flags & kDigitsFlag)) return std::string(values_[c.value]);
        std::string text(static_cast<std::size_t>(c.flags >> 4), '0');
        std::uint32_t v = c.value;
        for (std::size_t i = text.size(); i-- > 0 && v > 0; v /= 10) text[i] = static_cast<char>('0' + v % 10);
        return text;
    }
    case kFalse: return "FALSE";
    case kTrue: return "TRUE";
    }
    return {};
}

std::string Sheet::read(int row, int column) const {
    std::string buffer;
    const std::string_view text = view(row, column, buffer);
    return text.data() == buffer.data() ? std::move(buffer) : std::string(text);
}

std::string_view Sheet::view(int row, int column, std::string& buffer) const {
    if (row >= 1) {
        const std::uint32_t w = written(static_cast<std::size_t>(row), column);
        if (w == kBlank) return {};
        if (w != 0) {
            const std::string_view text = writtenText(w, buffer);
            if (!(w & kNumberBit)) return text;
            double number = 0;
            parseNumber(text, number);
            buffer = numberText(number);
            return buffer;
        }
    }
    const Row* r = findRow(row);
    const Cell* c = r ? findCell(*r, column) : nullptr;
    if (!c) return {};
    if (c->kind == kShared) return (*strings_)[c->value];
    if ((c->kind == kText || c->kind == kNumber) && !(c->flags & kDigitsFlag)) return values_[c->value];
    buffer = valueText(*c);
    return buffer;
}

CellKind Sheet::kind(int row, int column) const {
    if (row >= 1) {
        const std::uint32_t w = written(static_cast<std::size_t>(row), column);
        if (w == kBlank) return CellKind::Empty;
        if (w != 0) return (w & kNumberBit) ? CellKind::Number : CellKind::Text;
    }
    const Row* r = findRow(row);
    const Cell* c = r ? findCell(*r, column) : nullptr;
    if (!c || c->kind == kEmpty) return c && (c->flags & kFormula) ? CellKind::Other : CellKind::Empty;
    if (c->flags & kFormula) return CellKind::Other;
    switch (c->kind) {
    case kShared:
    case kText: return CellKind::Text;
    case kNumber: return CellKind::Number;
    default: return CellKind::Other;
    }
}

void Sheet::write(int row, int column, std::string_view text) {
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn) {
        throw WorkbookError(ErrorKind::Unsupported,
                            Message(MessageId::XlsxCellOutsideGrid, {CellName(std::clamp(row, 1, kMaxRow), std::clamp(column, 1, kMaxColumn))}));
    }
    const Row* r = findRow(row);
    const Cell* original = r ? findCell(*r, column) : nullptr;
    if ((original && (original->flags & kLocked)) || inArray(row, column)) {
        throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::XlsxSharedFormulaCell, {CellName(row, column)}));
    }
    const CellInput input = CellInput::of(text);
    std::uint32_t slot = kBlank;
    if (input.kind != CellInput::Kind::Blank) {
        const bool asNumber = input.kind == CellInput::Kind::Number;
        const bool plain = original && !(original->flags & kFormula);
        const bool same = plain && (asNumber ? original->kind == kNumber && valueText(*original) == numberText(input.number)
                                             : (original->kind == kShared || original->kind == kText) &&
                                                   valueText(*original) == input.text);
        slot = same ? 0 : encode(input.text, asNumber);
    } else if (!original || (original->kind == kEmpty && !(original->flags & kFormula))) {
        slot = 0;  // already blank
    }
    auto known = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
    const bool columnKnown = known != writtenColumns_.end() && *known == column;
    const std::size_t rows = writtenRows();
    if (static_cast<std::size_t>(row) >= rows || !columnKnown) {
        if (slot == 0) return;
        // Sized once for the rows the sheet has: an arrangement writes them all.
        const std::size_t grown =
            static_cast<std::size_t>(row) < rows
                ? rows
                : std::max({static_cast<std::size_t>(row) + 1, rows_.empty() ? 0 : rows_.back().number + std::size_t{1},
                            std::min<std::size_t>(rows * 2, kMaxRow + 1)});
        if (columnKnown) {
            written_.resize(grown * writtenColumns_.size(), 0);
        } else {
            // A column written for the first time: every row gains its value. A
            // placed column brings the other placed ones along, so that writing
            // D, E and F widens the table once instead of three times.
            std::vector<int> columns = writtenColumns_;
            columns.push_back(column);
            if (std::binary_search(placedColumns_.begin(), placedColumns_.end(), column)) {
                columns.insert(columns.end(), placedColumns_.begin(), placedColumns_.end());
            }
            std::sort(columns.begin(), columns.end());
            columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
            const std::size_t width = writtenColumns_.size(), wide = columns.size();
            std::vector<std::size_t> to(width);  // where each old column goes
            for (std::size_t k = 0; k < width; ++k) {
                to[k] = static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), writtenColumns_[k]) - columns.begin());
            }
            std::vector<std::uint32_t> wider(grown * wide, 0);
            for (std::size_t i = 0; i < rows; ++i) {
                for (std::size_t k = 0; k < width; ++k) wider[i * wide + to[k]] = written_[i * width + k];
            }
            written_ = std::move(wider);
            writtenColumns_ = std::move(columns);
            known = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
        }
    }
    const std::size_t width = writtenColumns_.size();
    std::uint32_t& place =
        written_[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(known - writtenColumns_.begin())];
    if (place == slot) return;
    if (place == 0) ++pending_;
    if (slot == 0) --pending_;
    place = slot;
    changed_ = pending_ != 0;
}

std::vector<std::pair<int, int>> Sheet::replacedFormulas() const {
    std::vector<std::pair<int, int>> out;
    placeWrites();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        for (std::uint32_t k = r.firstPlaced; k < rowEnd(i, true); ++k) {
            const Placed& p = placed_[k];
            if ((p.flags & kFormula) && written(r.number, p.column) != 0) {
                out.emplace_back(static_cast<int>(r.number), p.column);
            }
        }
    }
    return out;
}

std::uint32_t Sheet::encode(std::string_view text, bool number) {
    const std::uint32_t flag = number ? kNumberBit : 0;
    if (!text.empty() && text.size() <= 7 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::uint32_t value = 0;
        for (const char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
        return flag | kDigits | (static_cast<std::uint32_t>(text.size()) << 26) | value;
    }
    const std::uint32_t id = texts_.intern(text);
    if (id >= kDigits - 2) throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsxTooManyTexts);
    return flag | (id + 2);
}

std::string_view Sheet::writtenText(std::uint32_t w, std::string& buf) const {
    w &= ~kNumberBit;
    if (!(w & kDigits)) return texts_[w - 2];
    const std::size_t length = (w >> 26) & 0xF;
    std::uint32_t value = w & 0x3FFFFFF;
    buf.assign(length, '0');
    for (std::size_t i = length; i-- > 0 && value > 0; value /= 10) buf[i] = static_cast<char>('0' + value % 10);
    return buf;
}

// A written value's hash is the value itself, spread: equal hashes are equal values.
void Sheet::SharedPlan::put(std::uint32_t written, std::uint32_t index) {
    if (index_.empty()) index_.reset(0);
    InternTable::Slot& s = index_.find(HashKey(written), [](std::uint32_t) { return true; });
    if (s.id == InternTable::kNone) index_.fill(s, index);
}

std::uint32_t Sheet::SharedPlan::indexOf(std::uint32_t written) const {
    return index_.lookUp(HashKey(written), [](std::uint32_t) { return true; });
}

Sheet::SharedPlan Sheet::planShared(const TextTable& strings) const {
    SharedPlan plan;
    placeWrites();
    // Cells that referred to a shared string and are now written over.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.number >= writtenRows()) break;
        for (std::uint32_t k = r.firstPlaced; k < rowEnd(i, true); ++k) {
            const Placed& p = placed_[k];
            if (p.kind == kShared && written(r.number, p.column) != 0) --plan.referenceDelta;
        }
    }
    std::string buf;
    for (const std::uint32_t w : written_) {  // row by row, columns ascending
        if (w == 0 || w == kBlank || (w & kNumberBit)) continue;
        ++plan.referenceDelta;
        if (plan.indexOf(w) != InternTable::kNone) continue;
        if (const auto existing = strings.find(writtenText(w, buf))) {
            plan.put(w, *existing);
        } else {
            plan.put(w, strings.size() + static_cast<std::uint32_t>(plan.appended.size()));
            plan.appended.push_back(w);
        }
    }
    return plan;
}

// ---- writing

// The edits of a save, made a few rows at a time as the splicer asks for them.
class SheetEdits {
public:
    SheetEdits(const Sheet& sheet, const Sheet::SharedPlan* plan) : s_(sheet), plan_(plan) {
        s_.placeWrites();
        for (const int c : s_.writtenColumns_) styles_.push_back(s_.columnStyle(c));
        dimensionEdit();
    }

    const Edit* next() {
        while (at_ == batch_.size()) {
            // The texts' room serves the next batch: one allocation per edit is what this loop would cost.
            for (Edit& e : batch_) spare_.push_back(std::move(e.text));
            batch_.clear();
            at_ = 0;
            if (!fill()) return nullptr;
        }
        return &batch_[at_++];
    }

private:
    // The written value of the k-th written column.
    std::uint32_t slot(std::size_t row, std::size_t k) const {
        return row < s_.writtenRows() ? s_.written_[row * s_.writtenColumns_.size() + k] : 0;
    }

    void dimensionEdit() {
        if (s_.dimensionLength_ == 0) return;
        Sheet::Range r = s_.dimension_;
        bool grown = false;
        for (std::size_t row = 1; row < s_.writtenRows(); ++row) {
            for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
                const int c = s_.writtenColumns_[k];
                const std::uint32_t w = slot(row, k);
                if (w == 0 || w == Sheet::kBlank) continue;
                const int rr = static_cast<int>(row);
                if (rr < r.firstRow || rr > r.lastRow || c < r.firstColumn || c > r.lastColumn) {
                    grown = true;
                    r.firstRow = std::min(r.firstRow, rr);
                    r.lastRow = std::max(r.lastRow, rr);
                    r.firstColumn = std::min(r.firstColumn, c);
                    r.lastColumn = std::max(r.lastColumn, c);
                }
            }
        }
        if (!grown) return;
        batch_.push_back({s_.dimensionAt_, s_.dimensionAt_ + s_.dimensionLength_,
                          CellName(r.firstRow, r.firstColumn) + ":" + CellName(r.lastRow, r.lastColumn)});
    }

    static void appendNumber(std::string& out, std::uint64_t v) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out.append(digits, end);
    }

    void open(std::string& out, std::string_view local) const {
        out += '<';
        out += s_.prefix_;
        out += local;
    }

    void close(std::string& out, std::string_view local) const {
        out += "</";
        out += s_.prefix_;
        out += local;
        out += '>';
    }

    void appendCell(std::string& out, int row, int column, std::int32_t style, std::uint32_t w) const {
        open(out, "c r=\"");
        AppendColumnName(out, column);
        appendNumber(out, static_cast<std::uint64_t>(row));
        out += '"';
        if (style >= 0) {
            out += " s=\"";
            appendNumber(out, static_cast<std::uint64_t>(style));
            out += '"';
        }
        if (w == Sheet::kBlank) {
            out += "/>";
            return;
        }
        if (w & Sheet::kNumberBit) {
            out += '>';
            open(out, "v>");
            out += s_.writtenText(w, buf_);
        } else if (plan_) {
            out += " t=\"s\">";
            open(out, "v>");
            appendNumber(out, plan_->indexOf(w));
        } else {
            const std::string_view text = s_.writtenText(w, buf_);
            out += " t=\"inlineStr\">";
            open(out, "is>");
            open(out, "t");
            if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' || text.back() == '\t' ||
                                  text.front() == '\n' || text.back() == '\n')) {
                out += " xml:space=\"preserve\"";
            }
            out += '>';
            xml::appendEscaped(out, text);
            close(out, "t");
            close(out, "is");
            close(out, "c");
            return;
        }
        close(out, "v");
        close(out, "c");
    }

    // An empty text, with the room of one that went out before.
    std::string room() {
        if (spare_.empty()) return {};
        std::string text = std::move(spare_.back());
        spare_.pop_back();
        text.clear();
        return text;
    }

    bool anyValue(std::size_t row) const {
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const std::uint32_t w = slot(row, k);
            if (w != 0 && w != Sheet::kBlank) return true;
        }
        return false;
    }

    void newRow(std::string& out, std::size_t row) const {
        out += '<' + s_.prefix_ + "row r=\"" + std::to_string(row) + "\">";
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const std::uint32_t w = slot(row, k);
            if (w != 0 && w != Sheet::kBlank) appendCell(out, static_cast<int>(row), s_.writtenColumns_[k], styles_[k], w);
        }
        out += "</" + s_.prefix_ + "row>";
    }

    // The edits of one existing row.
    void rowEdits(const Sheet::Row& row, std::size_t index) {
        const std::size_t number = row.number;
        if (number >= s_.writtenRows()) return;
        const auto placedBegin = s_.placed_.begin() + row.firstPlaced;
        const auto placedEnd = s_.placed_.begin() + s_.rowEnd(index, true);
        int lo = row.spansMin, hi = row.spansMax;
        std::string closing;  // cells for an empty-element row
        const std::size_t first = batch_.size();
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const int c = s_.writtenColumns_[k];
            const std::uint32_t w = slot(number, k);
            if (w == 0) continue;
            const auto placed = std::find_if(placedBegin, placedEnd, [&](const Sheet::Placed& p) { return p.column == c; });
            if (placed != placedEnd) {
                Edit e{placed->begin, placed->end, room()};
                appendCell(e.text, static_cast<int>(number), c, placed->style, w);
                batch_.push_back(std::move(e));
                continue;
            }
            if (w == Sheet::kBlank) continue;
            const std::int32_t style = row.style >= 0 ? row.style : styles_[k];
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            if (row.selfClosing) {
                appendCell(closing, static_cast<int>(number), c, style, w);
                continue;
            }
            const auto after = std::find_if(placedBegin, placedEnd, [&](const Sheet::Placed& p) { return p.column > c; });
            const std::uint32_t at = after != placedEnd ? after->begin : row.insertAt;
            Edit e{at, at, room()};
            appendCell(e.text, static_cast<int>(number), c, style, w);
            batch_.push_back(std::move(e));
        }
        // Edits inside the start tag come before those of its cells.
        std::vector<Edit> head;
        if (row.spansLength > 0 && (lo < row.spansMin || hi > row.spansMax)) {
            head.push_back({std::uint64_t{row.tagBegin} + row.spansAt, std::uint64_t{row.tagBegin} + row.spansAt + row.spansLength,
                            std::to_string(lo) + ":" + std::to_string(hi)});
        }
        if (!closing.empty()) {
            head.push_back({row.insertAt - 2u, row.insertAt, ">" + closing + "</" + s_.prefix_ + "row>"});
        }
        batch_.insert(batch_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(head.begin()),
                      std::make_move_iterator(head.end()));
    }

    // Adds the edits of the next few rows; false when there are none left.
    bool fill() {
        const std::size_t lastWritten = s_.writtenRows();
        while (batch_.size() < 256) {
            const std::size_t nextExisting = rowAt_ < s_.rows_.size() ? s_.rows_[rowAt_].number : SIZE_MAX;
            // Rows that gain cells but are not in the part go before the next one that is.
            while (newAt_ < lastWritten && newAt_ < nextExisting) {
                if (anyValue(newAt_)) {
                    if (nextExisting != SIZE_MAX) {
                        const std::uint64_t at = s_.rows_[rowAt_].tagBegin;
                        Edit e{at, at, {}};
                        newRow(e.text, newAt_);
                        batch_.push_back(std::move(e));
                    } else {
                        tail_.emplace_back();
                        newRow(tail_.back(), newAt_);
                    }
                }
                ++newAt_;
                if (batch_.size() >= 256) return true;
            }
            if (rowAt_ < s_.rows_.size()) {
                rowEdits(s_.rows_[rowAt_], rowAt_);
                if (newAt_ == nextExisting) ++newAt_;
                ++rowAt_;
                continue;
            }
            if (newAt_ >= lastWritten) break;
        }
        if (!batch_.empty()) return true;
        if (tail_.empty()) return false;
        // New rows past the last one: before </sheetData>, or opening an empty <sheetData/>.
        std::string rows;
        for (const std::string& r : tail_) rows += r;
        tail_.clear();
        if (s_.sheetDataEmpty_) {
            batch_.push_back({s_.sheetDataEnd_ - 2, s_.sheetDataEnd_, ">" + rows + "</" + s_.prefix_ + "sheetData>"});
        } else {
            batch_.push_back({s_.sheetDataEnd_, s_.sheetDataEnd_, std::move(rows)});
        }
        return true;
    }

    const Sheet& s_;
    const Sheet::SharedPlan* plan_;
    std::vector<std::int32_t> styles_;  // the column style of each written column
    mutable std::string buf_;
    std::vector<Edit> batch_;
    std::vector<std::string> spare_;
    std::size_t at_ = 0;
    std::size_t rowAt_ = 0;
    std::size_t newAt_ = 1;
    std::vector<std::string> tail_;
};

void Sheet::writePart(const zip::Archive& archive, const zip::Entry& part, const SharedPlan* plan,
                      const std::function<void(std::string_view)>& out, ByteProgress* written) const {
    SheetEdits edits(*this, plan);
    Splicer splicer([&] { return edits.next(); }, out);
    const auto feed = [&](std::string_view chunk) {
        splicer.feed(chunk);
        if (written) written->advance(chunk.size());
    };
    if (kept_.size() == part.size) {
        for (std::size_t at = 0; at < kept_.size(); at += 1 << 20) feed(std::string_view(kept_).substr(at, 1 << 20));
    } else {
        archive.inflate(part, feed, false);
    }
    splicer.finish();
}

}  // namespace zembrix::xlsx
