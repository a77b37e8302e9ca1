#pragma once
// A column's letters and a cell's name as a spreadsheet shows them.
#include <string>

namespace zembrix {

// Appends the letters of a 1-based column: 1 is "A", 27 is "AA". Nothing for 0
// or less. Appends in place, since the .xlsx writer names every cell it writes.
inline void AppendColumnName(std::string& out, int column) {
    char letters[8];
    int n = 0;
    for (; column > 0 && n < 8; column = (column - 1) / 26) letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    while (n > 0) out += letters[--n];
}

inline std::string ColumnName(int column) {
    std::string name;
    AppendColumnName(name, column);
    return name;
}

// A cell's name from its 1-based row and column: (3, 2) is "B3".
inline std::string CellName(long long row, int column) {
    std::string name = ColumnName(column);
    name += std::to_string(row);
    return name;
}

}  // namespace zembrix
