#pragma once
// A new .xlsx written from rows of texts and numbers, streamed part by part: one
// sheet per list, a bold frozen heading, column widths.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "workbook/byte_sink.h"

namespace zembrix::xlsx {

struct NewCell {
    enum class Kind : std::uint8_t { Empty, Text, Number };
    Kind kind = Kind::Empty;
    double number = 0;
    std::string text;

    // A text stays a text whatever it looks like: "0101001" keeps its zeros.
    static NewCell Text(std::string text) { return {Kind::Text, 0, std::move(text)}; }
    // A number that is not finite is left out, as no cell can hold it.
    static NewCell Number(double number) { return {Kind::Number, number, {}}; }
};

using NewRow = std::vector<NewCell>;
// Hands the next row (cleared before each call); false when there are none left.
using RowSource = std::function<bool(NewRow& row)>;

struct NewSheet {
    // Made what Excel accepts (see newSheetNames).
    std::string name;
    std::vector<NewRow> rows;
    // When set, the rows after `rows` come from it, one at a time: a long list
    // need not be held whole.
    RowSource moreRows;
    // In characters, from column A; 0 or less keeps the default.
    std::vector<double> columnWidths;
    // The rows kept in view when scrolling, in bold: the heading.
    int frozenRows = 0;
};

// The names the sheets get, in order: at most 31 UTF-16 units; none of \ / : * ? [ ]
// (each becomes "_"), no control character, no apostrophe at either end; "History",
// which Excel keeps for itself, becomes "History_"; a name left empty becomes
// "Sheet1", "Sheet2"... by position; a name already given (ignoring ASCII letter
// case) gets " (2)", " (3)"...
std::vector<std::string> newSheetNames(const std::vector<NewSheet>& sheets);

// Writes the workbook into out as it is produced. With no sheet, it has one empty
// sheet. Texts keep what XML can hold (see xml::holdable), at most 32,767
// characters, Excel's limit for a cell. Throws WorkbookError when a sheet has
// more rows or columns than a worksheet holds, or the file would pass 4 GB.
void writeNewWorkbook(const std::vector<NewSheet>& sheets, ByteSink& out);
std::vector<std::uint8_t> newWorkbookBytes(const std::vector<NewSheet>& sheets);

}  // namespace zembrix::xlsx
