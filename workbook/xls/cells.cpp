/*
 * Holds one worksheet's cells. Cells read from records sit in cells_, sorted by row then column,
 * and rows_ gives each row's first index. Cells created by writes live in bands_ and are chained
 * per row in column order through src. The build calls (noteRowRecord, noteColumnXf, add) must end
 * with finish() before any lookup. After that, setText and clear change a cell's state and keep
 * SharedStrings' reference counts in step. Text and kinds of unedited cells are read back from the
 * record bytes at each cell's src.
 */
#include "workbook/xls/cells.h"

#include <algorithm>
#include <cstdio>

#include "messages/message.h"
#include "sheet/column_name.h"
#include "workbook/cell_input.h"
#include "workbook/error.h"
#include "workbook/number_text.h"
#include "workbook/portable.h"
#include "workbook/xls/records.h"
#include "workbook/xls/strings.h"

namespace zembrix::xls {

using namespace biff;

namespace {

// 0-based, as the records count.
std::string cellName(std::size_t row, std::size_t col) {
    // Records count from 0, CellName from 1.
    return CellName(static_cast<long long>(row) + 1, static_cast<int>(col) + 1);
}

double rkValue(std::uint32_t rk) {
    double v = 0;
    // Bit 1 set means a signed 30-bit integer taken by an arithmetic shift; otherwise the upper 30
    // bits of a double. Bit 0 divides by 100: rk 0x193 gives 403 >> 2 = 100, then 1.
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        v = BitCast<double>(bits);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

std::string errorText(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            // Codes not listed above also read as #N/A.
            return "#N/A";
    }
}

// An XLUnicodeString that starts `skip` bytes into the record at pos.
std::string unicodeString(std::span<const std::uint8_t> stream, std::size_t pos, std::size_t skip) {
    // A 4-byte record header is needed at pos; the Record is built from it so that ContinuedReader
    // can follow the record's CONTINUE records.
    if (pos > stream.size() || stream.size() - pos < 4) return {};
    const Record rec{getU16(stream.data() + pos), getU16(stream.data() + pos + 2), pos};
    ContinuedReader r(stream, rec);
    // skip is counted from the start of the record data.
    r.skip(skip);
    std::string out;
    r.unicodeString(out);
    return out;
}

}  // namespace

// ---- building

void SheetCells::growRows(std::size_t count) {
    if (rows_.size() >= count) return;
    Row fresh;
    // New rows point at the current end of cells_, so a row with no cells is empty.
    fresh.first = static_cast<std::uint32_t>(cells_.size());
    rows_.resize(count, fresh);
}

void SheetCells::noteRowRecord(std::uint16_t row, std::uint32_t pos, std::uint16_t ghostXf) {
    growRows(std::size_t{row} + 1);
    rows_[row].record = pos;
    // A later ROW record without an XF keeps the one already noted.
    if (ghostXf != 0xFFFF) rows_[row].ghostXf = ghostXf;
}

void SheetCells::noteColumnXf(std::uint16_t first, std::uint16_t last, std::uint16_t xf) {
    // The 32-bit counter keeps a last of 0xFFFF from wrapping; columns are clipped to the grid.
    for (std::uint32_t c = first; c <= last && c < kMaxColumn; ++c) colXf_[c] = xf;
}

void SheetCells::finish() {
    const auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
    // The sort must be stable so that repeated cells stay in record order for the step below.
    if (!std::is_sorted(cells_.begin(), cells_.end(), before)) std::stable_sort(cells_.begin(), cells_.end(), before);
    // A repeated cell: the later record wins.
    auto out = cells_.begin();
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        // Each repeat overwrites the kept entry, so the last record for a cell survives.
        if (out != cells_.begin() && std::prev(out)->row == it->row && std::prev(out)->col == it->col)
            *std::prev(out) = *it;
        else *out++ = *it;
    }
    cells_.erase(out, cells_.end());
    // Rows index their first cell; a row without cells points where its cells would be.
    growRows(cells_.empty() ? 0 : std::size_t{cells_.back().row} + 1);
    std::size_t i = 0;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        while (i < cells_.size() && cells_[i].row < r) ++i;
        rows_[r].first = static_cast<std::uint32_t>(i);
    }
}

// ---- reading

const SheetCells::Cell* SheetCells::findOriginal(std::size_t row, std::size_t col) const noexcept {
    if (row >= rows_.size()) return nullptr;
    const Cell* begin = cells_.data() + rows_[row].first;
    const Cell* end = cells_.data() + rowEnd(row);
    if (end - begin <= 16) {  // the usual short row: a scan beats the search
        // Columns are sorted, so the scan stops at the first column past the one sought.
        for (const Cell* c = begin; c != end && c->col <= col; ++c) {
            if (c->col == col) return c;
        }
        return nullptr;
    }
    const Cell* c = std::lower_bound(begin, end, col, [](const Cell& x, std::size_t v) { return x.col < v; });
    return c != end && c->col == col ? c : nullptr;
}

