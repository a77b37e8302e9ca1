/*
 * Reads and edits the cells of one worksheet. Parsed cells (rows_, cells_, shared strings,
 * values_) are never changed. Edits go into a dense table, written_, laid out row by row over the
 * sorted writtenColumns_. Each slot is a 32-bit code: 0 for no edit, kBlank for a cleared cell,
 * otherwise an optional kNumberBit plus either packed digits (kDigits, length from bit 26, value
 * in the low 26 bits) or an interned text id plus 2. view and kind check the written table first
 * and fall back to the parsed cell. write counts the nonzero slots in pending_, so changed_ tells
 * whether any edit remains.
 */
#include "workbook/xlsx/sheet.h"

#include <algorithm>

#include "messages/message.h"
#include "sheet/column_name.h"
#include "workbook/cell_input.h"
#include "workbook/error.h"
#include "workbook/number_text.h"
#include "workbook/portable.h"

namespace zembrix::xlsx {

// "$" is allowed before the letters and before the digits, and letters ignore case: "$B$3" gives
// row 3, column 2, and "AA" is column 27. Stopping as soon as a part passes kMaxColumn or kMaxRow
// also keeps the sums from overflowing. A reference with only a column or only a row is accepted,
// with 0 for the missing part. An empty reference, or one with characters left over, is rejected.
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

bool Sheet::inArray(int row, int column) const {
    // Back from the last range starting at or above the row, while one so far may still reach down to it.
    auto i =
        std::upper_bound(arrays_.begin(), arrays_.end(), row, [](int r, const Range& a) { return r < a.firstRow; }) -
        arrays_.begin();
    // arrays_ is sorted by firstRow. The walk stops at the first index whose arrayReach_ is below
    // the row, so this relies on arrayReach_[i] holding the lowest row reached by any range up to
    // i.
    while (i-- > 0 && arrayReach_[static_cast<std::size_t>(i)] >= row) {
        const Range& a = arrays_[static_cast<std::size_t>(i)];
        if (row <= a.lastRow && column >= a.firstColumn && column <= a.lastColumn) return true;
    }
    return false;
}

std::int32_t Sheet::columnStyle(int column) const {
    // The last range that covers the column wins; -1 means no column style.
    for (auto it = columnStyles_.rbegin(); it != columnStyles_.rend(); ++it) {
        if (column >= it->first && column <= it->last) return it->style;
    }
    return -1;
}

std::uint32_t Sheet::written(std::size_t row, int column) const {
    // 0 (no edit) for rows past the table and for columns never written; the table holds both only
    // after widenWrites.
    if (row >= writtenRows()) return 0;
    const auto it = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
    if (it == writtenColumns_.end() || *it != column) return 0;
    return written_[row * writtenColumns_.size() + static_cast<std::size_t>(it - writtenColumns_.begin())];
}

const Sheet::Row* Sheet::findRow(int row) const {
    restoreReads();
    // rowIndex_ holds one more than the index into rows_ for each row number; 0 means the row has
    // no record.
    if (row < 1 || static_cast<std::size_t>(row) >= rowIndex_.size() || rowIndex_[static_cast<std::size_t>(row)] == 0)
        return nullptr;
    return &rows_[rowIndex_[static_cast<std::size_t>(row)] - 1];
}

std::uint32_t Sheet::rowEnd(std::size_t index, bool placed) const {
    // A row's cells end where the next row's begin; the last row's cells end at the end of the
    // whole array. placed selects placed_ over cells_.
    if (index + 1 < rows_.size()) return placed ? rows_[index + 1].firstPlaced : rows_[index + 1].firstCell;
    return static_cast<std::uint32_t>(placed ? placed_.size() : cells_.size());
}

const Sheet::Cell* Sheet::findCell(const Row& row, int column) const {
    const auto begin = cells_.begin() + row.firstCell;
    // The row's index comes from pointer arithmetic, so row must point into rows_. Cells within a
    // row are sorted by column, which the binary search needs.
    const auto end = cells_.begin() + rowEnd(static_cast<std::size_t>(&row - rows_.data()), false);
    const auto it = std::lower_bound(begin, end, column, [](const Cell& c, int col) { return c.column < col; });
    return it != end && it->column == column ? &*it : nullptr;
}

std::string Sheet::valueText(const Cell& c) const {
    switch (c.kind) {
        case kEmpty:
            return {};
        case kShared:
            return std::string((*strings_)[c.value]);
        case kText:
        case kNumber: {
            // With kDigitsFlag, the digit count is in flags >> 4 and the value in value, so
            // leading zeros come back: length 5 with value 42 gives "00042".
            if (!(c.flags & kDigitsFlag)) return std::string(values_[c.value]);
            std::string text(static_cast<std::size_t>(c.flags >> 4), '0');
            std::uint32_t v = c.value;
            for (std::size_t i = text.size(); i-- > 0 && v > 0; v /= 10) text[i] = static_cast<char>('0' + v % 10);
            return text;
        }
        case kFalse:
            return "FALSE";
        case kTrue:
            return "TRUE";
    }
    return {};
}

std::string Sheet::read(int row, int column) const {
    std::string buffer;
    const std::string_view text = view(row, column, buffer);
    // When view's result is buffer itself, buffer is moved out rather than copied.
    return text.data() == buffer.data() ? std::move(buffer) : std::string(text);
}

std::string_view Sheet::view(int row, int column, std::string& buffer) const {
    // Row numbers below 1 skip the written table, since written() takes an unsigned row.
    if (row >= 1) {
        const std::uint32_t w = written(static_cast<std::size_t>(row), column);
        if (w == kBlank) return {};
        if (w != 0) {
            const std::string_view text = writtenText(w, buffer);
            if (!(w & kNumberBit)) return text;
            double number = 0;
            // A written number is parsed and reformatted by numberText, so what is read back is
            // numberText's form of it, not the text that was written.
            ParseDouble(text.data(), text.data() + text.size(), number);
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
    // An empty cell carrying a formula is Other, not Empty. Any formula cell is Other, and so is
    // every kind not listed below.
    if (!c || c->kind == kEmpty) return c && (c->flags & kFormula) ? CellKind::Other : CellKind::Empty;
    if (c->flags & kFormula) return CellKind::Other;
    switch (c->kind) {
        case kShared:
        case kText:
            return CellKind::Text;
        case kNumber:
            return CellKind::Number;
        default:
            return CellKind::Other;
    }
}

// Room in the written values for the row and the column.
void Sheet::widenWrites(std::size_t row, int column, bool columnKnown) {
    const std::size_t rows = writtenRows();
    // Sized once for the rows the sheet has: an arrangement writes them all.
    const std::size_t grown = row < rows ? rows
                                         : std::max({row + 1, rows_.empty() ? 0 : rows_.back().number + std::size_t{1},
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
        // to[k] is the old column k's position in the new column list. Old rows are copied slot by
        // slot; new rows and new columns start at 0.
        std::vector<std::size_t> to(width);  // where each old column goes
        for (std::size_t k = 0; k < width; ++k) {
            to[k] = static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), writtenColumns_[k]) -
                                             columns.begin());
        }
        std::vector<std::uint32_t> wider(grown * wide, 0);
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t k = 0; k < width; ++k) wider[i * wide + to[k]] = written_[i * width + k];
        }
        written_ = std::move(wider);
        writtenColumns_ = std::move(columns);
    }
}

