// Arbitrary bytes as a room plan: a CSV in any encoding, or a workbook. Either
// a clear refusal, or a plan whose rooms add up and whose seats each take a
// desk of their own inside the grid, never two touching on a checkerboard.
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common.h"
#include "messages/error.h"
#include "rooms/plan_file.h"

using namespace zembrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RoomPlan plan;
    try {
        plan = ReadRoomPlanBytes(std::vector<std::uint8_t>(data, data + size), "fuzz.csv");
    } catch (const UserError& e) {
        FUZZ_REQUIRE(e.what()[0] != '\0');
        return 0;
    }
    FUZZ_REQUIRE(plan.roomCount() && *plan.roomCount() >= 1);
    std::int64_t seats = 0;
    for (std::int32_t r = 1; r <= *plan.roomCount(); ++r) {
        const Room* room = plan.room(r);
        FUZZ_REQUIRE(room != nullptr && room->seats == plan.seatsIn(r) && room->seats >= 1);
        seats += room->seats;
        if (!room->hasGrid()) continue;
        FUZZ_REQUIRE(room->seats <= room->usableDesks());
        std::set<std::pair<std::int32_t, std::int32_t>> desks;
        for (std::int32_t s = 1; s <= room->seats; ++s) {
            const auto desk = room->desk(s);
            FUZZ_REQUIRE(desk.first >= 1 && desk.first <= room->rows && desk.second >= 1 &&
                         desk.second <= room->columns);
            FUZZ_REQUIRE(desks.insert(desk).second);
            if (room->alternate) {
                FUZZ_REQUIRE(!desks.count({desk.first - 1, desk.second}) &&
                             !desks.count({desk.first, desk.second - 1}));
            }
        }
    }
    FUZZ_REQUIRE(plan.capacity() == seats);
    FUZZ_REQUIRE(plan.place(seats).room == *plan.roomCount());
    return 0;
}
