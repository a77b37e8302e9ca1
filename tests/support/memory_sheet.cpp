/*
 * Holds a test worksheet in maps keyed by (row, column): cells_ for text and kinds_ for cells
 * marked as not text. readCell counts reads and writeCell logs each write before storing it. The
 * constructor puts a title in row 1, headings in row 2 and candidates from row 3 through set,
 * which neither logs nor counts.
 */
#include "memory_sheet.h"

namespace zembrix::test {

MemorySheet::MemorySheet(const std::vector<std::vector<std::string>>& candidateRows) {
    set(1, 1, "XX片区学科考试考号安排表");
    set(2, 1, "学校代码");
    set(2, 2, "姓名");
    set(2, 3, "性别");
    int row = 3;
    for (const auto& cells : candidateRows) {
        for (std::size_t c = 0; c < cells.size(); ++c) set(row, static_cast<int>(c) + 1, cells[c]);
        ++row;
    }
}

std::string MemorySheet::readCell(int row, int column) {
    ++reads_;
    return get(row, column);
}

std::string MemorySheet::get(int row, int column) const {
    auto it = cells_.find({row, column});
    return it == cells_.end() ? std::string() : it->second;
}

CellKind MemorySheet::cellKind(int row, int column) {
    auto it = kinds_.find({row, column});
    return it != kinds_.end() ? it->second : CellSheet::cellKind(row, column);
}

void MemorySheet::writeCell(int row, int column, std::string_view text) {
    kinds_.erase({row, column});
    std::string stored(text);
    // The log keeps the text as written, apostrophe included; an empty stored text removes the
    // cell.
    writes_.push_back({row, column, stored});
    // As a spreadsheet would: the apostrophe marks text and is not kept.
    if (!stored.empty() && stored.front() == '\'') stored.erase(0, 1);
    if (stored.empty()) cells_.erase({row, column});
    else cells_[{row, column}] = std::move(stored);
}

}  // namespace zembrix::test
