#pragma once
// Several candidate lists seen as one sheet in the standard layout: each
// list's rows one after another, the group being the list's school, so that
// every stage arranges them as one exam and writes into each list's own cells.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrange/layout.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

// One list of candidates: rows [layout.firstRow, layout.firstRow + count) of a sheet.
struct ListPart {
    CellSheet* sheet = nullptr;
    SheetLayout layout;
    // The school of every row; empty: the row's own group cell.
    std::string school;
    std::int32_t count = 0;
};

class JoinedSheet final : public CellSheet {
public:
    // The layout every stage reads the joined sheet by.
    static constexpr SheetLayout kLayout = kStandardLayout;

    explicit JoinedSheet(std::vector<ListPart> parts);

    std::string readCell(int row, int column) override;
    std::string_view readCellView(int row, int column, std::string& buffer) override;
    // Only the written columns can be written: they go to the list's own columns.
    void writeCell(int row, int column, std::string_view text) override;
    CellKind cellKind(int row, int column) override;
    int lastRow() const override { return lastRow_; }
    int lastColumn() const override { return 6; }

    // The list a row of the joined sheet comes from, and its row there; {-1, 0} past the lists.
    std::pair<int, std::int32_t> place(int row) const;
    std::span<const ListPart> parts() const noexcept { return parts_; }
    std::int32_t candidates() const noexcept { return lastRow_ - (kLayout.firstRow - 1); }

private:
    // The column of the list that stands for a column of the joined sheet; 0 for none.
    static int listColumn(const SheetLayout& layout, int column);

    std::vector<ListPart> parts_;
    std::vector<std::int32_t> starts_;  // the joined row of each list's first candidate
    int lastRow_ = 0;
};

}  // namespace zembrix
