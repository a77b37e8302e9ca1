#include "arrange/check.h"

#include "arrange/text.h"

namespace zembrix {
namespace {

// The rows of a sheet end at its last possible row, whatever the cells say.
bool hasCode(CellSheet& sheet, std::int32_t row) {
    return row <= sheet.lastRow() && !trimmed(sheet.readCell(row, kSchoolColumn)).empty();
}

}  // namespace

std::string WrongSexMessage(std::int32_t sheetRow) {
    return "对不起，第" + std::to_string(sheetRow) + "行性别不正确，不能编排！";
}

CheckOutcome CheckFormat(bool fileChosen, CellSheet& sheet) {
    using Result = CheckOutcome::Result;
    if (!fileChosen) return {Result::NoFile, kAskOpenFirst, 0, 0};

    // One walk down the rows gives what counting them first and then checking
    // every sex would: no rows when the first row has no code, else the first wrong sex.
    if (!hasCode(sheet, kFirstCandidateRow)) return {Result::NoRows, kNoRecords, 0, 0};
    std::int32_t count = 0;
    while (hasCode(sheet, count + kFirstCandidateRow)) {
        const std::int32_t row = count + kFirstCandidateRow;
        const std::string sex(trimmed(sheet.readCell(row, kSexColumn)));
        if (sex != kMale && sex != kFemale) return {Result::WrongSex, WrongSexMessage(row), count, row};
        ++count;
    }

    for (std::int32_t row = kFirstCandidateRow; row < kFirstCandidateRow + count; ++row) {
        sheet.writeCell(row, kExamNumberColumn, "");
        sheet.writeCell(row, kRoomColumn, "");
        sheet.writeCell(row, kSeatColumn, "");
    }
    return {Result::Passed, kCheckPassed, count, 0};
}

}  // namespace zembrix
