/*
 * Reads the candidate rows into a Roster and keeps the school table's code index. BuildRoster
 * walks rows from the layout's first row until CandidateGroupView reports the end, counting
 * candidates per group code and recording each student's code, sex and school origin. SchoolTable
 * looks codes up through byCode_, which exchange marks stale and FindSchool rebuilds before its
 * next look-up, so a sort may swap entries freely.
 */
#include "arrange/roster.h"

#include <string>
#include <utility>

#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/layout.h"
#include "sheet/text.h"

namespace zembrix {

bool SchoolTable::FindSchool(std::string_view code, std::int32_t& index) const {
    if (stale_) {
        byCode_.clear();
        for (std::size_t e = 0; e < entries_.size(); ++e)
            byCode_.emplace(entries_[e].code, static_cast<std::int32_t>(e + 1));
        stale_ = false;
    }
    auto it = byCode_.find(code);
    // Entries count from 1, so 0 means not found.
    index = it == byCode_.end() ? 0 : it->second;
    return index != 0;
}

std::int32_t SchoolTable::append(std::string_view code) {
    // The new entry's number is count() + 1, taken before the push.
    entries_.push_back(School{std::string(code), 1, std::nullopt, std::nullopt, count() + 1});
    const std::int32_t entry = count();
    byCode_.emplace(std::string(code), entry);
    return entry;
}

void SchoolTable::exchange(std::int32_t i, std::int32_t j) {
    School& a = (*this)[i];
    School& b = (*this)[j];
    // Only code, head count and origin move; the other fields stay with their entry numbers.
    std::swap(a.code, b.code);
    std::swap(a.headCount, b.headCount);
    std::swap(a.origin, b.origin);
    stale_ = true;  // re-indexed on the next look-up, not on every exchange of a sort
}

void SchoolTable::clear() {
    entries_.clear();
    byCode_.clear();
    stale_ = false;
}

void BuildRoster(CellSheet& sheet, Roster& roster, const SheetLayout& layout) {
    roster.SchoolList.clear();
    roster.StudentList.clear();
    roster.RecordCount = 0;

    std::string groupBuffer, sexBuffer;
    for (;;) {
        // Rows are read one after another, each candidate taking the next row.
        const std::int32_t row = roster.RecordCount + layout.firstRow;
        const std::optional<std::string_view> group = CandidateGroupView(sheet, layout, row, groupBuffer);
        if (!group) break;
        const std::string_view code = *group;

        std::int32_t entry = 0;
        if (roster.SchoolList.FindSchool(code, entry)) {
            // A repeated code only raises its school's head count.
            ++roster.SchoolList[entry].headCount;
        } else {
            entry = roster.SchoolList.append(code);
        }

        while (roster.StudentList.upperBound() < layout.firstRow - 1) roster.StudentList.grow();
        // The table is padded to the row before firstRow so that each student's index is its sheet
        // row, which is how Numbering reads StudentList.
        Student& student = roster.StudentList[roster.StudentList.grow()];
        student.code = code;
        student.sex = SexView(sheet, layout, row, sexBuffer);
        student.school = roster.SchoolList[entry].origin;
        ++roster.RecordCount;
    }

    if (roster.RecordCount == 0) {
        // An empty first row leaves nothing to arrange and is reported with the row and group
        // column.
        throw ArrangeError(Message(MessageId::FirstCodeEmpty, {layout.firstRow, ColumnName(layout.groupColumn)}));
    }
}

}  // namespace zembrix
