#pragma once
// The first worksheet's cells: one flat list in row and column order, built in
// one pass over the sheet's records, plus the cells that writes add. Each cell
// remembers the record it came from, so unchanged cells are copied, not re-encoded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/cell_sheet.h"
#include "workbook/xls/records.h"

namespace zembrix::xls {

class SharedStrings;

class SheetCells {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    enum class State : std::uint8_t { Original, Blank, Sst, Number };
    enum Flag : std::uint8_t {
        kAnchor = 1,        // the anchor of a shared, array or table formula
        kArrayAnchor = 2,   // ... of an array or table formula
        kArrayMember = 4,   // a cell of an array or table formula, pointing at its anchor
        kLabelSst = 8,      // the original record is a LABELSST
        kBlankRecord = 16,  // the original record is a BLANK or MULBLANK
    };
    struct Cell {
        std::uint16_t row = 0;
        std::uint16_t col = 0;
        std::uint16_t ixfe = 0;
        State state = State::Original;
        std::uint8_t flags = 0;
        std::uint32_t src = kNone;  // header offset of the original record; for a new cell,
                                    // the next new cell of its row (kNone at the last)
        std::uint32_t aux = kNone;  // a formula's STRING record, an original LABELSST's string,
                                    // the index of a written string, or the index in numbers()
                                    // of a written number
    };
    struct Row {
        std::uint32_t first = 0;       // its original cells: cells()[first, first of the next row)
        std::uint32_t added = kNone;   // its first new cell in added(), chained by col order
        std::uint32_t record = kNone;  // its ROW record
        std::uint16_t ghostXf = 0xFFFF;
        bool changed = false;
        bool originalsChanged = false;  // a write changed one of its original cells
    };

    // ---- building, in record order
    // Room for about this many cells, and as many rows up to a sheet's limit, so
    // that neither table is copied as it grows.
    void reserve(std::size_t cells) {
        cells_.reserve(cells);
        rows_.reserve(std::min<std::size_t>(cells, kMaxRow));
    }
    void add(const Cell& cell) { cells_.push_back(cell); }
    Cell& last() { return cells_.back(); }
    // ghostXf: the row's own format, or 0xFFFF when it has none.
    void noteRowRecord(std::uint16_t row, std::uint32_t pos, std::uint16_t ghostXf);
    void noteColumnXf(std::uint16_t first, std::uint16_t last, std::uint16_t xf);
    // Orders the cells (a repeated cell: the later record wins) and indexes the rows.
    void finish();

    // ---- reading and writing; row and col 0-based
    // The cell read from the file at (row, col), else the one a write added there.
    const Cell* find(std::size_t row, std::size_t col) const noexcept {
        const Cell* c = findOriginal(row, col);
        return c != nullptr ? c : findAdded(row, col);
    }
    Cell* find(std::size_t row, std::size_t col) noexcept {
        return const_cast<Cell*>(static_cast<const SheetCells*>(this)->find(row, col));
    }
    std::string text(const Cell& cell, std::span<const std::uint8_t> stream, const SharedStrings& strings) const;
    // The same text, a shared string seen where it lies in the table.
    std::string_view view(const Cell& cell, std::span<const std::uint8_t> stream, const SharedStrings& strings,
                          std::string& buffer) const;
    CellKind kind(const Cell& cell, std::span<const std::uint8_t> stream) const;
    // 1-based row and column. Throws WorkbookError for a cell that may not change.
    void setText(int row, int column, std::string_view text, SharedStrings& strings);
    // setText(row, column, "") over rows first to last and the columns, in that
    // order, passing over cells that hold nothing. Sets started once a cell is done.
    void clear(int first, int last, std::span<const int> columns, SharedStrings& strings, bool& started);

    // ---- for the writer
    std::size_t rowCount() const noexcept { return rows_.size(); }
    const Row& row(std::size_t r) const noexcept { return rows_[r]; }
    std::span<const Cell> originals(std::size_t r) const noexcept {
        return {cells_.data() + rows_[r].first, cells_.data() + rowEnd(r)};
    }
    // A row's new cells in column order: the first, and the one after each.
    const Cell* firstAdded(std::size_t r) const noexcept {
        return rows_[r].added == kNone ? nullptr : &added(rows_[r].added);
    }
    const Cell* nextAdded(const Cell& cell) const noexcept { return cell.src == kNone ? nullptr : &added(cell.src); }
    double number(const Cell& cell) const noexcept { return numbers_[cell.aux]; }
    bool changed() const noexcept { return changed_; }
    std::size_t addedCount() const noexcept { return addedCount_; }
    // The rows and columns the new cells span, inclusive.
    struct Extent {
        std::uint16_t firstRow, lastRow, firstCol, lastCol;
    };
    std::optional<Extent> addedExtent() const noexcept {
        if (addedCount_ == 0) return std::nullopt;
        return extent_;
    }

private:
    std::uint32_t rowEnd(std::size_t r) const noexcept {
        return r + 1 < rows_.size() ? rows_[r + 1].first : static_cast<std::uint32_t>(cells_.size());
    }
    void growRows(std::size_t count);
    const Cell* findOriginal(std::size_t row, std::size_t col) const noexcept;
    const Cell* findAdded(std::size_t row, std::size_t col) const noexcept;
    Cell& insert(std::size_t row, std::size_t col);

    std::vector<Cell> cells_;
    std::vector<Row> rows_;
    // New cells in one list per band of rows. Writes come in no useful row order,
    // but the sheet is written row by row: this way it reads them from one band
    // at a time rather than from all over. A new cell's number is its band and
    // its place there.
    static constexpr unsigned kBandShift = 8;   // 256 rows to a band
    static constexpr unsigned kPlaceBits = 20;  // up to 256 rows x 256 columns a band
    static constexpr std::uint32_t kPlaceMask = (1u << kPlaceBits) - 1;
    const Cell& added(std::uint32_t i) const noexcept { return bands_[i >> kPlaceBits][i & kPlaceMask]; }
    Cell& added(std::uint32_t i) noexcept { return bands_[i >> kPlaceBits][i & kPlaceMask]; }
    std::vector<std::vector<Cell>> bands_;
    std::uint32_t addedCount_ = 0;
    Extent extent_{0xFFFF, 0, 0xFFFF, 0};
    std::vector<double> numbers_;
    std::array<std::uint16_t, kMaxColumn> colXf_ = filledXf();
    bool changed_ = false;  // some row changed

    static std::array<std::uint16_t, kMaxColumn> filledXf() {
        std::array<std::uint16_t, kMaxColumn> xf{};
        xf.fill(15);  // the default cell format
        return xf;
    }
};

}  // namespace zembrix::xls
