#pragma once
// The arrangement: roster, grouping and numbering stages over a worksheet.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrange/layout.h"
#include "sheet/progress.h"
#include "arrange/room_plan.h"
#include "sheet/cell_sheet.h"
#include "messages/error.h"
#include "arrange/tables.h"

namespace zembrix {

// Raised when the sheet or the tables break what the stages rely on.
class ArrangeError : public UserError {
public:
    using UserError::UserError;
};

struct Roster {
    std::int32_t RecordCount = 0;
    SchoolTable SchoolList;
    StudentTable StudentList;
};

// What one arrangement did, for the summary line.
struct ArrangeSummary {
    std::int32_t candidates = 0;
    std::int32_t schools = 0;
    std::int32_t groups = 0;
    std::int32_t rooms = 0;
};

// Stage 1: reads the group and sex columns from the first candidate row down to
// the first row whose trimmed group is empty.
void BuildRoster(CellSheet& sheet, Roster& roster, const SheetLayout& layout = kStandardLayout);

// Stage 2: sorts the schools by head count and gives each a group number.
void GroupSchools(SchoolTable& schools);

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

// All three stages. The caller checks the format first and saves afterwards.
ArrangeSummary ExecuteArrangement(CellSheet& sheet, Roster& roster, const Progress& progress = {},
                                  const RoomPlan& plan = RoomPlan(), const SheetLayout& layout = kStandardLayout);

// Advances cells [0, k) of combination to the next k-element combination of
// 1..n in lexicographic order; false (and no change) after the last one.
bool NextCombination(std::vector<std::int32_t>& combination, std::int32_t k, std::int32_t n);

// The texts of a placement: at least two digits, "0" on the left; the exam
// number of running number n (from 1) is its room's text and its seat's.
std::string TwoDigitText(std::int32_t value);
std::string ExamNumberText(std::int32_t runningNumber, const RoomPlan& plan);

}  // namespace zembrix
