/*
 * Runs the same three stages with rooms of seatsPerRoom seats instead of a room plan, reading the
 * sheet in the standard layout.
 */
#include <set>

#include "arrange/engine.h"

namespace zembrix {

ArrangeSummary ExecuteArrangement(CellSheet& sheet, Roster& roster, const Progress& progress,
                                  std::int32_t seatsPerRoom) {
    // The size is checked before any stage runs, so a size outside 1 to 99 stops the arrangement
    // before the roster is read.
    CheckRoomSize(seatsPerRoom);
    BuildRoster(sheet, roster);
    GroupSchools(roster.SchoolList);
    NumberCandidates(roster, sheet, progress, seatsPerRoom);

    ArrangeSummary summary;
    summary.candidates = roster.RecordCount;
    summary.schools = roster.SchoolList.count();
    std::set<std::int32_t> groups;
    for (std::int32_t e = 1; e <= roster.SchoolList.count(); ++e) groups.insert(*roster.SchoolList[e].group);
    summary.groups = static_cast<std::int32_t>(groups.size());
    // With rooms of this size, the room of the last running number gives the number of rooms.
    summary.rooms = PlacementOf(roster.RecordCount, seatsPerRoom).room;
    return summary;
}

}  // namespace zembrix
