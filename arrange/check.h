#pragma once
// The format check of the candidate sheet, and the sheet layout every stage
// relies on: counts the candidate rows, checks every sex, empties columns D to
// F of those rows.
#include <cstdint>
#include <string>

#include "arrange/sheet.h"

namespace zembrix {

// The candidate sheet: a title in row 1, headings in row 2, candidates from row 3 on.
inline constexpr int kFirstCandidateRow = 3;
inline constexpr int kSchoolColumn = 1;      // A
inline constexpr int kNameColumn = 2;        // B
inline constexpr int kSexColumn = 3;         // C
inline constexpr int kExamNumberColumn = 4;  // D
inline constexpr int kRoomColumn = 5;        // E
inline constexpr int kSeatColumn = 6;        // F

struct CheckOutcome {
    enum class Result { NoFile, NoRows, WrongSex, Passed };
    Result result = Result::NoFile;
    std::string message;           // shown to the user as it stands
    std::int32_t recordCount = 0;  // the rows that passed (all of them when the check passed)
    std::int32_t wrongRow = 0;     // the sheet row of a wrong sex
    bool passed() const noexcept { return result == Result::Passed; }
};

// fileChosen: a workbook has been chosen. On success the candidate rows' D to F
// are empty. Failures of the sheet itself propagate.
CheckOutcome CheckFormat(bool fileChosen, CellSheet& sheet);

inline constexpr const char* kAskOpenFirst = "请先打开文件！";
inline constexpr const char* kNoRecords = "对不起，文件数据记录数为0，不能编排！";
inline constexpr const char* kCheckPassed = "格式检测成功！";
inline constexpr const char* kAskCheckFirst = "请先进行格式检测！";
inline constexpr const char* kArranged = "考号编排成功！";
std::string WrongSexMessage(std::int32_t sheetRow);

}  // namespace zembrix
