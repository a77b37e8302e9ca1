#pragma once
// Separation in rooms (Session::Separation::InRooms): seats within each room
// reordered so that candidates of one school sit apart; who sits in which room
// stays, only the seats inside a room change.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

// The seats of one room's candidates, in seat order: a new order of the same
// candidates (result[s] is the index into groups of who takes seat s + 1) with
// as few same-group pairs in front, behind and beside as it can find (fewer
// diagonal ones on ties), never more than the order it was given. room is null
// for seats in a line.
std::vector<std::size_t> SeparatedOrder(const std::vector<std::int32_t>& groups, const Room* room);

// After NumberCandidates: rewrites seat and exam number of the candidates who
// move. The running numbers in the roster stay.
void SeparateInRooms(const Roster& roster, CellSheet& sheet, const RoomPlan& plan, const SheetLayout& layout);

}  // namespace zembrix
