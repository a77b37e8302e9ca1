#include "arrange/check.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "arrange/headings.h"
#include "sheet/text.h"

namespace zembrix {

CheckOutcome ScanFormat(CellSheet& sheet, const SheetLayout& layout, const Progress& progress) {
    using Result = CheckOutcome::Result;
    const std::int32_t first = layout.firstRow;

    // One walk down the rows gives what counting them first and then checking
    // every sex would: no rows when the first row has no code, else the first wrong sex.
    std::int32_t count = 0;
    std::string groupBuffer, sexBuffer;
    const std::int32_t last = sheet.lastRow();
    if (progress) progress(0, last);
    for (;;) {
        const std::int32_t row = count + first;
        // A bar's worth of rows at a time: the caller throttles, but calling is not free.
        if (progress && (row & 1023) == 0) progress(row, last);
        const std::optional<std::string_view> group = CandidateGroupView(sheet, layout, row, groupBuffer);
        if (!group) break;
        if (layout.sexColumn != 0) {
            const std::string_view sex = SexView(sheet, layout, row, sexBuffer);
            if (sex != kMale && sex != kFemale) {
                return {Result::WrongSex, render(Message(MessageId::WrongSex, {row})), count, row};
            }
        }
        // The layout's list ends at an empty group; a roster by headings ends at an empty name.
        if (layout.byHeadings && layout.groupColumn != 0 && group->empty()) {
            return {Result::NoGroup, render(Message(MessageId::GroupEmpty, {row, ColumnName(layout.groupColumn)})),
                    count, row};
        }
        ++count;
    }
    if (count == 0) return {Result::NoRows, render(MessageId::NoRecords), 0, 0};
    if (layout.byHeadings && layout.sexColumn == 0) {
        return {Result::Passed, render(MessageId::CheckPassedWithoutSex), count, 0};
    }

    return {Result::Passed, render(MessageId::CheckPassed), count, 0};
}

void EmptyWrittenColumns(CellSheet& sheet, const SheetLayout& layout, std::int32_t recordCount) {
    if (layout.headsWrittenColumns) {
        const auto columns = layout.writtenColumns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            static constexpr std::array<MessageId, 3> kHeadings{MessageId::HeadingExamNumber, MessageId::HeadingRoom,
                                                                MessageId::HeadingSeat};
            sheet.writeCell(layout.firstRow - 1, columns[i], render(kHeadings[i]));
        }
    }
    const auto columns = layout.writtenColumns();
    sheet.clearCells(layout.firstRow, layout.firstRow + recordCount - 1, columns);
}

CheckOutcome CheckFormat(CellSheet& sheet, const SheetLayout& layout) {
    CheckOutcome outcome = ScanFormat(sheet, layout);
    if (outcome.passed()) EmptyWrittenColumns(sheet, layout, outcome.recordCount);
    return outcome;
}

std::optional<std::vector<std::string>> UserDataInWrittenColumns(CellSheet& sheet, const SheetLayout& layout,
                                                                 std::int32_t recordCount) {
    const std::int32_t headingRow = layout.firstRow - 1;
    const auto columns = layout.writtenColumns();
    std::vector<std::string> headings;
    std::vector<int> foreign;  // the columns whose heading the tool did not write
    for (std::size_t i = 0; i < columns.size(); ++i) {
        headings.emplace_back(headingRow >= 1 ? trimmed(sheet.readCell(headingRow, columns[i])) : std::string_view());
        const std::string_view h = headings.back();
        // New columns right of a roster's headings have none, and whatever stands below them is the user's.
        const bool own = h.empty() ? !layout.headsWrittenColumns : IsWrittenHeading(i, NormalHeading(h));
        if (!own) foreign.push_back(columns[i]);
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
    if (row < 1 || layout.byHeadings) return std::nullopt;
    std::string group(trimmed(sheet.readCell(row, layout.groupColumn)));
    const std::string sex = SexText(sheet, layout, row);
    if (group.empty() || (sex != kMale && sex != kFemale)) return std::nullopt;
    return std::make_pair(std::move(group), std::string(trimmed(sheet.readCell(row, layout.nameColumn))));
}

}  // namespace zembrix
