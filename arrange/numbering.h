#pragma once
// Numbering: each candidate's exam number, room and seat, and the room sizes
// a plan may have.
#include <cstdint>
#include <string>

#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "sheet/cell_sheet.h"
#include "sheet/progress.h"

namespace zembrix {

// Seats to a room: the window always uses kSeatsPerRoom; the command line may
// choose any size whose seat numbers keep to two digits.
inline constexpr std::int32_t kSeatsPerRoom = 30;
inline constexpr std::int32_t kSmallestRoom = 1;
inline constexpr std::int32_t kLargestRoom = 99;
constexpr bool IsRoomSize(std::int32_t seatsPerRoom) noexcept {
    return seatsPerRoom >= kSmallestRoom && seatsPerRoom <= kLargestRoom;
}
// An ArrangeError, in the words shown to the user, unless IsRoomSize.
void CheckRoomSize(std::int32_t seatsPerRoom);
// An ArrangeError unless the plan seats that many candidates.
void CheckPlanFits(const RoomPlan& plan, std::int32_t candidates);

// Stage 3: numbers every candidate and writes exam number, room and seat.
// A plan with too few seats is an ArrangeError before any write.
void NumberCandidates(Roster& roster, CellSheet& sheet, const Progress& progress, const RoomPlan& plan = RoomPlan(),
                      const SheetLayout& layout = kStandardLayout);

// The texts of a placement: at least two digits, "0" on the left; the exam
// number of running number n (from 1) is its room's text and its seat's.
std::string TwoDigitText(std::int32_t value);
std::string ExamNumberText(std::int32_t runningNumber, const RoomPlan& plan);

}  // namespace zembrix
