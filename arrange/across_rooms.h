#pragma once
// Separation across rooms (Session::Separation::AcrossRooms): candidates may
// change rooms so that no room holds more of a school than it can seat with no
// two touching, then inside each room no two of a school touch and boys and
// girls alternate along the seat order. The rooms fill as numbering fills
// them; only who sits where changes.
#include <cstdint>
#include <string>
#include <vector>

#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "sheet/cell_sheet.h"
#include "sheet/text.h"

namespace zembrix {

struct Seatable {
    std::int32_t school = 0;  // equal numbers are one school
    SexKind sex = SexKind::Other;
};

// Rooms first: the room (from 0) of each candidate, room k taking seats[k] of
// them (the seats add up to the candidates). Each school is spread over the
// rooms in proportion to their seats; a room holds no more of a school than
// apart[k] wherever the other rooms can take the rest; then boys and girls are
// evened out between rooms by exchanging a boy and a girl of one school. Ties
// go by the candidates' order.
std::vector<std::int32_t> DistributeOverRooms(const std::vector<Seatable>& candidates,
                                              const std::vector<std::int32_t>& seats,
                                              const std::vector<std::int32_t>& apart);

// Then seats: who takes seat s + 1 of the room (result[s] indexes people). No
// two of a school touch under the rule where the room allows it, and the sexes
// alternate along the seat order as far as the room's mix lets them; where
// both cannot be had, fewer pairs come first. room is null for seats in a line.
std::vector<std::size_t> SeatApart(const std::vector<Seatable>& people, const Room* room, NeighbourRule rule);

// Same-school pairs under the rule of a room seated so (people in seat order).
std::int32_t PairsUnder(const std::vector<Seatable>& seated, const Room* room, NeighbourRule rule);

struct SpreadOutcome {
    struct School {
        std::string code;
        std::int32_t candidates = 0;
        std::int64_t apart = 0;  // what all the rooms together seat apart
    };
    std::vector<School> tooLarge;  // more candidates than all rooms seat apart
    std::int64_t pairs = 0;        // same-school pairs left under the rule
};

// After NumberCandidates: rewrites exam number, room and seat of everyone who
// moves. The running numbers in the roster stay.
SpreadOutcome SpreadOverRooms(const Roster& roster, CellSheet& sheet, const RoomPlan& plan, const SheetLayout& layout,
                              NeighbourRule rule);

}  // namespace zembrix
