#pragma once
// The verify command's report on a sound seating: a line per room and one for the whole exam.
#include <string>

#include "arrange/seating.h"

namespace zembrix {

std::string SeatingReport(const Seating& seating);
// The same figures as one JSON object, for scripts: per room its number, label,
// place, candidates, boys, girls, groups, pairs4, pairs8 and bound, then the totals.
std::string SeatingJson(const Seating& seating);

}  // namespace zembrix