const SheetCells::Cell* SheetCells::findAdded(std::size_t row, std::size_t col) const noexcept {
    if (row >= rows_.size()) return nullptr;
    for (std::uint32_t a = rows_[row].added; a != kNone;) {
        const Cell& c = added(a);
        // The chain is in column order, so a larger column ends the search.
        if (c.col >= col) return c.col == col ? &c : nullptr;
        a = c.src;
    }
    return nullptr;
}

std::string SheetCells::text(const Cell& cell, std::span<const std::uint8_t> stream,
                             const SharedStrings& strings) const {
    switch (cell.state) {
        case State::Blank:
            return {};
        case State::Sst:
            return std::string(strings.text(cell.aux));
        case State::Number:
            // aux indexes numbers_ for cells that writes turned into numbers.
            return numberText(numbers_[cell.aux]);
        case State::Original:
            break;
    }
    RecordData d = recordAt(stream, cell.src);
    // The record id is read again from the stream at src, so a cell's reading follows its record.
    switch (getU16(stream.data() + cell.src)) {
        case rid::Number:
            return numberText(d.f64(6));
        case rid::Rk:
            return numberText(rkValue(d.u32(6)));
        case rid::MulRk:
            // Each MULRK entry is 6 bytes, an XF then an RK: first column 3 and cell column 5 read
            // at 4 + 12 + 2 = 18.
            return numberText(rkValue(d.u32(4 + 6 * std::size_t(cell.col - d.u16(2)) + 2)));
        case rid::LabelSst:
            return std::string(strings.text(cell.aux));
        case rid::Label:
        case rid::RString:
            return unicodeString(stream, cell.src, 6);
        case rid::BoolErr:
            // A non-zero byte 7 means byte 6 is an error code; otherwise byte 6 is the truth
            // value.
            if (d.u8(7)) return errorText(d.u8(6));
            return d.u8(6) ? "TRUE" : "FALSE";
        case rid::Formula:
            // 0xFFFF at +12 marks a non-number result whose type is in byte 6; any other value
            // means +6 holds a double.
            if (d.u16(12) != 0xFFFF) return numberText(d.f64(6));
            switch (d.u8(6)) {
                case 0:
                    return cell.aux == kNone ? std::string() : unicodeString(stream, cell.aux, 0);
                case 1:
                    return d.u8(8) ? "TRUE" : "FALSE";
                case 2:
                    return errorText(d.u8(8));
                default:
                    return {};
            }
        default:
            return {};
    }
}

std::string_view SheetCells::view(const Cell& cell, std::span<const std::uint8_t> stream, const SharedStrings& strings,
                                  std::string& buffer) const {
    // SST text comes back as a view without a copy; other kinds are formatted into buffer.
    if (cell.state == State::Sst) return strings.text(cell.aux);
    if (cell.state == State::Original && (cell.flags & kLabelSst)) return strings.text(cell.aux);
    buffer = text(cell, stream, strings);
    return buffer;
}

CellKind SheetCells::kind(const Cell& cell, std::span<const std::uint8_t> stream) const {
    switch (cell.state) {
        case State::Blank:
            return CellKind::Empty;
        case State::Sst:
            return CellKind::Text;
        case State::Number:
            return CellKind::Number;
        case State::Original:
            break;
    }
    switch (getU16(stream.data() + cell.src)) {
        case rid::Number:
        case rid::Rk:
        case rid::MulRk:
            return CellKind::Number;
        case rid::LabelSst:
        case rid::Label:
        case rid::RString:
            return CellKind::Text;
        case rid::Blank:
        case rid::MulBlank:
            return CellKind::Empty;
        default:
            return CellKind::Other;  // formulas, truth values, errors
    }
}

// ---- writing

SheetCells::Cell& SheetCells::insert(std::size_t row, std::size_t col) {
    growRows(row + 1);
    Row& r = rows_[row];
    Cell fresh;
    fresh.row = static_cast<std::uint16_t>(row);
    fresh.col = static_cast<std::uint16_t>(col);
    fresh.state = State::Blank;  // becomes text or a number
    // A new cell takes the row's XF if the ROW record gave one, and the column's XF otherwise.
    fresh.ixfe = r.ghostXf != 0xFFFF ? r.ghostXf : colXf_[col];
    // addedCount feeds serialize's reserve, and extent_ tracks the bounds of all added cells.
    ++addedCount_;
    extent_.firstRow = std::min(extent_.firstRow, fresh.row);
    extent_.lastRow = std::max(extent_.lastRow, fresh.row);
    extent_.firstCol = std::min(extent_.firstCol, fresh.col);
    extent_.lastCol = std::max(extent_.lastCol, fresh.col);
    // Linked in column order along the row's chain: after `before`, or first.
    std::uint32_t before = kNone;
    // before ends as the last added cell left of col, or kNone if col comes first in the chain.
    for (std::uint32_t a = r.added; a != kNone && added(a).col < col; a = added(a).src) before = a;
    const std::size_t band = row >> kBandShift;
    if (bands_.size() <= band) bands_.resize(band + 1);
    std::vector<Cell>& cells = bands_[band];
    if (cells.empty()) cells.reserve(std::size_t{3} << kBandShift);  // D to F of every row
    // The index packs the band number above the cell's place within the band.
    const auto index = static_cast<std::uint32_t>((band << kPlaceBits) | cells.size());
    fresh.src = before == kNone ? r.added : added(before).src;
    cells.push_back(fresh);  // may move the band: links are set by number after it
    (before == kNone ? r.added : added(before).src) = index;
    return cells.back();
}