void Sheet::write(int row, int column, std::string_view text) {
    // The cell named in the message is clamped into the grid, so the message always names a real
    // cell.
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn) {
        throw WorkbookError(ErrorKind::Unsupported,
                            Message(MessageId::XlsxCellOutsideGrid,
                                    {CellName(std::clamp(row, 1, kMaxRow), std::clamp(column, 1, kMaxColumn))}));
    }
    const Row* r = findRow(row);
    const Cell* original = r ? findCell(*r, column) : nullptr;
    // Locked cells and cells inside an array range cannot be written.
    if ((original && (original->flags & kLocked)) || inArray(row, column)) {
        throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::XlsxSharedFormulaCell, {CellName(row, column)}));
    }
    const CellInput input = CellInput::of(text);
    std::uint32_t slot = kBlank;
    if (input.kind != CellInput::Kind::Blank) {
        const bool asNumber = input.kind == CellInput::Kind::Number;
        const bool plain = original && !(original->flags & kFormula);
        const bool same =
            plain &&
            (asNumber ? original->kind == kNumber && valueText(*original) == numberText(input.number)
                      : (original->kind == kShared || original->kind == kText) && valueText(*original) == input.text);
        // Writing back the parsed value gives slot 0, so a write that restores the original
        // removes the earlier edit. For numbers, the parsed text must equal numberText of the
        // input for the two to count as the same.
        slot = same ? 0 : encode(input.text, asNumber);
    } else if (!original || (original->kind == kEmpty && !(original->flags & kFormula))) {
        slot = 0;  // already blank
    }
    auto known = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
    const bool columnKnown = known != writtenColumns_.end() && *known == column;
    if (static_cast<std::size_t>(row) >= writtenRows() || !columnKnown) {
        // A slot of 0 that has no place in the table has nothing to record, so the table is not
        // grown for it.
        if (slot == 0) return;
        widenWrites(static_cast<std::size_t>(row), column, columnKnown);
        known = std::lower_bound(writtenColumns_.begin(), writtenColumns_.end(), column);
    }
    const std::size_t width = writtenColumns_.size();
    std::uint32_t& place =
        written_[static_cast<std::size_t>(row) * width + static_cast<std::size_t>(known - writtenColumns_.begin())];
    if (place == slot) return;
    // pending_ counts the nonzero slots: it goes up when an empty place gets an edit and down when
    // an edit goes back to 0.
    if (place == 0) ++pending_;
    if (slot == 0) --pending_;
    place = slot;
    changed_ = pending_ != 0;
}

std::optional<std::uint32_t> Sheet::digitsSlot(std::string_view text) {
    // Only 1 to 7 ASCII digits are packed: 9999999 fits the 26 value bits (up to 67108863), and
    // the stored length keeps leading zeros. "007" becomes kDigits | 3 << 26 | 7.
    if (text.empty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    return kDigits | (static_cast<std::uint32_t>(text.size()) << 26) | value;
}

std::uint32_t Sheet::encode(std::string_view text, bool number) {
    const std::uint32_t flag = number ? kNumberBit : 0;
    if (const auto digits = digitsSlot(text)) return flag | *digits;
    const std::uint32_t id = texts_.intern(text);
    // Ids are stored plus 2, and they must stay clear of the kDigits bit, so interning fails once
    // an id reaches kDigits - 2.
    if (id >= kDigits - 2) throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsxTooManyTexts);
    return flag | (id + 2);
}

std::string_view Sheet::writtenText(std::uint32_t w, std::string& buf) const {
    // The number bit is removed first. Without kDigits, the slot holds a text id plus 2; with it,
    // the digits are rebuilt into buf and padded on the left with zeros to the stored length.
    w &= ~kNumberBit;
    if (!(w & kDigits)) return texts_[w - 2];
    const std::size_t length = (w >> 26) & 0xF;
    std::uint32_t value = w & 0x3FFFFFF;
    buf.assign(length, '0');
    for (std::size_t i = length; i-- > 0 && value > 0; value /= 10) buf[i] = static_cast<char>('0' + value % 10);
    return buf;
}

}  // namespace zembrix::xlsx
