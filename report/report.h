#pragma once
// The report on a sound arrangement (verify's, the window's and the page's): a line per room, one for the whole exam.
#include <string>

#include "arrange/seating.h"

namespace zembrix {

std::string SeatingReport(const Seating& seating);
// The same figures as one JSON object, for scripts: per room its number, label,
// place, candidates, boys, girls, groups, pairs4, pairs8, bound, bound8, sexPairs,
// sexAlternating and sexGap, then the totals (with roomsSexWithin2 and largestSexGap).
std::string SeatingJson(const Seating& seating);

}  // namespace zembrix
