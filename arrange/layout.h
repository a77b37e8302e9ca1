#pragma once
// Where a candidate sheet keeps its candidates: the first candidate row, the
// columns read (group, name, sex) and the three columns written (exam number,
// room, seat). Every stage reads and writes through one such value.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/cell_sheet.h"
#include "sheet/column_name.h"

namespace zembrix {

struct SheetLayout {
    int firstRow = 3;          // row 1 a title, row 2 the headings
    int groupColumn = 1;       // A: the school code
    int nameColumn = 2;        // B
    int sexColumn = 3;         // C: 男 or 女
    int examNumberColumn = 4;  // D
    int roomColumn = 5;        // E
    int seatColumn = 6;        // F
    // A roster read by its own headings: the list ends at the first empty name
    // (not group), a group column (0: none, one group) must be filled in every
    // row, and the sex takes its common written forms (0: no sex column).
    bool byHeadings = false;
    // The written columns are new: the check writes their headings into the row above firstRow.
    bool headsWrittenColumns = false;

    // The column whose first empty cell ends the list.
    constexpr int listColumn() const { return byHeadings ? nameColumn : groupColumn; }

    constexpr std::array<int, 3> writtenColumns() const { return {examNumberColumn, roomColumn, seatColumn}; }
    friend constexpr bool operator==(const SheetLayout&, const SheetLayout&) = default;
};

// The layout the window, the command line and the page use.
inline constexpr SheetLayout kStandardLayout{};

// The group of the row's candidate, trimmed (empty where the layout has no group
// column); nothing when the row ends the list. Reads the group cell once.
std::optional<std::string> CandidateGroup(CellSheet& sheet, const SheetLayout& layout, int row);
// The row's sex, trimmed; by headings 男生/M/1 read as 男 and 女生/F/2 as 女, and
// empty where there is no sex column.
std::string SexText(CellSheet& sheet, const SheetLayout& layout, int row);
// The two without a copy, for reading every row: each view lasts until its
// buffer is used again, or the sheet is written or saved.
std::optional<std::string_view> CandidateGroupView(CellSheet& sheet, const SheetLayout& layout, int row,
                                                   std::string& buffer);
std::string_view SexView(CellSheet& sheet, const SheetLayout& layout, int row, std::string& buffer);

}  // namespace zembrix
