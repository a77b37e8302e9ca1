/*
 * Tests how a list with its own headings is read. Headings are normalised and compared, and the
 * heading row is searched for in the first 20 rows. The name, sex and grouping columns are
 * located, and the three result columns are found or placed. The layout found is then passed to
 * the format check, the arrangement and the seating check, and its results are compared with the
 * same candidates in the standard layout.
 */
#include <gtest/gtest.h>

#include <map>

#include "arrange/arrangement.h"
#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/headings.h"
#include "arrange/roster.h"
#include "arrange/seating.h"
#include "memory_sheet.h"

namespace zembrix {
namespace {

using Grid = std::vector<std::vector<std::string>>;

// A sheet whose rows start at row 1.
test::MemorySheet sheetOf(const Grid& rows) {
    test::MemorySheet sheet;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // Empty cells are left unset, so they add nothing to the sheet's used width.
            if (!rows[r][c].empty()) sheet.set(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
        }
    }
    return sheet;
}

TEST(Headings, ComparedWithoutSpacesWidthsBracketsAndMarks) {
    // Normalising drops spaces (including full-width ones), bracketed notes even when nested, and
    // leading marks, and turns full-width letters and digits into plain ones.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"学号（文本）", "学号"}, {"学号(文本)", "学号"}, {"姓\u3000名", "姓名"},
        {" 性别\t", "性别"},      {"*姓名", "姓名"},      {"【必填】班级", "班级"},
        {"ＡＢ１２", "AB12"},     {"考场 号", "考场号"},  {"姓名（（嵌套）说明）", "姓名"},
    };
    for (const auto& [written, normal] : cases) EXPECT_EQ(NormalHeading(written), normal) << written;
}

struct FindCase {
    const char* name;
    Grid rows;
    HeadingChoice choice;
    int headingRow;
    // This field is named with a trailing underscore because name already holds the case's label.
    int group, name_, sex;  // 0: none
    // This holds the three result columns in order: exam number, room and seat.
    std::array<int, 3> written;
    bool found;  // the written columns were found by their headings
};

TEST(Headings, FindsTheRowAndItsColumns) {
    const std::string M = "男";
    const std::vector<FindCase> cases{
        {"headings in row 1, results appended",
         {{"学号", "姓名", "性别", "班级"}, {"1", "张三", M, "一班"}},
         {},
         1,
         4,
         2,
         3,
         {5, 6, 7},
         false},
        {"a title above, school over class",
         {{"2026年期末考试名单"}, {"序号", "班级", "学校", "姓名", "性别", "备注"}, {"1", "一班", "一中", "李四", M}},
         {},
         2,
         3,
         4,
         5,
         {7, 8, 9},
         false},
        {"notes rows before the headings in row 4",
         {{"名单"}, {"说明：按班级"}, {}, {"姓　名", "性别（男/女）", "班级", "手机号码"}, {"王五", M, "二班"}},
         {},
         4,
         3,
         1,
         2,
         {5, 6, 7},
         false},
        {"result columns in the middle",
         {{"学号", "姓名", "准考证号", "考场", "座位号", "性别", "学校代码"},
          {"1", "赵六", "0101", "01", "01", M, "11"}},
         {},
         1,
         7,
         2,
         6,
         {3, 4, 5},
         true},
        {"a lone 考号 is the school's own number",
         {{"考号", "姓名", "性别", "班级"}, {"20240001", "钱七", M, "一班"}},
         {},
         1,
         4,
         2,
         3,
         {5, 6, 7},
         false},
        {"read back beside the school's own 考号: the rightmost are the results",
         {{"考号", "姓名", "性别", "考号", "考室", "座号"}},
         {},
         1,
         0,
         2,
         3,
         {4, 5, 6},
         true},
        {"no sex column", {{"姓名", "班级"}, {"孙八", "一班"}}, {}, 1, 2, 1, 0, {3, 4, 5}, false},
        {"no group column", {{"姓名", "性别"}, {"周九", M}}, {}, 1, 0, 1, 2, {3, 4, 5}, false},
        {"a heading row given needs only the name",
         {{"姓名", "数学", "语文"}, {"吴十", "90", "80"}},
         {1, ""},
         1,
         0,
         1,
         0,
         {4, 5, 6},
         false},
        {"a group named by the user",
         {{"姓名", "性别", "班级", "专业"}, {"郑一", M, "一班", "计算机"}},
         {0, "专业"},
         1,
         4,
         1,
         2,
         {5, 6, 7},
         false},
        {"a cell far right pushes the new columns past it",
         {{"姓名", "性别", "", "", "", "", "", "", "备注"}, {"冯二", M}},
         {},
         1,
         0,
         1,
         2,
         {10, 11, 12},
         false},
    };
    for (const FindCase& c : cases) {
        test::MemorySheet sheet = sheetOf(c.rows);
        const FoundHeadings f = FindHeadings(sheet, c.choice);
        EXPECT_EQ(f.headingRow, c.headingRow) << c.name;
        EXPECT_EQ(f.layout.firstRow, c.headingRow + 1) << c.name;
        EXPECT_EQ(f.layout.groupColumn, c.group) << c.name;
        EXPECT_EQ(f.layout.nameColumn, c.name_) << c.name;
        EXPECT_EQ(f.layout.sexColumn, c.sex) << c.name;
        EXPECT_EQ(f.layout.writtenColumns(), c.written) << c.name;
        EXPECT_EQ(f.writtenColumnsFound, c.found) << c.name;
        // New result columns get headings written; found ones are left as they are.
        EXPECT_EQ(f.layout.headsWrittenColumns, !c.found) << c.name;
        EXPECT_TRUE(f.layout.byHeadings) << c.name;
    }
}

