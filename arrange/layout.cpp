#include "arrange/layout.h"

#include <string_view>

#include "sheet/text.h"

namespace zembrix {
namespace {

// A roster by its headings is padded as its writers pad it; the layout keeps its own rule.
std::string_view cellText(const SheetLayout& layout, std::string_view text) {
    return layout.byHeadings ? trimmedWide(text) : trimmed(text);
}

std::string_view readTrimmed(CellSheet& sheet, const SheetLayout& layout, int row, int column, std::string& buffer) {
    return cellText(layout, sheet.readCellView(row, column, buffer));
}

// The row's group, trimmed; empty where the layout has no group column.
std::string_view GroupView(CellSheet& sheet, const SheetLayout& layout, int row, std::string& buffer) {
    if (layout.groupColumn == 0) return {};
    return readTrimmed(sheet, layout, row, layout.groupColumn, buffer);
}

}  // namespace

std::optional<std::string_view> CandidateGroupView(CellSheet& sheet, const SheetLayout& layout, int row,
                                                   std::string& buffer) {
    if (row > sheet.lastRow()) return std::nullopt;
    if (layout.listColumn() != layout.groupColumn) {
        if (readTrimmed(sheet, layout, row, layout.listColumn(), buffer).empty()) return std::nullopt;
        return GroupView(sheet, layout, row, buffer);
    }
    const std::string_view group = GroupView(sheet, layout, row, buffer);
    if (group.empty()) return std::nullopt;
    return group;
}

std::string_view SexView(CellSheet& sheet, const SheetLayout& layout, int row, std::string& buffer) {
    if (layout.sexColumn == 0) return {};
    const std::string_view sex = readTrimmed(sheet, layout, row, layout.sexColumn, buffer);
    if (!layout.byHeadings) return sex;
    // The forms rosters use: the characters, the words, the letters, and the national codes.
    if (sex == "男生" || sex == "M" || sex == "m" || sex == "1") return kMale;
    if (sex == "女生" || sex == "F" || sex == "f" || sex == "2") return kFemale;
    return sex;
}

std::optional<std::string> CandidateGroup(CellSheet& sheet, const SheetLayout& layout, int row) {
    std::string buffer;
    const std::optional<std::string_view> group = CandidateGroupView(sheet, layout, row, buffer);
    if (!group) return std::nullopt;
    return std::string(*group);
}

std::string SexText(CellSheet& sheet, const SheetLayout& layout, int row) {
    std::string buffer;
    return std::string(SexView(sheet, layout, row, buffer));
}

}  // namespace zembrix