void SheetCells::setText(int row1, int column1, std::string_view text, SharedStrings& strings) {
    if (row1 < 1 || row1 > kMaxRow || column1 < 1 || column1 > kMaxColumn) {
        throw WorkbookError(
            ErrorKind::Unsupported,
            Message(MessageId::XlsCellOutOfRange, {cellName(static_cast<std::size_t>(std::max(row1, 1) - 1),
                                                            static_cast<std::size_t>(std::max(column1, 1) - 1))}));
    }
    const auto row = static_cast<std::size_t>(row1 - 1);
    const auto col = static_cast<std::size_t>(column1 - 1);
    // The finders return const pointers into storage this non-const object owns, so the cell may
    // be changed in place.
    Cell* cell = const_cast<Cell*>(findOriginal(row, col));
    const bool original = cell != nullptr;
    if (!original) cell = const_cast<Cell*>(findAdded(row, col));
    // Cells of formula groups as read from the stream are refused; once edited, their state is no
    // longer Original.
    if (cell && cell->state == State::Original && (cell->flags & (kAnchor | kArrayMember))) {
        throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::XlsCellInFormulaGroup, {cellName(row, col)}));
    }
    const auto isLabelSst = [](const Cell& c) {
        return c.state == State::Sst || (c.state == State::Original && (c.flags & kLabelSst));
    };
    const CellInput input = CellInput::of(text);
    if (input.kind == CellInput::Kind::Blank) {
        // Blanking a missing or already blank cell changes nothing and does not mark the row
        // changed.
        if (!cell || cell->state == State::Blank || (cell->state == State::Original && (cell->flags & kBlankRecord)))
            return;
        if (isLabelSst(*cell)) strings.referenceRemoved();
        cell->state = State::Blank;
    } else {
        const bool asNumber = input.kind == CellInput::Kind::Number;
        std::uint32_t isst = 0;
        if (!asNumber) isst = strings.intern(input.text);  // may refuse: nothing has changed yet
        // A new cell is inserted only after interning has succeeded.
        if (!cell) cell = &insert(row, col);
        const bool wasLabel = isLabelSst(*cell);
        if (asNumber) {
            if (wasLabel) strings.referenceRemoved();
            cell->state = State::Number;
            numbers_.push_back(input.number);
            // numbers_ only grows: each number write appends one value, and aux points at it.
            cell->aux = static_cast<std::uint32_t>(numbers_.size() - 1);
        } else {
            if (!wasLabel) strings.referenceAdded();
            cell->state = State::Sst;
            cell->aux = isst;
        }
    }
    Row& r = rows_[row];
    // originalsChanged records that a cell read from records was edited, as opposed to only added
    // cells.
    r.originalsChanged = r.originalsChanged || original;
    r.changed = true;
    changed_ = true;
}

void SheetCells::clear(int first, int last, std::span<const int> columns, SharedStrings& strings, bool& started) {
    // With no columns, started stays false.
    if (columns.empty()) return;
    int lowest = kMaxColumn + 1;
    bool columnsInRange = true;
    for (const int column : columns) {
        lowest = std::min(lowest, column);
        columnsInRange = columnsInRange && column >= 1 && column <= kMaxColumn;
    }
    for (int row = first; row <= last; ++row) {
        // A row past the table, or one whose cells all lie left of the columns, holds none of them.
        const auto r = static_cast<std::size_t>(row - 1);
        const bool inGrid = row >= 1 && row <= kMaxRow;
        // A row is skipped quickly when it lies past rows_, or has no added cells and either no
        // original cells or only cells left of the lowest column; for example, lowest column 4
        // (0-based 3) with the row's last cell in 0-based column 2.
        if (inGrid && columnsInRange &&
            (r >= rows_.size() ||
             (rows_[r].added == kNone && (rowEnd(r) == rows_[r].first || cells_[rowEnd(r) - 1].col < lowest - 1)))) {
            started = true;
            continue;
        }
        for (const int column : columns) {
            const bool inRange = inGrid && column >= 1 && column <= kMaxColumn;
            // Out-of-range coordinates go to setText, which throws for them; found cells are
            // blanked.
            if (!inRange || find(r, static_cast<std::size_t>(column - 1)) != nullptr) setText(row, column, {}, strings);
            started = true;
        }
    }
}

}  // namespace zembrix::xls
