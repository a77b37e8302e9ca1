#pragma once
// The records of a worksheet that describe its cells rather than hold them:
// DIMENSIONS (the used range), ROW (a row's column span), DBCELL (offsets from
// a block's first ROW to each row's first cell) and INDEX (the rows in use and
// the offset of every DBCELL). The sheet writer reports what it emits; this
// keeps all four consistent with the new stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "workbook/xls/cells.h"

namespace zembrix::xls {

// Widens [first, last) to take in [lo, hi); an empty range becomes [lo, hi).
template <typename T>
void widen(T& first, T& last, T lo, T hi) {
    const bool empty = first >= last;
    first = empty ? lo : std::min(first, lo);
    last = empty ? hi : std::max(last, hi);
}

class RowBlocks {
public:
    // The rows and columns the cells that writes added span.
    void newCells(const SheetCells::Extent& extent) { added_ = extent; }

    // Called as the writer emits records (at is where each begins in the new
    // stream); what needs changing in them is changed by finish().
    void dimensions(std::size_t at, std::size_t size) {
        if (size >= 12 && dimensionsAt_ == SIZE_MAX) dimensionsAt_ = at;
    }
    // A ROW record; its span widens to [newColLo, newColHi] unless newColHi < 0.
    void rowRecord(std::uint16_t row, std::size_t at, int newColLo, int newColHi);
    void cell(std::uint16_t row, std::size_t at) {
        if (firstCell_[row] == 0) firstCell_[row] = static_cast<std::uint32_t>(at);
    }
    // Writes the DBCELL of the rows seen since the last one (or copies the
    // original one when there are none).
    void dbCell(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> original);
    void index(std::size_t at) {
        if (indexAt_ == SIZE_MAX) indexAt_ = at;
    }
    void defColWidth(std::size_t at) {
        if (defColWidthAt_ == SIZE_MAX) defColWidthAt_ = at;
    }
    // Widens the spans of the ROW records written so far.
    void widenSpans(std::vector<std::uint8_t>& out) {
        if (!spans_.empty()) widenPendingSpans(out);
    }
    // Fixes DIMENSIONS and INDEX once the whole substream is written.
    void finish(std::vector<std::uint8_t>& out) const;

private:
    std::optional<SheetCells::Extent> added_;
    std::vector<std::uint32_t> firstCell_ = std::vector<std::uint32_t>(65536, 0);
    std::vector<std::uint16_t> blockRows_;
    std::vector<std::uint32_t> blockRowAt_;
    std::vector<std::size_t> dbCells_;
    struct Span {
        std::size_t at;
        std::uint16_t lo, hi;
    };
    std::vector<Span> spans_;
    std::size_t indexAt_ = SIZE_MAX, defColWidthAt_ = SIZE_MAX, dimensionsAt_ = SIZE_MAX;
    void fixDimensions(std::vector<std::uint8_t>& out) const;
    void widenPendingSpans(std::vector<std::uint8_t>& out);
};

}  // namespace zembrix::xls
