#pragma once
// Seatings made by hand for the printed documents, and rosters of realistic
// Chinese names (weighted common surnames, given-name characters drawn from the
// 3,755 GB2312 level-1 characters with the popular ones far more likely).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arrange/seating.h"

namespace zembrix::test {

struct Entrant {
    std::string school;
    std::string name;
    std::string sex;  // 男 or 女
};

// Seats the entrants in the order given, seatsPerRoom to a room (room text two
// digits or more, seat text two digits), sheet rows 3, 4, ... in that order, with
// the room and exam figures filled as the read-back check fills them.
Seating makeSeating(const std::vector<Entrant>& entrants, std::int32_t seatsPerRoom = 30, std::string title = "");

// count entrants from schools schools ("1001", "1002", ...), the same for the same seed.
std::vector<Entrant> realisticRoster(std::size_t count, std::size_t schools, std::uint32_t seed = 2024);

}  // namespace zembrix::test
