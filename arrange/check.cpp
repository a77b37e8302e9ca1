#include "arrange/check.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "arrange/text.h"

namespace zembrix {
namespace {

// The rows of a sheet end at its last possible row, whatever the cells say.
bool hasCode(CellSheet& sheet, const SheetLayout& layout, std::int32_t row) {
    return row <= sheet.lastRow() && !trimmed(sheet.readCell(row, layout.groupColumn)).empty();
}

}  // namespace

CheckOutcome ScanFormat(CellSheet& sheet, const SheetLayout& layout) {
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

    return {Result::Passed, render(MessageId::CheckPassed), count, 0};
}

void EmptyWrittenColumns(CellSheet& sheet, const SheetLayout& layout, std::int32_t recordCount) {
    for (std::int32_t row = layout.firstRow; row < layout.firstRow + recordCount; ++row) {
        for (const int column : layout.writtenColumns()) sheet.writeCell(row, column, "");
    }
}

CheckOutcome CheckFormat(CellSheet& sheet, const SheetLayout& layout) {
    CheckOutcome outcome = ScanFormat(sheet, layout);
    if (outcome.passed()) EmptyWrittenColumns(sheet, layout, outcome.recordCount);
    return outcome;
}

std::optional<std::vector<std::string>> UserDataInWrittenColumns(CellSheet& sheet, const SheetLayout& layout,
                                                                 std::int32_t recordCount) {
    // What the tool itself heads its columns with, in the order of writtenColumns().
    static const std::array<std::array<std::string_view, 3>, 3> kOwn{{
        {"考号", "准考证号", "考试号"},
        {"考室", "考场", "考场号"},
        {"座号", "座位号", "座位"},
    }};
    const std::int32_t headingRow = layout.firstRow - 1;
    const auto columns = layout.writtenColumns();
    std::vector<std::string> headings;
    std::vector<int> foreign;  // the columns whose heading the tool did not write
    for (std::size_t i = 0; i < columns.size(); ++i) {
        headings.emplace_back(headingRow >= 1 ? trimmed(sheet.readCell(headingRow, columns[i])) : std::string_view());
        const std::string_view h = headings.back();
        if (!h.empty() && std::find(kOwn[i].begin(), kOwn[i].end(), h) == kOwn[i].end()) foreign.push_back(columns[i]);
    }
    if (foreign.empty()) return std::nullopt;
    for (std::int32_t row = layout.firstRow; row < layout.firstRow + recordCount; ++row) {
        for (const int column : foreign) {
            if (sheet.cellKind(row, column) != CellKind::Empty && !trimmed(sheet.readCell(row, column)).empty()) {
                return headings;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> CandidateInHeadingRow(CellSheet& sheet, const SheetLayout& layout) {
    const std::int32_t row = layout.firstRow - 1;
    if (row < 1) return std::nullopt;
    std::string group(trimmed(sheet.readCell(row, layout.groupColumn)));
    const std::string_view sex = trimmed(sheet.readCell(row, layout.sexColumn));
    if (group.empty() || (sex != kMale && sex != kFemale)) return std::nullopt;
    return std::make_pair(std::move(group), std::string(trimmed(sheet.readCell(row, layout.nameColumn))));
}

}  // namespace zembrix
