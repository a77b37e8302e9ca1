#pragma once
// The format check of the candidate sheet: counts the candidate rows, checks
// every sex, empties the written columns of those rows.
#include <cstdint>
#include <string>

#include "arrange/layout.h"
#include "arrange/sheet.h"
#include "messages/message.h"

namespace zembrix {

struct CheckOutcome {
    enum class Result { NoFile, NoRows, WrongSex, Passed };
    Result result = Result::NoFile;
    std::string message;           // shown to the user as it stands
    std::int32_t recordCount = 0;  // the rows that passed (all of them when the check passed)
    std::int32_t wrongRow = 0;     // the sheet row of a wrong sex
    bool passed() const noexcept { return result == Result::Passed; }
};

// On success the candidate rows' written columns are empty. Failures of the
// sheet itself propagate.
CheckOutcome CheckFormat(CellSheet& sheet, const SheetLayout& layout = kStandardLayout);

}  // namespace zembrix