TEST(Headings, RefusalsNameWhatIsMissing) {
    const std::vector<std::tuple<const char*, Grid, HeadingChoice, std::string>> cases{
        {"names and scores only",
         {{"姓名", "数学"}, {"张三", "90"}},
         {},
         "对不起，前20行中没有表头行（有「姓名」列，并有「性别」列或学校、班级等分组列的一行），不能按表头编排！"},
        {"the heading row below row 20",
         Grid(20, {"x"}),
         {},
         "对不起，前20行中没有表头行（有「姓名」列，并有「性别」列或学校、班级等分组列的一行），不能按表头编排！"},
        {"a chosen row without names", {{"学号", "性别"}}, {1, ""}, "对不起，第1行没有「姓名」列，不能按表头编排！"},
        {"a group that is not there",
         {{"姓名", "性别", "班级"}},
         {0, "专业"},
         "对不起，第1行没有「专业」列，不能按它分组！"},
    };
    for (const auto& [name, rows, choice, message] : cases) {
        test::MemorySheet sheet = sheetOf(rows);
        try {
            FindHeadings(sheet, choice);
            ADD_FAILURE() << name << ": found headings";
        } catch (const ArrangeError& e) {
            EXPECT_EQ(std::string(e.what()), message) << name;
        }
        // If automatic detection would refuse the sheet, it must also report that no headings were
        // detected.
        EXPECT_FALSE(choice.headingRow == 0 && choice.group.empty() && DetectHeadings(sheet)) << name;
    }
    // Columns to the end of the grid leave no room for three more.
    class Narrow : public test::MemorySheet {
        int lastColumn() const override { return 4; }
    } narrow;
    narrow.set(1, 1, "姓名");
    narrow.set(1, 2, "性别");
    EXPECT_THROW(FindHeadings(narrow), ArrangeError);
}

TEST(Headings, DescribesWhatWasFound) {
    test::MemorySheet sheet = sheetOf({{"学号", "姓名", "性别", "专业", "班级", "手机号码"}});
    EXPECT_EQ(
        render(DescribeHeadings(FindHeadings(sheet))),
        "第1行是表头：姓名在B列，性别在C列，按「班级」（E列）分组；考号、考室、座号写入新增的G至I列，第1行加上表头。");
    test::MemorySheet plain = sheetOf({{"姓名", "考号", "考室", "座号"}});
    EXPECT_EQ(render(DescribeHeadings(FindHeadings(plain, {1, ""}))),
              "第1行是表头：姓名在A列，没有性别列（编排时不分男女），没有学校、班级等分组列（全部考生为一组）；考号、考"
              "室、座号写入B、C、D列。");
}

