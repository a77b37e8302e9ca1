/*
 * Presents several ListParts as one sheet in kStandardLayout, with each part's candidates laid out
 * one after another. The constructor records the joined row where each part starts. place maps a
 * joined row back to its part and that part's own row by binary search. Reads, writes and cellKind
 * then translate the column: group reads the part's school or its group cell, sex reads through
 * SexView, and name and the written columns go to the part's own columns.
 */
#include "arrange/joined_sheet.h"

#include <algorithm>
#include <stdexcept>

namespace zembrix {

JoinedSheet::JoinedSheet(std::vector<ListPart> parts) : parts_(std::move(parts)) {
    // With counts 3, 0, 2 and kLayout.firstRow F, the starts are F, F+3 and F+3, and lastRow_ is
    // F+4. An empty part shares its start with the next part.
    std::int32_t next = kLayout.firstRow;
    for (const ListPart& part : parts_) {
        starts_.push_back(next);
        next += part.count;
    }
    lastRow_ = next - 1;
}

std::pair<int, std::int32_t> JoinedSheet::place(int row) const {
    // Rows above the first candidate or below the last one belong to no list.
    if (row < kLayout.firstRow || row > lastRow_) return {-1, 0};
    // The last list starting at or before the row; lists without candidates start where the next does.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), row);
    auto index = static_cast<int>(it - starts_.begin()) - 1;
    while (parts_[static_cast<std::size_t>(index)].count == 0) --index;
    const ListPart& part = parts_[static_cast<std::size_t>(index)];
    // The part's own row is its first row plus the offset from its start.
    return {index, part.layout.firstRow + (row - starts_[static_cast<std::size_t>(index)])};
}

// Maps only the name and the three written columns; callers handle group and sex themselves, and
// every other column gives 0.
int JoinedSheet::listColumn(const SheetLayout& layout, int column) {
    if (column == kLayout.nameColumn) return layout.nameColumn;
    if (column == kLayout.examNumberColumn) return layout.examNumberColumn;
    if (column == kLayout.roomColumn) return layout.roomColumn;
    if (column == kLayout.seatColumn) return layout.seatColumn;
    return 0;
}

std::string JoinedSheet::readCell(int row, int column) {
    std::string buffer;
    // Copies into a string before buffer goes out of scope, because the view may point into
    // buffer.
    return std::string(readCellView(row, column, buffer));
}

std::string_view JoinedSheet::readCellView(int row, int column, std::string& buffer) {
    const auto [index, at] = place(row);
    if (index < 0) return {};
    ListPart& part = parts_[static_cast<std::size_t>(index)];
    if (column == kLayout.groupColumn) {
        // A non-empty school answers every row of the part; the view refers to the part's string,
        // held by this sheet.
        if (!part.school.empty()) return part.school;
        const std::optional<std::string_view> group = CandidateGroupView(*part.sheet, part.layout, at, buffer);
        return group.value_or(std::string_view());
    }
    if (column == kLayout.sexColumn) return SexView(*part.sheet, part.layout, at, buffer);
    const int own = listColumn(part.layout, column);
    if (own == 0) return {};
    return part.sheet->readCellView(at, own, buffer);
}

void JoinedSheet::writeCell(int row, int column, std::string_view text) {
    const auto [index, at] = place(row);
    const bool written =
        column == kLayout.examNumberColumn || column == kLayout.roomColumn || column == kLayout.seatColumn;
    // Throws std::logic_error for rows outside the lists and for any column other than exam
    // number, room or seat.
    if (index < 0 || !written) throw std::logic_error("a joined sheet writes only its candidates' written columns");
    const ListPart& part = parts_[static_cast<std::size_t>(index)];
    part.sheet->writeCell(at, listColumn(part.layout, column), text);
}

CellKind JoinedSheet::cellKind(int row, int column) {
    const auto [index, at] = place(row);
    if (index < 0) return CellKind::Empty;
    const ListPart& part = parts_[static_cast<std::size_t>(index)];
    // Group and sex have no single source cell, so their kind comes from the derived text:
    // non-empty is Text.
    const int own = column == kLayout.groupColumn || column == kLayout.sexColumn ? 0 : listColumn(part.layout, column);
    if (own != 0) return part.sheet->cellKind(at, own);
    return readCell(row, column).empty() ? CellKind::Empty : CellKind::Text;
}

}  // namespace zembrix
