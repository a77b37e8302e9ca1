/*
 * Finds a roster's heading row and the columns it names, and turns them into the SheetLayout that
 * later stages read and write by. FindHeadings either takes the row the user fixed or scans the
 * top rows. For each row it collects the non-empty cells with their headings normalised by
 * NormalHeading, then matches the name, sex and group cells against the fixed heading lists.
 * layoutOf builds the layout from those cells and either finds the three written columns or places
 * them right of the last heading. DetectHeadings and HoldsList run the same search without
 * throwing, and DescribeHeadings puts the result into a message.
 */
#include "arrange/headings.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "arrange/error.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

// Decodes one UTF-8 sequence at text[i], advancing i; a stray byte stands for itself.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    // Bytes are read as unsigned char so the comparisons with 0x80 and above work even where char
    // is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte gives the length: below 0x80 one byte, from 0xF0 four, from 0xE0 three, from
    // 0xC0 two. A lone continuation byte (0x80–0xBF) counts as one.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A stray byte, or a sequence cut off by the end of the text, comes back as its lead byte with
    // i advanced by one, so NormalHeading's loop always moves on.
    if (length == 1 || i + length > text.size()) return byte(i++);
    // Keeps the lead's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four. For C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        // A byte that is not 10xxxxxx ends the sequence early; only the lead is consumed, and the
        // next call decodes that byte again.
        if ((byte(i + k) & 0xC0) != 0x80) return byte(i++);
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// Re-encodes c as one to four UTF-8 bytes, chosen by its range. For example 0xE9 becomes C3 A9,
// the inverse of the decode traced above.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr std::array<std::string_view, 3> kNameHeadings{"姓名", "学生姓名", "考生姓名"};
constexpr std::string_view kSexHeading = "性别";
// The group, in order of preference: a school's code over its name, a school over a class.
constexpr std::array<std::string_view, 7> kGroupHeadings{"学校代码", "学校编号", "学校", "学校名称",
                                                         "单位",     "考点",     "班级"};
// One row per written column, in the order exam number, room, seat. The row index is the
// writtenIndex of IsWrittenHeading and the index into layoutOf's written array.
constexpr std::array<std::array<std::string_view, 3>, 3> kWrittenHeadings{{
    {"考号", "准考证号", "考试号"},
    {"考室", "考场", "考场号"},
    {"座号", "座位号", "座位"},
}};

// The non-empty cells of a row, by column, with their headings compared as NormalHeading.
struct HeadingCell {
    // 1-based, as headingCells counts columns from 1.
    int column;
    std::string text;  // trimmed
    // NormalHeading(text), which every match compares against; text is kept as written for
    // messages.
    std::string normal;
};

// Walks columns 1..lastColumn in order and skips cells that are empty or only whitespace. The
// result is therefore sorted by column, and back() is the rightmost heading.
std::vector<HeadingCell> headingCells(CellSheet& sheet, int row) {
    std::vector<HeadingCell> cells;
    for (int column = 1; column <= sheet.lastColumn(); ++column) {
        if (sheet.cellKind(row, column) == CellKind::Empty) continue;
        std::string text(trimmed(sheet.readCell(row, column)));
        if (text.empty()) continue;
        std::string normal = NormalHeading(text);
        cells.push_back({column, std::move(text), std::move(normal)});
    }
    return cells;
}

// Returns the leftmost cell whose normal heading matches, or null. The pointer points into cells
// and is only valid while that vector lives.
template <class Match>
const HeadingCell* firstCell(const std::vector<HeadingCell>& cells, Match match) {
    const auto it = std::find_if(cells.begin(), cells.end(), [&](const HeadingCell& c) { return match(c.normal); });
    return it == cells.end() ? nullptr : &*it;
}

const HeadingCell* nameCell(const std::vector<HeadingCell>& cells) {
    return firstCell(cells, [](std::string_view h) {
        return std::find(kNameHeadings.begin(), kNameHeadings.end(), h) != kNameHeadings.end();
    });
}

const HeadingCell* sexCell(const std::vector<HeadingCell>& cells) {
    return firstCell(cells, [](std::string_view h) { return h == kSexHeading; });
}