// A roster read by its headings is checked and arranged as the same candidates
// in the layout would be: the sexes in any of their forms, the list ending at
// the first empty name, the new columns headed.
struct SameCandidates {
    static const std::vector<std::pair<std::string, std::string>>& people() {
        static const std::vector<std::pair<std::string, std::string>> kPeople{
            {"一班", "男生"}, {"二班", "f"},    {"一班", "1"}, {"三班", "女"}, {"二班", "M"}, {"一班", "2"},
            {"三班", "男"},   {"一班", "女生"}, {"二班", "m"}, {"一班", "F"},  {"三班", "1"}, {"二班", "2"},
        };
        return kPeople;
    }
    test::MemorySheet roster;  // by its own headings in row 1
    test::MemorySheet layout;  // the same candidates in the standard layout

    SameCandidates() {
        for (const auto& [col, text] :
             std::map<int, std::string>{{1, "序号"}, {2, "姓 名"}, {3, "班级"}, {4, "性别"}, {5, "电话"}}) {
            roster.set(1, col, text);
        }
        for (std::size_t i = 0; i < people().size(); ++i) {
            const int row = static_cast<int>(i) + 2;
            roster.set(row, 1, std::to_string(i + 1));
            roster.set(row, 2, "考生" + std::to_string(i));
            roster.set(row, 3, people()[i].first);
            roster.set(row, 4, " " + people()[i].second + " ");
            const std::string sex =
                std::string("男生1Mm男").find(people()[i].second) != std::string::npos ? "男" : "女";
            layout.set(row + 1, 1, people()[i].first);
            layout.set(row + 1, 2, "考生" + std::to_string(i));
            layout.set(row + 1, 3, sex);
        }
        // The list ends at the first empty name, whatever stands below it.
        roster.set(static_cast<int>(people().size()) + 3, 1, "制表人：");
        roster.set(static_cast<int>(people().size()) + 3, 3, "一班");
    }
};

TEST(Headings, TheCheckByHeadingsCountsTheSameCandidatesAndHeadsTheNewColumns) {
    SameCandidates same;
    const FoundHeadings found = FindHeadings(same.roster);
    const CheckOutcome check = CheckFormat(same.roster, found.layout);
    ASSERT_TRUE(check.passed()) << check.message;
    EXPECT_EQ(check.recordCount, static_cast<std::int32_t>(SameCandidates::people().size()));
    // A passed check by headings writes the three headings into the new columns 6 to 8.
    EXPECT_EQ(same.roster.get(1, 6), "考号");
    EXPECT_EQ(same.roster.get(1, 7), "考室");
    EXPECT_EQ(same.roster.get(1, 8), "座号");
    ASSERT_TRUE(CheckFormat(same.layout).passed());
}

TEST(Headings, TheArrangementByHeadingsMatchesTheLayoutAndWritesNothingElse) {
    SameCandidates same;
    const FoundHeadings found = FindHeadings(same.roster);
    ASSERT_TRUE(CheckFormat(same.roster, found.layout).passed());
    ASSERT_TRUE(CheckFormat(same.layout).passed());
    const RoomPlan plan = RoomPlan::uniform(5);
    Roster a, b;
    // Both runs use rooms of 5, so the room and seat texts can be compared cell by cell.
    ExecuteArrangement(same.roster, a, {}, plan, found.layout);
    ExecuteArrangement(same.layout, b, {}, plan);
    for (std::size_t i = 0; i < SameCandidates::people().size(); ++i) {
        const int row = static_cast<int>(i) + 2;
        // The candidate in heading row r sits at row r + 1 in the layout. Its results are in
        // columns 6 to 8 there, and in 4 to 6 in the layout.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(same.roster.get(row, 6 + k), same.layout.get(row + 1, 4 + k)) << "row " << row;
    }
    // Nothing else was written.
    for (const test::CellWrite& w : same.roster.writes())
        EXPECT_TRUE(w.column >= 6 && w.column <= 8) << w.row << "," << w.column;
}

