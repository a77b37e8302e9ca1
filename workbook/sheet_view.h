#pragma once
// The CellSheet every format engine hands out: cells outside the format's grid
// read as empty, and writes go to the engine, which may refuse them.
#include <span>
#include <string>
#include <string_view>

#include "sheet/cell_sheet.h"

namespace zembrix {

// Cells provides text(row, column), kind(row, column), write(row, column, text)
// and the format's kMaxRow and kMaxColumn; view(row, column, buffer) and
// clear(first, last, columns) where it has a quicker way than the text and the
// writes one by one.
template <class Cells>
class SheetView final : public CellSheet {
public:
    explicit SheetView(Cells cells) : cells_(std::move(cells)) {}
    std::string readCell(int row, int column) override {
        return inGrid(row, column) ? cells_.text(row, column) : std::string();
    }
    std::string_view readCellView(int row, int column, std::string& buffer) override {
        if constexpr (requires { cells_.view(row, column, buffer); }) {
            return inGrid(row, column) ? cells_.view(row, column, buffer) : std::string_view();
        } else {
            return CellSheet::readCellView(row, column, buffer);
        }
    }
    CellKind cellKind(int row, int column) override {
        return inGrid(row, column) ? cells_.kind(row, column) : CellKind::Empty;
    }
    void writeCell(int row, int column, std::string_view text) override { cells_.write(row, column, text); }
    void clearCells(int first, int last, std::span<const int> columns) override {
        if constexpr (requires { cells_.clear(first, last, columns); }) {
            cells_.clear(first, last, columns);
        } else {
            CellSheet::clearCells(first, last, columns);
        }
    }
    int lastRow() const override { return Cells::kMaxRow; }
    int lastColumn() const override { return Cells::kMaxColumn; }

private:
    static bool inGrid(int row, int column) {
        return row >= 1 && row <= Cells::kMaxRow && column >= 1 && column <= Cells::kMaxColumn;
    }
    Cells cells_;
};

}  // namespace zembrix
