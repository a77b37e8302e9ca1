#pragma once
// What is worth saying before lists are arranged together: a candidate listed
// twice (the same identity number), the same school, name and sex twice, and
// one school spelt two ways. Said, never merged.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arrange/joined_sheet.h"

namespace zembrix {

// A row of one of the lists.
struct ListRow {
    int list = 0;
    std::int32_t row = 0;
};

struct RepeatedValue {
    std::string heading;  // the column's heading as the list writes it (身份证号, 学籍号, 考生号)
    std::string value;    // the school, name and sex for SameNames
    std::vector<ListRow> rows;
};

struct ListFindings {
    std::vector<RepeatedValue> sameIds;                     // one candidate listed twice
    std::vector<RepeatedValue> sameNames;                   // value: school, name and sex
    std::vector<std::vector<std::string>> schoolSpellings;  // the spellings of one school, in order of appearance
    bool empty() const noexcept { return sameIds.empty() && sameNames.empty() && schoolSpellings.empty(); }
};

// The heading of a column that identifies a candidate, compared as NormalHeading.
bool IsIdentityHeading(std::string_view normalHeading);

// A school's name as it is compared: without spaces of any width, full-width
// letters and digits as half-width.
std::string FoldedSpelling(std::string_view text);

// Reads every candidate row of the lists (their heading row is the one above
// the first candidate row); each finding in the order its first row comes.
ListFindings FindRepeats(std::span<const ListPart> parts);

}  // namespace zembrix
