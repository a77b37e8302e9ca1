/*
 * Checks the room plan from two sides: how a Room maps each seat number to a desk (row, column) on
 * its grid, and how a plan file's raw bytes become a RoomPlan. The desk tests compare Room::desk
 * and usableDesks with hand-written answers, then with an independent walk over every small grid,
 * with and without the checkerboard. The plan-file tests feed bytes through ReadRoomPlanBytes.
 * They query the plan by room and by exam-wide seat, match each UserError message word for word,
 * and test CsvTable's splitting on its own.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "arrange/numbering.h"
#include "messages/error.h"
#include "rooms/plan_file.h"

namespace zembrix {
namespace {

// Copies the text byte for byte, so a std::string built with an explicit length keeps any embedded
// NUL; the tests hand these bytes over as a file's contents would be.
std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Seat s of each order on a 3 x 2 grid, front row 1, door column 1.
TEST(Room, SeatsFollowTheirOrderOverTheGrid) {
    using Desk = std::pair<std::int32_t, std::int32_t>;
    // Expected (row, column) for seats 1 to 6. SByColumn runs down column 1 and then back up
    // column 2, so seat 4 is (3,2). ByColumn starts column 2 at the front again, so seat 4 is
    // (1,2). The two row orders do the same across rows.
    const std::vector<std::pair<SeatOrder, std::vector<Desk>>> cases{
        {SeatOrder::SByColumn, {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}},
        {SeatOrder::ByColumn, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {SeatOrder::SByRow, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 2}}},
        {SeatOrder::ByRow, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
    };
    // Six seats on six desks, so every desk is used and seat 6 ends each walk.
    for (const auto& [order, desks] : cases) {
        Room room;
        room.seats = 6;
        room.rows = 3;
        room.columns = 2;
        room.order = order;
        for (std::int32_t s = 1; s <= 6; ++s)
            EXPECT_EQ(room.desk(s), desks[static_cast<std::size_t>(s - 1)]) << int(order) << " seat " << s;
        // Seat 7 lies past both the six seats and the six desks, and asking for its desk must
        // throw.
        EXPECT_THROW(room.desk(7), std::out_of_range);
    }
}

// Against a walk over the desks one by one, for every shape up to 7 x 7, order and checkerboard.
TEST(Room, DesksMatchAWalkOverTheGrid) {
    // Four orders, two checkerboard settings and 49 shapes make 392 rooms. These include one-row
    // and one-column grids, where snaking has nothing to reverse.
    for (int rows = 1; rows <= 7; ++rows) {
        for (int columns = 1; columns <= 7; ++columns) {
            for (const SeatOrder order :
                 {SeatOrder::SByColumn, SeatOrder::ByColumn, SeatOrder::SByRow, SeatOrder::ByRow}) {
                for (const bool alternate : {false, true}) {
                    Room room;
                    room.rows = rows;
                    room.columns = columns;
                    room.order = order;
                    room.alternate = alternate;
                    const bool byColumn = order == SeatOrder::SByColumn || order == SeatOrder::ByColumn;
                    const bool snake = order == SeatOrder::SByColumn || order == SeatOrder::SByRow;
                    std::vector<std::pair<std::int32_t, std::int32_t>> walk;
                    // A line is a column when seating by column and a row otherwise; length is the
                    // number of desks along it.
                    for (int line = 0; line < (byColumn ? columns : rows); ++line) {
                        const int length = byColumn ? rows : columns;
                        for (int k = 0; k < length; ++k) {
                            const int along = snake && line % 2 == 1 ? length - 1 - k : k;
                            const std::pair<std::int32_t, std::int32_t> desk =
                                byColumn ? std::make_pair(along + 1, line + 1) : std::make_pair(line + 1, along + 1);
                            // The checkerboard keeps desks whose row plus column is even, such as
                            // (1,1) and (2,2), and drops (1,2); the kept desks stay in walk order.
                            if (!alternate || (desk.first + desk.second) % 2 == 0) walk.push_back(desk);
                        }
                    }
                    // Stops at the first shape whose desk count differs, before comparing its
                    // seats one by one.
                    ASSERT_EQ(static_cast<std::size_t>(room.usableDesks()), walk.size());
                    for (std::size_t s = 0; s < walk.size(); ++s) {
                        ASSERT_EQ(room.desk(static_cast<std::int32_t>(s + 1)), walk[s])
                            << rows << "x" << columns << " order " << int(order) << " alternate " << alternate
                            << " seat " << s + 1;
                    }
                }
            }
        }
    }
}

// Every other desk: no two seats touch front, back, left or right, and the seats cover the half.
TEST(Room, ACheckerboardUsesEveryOtherDesk) {
    // Odd and even shapes: 6 x 5 has 30 desks and 15 usable, and 7 x 8 has 56 and 28. 1 x 1 keeps
    // its single desk because (1,1) has an even sum, which is why the count rounds up.
    for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{6, 5}, {7, 8}, {1, 1}, {4, 4}}) {
        Room room;
        room.rows = rows;
        room.columns = columns;
        room.alternate = true;
        // Seats are set to the usable count so that every usable desk is asked for.
        room.seats = room.usableDesks();
        EXPECT_EQ(room.usableDesks(), (rows * columns + 1) / 2);
        std::set<std::pair<int, int>> taken;
        for (std::int32_t s = 1; s <= room.seats; ++s) taken.insert(room.desk(s));
        // Equal sizes mean no two seats were given the same desk.
        EXPECT_EQ(taken.size(), static_cast<std::size_t>(room.seats));
        for (const auto& [r, c] : taken) {
            // Looking only at the desk behind and the desk to the right of each seat covers every
            // front-back and left-right pair exactly once.
            EXPECT_FALSE(taken.count({r + 1, c}) || taken.count({r, c + 1})) << r << "," << c;
        }
    }
}

// One table with a title line above its headings, a quoted place that holds a comma, a room
// without a grid, and a blank line and a note after the rooms. Capacity is 30 + 24 + 60 = 114.
// Room 2 fits 24 seats on 6 x 8 because alternating desks leave 24 of the 48.
TEST(PlanFile, ReadsTheTableAndPlacesByIt) {
    const std::string csv =
        "考场安排表\n"
        "考室,地点,座位数,行数,列数,排列,隔位\n"
        "第一考室,\"教学楼A 201, 二楼\",30,6,5,S形按列,\n"
        "第二考室,教学楼A 202,24,6,8,按行,是\n"
        "大厅,体育馆,60,,,,\n"
        "\n"
        "备注：以上为本次考试考场\n";
    // Runs once over the UTF-8 text and once over a short GBK table with CRLF line ends.
    for (const bool gbk : {false, true}) {
        // GBK as WPS saves a CSV: "考" is 0xBF 0xBC; written here byte by byte.
        std::vector<std::uint8_t> bytes = bytesOf(csv);
        if (gbk) {
            bytes = bytesOf(
                "\xBF\xBC\xCA\xD2,\xB5\xD8\xB5\xE3,\xD7\xF9\xCE\xBB\xCA\xFD\r\n"  // 考室,地点,座位数
                "\xB4\xF3\xCC\xFC,\xCC\xE5\xD3\xFD\xB9\xDD,60\r\n");              // 大厅,体育馆,60
        }
        // The file name is carried into messages, as the error test below shows.
        const RoomPlan plan = ReadRoomPlanBytes(bytes, "考场.csv");
        // The GBK table holds one room with no grid columns, so only its label, place and seat
        // count are checked.
        if (gbk) {
            ASSERT_EQ(plan.roomCount(), 1);
            EXPECT_EQ(plan.room(1)->label, "大厅");
            EXPECT_EQ(plan.room(1)->place, "体育馆");
            EXPECT_EQ(plan.seatsIn(1), 60);
            continue;
        }
        ASSERT_EQ(plan.roomCount(), 3);
        EXPECT_EQ(plan.capacity(), 114);
        EXPECT_EQ(plan.room(1)->place, "教学楼A 201, 二楼");
        EXPECT_EQ(plan.room(2)->order, SeatOrder::ByRow);
        EXPECT_TRUE(plan.room(2)->alternate);
        EXPECT_FALSE(plan.room(3)->hasGrid());
        // place(n) maps the n-th seat counted over the whole plan. Seat 30 is the last of room 1,
        // 31 the first of room 2, 54 = 30 + 24 the last of room 2, and 55 starts room 3.
        EXPECT_EQ(plan.place(30).room, 1);
        EXPECT_EQ(plan.place(31).room, 2);
        EXPECT_EQ(plan.place(54).seat, 24);
        EXPECT_EQ(plan.place(55).room, 3);
        // Seat 114 is room 3's 60th seat (114 - 54), written as room and seat with two digits
        // each.
        EXPECT_EQ(ExamNumberText(114, plan), "0360");
    }
}

// A title line without separators above semicolon-separated headings; digits typed full-width.
TEST(PlanFile, ATitleLineAndFullWidthDigits) {
    // No separator on the title line, a semicolon between the headings, and full-width digits that
    // still read as 30.
    const RoomPlan plan = ReadRoomPlanBytes(bytesOf("考场安排\n考室;座位数\nA;３０\n"), "p.csv");
    ASSERT_EQ(plan.roomCount(), 1);
    EXPECT_EQ(plan.seatsIn(1), 30);
}

// Row numbers count file lines from 1, headings included, so the first room is row 2. Seat counts
// must lie in 1..99 and fit the grid: 30 seats exceed 5 x 5 = 25, and 16 exceed the 15 desks a
// checkerboard leaves of 6 x 5. A blank line right under the headings leaves no rooms. The last
// case carries a NUL byte and is read as neither text nor workbook.
TEST(PlanFile, BadPlansNameTheRow) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"考室,座位数\nA,30\nB,abc\n", "考场安排“p.csv”第3行的座位数「abc」不是1到99之间的整数，请改正后再试。"},
        {"考室,座位数\nA,\n", "考场安排“p.csv”第2行没有写座位数，请改正后再试。"},
        {"考室,座位数\nA,100\n", "考场安排“p.csv”第2行的座位数「100」不是1到99之间的整数，请改正后再试。"},
        {"座位数,行数,列数\n30,5,5\n", "考场安排“p.csv”第2行的座位数30超过了5行×5列能坐的25个，请改正后再试。"},
        {"座位数,行数,列数,隔位\n16,6,5,是\n", "考场安排“p.csv”第2行的座位数16超过了6行×5列能坐的15个，请改正后再试。"},
        {"座位数,行数\n30,6\n", "考场安排“p.csv”第2行只有行数或列数，两个都要写，请改正后再试。"},
        {"座位数,行数,列数\n30,6,x\n", "考场安排“p.csv”第2行的列数「x」不是1到99之间的整数，请改正后再试。"},
        {"座位数,行数,列数,排列\n30,6,5,斜着\n",
         "考场安排“p.csv”第2行的排列「斜着」不是S形按列、按列、S形按行或按行，请改正后再试。"},
        {"座位数,隔位\n30,是\n", "考场安排“p.csv”第2行写了隔位，但没有行数和列数，请改正后再试。"},
        {"座位数,隔位\n30,可能\n", "考场安排“p.csv”第2行的隔位「可能」不是是或否，请改正后再试。"},
        {"考室,人\nA,30\n", "考场安排“p.csv”的前20行中没有「座位数」列，不能用它编排。"},
        {"座位数\n\n30\n", "考场安排“p.csv”中「座位数」下面没有考室。"},
        {std::string("座位数\n3\0"
                     "0\n",
                     13),
         "考场安排“p.csv”不是 UTF-8 或 GBK 编码的 CSV 文本，也不是 .xls 或 .xlsx 工作簿。"},
    };
    // Every case must throw UserError. A normal return is reported with its input, and any other
    // exception escapes and fails the test.
    for (const auto& [csv, message] : cases) {
        try {
            ReadRoomPlanBytes(bytesOf(csv), "p.csv");
            ADD_FAILURE() << csv << ": read";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), message) << csv;
        }
    }
}

// A UTF-8 byte order mark is dropped, and CRLF, semicolon and tab all work as separators. Doubled
// quotes inside quotes give one quote, a quoted newline stays in its cell, a lone comma gives two
// empty cells, and a last line without a newline is still a row.
TEST(PlanFile, CsvAsWritersWriteIt) {
    const std::vector<std::pair<std::string, PlanTable>> cases{
        {"\xEF\xBB\xBF"
         "a,b\r\nc,d\r\n",
         {{"a", "b"}, {"c", "d"}}},
        {"a;b\nc;\"d;e\"\n", {{"a", "b"}, {"c", "d;e"}}},
        {"a\tb\n", {{"a", "b"}}},
        {"\"say \"\"hi\"\"\",\"two\nlines\"\n,\n", {{"say \"hi\"", "two\nlines"}, {"", ""}}},
        {"no newline at the end", {{"no newline at the end"}}},
    };
    // Compared as whole tables, so an extra empty row or cell would fail.
    for (const auto& [csv, table] : cases) EXPECT_EQ(CsvTable(bytesOf(csv)), table) << csv;
}

}  // namespace
}  // namespace zembrix
