#pragma once
// The verify command's report on a sound seating: a line per room and one for the whole exam.
#include <string>

#include "arrange/seating.h"

namespace zembrix {

std::string SeatingReport(const Seating& seating);

}  // namespace zembrix
