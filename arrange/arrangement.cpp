/*
 * Runs the arrangement over a worksheet. It builds the roster from the layout's columns and
 * refuses a plan too small for the candidates. It then groups the schools, numbers and writes
 * every candidate, and sums up the result.
 */
#include "arrange/arrangement.h"

#include <set>

#include "arrange/grouping.h"
#include "arrange/numbering.h"

namespace zembrix {

ArrangeSummary ExecuteArrangement(CellSheet& sheet, Roster& roster, const Progress& progress, const RoomPlan& plan,
                                  const SheetLayout& layout) {
    BuildRoster(sheet, roster, layout);
    CheckPlanFits(plan, roster.RecordCount);
    GroupSchools(roster.SchoolList);
    NumberCandidates(roster, sheet, progress, plan, layout);

    ArrangeSummary summary;
    summary.candidates = roster.RecordCount;
    summary.schools = roster.SchoolList.count();
    std::set<std::int32_t> groups;
    // Merged schools share one group number, so the set counts distinct groups rather than
    // schools; school entries count from 1.
    for (std::int32_t e = 1; e <= roster.SchoolList.count(); ++e) groups.insert(*roster.SchoolList[e].group);
    summary.groups = static_cast<std::int32_t>(groups.size());
    // The room the plan gives the last running number is taken as the number of rooms.
    summary.rooms = plan.place(roster.RecordCount).room;
    return summary;
}

}  // namespace zembrix