// With a chosen heading, only an exact normalised match counts and there is no fallback. Without
// one, the preference order beats column order: a school-code column anywhere wins over a
// school-name column further left.
const HeadingCell* groupCell(const std::vector<HeadingCell>& cells, const std::string& chosen) {
    if (!chosen.empty()) {
        const std::string wanted = NormalHeading(chosen);
        return firstCell(cells, [&](std::string_view h) { return h == wanted; });
    }
    for (const std::string_view preferred : kGroupHeadings) {
        if (const HeadingCell* cell = firstCell(cells, [&](std::string_view h) { return h == preferred; })) return cell;
    }
    return nullptr;
}

FoundHeadings layoutOf(const std::vector<HeadingCell>& cells, int headingRow, const HeadingCell& name,
                       const HeadingCell* sex, const HeadingCell* group, const CellSheet& sheet) {
    FoundHeadings found;
    found.headingRow = headingRow;
    found.nameHeading = name.text;
    if (sex) found.sexHeading = sex->text;
    if (group) found.groupHeading = group->text;
    SheetLayout& layout = found.layout;
    layout.byHeadings = true;
    // Candidates start on the row right below the headings.
    layout.firstRow = headingRow + 1;
    layout.nameColumn = name.column;
    layout.sexColumn = sex ? sex->column : 0;
    layout.groupColumn = group ? group->column : 0;

    // The rightmost of each: columns this tool added stay the ones it reads back
    // beside a 考号 of the school's own further left.
    std::array<int, 3> written{};
    // Later columns overwrite earlier ones, so written[i] ends up as the rightmost matching
    // column.
    for (const HeadingCell& cell : cells) {
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (IsWrittenHeading(i, cell.normal)) written[i] = cell.column;
        }
    }
    // A lone 考号 or 座号 is the school's own numbering; only all three are the arrangement's.
    found.writtenColumnsFound = std::all_of(written.begin(), written.end(), [](int c) { return c != 0; });
    if (!found.writtenColumnsFound) {
        // cells is not empty, because the name cell was found in it. For example, if the last
        // heading is in column 8, the new columns are 9, 10 and 11, so lastColumn must be at least
        // 11 or this throws.
        const int last = cells.back().column;
        if (last + 3 > sheet.lastColumn())
            throw ArrangeError(Message(MessageId::NoRoomForWrittenColumns, {headingRow}));
        written = {last + 1, last + 2, last + 3};
        layout.headsWrittenColumns = true;
    }
    layout.examNumberColumn = written[0];
    layout.roomColumn = written[1];
    layout.seatColumn = written[2];
    return found;
}

}  // namespace

// depth counts open brackets and is clamped at zero, so a stray closing bracket does not hide the
// rest. "学号（文本）": （ is 0xFF08, which becomes '(' (0x28) below, so depth is 1 and 文本 is dropped; ）
// closes it, leaving 学号.
std::string NormalHeading(std::string_view heading) {
    std::string out;
    int depth = 0;  // inside brackets
    for (std::size_t i = 0; i < heading.size();) {
        char32_t c = nextCodePoint(heading, i);
        // Subtracting 0xFEE0 maps 0xFF01..0xFF5E onto 0x21..0x7E.
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;  // full-width forms of ASCII
        // Control characters, spaces of all three kinds and '*' are dropped everywhere, inside
        // brackets too, and they do not change depth.
        if (c <= 32 || c == 0x3000 || c == 0xA0 || c == '*') continue;
        if (c == '(' || c == '[' || c == 0x3010 || c == 0x3014) {  // ( [ 【 〔
            ++depth;
            continue;
        }
        if (c == ')' || c == ']' || c == 0x3011 || c == 0x3015) {
            depth = std::max(0, depth - 1);
            continue;
        }
        // Only characters outside every bracket are kept.
        if (depth == 0) appendCodePoint(out, c);
    }
    return out;
}

bool IsSchoolHeading(std::string_view normalHeading) {
    // All but the last: a class is a group within one school.
    const auto schools = std::span(kGroupHeadings).first(kGroupHeadings.size() - 1);
    return std::find(schools.begin(), schools.end(), normalHeading) != schools.end();
}

