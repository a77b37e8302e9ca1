#pragma once
// The format check of the candidate sheet: counts the candidate rows, checks
// every sex, empties the written columns of those rows.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrange/layout.h"
#include "messages/message.h"
#include "sheet/cell_sheet.h"
#include "sheet/progress.h"

namespace zembrix {

struct CheckOutcome {
    enum class Result { NoFile, NoRows, WrongSex, NoGroup, Passed };
    Result result = Result::NoFile;
    std::string message;           // shown to the user as it stands
    std::int32_t recordCount = 0;  // the rows that passed (all of them when the check passed)
    std::int32_t wrongRow = 0;     // the sheet row of a wrong sex or an empty group
    bool passed() const noexcept { return result == Result::Passed; }
};

// On success the candidate rows' written columns are empty. Failures of the
// sheet itself propagate.
CheckOutcome CheckFormat(CellSheet& sheet, const SheetLayout& layout = kStandardLayout);

// The same check, leaving every cell as it is; EmptyWrittenColumns then does
// what a passed CheckFormat does to the sheet (and heads new written columns).
// progress follows the rows walked, out of the most the sheet can have.
CheckOutcome ScanFormat(CellSheet& sheet, const SheetLayout& layout = kStandardLayout, const Progress& progress = {});
void EmptyWrittenColumns(CellSheet& sheet, const SheetLayout& layout, std::int32_t recordCount);

// The headings of the written columns, when some of the recordCount candidate
// rows hold a value there and a heading of such a column is not one the tool
// writes itself (empty, or a name for an exam number, room or seat): the
// user's own data, which the check would empty. Columns the check is to head
// are the user's whatever stands in them.
std::optional<std::vector<std::string>> UserDataInWrittenColumns(CellSheet& sheet, const SheetLayout& layout,
                                                                 std::int32_t recordCount);

// The heading row's group and name, when its sex reads 男 or 女: a candidate
// standing where the headings belong, who gets no seat.
std::optional<std::pair<std::string, std::string>> CandidateInHeadingRow(CellSheet& sheet, const SheetLayout& layout);

}  // namespace zembrix
