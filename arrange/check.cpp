#include "arrange/check.h"

#include "arrange/text.h"

namespace zembrix {
namespace {

// The rows of a sheet end at its last possible row, whatever the cells say.
bool hasCode(CellSheet& sheet, const SheetLayout& layout, std::int32_t row) {
    return row <= sheet.lastRow() && !trimmed(sheet.readCell(row, layout.groupColumn)).empty();
}

}  // namespace

CheckOutcome CheckFormat(CellSheet& sheet, const SheetLayout& layout) {
    using Result = CheckOutcome::Result;
    const std::int32_t first = layout.firstRow;

    // One walk down the rows gives what counting them first and then checking
    // every sex would: no rows when the first row has no code, else the first wrong sex.
    if (!hasCode(sheet, layout, first)) return {Result::NoRows, render(MessageId::NoRecords), 0, 0};
    std::int32_t count = 0;
    while (hasCode(sheet, layout, count + first)) {
        const std::int32_t row = count + first;
        const std::string sex(trimmed(sheet.readCell(row, layout.sexColumn)));
        if (sex != kMale && sex != kFemale) {
            return {Result::WrongSex, render(Message(MessageId::WrongSex, {row})), count, row};
        }
        ++count;
    }

    for (std::int32_t row = first; row < first + count; ++row) {
        for (const int column : layout.writtenColumns()) sheet.writeCell(row, column, "");
    }
    return {Result::Passed, render(MessageId::CheckPassed), count, 0};
}

}  // namespace zembrix
