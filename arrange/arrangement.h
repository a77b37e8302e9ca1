#pragma once
// The arrangement: roster, grouping and numbering stages over a worksheet.
#include <cstdint>

#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "sheet/cell_sheet.h"
#include "sheet/progress.h"

namespace zembrix {

// What one arrangement did, for the summary line.
struct ArrangeSummary {
    std::int32_t candidates = 0;
    std::int32_t schools = 0;
    std::int32_t groups = 0;
    std::int32_t rooms = 0;
};

// All three stages. The caller checks the format first and saves afterwards.
// A sheet, table or plan the stages cannot take is an ArrangeError (arrange/error.h).
ArrangeSummary ExecuteArrangement(CellSheet& sheet, Roster& roster, const Progress& progress = {},
                                  const RoomPlan& plan = RoomPlan(), const SheetLayout& layout = kStandardLayout);

}  // namespace zembrix
