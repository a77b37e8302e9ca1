#pragma once
// Grouping: the schools gathered into groups of about the largest school's
// head count, which numbering then takes turns over.
#include <cstdint>
#include <vector>

#include "arrange/tables.h"

namespace zembrix {

// Stage 2: sorts the schools by head count and gives each a group number.
void GroupSchools(SchoolTable& schools);

// Advances cells [0, k) of combination to the next k-element combination of
// 1..n in lexicographic order; false (and no change) after the last one.
bool NextCombination(std::vector<std::int32_t>& combination, std::int32_t k, std::int32_t n);

}  // namespace zembrix
