#pragma once
// How far a long step has got, for a progress bar: what the arrangement and the
// workbook engines report and every surface draws.
#include <cstdint>
#include <functional>

namespace zembrix {

// Called with (0, maximum) when a step starts and with later positions as it goes.
using Progress = std::function<void(std::int32_t position, std::int32_t maximum)>;

}  // namespace zembrix