// Read back by the headings it now has, the arrangement is sound.
TEST(Headings, AnArrangementByHeadingsReadsBackSound) {
    SameCandidates same;
    const FoundHeadings found = FindHeadings(same.roster);
    ASSERT_TRUE(CheckFormat(same.roster, found.layout).passed());
    const RoomPlan plan = RoomPlan::uniform(5);
    Roster roster;
    ExecuteArrangement(same.roster, roster, {}, plan, found.layout);
    const FoundHeadings again = FindHeadings(same.roster);
    // After the arrangement, the result columns have headings, so a second search finds them
    // instead of adding new ones.
    EXPECT_TRUE(again.writtenColumnsFound);
    const SeatingCheck seating = CheckSeating(same.roster, plan, again.layout);
    ASSERT_TRUE(seating.sound) << seating.message;
    EXPECT_EQ(seating.seating.candidates.size(), SameCandidates::people().size());
    EXPECT_EQ(seating.seating.boys + seating.seating.girls, static_cast<std::int32_t>(SameCandidates::people().size()));
    EXPECT_EQ(seating.seating.title, "");  // row 1 holds headings, not a title
}

TEST(Headings, RefusalsOfTheCheckByHeadings) {
    using Result = CheckOutcome::Result;
    const std::vector<std::tuple<const char*, Grid, Result, std::string>> cases{
        {"a sex no form knows",
         {{"姓名", "性别", "班级"}, {"甲", "男", "一班"}, {"乙", "未知", "一班"}},
         Result::WrongSex,
         "对不起，第3行性别不正确，不能编排！"},
        {"an empty group",
         {{"姓名", "性别", "班级"}, {"甲", "男", "一班"}, {"乙", "女", " "}},
         Result::NoGroup,
         "对不起，第3行C列的分组是空的，不能编排！"},
        {"no candidate under the headings",
         {{"姓名", "性别", "班级"}, {"", "男", "一班"}},
         Result::NoRows,
         "对不起，文件数据记录数为0，不能编排！"},
        {"full-width padding as office suites type it; a name of spaces ends the list",
         {{"姓名", "性别", "班级"}, {"\u3000甲", "男\u3000", "\u3000一班"}, {"\u3000", "未知", ""}},
         Result::Passed,
         "格式检测成功！"},
        {"no sex column",
         {{"姓名", "班级"}, {"甲", "一班"}},
         Result::Passed,
         "格式检测成功！名单没有性别列，编排时各组考生轮流，不分男女。"},
    };
    for (const auto& [name, rows, result, message] : cases) {
        test::MemorySheet sheet = sheetOf(rows);
        const CheckOutcome outcome = CheckFormat(sheet, FindHeadings(sheet).layout);
        EXPECT_EQ(outcome.result, result) << name;
        EXPECT_EQ(outcome.message, message) << name;
        // Only a check that passes writes anything.
        EXPECT_EQ(sheet.writes().empty(), result != Result::Passed) << name;
    }
}

// Without a sex column nothing alternates: the arrangement is the layout's with one sex for all.
TEST(Headings, WithoutSexTheArrangementIsTheLayoutsWithOneSex) {
    const std::vector<std::string> schools{"甲", "乙", "甲", "丙", "乙", "甲", "丙", "甲", "乙", "丁"};
    Grid rows{{"姓名", "学校"}};
    test::MemorySheet layout;
    for (std::size_t i = 0; i < schools.size(); ++i) {
        rows.push_back({"考生" + std::to_string(i), schools[i]});
        layout.set(static_cast<int>(i) + 3, 1, schools[i]);
        // The layout gives every candidate the same sex, matching an arrangement that ignores sex.
        layout.set(static_cast<int>(i) + 3, 3, "男");
    }
    test::MemorySheet sheet = sheetOf(rows);
    const FoundHeadings found = FindHeadings(sheet);
    ASSERT_TRUE(CheckFormat(sheet, found.layout).passed());
    ASSERT_TRUE(CheckFormat(layout).passed());
    Roster a, b;
    ExecuteArrangement(sheet, a, {}, RoomPlan::uniform(4), found.layout);
    ExecuteArrangement(layout, b, {}, RoomPlan::uniform(4));
    for (std::size_t i = 0; i < schools.size(); ++i) {
        const int row = static_cast<int>(i) + 2;
        // With only two columns used, the exam number goes into column 3 of the heading sheet.
        EXPECT_EQ(sheet.get(row, 3), layout.get(row + 1, 4)) << row;
    }
}

}  // namespace
}  // namespace zembrix
