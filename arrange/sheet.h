#pragma once
// The narrow view of a worksheet that the format check and the arrangement use:
// a cell's text by 1-based row and column, row first.
#include <string>
#include <string_view>

namespace zembrix {

// What a cell holds, as far as checking a written arrangement needs to know.
enum class CellKind { Empty, Text, Number, Other };  // Other: a formula, a truth value, an error

class CellSheet {
public:
    virtual ~CellSheet() = default;
    // The cell's value as text (blank cells read as the empty text).
    virtual std::string readCell(int row, int column) = 0;
    // The empty text blanks the cell; a leading "'" stores the rest as text.
    virtual void writeCell(int row, int column, std::string_view text) = 0;
    // What the cell holds. Sheets that keep only texts say Text for every non-empty cell.
    virtual CellKind cellKind(int row, int column) { return readCell(row, column).empty() ? CellKind::Empty : CellKind::Text; }
    // The last row the sheet can have; every row past it reads as empty.
    virtual int lastRow() const { return kLargestSheetRow; }
    // The last column the sheet can have; every column past it reads as empty.
    virtual int lastColumn() const { return kLargestSheetColumn; }

    // The most rows and columns any workbook format gives a sheet.
    static constexpr int kLargestSheetRow = 1'048'576;
    static constexpr int kLargestSheetColumn = 16'384;
};

}  // namespace zembrix
