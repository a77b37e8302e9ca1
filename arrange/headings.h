#pragma once
// A roster read by its own headings: the heading row found among the first rows,
// the name, sex and group columns by their headings, and the columns the
// arrangement writes (found by their headings, or new ones right of the last).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arrange/layout.h"
#include "messages/message.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

// The heading row is looked for among this many rows at the top.
inline constexpr int kHeadingSearchRows = 20;

// What the user may fix instead of having it found.
struct HeadingChoice {
    std::int32_t headingRow = 0;  // 0: the first row of the first kHeadingSearchRows that qualifies
    std::string group;            // empty: the first heading of the preference list
};

struct FoundHeadings {
    SheetLayout layout;  // byHeadings; firstRow is the row below the headings
    std::int32_t headingRow = 0;
    std::string nameHeading;           // as the sheet writes them, trimmed
    std::string sexHeading;            // empty: no sex column
    std::string groupHeading;          // empty: no group column, one group
    bool writtenColumnsFound = false;  // false: new columns, headed by the check
};

// A heading as it is compared: without spaces (full-width ones too), with
// full-width letters and digits as half-width, without what stands in brackets
// and without the "*" of a required field. "学号（文本）" is "学号".
std::string NormalHeading(std::string_view heading);

// A group heading that names a school (its code, its name, the unit or the
// centre it sits at), not a class: only those group the lists of several schools.
bool IsSchoolHeading(std::string_view normalHeading);

// The names a written column may already have: exam number, room, seat.
bool IsWrittenHeading(std::size_t writtenIndex, std::string_view normalHeading);

// The heading row and the columns it names, or why there is none (an ArrangeError).
FoundHeadings FindHeadings(CellSheet& sheet, const HeadingChoice& choice = {});
// The same without the reason: nothing when the sheet has no heading row.
std::optional<FoundHeadings> DetectHeadings(CellSheet& sheet);

// Whether a sheet looks like a list of candidates: a heading row, or the
// standard layout's first candidate row with its sex written 男 or 女.
bool HoldsList(CellSheet& sheet);

// What was found, in one sentence: the heading row, the name, sex and group
// columns and where the results go.
Message DescribeHeadings(const FoundHeadings& found);

}  // namespace zembrix
