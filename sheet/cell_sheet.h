#pragma once
// The narrow view of a worksheet that the format check and the arrangement use:
// a cell's text by 1-based row and column, row first.
#include <span>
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
    // readCell's text without a copy where the sheet keeps one: the view lasts
    // until buffer is used again, or the sheet is written or saved.
    virtual std::string_view readCellView(int row, int column, std::string& buffer) {
        buffer = readCell(row, column);
        return buffer;
    }
    // The empty text blanks the cell; a leading "'" stores the rest as text.
    virtual void writeCell(int row, int column, std::string_view text) = 0;
    // Writes the empty text to the columns of rows first to last, row by row and
    // in the columns' order: the same cells change, and the same write fails.
    virtual void clearCells(int first, int last, std::span<const int> columns) {
        for (int row = first; row <= last; ++row) {
            for (const int column : columns) writeCell(row, column, "");
        }
    }
    // What the cell holds. Sheets that keep only texts say Text for every non-empty cell.
    virtual CellKind cellKind(int row, int column) {
        return readCell(row, column).empty() ? CellKind::Empty : CellKind::Text;
    }
    // The last row the sheet can have; every row past it reads as empty.
    virtual int lastRow() const { return kLargestSheetRow; }
    // The last column the sheet can have; every column past it reads as empty.
    virtual int lastColumn() const { return kLargestSheetColumn; }

    // The most rows and columns any workbook format gives a sheet.
    static constexpr int kLargestSheetRow = 1'048'576;
    static constexpr int kLargestSheetColumn = 16'384;
};

}  // namespace zembrix
