#pragma once
// The CellSheet every format engine hands out: cells outside the format's grid
// read as empty, and writes go to the engine, which may refuse them.
#include <string>
#include <string_view>

#include "arrange/sheet.h"

namespace zembrix {

// Cells provides text(row, column), kind(row, column), write(row, column, text)
// and the format's kMaxRow and kMaxColumn.
template <class Cells>
class SheetView final : public CellSheet {
public:
    explicit SheetView(Cells cells) : cells_(std::move(cells)) {}
    std::string readCell(int row, int column) override {
        return inGrid(row, column) ? cells_.text(row, column) : std::string();
    }
    CellKind cellKind(int row, int column) override {
        return inGrid(row, column) ? cells_.kind(row, column) : CellKind::Empty;
    }
    void writeCell(int row, int column, std::string_view text) override { cells_.write(row, column, text); }
    int lastRow() const override { return Cells::kMaxRow; }
    int lastColumn() const override { return Cells::kMaxColumn; }

private:
    static bool inGrid(int row, int column) {
        return row >= 1 && row <= Cells::kMaxRow && column >= 1 && column <= Cells::kMaxColumn;
    }
    Cells cells_;
};

}  // namespace zembrix
