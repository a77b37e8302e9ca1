// The report verify prints: a line per room, then the whole exam, with figures
// and texts exactly as the user reads them.
#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_sheet.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

using test::MemorySheet;

const std::string M(kMale);
const std::string F(kFemale);

// Rows of {school, name, sex, exam number, room, seat} from row 3 on, checked as
// verify checks them.
Seating Arranged(const std::string& title, const std::vector<std::vector<std::string>>& rows, const RoomPlan& plan) {
    MemorySheet sheet;
    sheet.set(1, 1, title);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            sheet.set(static_cast<int>(r) + 3, static_cast<int>(c) + 1, rows[r][c]);
    }
    SeatingCheck check = CheckSeating(sheet, plan);
    EXPECT_TRUE(check.sound) << check.message;
    return std::move(check.seating);
}

// A 2 x 2 room whose seats run down the first column and back up the second.
RoomPlan SquareRoom() {
    Room square;
    square.seats = 4;
    square.rows = 2;
    square.columns = 2;
    return RoomPlan::ofRooms(std::vector<Room>{square});
}

struct ReportCase {
    const char* name;
    std::string title;  // A1 as written
    std::vector<std::vector<std::string>> rows;
    RoomPlan plan;
    std::string expected;
};

TEST(Report, RoomAndWholeExamLines) {
    const std::vector<ReportCase> cases = {
        // Room 01: A A B A B C, boys and girls alternating, one same-school pair;
        // room 02 holds one school only. The largest-school column is padded to
        // the widest (100.0%), the other figures are one digit each.
        {"two rooms, one of a single school",
         "  期中考试  ",
         {{"A", "甲", M, "0101", "01", "01"},
          {"A", "乙", F, "0102", "01", "02"},
          {"B", "丙", M, "0103", "01", "03"},
          {"A", "丁", F, "0104", "01", "04"},
          {"B", "戊", M, "0105", "01", "05"},
          {"C", "己", F, "0106", "01", "06"},
          {"D", "庚", M, "0201", "02", "01"},
          {"D", "辛", M, "0202", "02", "02"},
          {"D", "壬", F, "0203", "02", "03"}},
         RoomPlan::uniform(30),
         "考号、考室、座号编排无误：期中考试（每个考室30个座位）。\n"
         "考室01  6人  男3 女3  学校3所  最多同校 3人(50.0%)   同校相邻1处  相邻座号男女交替5/5处  男女差0\n"
         "考室02  3人  男2 女1  学校1所  最多同校 3人(100.0%)  同校相邻2处  相邻座号男女交替1/2处  男女差1\n"
         "全场：考生9人，考室2间，男5人，女4人，学校4所，同校相邻3处。\n"
         "全场相邻座号男女交替6/7处（85.7%），男女差不超过2的考室2/2间，最大男女差1。\n"},
        // A gap at seat 03 parts neighbours; a sex that is neither 男 nor 女 counts
        // for neither and makes no sex pair. No title, so none is named.
        {"a gap in the seats and a sex of neither",
         "",
         {{"A", "甲", M, "0101", "01", "01"},
          {"A", "乙", M, "0102", "01", "02"},
          {"A", "丙", F, "0104", "01", "04"},
          {"B", "丁", "未知", "0105", "01", "05"}},
         RoomPlan::uniform(30),
         "考号、考室、座号编排无误（每个考室30个座位）。\n"
         "考室01  4人  男2 女1  学校2所  最多同校 3人(75.0%)  同校相邻1处  相邻座号男女交替0/1处  男女差1\n"
         "全场：考生4人，考室1间，男2人，女1人，学校2所，同校相邻1处。\n"
         "全场相邻座号男女交替0/1处（0.0%），男女差不超过2的考室1/1间，最大男女差1。\n"},
        // Shares round to the nearest tenth: 2 of 3 is 66.7%, 1 of 3 33.3%;
        // ten-odd figures widen their columns, right-aligned counts and
        // left-aligned shares.
        {"shares rounded and columns of two widths",
         "联考",
         {{"A", "a", M, "0101", "01", "01"},
          {"A", "b", F, "0102", "01", "02"},
          {"B", "c", M, "0103", "01", "03"},
          {"C", "d", M, "0201", "02", "01"},
          {"D", "e", F, "0202", "02", "02"},
          {"E", "f", M, "0203", "02", "03"},
          {"F", "g", F, "0204", "02", "04"},
          {"G", "h", M, "0205", "02", "05"},
          {"H", "i", F, "0206", "02", "06"},
          {"I", "j", M, "0207", "02", "07"},
          {"J", "k", F, "0208", "02", "08"},
          {"K", "l", M, "0209", "02", "09"},
          {"L", "m", F, "0210", "02", "10"},
          {"M", "n", M, "0211", "02", "11"}},
         RoomPlan::uniform(11),
         "考号、考室、座号编排无误：联考（每个考室11个座位）。\n"
         "考室01   3人  男2 女1  学校 2所  最多同校 2人(66.7%)  同校相邻1处  相邻座号男女交替 2/2 处  男女差1\n"
         "考室02  11人  男6 女5  学校11所  最多同校 1人(9.1%)   同校相邻0处  相邻座号男女交替10/10处  男女差1\n"
         "全场：考生14人，考室2间，男8人，女6人，学校13所，同校相邻1处。\n"
         "全场相邻座号男女交替12/12处（100.0%），男女差不超过2的考室2/2间，最大男女差1。\n"},
        // One candidate: no neighbours and no sex pairs, so the whole exam's
        // share of alternating pairs is 0.0%, not a division by zero.
        {"a single candidate",
         "单人",
         {{"A", "甲", F, "0101", "01", "01"}},
         RoomPlan::uniform(30),
         "考号、考室、座号编排无误：单人（每个考室30个座位）。\n"
         "考室01  1人  男0 女1  学校1所  最多同校 1人(100.0%)  同校相邻0处  相邻座号男女交替0/0处  男女差1\n"
         "全场：考生1人，考室1间，男0人，女1人，学校1所，同校相邻0处。\n"
         "全场相邻座号男女交替0/0处（0.0%），男女差不超过2的考室1/1间，最大男女差1。\n"},
        // A room on a grid adds the desks' pairs and their bound, per room and
        // for the whole exam; a plan of listed rooms is named by its rooms.
        // Seats 1 (1,1), 2 (2,1), 3 (2,2), 4 (1,2): A A A B, all boys.
        {"a room on a grid",
         "",
         {{"A", "甲", M, "0101", "01", "01"},
          {"A", "乙", M, "0102", "01", "02"},
          {"A", "丙", M, "0103", "01", "03"},
          {"B", "丁", M, "0104", "01", "04"}},
         SquareRoom(),
         "考号、考室、座号编排无误（考场安排的1间考室）。\n"
         "考室01  4人  男4 女0  学校2所  最多同校 3人(75.0%)  同校相邻2处  相邻座号男女交替0/3处  男女差4"
         "  前后左右同校2处  含斜向3处  下限1（含斜向2）\n"
         "全场：考生4人，考室1间，男4人，女0人，学校2所，同校相邻2处。\n"
         "全场相邻座号男女交替0/3处（0.0%），男女差不超过2的考室0/1间，最大男女差4。\n"
         "全场前后左右同校2处，含斜向3处，下限1处（含斜向2处）。\n"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Seating seating = Arranged(c.title, c.rows, c.plan);
        EXPECT_EQ(SeatingReport(seating), c.expected);
    }
}

// No candidates at all (a Seating another reader filled with none): the
// heading and the whole exam's lines, all figures nought.
TEST(Report, AnEmptySeatingReportsNoughts) {
    Seating seating;
    seating.plan = RoomPlan::uniform(30);
    EXPECT_EQ(SeatingReport(seating),
              "考号、考室、座号编排无误（每个考室30个座位）。\n"
              "全场：考生0人，考室0间，男0人，女0人，学校0所，同校相邻0处。\n"
              "全场相邻座号男女交替0/0处（0.0%），男女差不超过2的考室0/0间，最大男女差0。\n");
}

// The same figures for scripts: members in order, texts escaped.
TEST(Report, JsonCarriesTheSameFigures) {
    const Seating seating = Arranged(
        "\"期中\"\t考试",
        {{"A", "甲", M, "0101", "01", "01"}, {"A", "乙", F, "0102", "01", "02"}, {"B", "丙", M, "0201", "02", "01"}},
        RoomPlan::uniform(2));
    EXPECT_EQ(
        SeatingJson(seating),
        "{\"title\":\"\\\"期中\\\"\\u0009考试\",\"rooms\":["
        "{\"number\":1,\"label\":\"\",\"place\":\"\",\"candidates\":2,\"boys\":1,\"girls\":1,\"groups\":1,"
        "\"pairs4\":1,\"pairs8\":1,\"bound\":1,\"bound8\":1,\"sexPairs\":1,\"sexAlternating\":1,\"sexGap\":0},"
        "{\"number\":2,\"label\":\"\",\"place\":\"\",\"candidates\":1,\"boys\":1,\"girls\":0,\"groups\":1,"
        "\"pairs4\":0,\"pairs8\":0,\"bound\":0,\"bound8\":0,\"sexPairs\":0,\"sexAlternating\":0,\"sexGap\":1}],"
        "\"totals\":{\"candidates\":3,\"rooms\":2,\"boys\":2,\"girls\":1,\"groups\":2,\"pairs4\":1,\"pairs8\":1,"
        "\"bound\":1,\"bound8\":1,\"sexPairs\":1,\"sexAlternating\":1,\"roomsSexWithin2\":2,\"largestSexGap\":1}}\n");
}

}  // namespace
}  // namespace zembrix
