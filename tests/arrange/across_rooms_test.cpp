#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "arrange/across_rooms.h"
#include "arrange/seating.h"

using namespace zembrix;

namespace {

Room grid(std::int32_t rows, std::int32_t columns) {
    Room r;
    r.seats = rows * columns;
    r.rows = rows;
    r.columns = columns;
    return r;
}

// Schools of these sizes, boys and girls in turn within each, the schools' rows mixed at random.
std::vector<Seatable> roster(const std::vector<std::int32_t>& sizes, unsigned seed) {
    std::vector<Seatable> people;
    for (std::size_t s = 0; s < sizes.size(); ++s) {
        for (std::int32_t k = 0; k < sizes[s]; ++k) {
            people.push_back({static_cast<std::int32_t>(s) + 100, k % 2 ? SexKind::Girl : SexKind::Boy});
        }
    }
    std::shuffle(people.begin(), people.end(), std::mt19937(seed));
    return people;
}

// Pairs of one school touching under the rule, counted straight from the desks.
int pairs(const std::vector<Seatable>& seated, const Room& room, NeighbourRule rule) {
    int count = 0;
    for (std::int32_t a = 1; a <= static_cast<std::int32_t>(seated.size()); ++a) {
        for (std::int32_t b = a + 1; b <= static_cast<std::int32_t>(seated.size()); ++b) {
            const auto da = room.desk(a), db = room.desk(b);
            const int dr = std::abs(da.first - db.first), dc = std::abs(da.second - db.second);
            const bool touch = rule == NeighbourRule::Eight ? std::max(dr, dc) == 1 : dr + dc == 1;
            count += touch &&
                     seated[static_cast<std::size_t>(a - 1)].school == seated[static_cast<std::size_t>(b - 1)].school;
        }
    }
    return count;
}

}  // namespace

// Rooms first: every room takes its seats' worth, each school falls on every
// room in proportion to its seats (within one), no room over its limit where
// the others can take the rest, a school too large for all rooms spread evenly,
// and boys and girls even in every room.
TEST(Spread, DistributesEachSchoolEvenlyWithinTheLimits) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> sizes;
        std::vector<std::int32_t> seats, apart;
        bool even;  // each school within one of its share in every room
    };
    const std::vector<Case> cases{
        {"uneven schools, equal rooms",
         {70, 50, 30, 20, 10, 9, 8, 7, 6},
         std::vector<std::int32_t>(7, 30),
         std::vector<std::int32_t>(7, 9),
         true},
        {"a last room half full", {40, 25, 20, 12, 10, 8}, {30, 30, 30, 25}, {9, 9, 9, 7}, true},
        // Proportion by seats gives the big school 12 of each 30; the grid rooms
        // seat 9 apart, the rooms in a line 15: the lines take the rest.
        {"grids and lines",
         {96, 40, 40, 40, 24},
         std::vector<std::int32_t>(8, 30),
         {9, 15, 9, 15, 9, 15, 9, 15},
         false},
        // 45 % of 300: more than the 10 rooms seat apart (90); evenly, 13 or 14 a room.
        {"one school too large",
         {135, 40, 40, 30, 30, 25},
         std::vector<std::int32_t>(10, 30),
         std::vector<std::int32_t>(10, 9),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Seatable> people = roster(c.sizes, 3);
        const std::vector<std::int32_t> room = DistributeOverRooms(people, c.seats, c.apart);
        ASSERT_EQ(room.size(), people.size());
        const std::size_t rooms = c.seats.size();
        std::vector<std::int32_t> filled(rooms, 0), boys(rooms, 0);
        std::map<std::int32_t, std::vector<std::int32_t>> bySchool;
        for (std::size_t i = 0; i < people.size(); ++i) {
            ASSERT_GE(room[i], 0);
            ASSERT_LT(room[i], static_cast<std::int32_t>(rooms));
            const auto k = static_cast<std::size_t>(room[i]);
            ++filled[k];
            boys[k] += people[i].sex == SexKind::Boy;
            auto& counts = bySchool[people[i].school];
            counts.resize(rooms, 0);
            ++counts[k];
        }
        EXPECT_EQ(filled, c.seats);
        const std::int64_t all = std::accumulate(c.seats.begin(), c.seats.end(), std::int64_t{0});
        const std::int64_t allApart = std::accumulate(c.apart.begin(), c.apart.end(), std::int64_t{0});
        for (const auto& [school, counts] : bySchool) {
            const std::int64_t size = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
            for (std::size_t k = 0; k < rooms; ++k) {
                if (size <= allApart) {
                    EXPECT_LE(counts[k], c.apart[k]) << "school " << school << " room " << k;
                }
                if (!c.even) continue;
                const std::int64_t scaled = size * c.seats[k];  // the share is scaled / all
                EXPECT_LE(std::int64_t{counts[k]} * all, scaled + all) << "school " << school << " room " << k;
                EXPECT_GE(std::int64_t{counts[k]} * all, scaled - all) << "school " << school << " room " << k;
            }
        }
        for (std::size_t k = 0; k < rooms; ++k) {
            EXPECT_LE(std::abs(2 * boys[k] - filled[k]), 2)
                << "room " << k << ": " << boys[k] << " boys of " << filled[k];
        }
    }
}

