#include "arrange/layout.h"

#include <string_view>

#include "arrange/text.h"

namespace zembrix {
namespace {

// A roster by its headings is padded as its writers pad it; the layout keeps its own rule.
std::string_view cellText(const SheetLayout& layout, std::string_view text) {
    return layout.byHeadings ? trimmedWide(text) : trimmed(text);
}

}  // namespace

bool HasCandidate(CellSheet& sheet, const SheetLayout& layout, int row) {
    return row <= sheet.lastRow() && !cellText(layout, sheet.readCell(row, layout.listColumn())).empty();
}

std::optional<std::string> CandidateGroup(CellSheet& sheet, const SheetLayout& layout, int row) {
    if (row > sheet.lastRow()) return std::nullopt;
    if (layout.listColumn() != layout.groupColumn) {
        if (cellText(layout, sheet.readCell(row, layout.listColumn())).empty()) return std::nullopt;
        return GroupText(sheet, layout, row);
    }
    std::string group = GroupText(sheet, layout, row);
    if (group.empty()) return std::nullopt;
    return group;
}

std::string GroupText(CellSheet& sheet, const SheetLayout& layout, int row) {
    if (layout.groupColumn == 0) return {};
    return std::string(cellText(layout, sheet.readCell(row, layout.groupColumn)));
}

std::string SexText(CellSheet& sheet, const SheetLayout& layout, int row) {
    if (layout.sexColumn == 0) return {};
    std::string sex(cellText(layout, sheet.readCell(row, layout.sexColumn)));
    if (!layout.byHeadings) return sex;
    // The forms rosters use: the characters, the words, the letters, and the national codes.
    if (sex == "男生" || sex == "M" || sex == "m" || sex == "1") return std::string(kMale);
    if (sex == "女生" || sex == "F" || sex == "f" || sex == "2") return std::string(kFemale);
    return sex;
}

}  // namespace zembrix