bool IsWrittenHeading(std::size_t writtenIndex, std::string_view normalHeading) {
    // at() throws std::out_of_range for an index above 2.
    const auto& names = kWrittenHeadings.at(writtenIndex);
    return std::find(names.begin(), names.end(), normalHeading) != names.end();
}

FoundHeadings FindHeadings(CellSheet& sheet, const HeadingChoice& choice) {
    // For a fixed row only the name heading is required; a row with neither sex nor group is still
    // accepted.
    if (choice.headingRow > 0) {
        const std::vector<HeadingCell> cells = headingCells(sheet, choice.headingRow);
        const HeadingCell* name = nameCell(cells);
        if (!name) throw ArrangeError(Message(MessageId::NoNameHeading, {choice.headingRow}));
        const HeadingCell* group = groupCell(cells, choice.group);
        if (!group && !choice.group.empty()) {
            throw ArrangeError(Message(MessageId::NoGroupHeading, {choice.headingRow, choice.group}));
        }
        return layoutOf(cells, choice.headingRow, *name, sexCell(cells), group, sheet);
    }
    // Scans no further than the sheet's last row.
    const int rows = std::min(kHeadingSearchRows, sheet.lastRow());
    for (int row = 1; row <= rows; ++row) {
        const std::vector<HeadingCell> cells = headingCells(sheet, row);
        const HeadingCell* name = nameCell(cells);
        if (!name) continue;
        const HeadingCell* sex = sexCell(cells);
        const HeadingCell* group = groupCell(cells, choice.group);
        // When the user's group heading is missing, a row that otherwise qualifies (it has sex or
        // a preferred group heading) is an error; a row with only a name is passed over.
        if (!group && !choice.group.empty()) {
            // The heading the user named must be in the row that has the names.
            if (sex || groupCell(cells, {}))
                throw ArrangeError(Message(MessageId::NoGroupHeading, {row, choice.group}));
            continue;
        }
        // A row qualifies with a name plus a sex or group heading; a name alone is not enough.
        if (sex || group) return layoutOf(cells, row, *name, sex, group, sheet);
    }
    throw ArrangeError(Message(MessageId::NoHeadingRow, {kHeadingSearchRows}));
}

std::optional<FoundHeadings> DetectHeadings(CellSheet& sheet) {
    try {
        // Uses the default choice: search the top rows and take the preferred group heading.
        return FindHeadings(sheet);
    } catch (const ArrangeError&) {
        return std::nullopt;
    }
}

bool HoldsList(CellSheet& sheet) {
    if (DetectHeadings(sheet)) return true;
    // The standard layout's first candidate: a group, a name and a sex a check would pass.
    const SheetLayout& l = kStandardLayout;
    // Falls back to kStandardLayout's first candidate row: group and name filled and sex exactly
    // kMale or kFemale after trimming.
    const std::string sex(trimmed(sheet.readCell(l.firstRow, l.sexColumn)));
    return !trimmed(sheet.readCell(l.firstRow, l.groupColumn)).empty() &&
           !trimmed(sheet.readCell(l.firstRow, l.nameColumn)).empty() && (sex == kMale || sex == kFemale);
}

Message DescribeHeadings(const FoundHeadings& found) {
    const SheetLayout& l = found.layout;
    const Message sex = l.sexColumn != 0 ? Message(MessageId::HeadingsSex, {ColumnName(l.sexColumn)})
                                         : Message(MessageId::HeadingsNoSex);
    const Message group = l.groupColumn != 0
                              ? Message(MessageId::HeadingsGroup, {found.groupHeading, ColumnName(l.groupColumn)})
                              : Message(MessageId::HeadingsNoGroup);
    // New columns are described by the exam-number and seat columns and the heading row; found
    // ones by all three columns.
    const Message written =
        found.writtenColumnsFound
            ? Message(MessageId::HeadingsWrittenFound,
                      {ColumnName(l.examNumberColumn), ColumnName(l.roomColumn), ColumnName(l.seatColumn)})
            : Message(MessageId::HeadingsWrittenNew,
                      {ColumnName(l.examNumberColumn), ColumnName(l.seatColumn), found.headingRow});
    return Message(MessageId::HeadingsFound, {found.headingRow, ColumnName(l.nameColumn), sex, group, written});
}

}  // namespace zembrix