// Then seats: a permutation, no two of a school touching where the counts
// allow (a school at the room's limit included), the sexes alternating along
// the seat order, and the same seating every time.
TEST(Spread, SeatsSchoolsApartWithBoysAndGirlsAlternating) {
    const Room room = grid(6, 5);
    struct Case {
        const char* what;
        std::vector<std::int32_t> sizes;
        NeighbourRule rule;
    };
    const std::vector<Case> cases{
        {"one school at the limit of 9", {9, 7, 6, 4, 4}, NeighbourRule::Eight},
        {"many small schools", {3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2}, NeighbourRule::Eight},
        {"three schools, four neighbours", {10, 10, 10}, NeighbourRule::Four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Seatable> people = roster(c.sizes, 5);
        const std::vector<std::size_t> order = SeatApart(people, &room, c.rule);
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::size_t> every(people.size());
        std::iota(every.begin(), every.end(), 0);
        ASSERT_EQ(sorted, every);
        std::vector<Seatable> seated;
        for (const std::size_t o : order) seated.push_back(people[o]);
        EXPECT_EQ(pairs(seated, room, c.rule), 0);
        EXPECT_EQ(PairsUnder(seated, &room, c.rule), 0);
        int boys = 0, sameSex = 0;
        for (std::size_t s = 0; s < seated.size(); ++s) {
            boys += seated[s].sex == SexKind::Boy;
            sameSex += s > 0 && seated[s].sex == seated[s - 1].sex;
        }
        // Seats of one sex side by side: where one sex outnumbers the other, and
        // at most two more where keeping the schools apart costs them (the
        // search settles for that; over a roster it keeps 95 % alternating).
        const int fewest = std::max(0, std::abs(2 * boys - static_cast<int>(seated.size())) - 1);
        EXPECT_GE(sameSex, fewest);
        EXPECT_LE(sameSex, fewest + 2);
        EXPECT_EQ(SeatApart(people, &room, c.rule), order);
    }
}

// Beyond the limit the pairs are those forced, and PairsUnder counts them as the desks do.
TEST(Spread, BeyondTheLimitThePairsAreThoseForced) {
    const Room room = grid(6, 5);
    const std::vector<Seatable> crowded = roster({12, 10, 8}, 7);
    const std::vector<std::size_t> order = SeatApart(crowded, &room, NeighbourRule::Eight);
    std::vector<Seatable> seated;
    for (const std::size_t o : order) seated.push_back(crowded[o]);
    EXPECT_GE(pairs(seated, room, NeighbourRule::Eight), 12 - MostApartSeats(room, 30, NeighbourRule::Eight));
    EXPECT_EQ(PairsUnder(seated, &room, NeighbourRule::Eight), pairs(seated, room, NeighbourRule::Eight));
}

// Seats in a line: no school twice in a row, sexes alternating.
TEST(Spread, InALineNoSchoolTwiceInARowAndSexesAlternate) {
    const std::vector<Seatable> line = roster({10, 10, 10}, 9);
    const std::vector<std::size_t> inLine = SeatApart(line, nullptr, NeighbourRule::Eight);
    for (std::size_t s = 1; s < inLine.size(); ++s) {
        EXPECT_NE(line[inLine[s]].school, line[inLine[s - 1]].school) << "seat " << s + 1;
        EXPECT_NE(line[inLine[s]].sex, line[inLine[s - 1]].sex) << "seat " << s + 1;
    }
}
