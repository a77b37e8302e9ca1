#pragma once
// Where a candidate sheet keeps its candidates: the first candidate row, the
// columns read (group, name, sex) and the three columns written (exam number,
// room, seat). Every stage reads and writes through one such value.
#include <array>
#include <string>

namespace zembrix {

struct SheetLayout {
    int firstRow = 3;          // row 1 a title, row 2 the headings
    int groupColumn = 1;       // A: the school code
    int nameColumn = 2;        // B
    int sexColumn = 3;         // C: 男 or 女
    int examNumberColumn = 4;  // D
    int roomColumn = 5;        // E
    int seatColumn = 6;        // F

    constexpr std::array<int, 3> writtenColumns() const { return {examNumberColumn, roomColumn, seatColumn}; }
    friend constexpr bool operator==(const SheetLayout&, const SheetLayout&) = default;
};

// A column's letters: 1 is "A", 27 is "AA".
inline std::string ColumnName(int column) {
    std::string name;
    for (; column > 0; column = (column - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
    return name;
}

// The layout the window, the command line and the page use.
inline constexpr SheetLayout kStandardLayout{};

}  // namespace zembrix
