/*
 * Tests for reading an arranged sheet back. CheckSeating either reports a sound seating, with
 * candidates in exam-number order and per-room counts of sexes, schools and same-school
 * neighbours, or refuses it, naming the first bad row with a message. ArrangedSheet builds a
 * 70-candidate sheet through ExecuteArrangement, and each Broken case damages a fresh copy of it.
 * Further tests cover neighbour pairs on grids and in lines, MostApartSeats and SeparatedOrder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/in_rooms.h"
#include "arrange/numbering.h"
#include "arrange/roster.h"
#include "arrange/seating.h"
#include "memory_sheet.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

using test::MemorySheet;

const std::string M(kMale);
const std::string F(kFemale);

// 70 candidates of three schools, arranged: rooms 01 and 02 full, 03 with ten.
MemorySheet ArrangedSheet() {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 70; ++i)
        rows.push_back({std::to_string(1101 + i % 3), "考生" + std::to_string(i), i % 2 ? F : M});
    MemorySheet sheet(rows);
    // The title cell has spaces around it, which the reading trims.
    sheet.set(1, 1, "  2026年春季数学联考  ");
    Roster roster;
    // The default plan seats 30 per room, giving rooms of 30, 30 and 10.
    ExecuteArrangement(sheet, roster);
    return sheet;
}

// The sheet row holding this exam number.
int RowOf(MemorySheet& sheet, const std::string& exam) {
    // Rows 3 to 72 hold the 70 candidates, with their exam numbers in column 4.
    for (int row = 3; row < 73; ++row) {
        if (sheet.get(row, 4) == exam) return row;
    }
    // A missing number records a non-fatal failure and returns row 0, so the case goes on and
    // fails on its own checks.
    ADD_FAILURE() << exam;
    return 0;
}

TEST(Seating, ReadsBackAnArrangementInExamNumberOrder) {
    MemorySheet sheet = ArrangedSheet();
    const SeatingCheck check = CheckSeating(sheet);
    ASSERT_TRUE(check.sound) << check.message;
    const Seating& s = check.seating;
    EXPECT_EQ(s.title, "2026年春季数学联考");
    EXPECT_EQ(s.plan.uniformSize(), 30);
    ASSERT_EQ(s.candidates.size(), 70u);
    ASSERT_EQ(s.rooms.size(), 3u);
    EXPECT_EQ(s.rooms[2].number, 3);
    // Room 3's first candidate is at index 60 of the exam-number order, after two full rooms.
    EXPECT_EQ(s.rooms[2].first, 60u);
    EXPECT_EQ(s.rooms[2].count, 10u);
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        const SeatedCandidate& c = s.candidates[i];
        // Candidate i holds running number i + 1, so i = 30 gives room 2, seat 1.
        EXPECT_EQ(c.examNumber(), ExamNumberText(static_cast<std::int32_t>(i) + 1, RoomPlan()));
        EXPECT_EQ(c.room, static_cast<std::int32_t>(i) / 30 + 1);
        EXPECT_EQ(c.seat, static_cast<std::int32_t>(i) % 30 + 1);
        EXPECT_EQ(s.name(c), sheet.get(c.row, 2));
        EXPECT_EQ(s.school(c), sheet.get(c.row, 1));
    }
    EXPECT_EQ(s.boys, 35);
    EXPECT_EQ(s.girls, 35);
    EXPECT_EQ(s.schools, 3);
    std::int32_t boys = 0;
    std::int32_t girls = 0;
    for (const ExamRoom& room : s.rooms) {
        boys += room.boys;
        girls += room.girls;
        EXPECT_EQ(room.schools, 3);
        // With three schools in a room, the largest holds at least a third of its candidates.
        EXPECT_GE(room.largestSchool * 3, static_cast<std::int32_t>(room.count));
    }
    EXPECT_EQ(boys, s.boys);
    EXPECT_EQ(girls, s.girls);
}

TEST(Seating, CountsSchoolsAndSameSchoolNeighboursPerRoom) {
    // Seats 01..05 of room 01: A A B A A (two same-school pairs); seat 07 follows a gap.
    MemorySheet sheet;
    const std::vector<std::vector<std::string>> rows = {
        {"A", "甲", M, "0101", "01", "01"}, {"A", "乙", F, "0102", "01", "02"}, {"B", "丙", M, "0103", "01", "03"},
        {"A", "丁", F, "0104", "01", "04"}, {"A", "戊", M, "0105", "01", "05"}, {"A", "己", F, "0107", "01", "07"},
        {"C", "庚", M, "0201", "02", "01"},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            sheet.set(static_cast<int>(r) + 3, static_cast<int>(c) + 1, rows[r][c]);
    }
    // A uniform plan has no grid, so neighbours are consecutive seat numbers that are both taken.
    const SeatingCheck check = CheckSeating(sheet, RoomPlan::uniform(30));
    ASSERT_TRUE(check.sound) << check.message;
    const ExamRoom& first = check.seating.rooms.at(0);
    EXPECT_EQ(first.count, 6u);
    EXPECT_EQ(first.schools, 2);
    EXPECT_EQ(first.largestSchool, 5);
    EXPECT_EQ(first.sameSchoolNeighbours, 2);
    EXPECT_EQ(first.boys, 3);
    // Room 02 has one candidate, so it has no pair at all.
    EXPECT_EQ(check.seating.rooms.at(1).sameSchoolNeighbours, 0);
    EXPECT_EQ(check.seating.sameSchoolNeighbours, 2);
    EXPECT_EQ(check.seating.schools, 3);
}

// On a grid: neighbours in front, behind and beside (pairs4), the diagonals too
// (pairs8), and the bound; in a line, pairs4 = pairs8 = seats s and s+1.
TEST(Seating, PairsAndTheirBoundOnAGridAndInALine) {
    // A 2 x 2 room in S by columns: seat 1 (1,1), 2 (2,1), 3 (2,2), 4 (1,2); schools A A A B.
    Room square;
    square.seats = 4;
    square.rows = 2;
    square.columns = 2;
    MemorySheet sheet;
    const std::vector<std::string> schools{"A", "A", "A", "B"};
    for (int k = 0; k < 4; ++k) {
        const std::string seat = TwoDigitText(k + 1);
        // Columns 1 to 6 are school, name, sex, exam number, room and seat, all as text.
        for (const auto& [column, text] : std::vector<std::pair<int, std::string>>{
                 {1, schools[static_cast<std::size_t>(k)]}, {2, "x"}, {3, M}, {4, "01" + seat}, {5, "01"}, {6, seat}}) {
            sheet.set(k + 3, column, text);
        }
    }
    const SeatingCheck grid = CheckSeating(sheet, RoomPlan::ofRooms(std::vector<Room>{square}));
    ASSERT_TRUE(grid.sound) << grid.message;
    const ExamRoom& room = grid.seating.rooms.at(0);
    EXPECT_EQ(room.pairs4, 2);  // (1,1)-(2,1) and (2,1)-(2,2)
    EXPECT_EQ(room.pairs8, 3);  // and (1,1)-(2,2)
    EXPECT_EQ(room.bound, 1);   // three of A, two seats apart at most
    EXPECT_EQ(grid.seating.pairs4, 2);
    // Without rows and columns, the same four seats form a line.
    const SeatingCheck line = CheckSeating(sheet, RoomPlan::uniform(4));
    ASSERT_TRUE(line.sound);
    EXPECT_EQ(line.seating.rooms.at(0).pairs4, 2);  // seats 1-2 and 2-3
    EXPECT_EQ(line.seating.rooms.at(0).pairs8, 2);
    EXPECT_EQ(line.seating.rooms.at(0).bound, 1);
}

TEST(Seating, MostSeatsApart) {
    const auto room = [](int seats, int rows, int columns, bool alternate, SeatOrder order = SeatOrder::SByColumn) {
        Room r;
        r.seats = seats;
        r.rows = rows;
        r.columns = columns;
        r.alternate = alternate;
        r.order = order;
        return r;
    };
    // The seats taken, the most of them apart front, back, left and right, and with the diagonals touching too.
    const std::vector<std::tuple<Room, std::int32_t, std::int32_t, std::int32_t>> cases{
        {room(30, 6, 5, false), 30, 15, 9},
        {room(25, 5, 5, false), 25, 13, 9},
        {room(15, 6, 5, true), 15, 15, 9},
        {room(25, 7, 7, true), 25, 25, 16},
        {room(30, 0, 0, false), 30, 15, 15},
        {room(29, 0, 0, false), 29, 15, 15},
        // Four seats of a 3 x 2 grid in S by columns: (1,1) (2,1) (3,1) (3,2), a path of four.
        {room(4, 3, 2, false), 4, 2, 2},
        // By rows, the first four of a 3 x 2 grid: a 2 x 2 square.
        {room(4, 3, 2, false, SeatOrder::ByRow), 4, 2, 1},
        {room(7, 4, 2, false, SeatOrder::SByRow), 7, 4, 2},
        // The first 13 of 6 x 5 in S by columns (a last room): two columns and the top of the third.
        {room(30, 6, 5, false), 13, 7, 4},
    };
    // On a 6 x 5 grid, a checkerboard takes 15 of the 30 desks. Keeping the diagonals apart as
    // well allows only every other row and column, 3 x 3 = 9. In a line of 29 seats, seats 1, 3,
    // ..., 29 give 15.
    for (const auto& [r, seats, apart, apart8] : cases) {
        EXPECT_EQ(MostApartSeats(r, seats), apart) << seats << " seats " << r.rows << "x" << r.columns;
        EXPECT_EQ(MostApartSeats(r, seats, NeighbourRule::Eight), apart8)
            << seats << " seats " << r.rows << "x" << r.columns;
    }
}

// --separate's order: a permutation, no worse than the order given, and at the
// bound where the schools fit apart.
TEST(Separate, ReordersSeatsSoOneSchoolSitsApart) {
    Room grid;
    grid.seats = 30;
    grid.rows = 6;
    grid.columns = 5;
    // Counts the pairs of desks one row or one column apart whose candidates, order[seat - 1],
    // share a group.
    const auto pairs = [&](const std::vector<std::int32_t>& groups, const std::vector<std::size_t>& order) {
        int count = 0;
        for (std::int32_t a = 1; a <= grid.seats; ++a) {
            for (std::int32_t b = a + 1; b <= grid.seats; ++b) {
                const auto da = grid.desk(a), db = grid.desk(b);
                const bool touch = std::abs(da.first - db.first) + std::abs(da.second - db.second) == 1;
                count += touch && groups[order[static_cast<std::size_t>(a - 1)]] ==
                                      groups[order[static_cast<std::size_t>(b - 1)]];
            }
        }
        return count;
    };
    // The rosters are one school, three blocks of ten, and two halves of fifteen.
    const std::vector<std::vector<std::int32_t>> rosters{
        std::vector<std::int32_t>(30, 7),  // one school: nothing to gain
        [] {
            std::vector<std::int32_t> g;
            for (int i = 0; i < 30; ++i) g.push_back(i / 10);
            return g;
        }(),  // blocks
        [] {
            std::vector<std::int32_t> g;
            for (int i = 0; i < 30; ++i) g.push_back(i < 15 ? 1 : 2);
            return g;
        }(),
    };
    for (const auto& groups : rosters) {
        std::vector<std::size_t> given(groups.size());
        std::iota(given.begin(), given.end(), 0);
        const std::vector<std::size_t> order = SeparatedOrder(groups, &grid);
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Once sorted, the new order must hold 0 to 29 exactly once each.
        EXPECT_EQ(sorted, given);
        EXPECT_LE(pairs(groups, order), pairs(groups, given));
        // With two or three schools, the 6 x 5 checkerboard's 15 and 15 desks leave room to keep
        // every school apart, so no pair may remain.
        if (groups.front() != groups.back()) {
            EXPECT_EQ(pairs(groups, order), 0);
        }
    }
}

struct Broken {
    const char* what;
    // A value of 0 lets CheckSeating infer the room size; otherwise a uniform plan with that many
    // seats is given.
    std::int32_t seats;
    std::function<int(MemorySheet&)> breakIt;  // returns the row that must be named
    const char* message;                       // the message after "第N行"
};

TEST(Seating, RefusesBrokenArrangementsNamingTheFirstBadRow) {
    const std::vector<Broken> cases = {
        {"missing exam number", 0,
         [](MemorySheet& s) {
             s.set(9, 4, "");
             return 9;
         },
         "的考号、考室或座号是空的，请重新编排。"},
        {"missing seat, a later row also broken", 0,
         [](MemorySheet& s) {
             // Row 40 is broken too, but the earlier row 12 is the one named.
             s.set(40, 5, "");
             s.set(12, 6, "");
             return 12;
         },
         "的考号、考室或座号是空的，请重新编排。"},
        {"a number, not text", 0,
         [](MemorySheet& s) {
             // The text stays the same, and only the cell's kind changes to a number.
             s.setKind(20, 5, s.get(20, 5), CellKind::Number);
             return 20;
         },
         "的考号、考室或座号不是文本，请重新编排。"},
        {"a formula", 0,
         [](MemorySheet& s) {
             s.setKind(21, 4, s.get(21, 4), CellKind::Other);
             return 21;
         },
         "的考号、考室或座号不是文本，请重新编排。"},
        {"room and seat disagree with the number", 0,
         [](MemorySheet& s) {
             // The room is flipped between 01 and 02, so it no longer matches the exam number.
             s.set(57, 5, s.get(57, 5) == "01" ? "02" : "01");
             return 57;
         },
         "的考号与考室、座号不一致，请重新编排。"},
        {"seat without its zero", 0,
         [](MemorySheet& s) {
             const int row = RowOf(s, "0105");
             // The number, room and seat agree with each other but lack the two-digit form.
             s.set(row, 4, "015");
             s.set(row, 6, "5");
             return row;
         },
         "的考号与考室、座号不一致，请重新编排。"},
        {"seat 00", 0,
         [](MemorySheet& s) {
             const int row = RowOf(s, "0101");
             s.set(row, 4, "0100");
             s.set(row, 6, "00");
             return row;
         },
         "的考号与考室、座号不一致，请重新编排。"},
        {"room with a letter", 0,
         [](MemorySheet& s) {
             const int row = RowOf(s, "0201");
             s.set(row, 4, "0A01");
             s.set(row, 5, "0A");
             return row;
         },
         "的考号与考室、座号不一致，请重新编排。"},
        {"duplicate exam number", 0,
         [](MemorySheet& s) {
             // The later of the two rows receives the earlier row's three cells and is the row
             // named. Its message names the other row, so only that fragment is checked.
             const int first = RowOf(s, "0203");
             const int second = RowOf(s, "0304");
             const int later = std::max(first, second);
             const int earlier = std::min(first, second);
             for (int c = 4; c <= 6; ++c) s.set(later, c, s.get(earlier, c));
             return later;
         },
         nullptr},
        {"an over-full room", 30,
         [](MemorySheet& s) {
             const int row = RowOf(s, "0305");
             // With 30 seats given, seat 31 overflows; if the size were inferred, it would become
             // 31, as the next test shows.
             s.set(row, 4, "0131");
             s.set(row, 5, "01");
             s.set(row, 6, "31");
             return row;
         },
         "的座号31超出了每个考室的30个座位，请重新编排。"},
        {"a gap in the rooms", 0,
         [](MemorySheet& s) {
             int named = 0;
             // Moving all of room 03 to 04 leaves a gap, and the first moved row in sheet order is
             // named.
             for (int row = 3; row < 73; ++row) {
                 if (s.get(row, 5) != "03") continue;
                 s.set(row, 4, "04" + s.get(row, 6));
                 s.set(row, 5, "04");
                 if (named == 0) named = row;
             }
             return named;
         },
         "的考室为04，但没有第03考室，考室编号不连续，请重新编排。"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySheet sheet = ArrangedSheet();
        const int row = c.breakIt(sheet);
        const SeatingCheck check =
            CheckSeating(sheet, c.seats ? std::optional<RoomPlan>(RoomPlan::uniform(c.seats)) : std::nullopt);
        EXPECT_FALSE(check.sound);
        EXPECT_EQ(check.badRow, row);
        // A refused sheet yields no candidates.
        EXPECT_TRUE(check.seating.candidates.empty());
        if (c.message) EXPECT_EQ(check.message, "第" + std::to_string(row) + "行" + c.message);
        else EXPECT_NE(check.message.find("与第"), std::string::npos) << check.message;
    }
}

TEST(Seating, RoomSizeIsTheLargestSeatUnlessGiven) {
    MemorySheet sheet = ArrangedSheet();
    const int row = RowOf(sheet, "0305");
    // Seat 31 in the last room raises the inferred size, and a given plan must have room for it.
    sheet.set(row, 4, "0331");
    sheet.set(row, 6, "31");
    const SeatingCheck inferred = CheckSeating(sheet);
    ASSERT_TRUE(inferred.sound) << inferred.message;
    EXPECT_EQ(inferred.seating.plan.uniformSize(), 31);
    EXPECT_TRUE(CheckSeating(sheet, RoomPlan::uniform(40)).sound);
    EXPECT_FALSE(CheckSeating(sheet, RoomPlan::uniform(30)).sound);
}

TEST(Seating, RefusesASheetWithoutCandidatesOrNeverArranged) {
    MemorySheet empty(std::vector<std::vector<std::string>>{});
    const SeatingCheck none = CheckSeating(empty);
    EXPECT_FALSE(none.sound);
    // With no candidates there is no row to name, so badRow is 0.
    EXPECT_EQ(none.badRow, 0);
    EXPECT_FALSE(none.message.empty());

    MemorySheet fresh(std::vector<std::vector<std::string>>{{"1101", "张三", M}, {"1102", "李四", F}});
    const SeatingCheck unarranged = CheckSeating(fresh);
    EXPECT_FALSE(unarranged.sound);
    // A sheet never arranged has empty exam numbers, so its first candidate row, 3, is named.
    EXPECT_EQ(unarranged.badRow, 3);
}

}  // namespace
}  // namespace zembrix
