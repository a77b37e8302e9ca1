// Several lists seen as one sheet, and what is said of them before arranging.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/duplicates.h"
#include "arrange/in_rooms.h"
#include "arrange/joined_sheet.h"
#include "arrange/roster.h"
#include "memory_sheet.h"

namespace zembrix {
namespace {

using test::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

// A list by its headings: heading row 1, name in B, sex in D, written columns F to H.
SheetLayout HeadedLayout() {
    SheetLayout layout;
    layout.byHeadings = true;
    layout.firstRow = 2;
    // With no group column here, the rows read back the school "三中" given to their part as their
    // group.
    layout.groupColumn = 0;
    layout.nameColumn = 2;
    layout.sexColumn = 4;
    layout.examNumberColumn = 6;
    layout.roomColumn = 7;
    layout.seatColumn = 8;
    return layout;
}

TEST(JoinedSheet, ReadsEachListInTurnAndWritesIntoItsOwnColumns) {
    MemorySheet first(Rows{{"01", "甲", "男"}, {"02", "乙", "女"}});
    MemorySheet empty;
    MemorySheet headed;
    headed.set(1, 2, "姓名");
    headed.set(2, 2, "丙");
    headed.set(2, 4, "女生");
    headed.set(3, 2, "丁");
    headed.set(3, 4, "M");
    // Each part gives a sheet, its layout, a school for its rows and its candidate count. An empty
    // school keeps the sheet's own group cells.
    JoinedSheet joined(
        {{&first, kStandardLayout, "", 2}, {&empty, kStandardLayout, "空", 0}, {&headed, HeadedLayout(), "三中", 2}});

    // Two heading rows come first, then 2 + 0 + 2 candidates on rows 3 to 6; the empty list takes
    // no row.
    EXPECT_EQ(joined.lastRow(), 6);
    EXPECT_EQ(joined.candidates(), 4);
    struct Case {
        int row;
        std::string group, name, sex;
        int list;
        std::int32_t at;
    };
    // Joined row 5 is the headed list's first candidate, on that list's own row 2. Its sex texts
    // "女生" and "M" read back as the standard 女 and 男.
    for (const Case& c : {Case{3, "01", "甲", "男", 0, 3}, Case{4, "02", "乙", "女", 0, 4},
                          Case{5, "三中", "丙", "女", 2, 2}, Case{6, "三中", "丁", "男", 2, 3}}) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(joined.readCell(c.row, 1), c.group);
        EXPECT_EQ(joined.readCell(c.row, 2), c.name);
        EXPECT_EQ(joined.readCell(c.row, 3), c.sex);
        EXPECT_EQ(joined.place(c.row), (std::pair<int, std::int32_t>(c.list, c.at)));
    }
    // Heading rows 1 and 2, and row 7 past the last candidate, read empty and belong to no list
    // (-1).
    for (const int row : {1, 2, 7}) {
        EXPECT_EQ(joined.readCell(row, 1), "");
        EXPECT_EQ(joined.place(row).first, -1);
    }

    // The room column 5 of joined row 4 maps to the first list's row 4, and the leading apostrophe
    // is not stored.
    joined.writeCell(4, 5, "'01");
    // The exam-number column 4 of joined row 6 lands in the headed list's exam-number column 6, on
    // its row 3, and reads back through the same mapping.
    joined.writeCell(6, 4, "'0102");
    EXPECT_EQ(first.get(4, 5), "01");
    EXPECT_EQ(headed.get(3, 6), "0102");
    EXPECT_EQ(joined.readCell(6, 4), "0102");
    // Only the written columns of candidate rows can be written.
    EXPECT_THROW(joined.writeCell(3, 2, "x"), std::logic_error);
    EXPECT_THROW(joined.writeCell(7, 4, "x"), std::logic_error);
}

// Every stage over the joined lists gives each candidate what one sheet holding
// them one list after another gives.
TEST(JoinedSheet, ArrangesAsOneSheetOfTheListsInTurn) {
    // A fixed seed makes every trial draw the same lists on each run.
    std::mt19937 random(35);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Rows> lists(2 + random() % 4);
        Rows all;
        for (Rows& list : lists) {
            const int count = 1 + static_cast<int>(random() % 40);
            // Schools are drawn from five codes, so one code can occur in several lists, and its
            // candidates must be grouped across them.
            const std::string school = std::to_string(random() % 5);
            for (int i = 0; i < count; ++i) {
                list.push_back({school, "n" + std::to_string(all.size()), random() % 2 ? "男" : "女"});
                all.push_back(list.back());
            }
        }
        std::vector<MemorySheet> sheets;
        // Reserving first keeps the addresses stored in parts valid; a reallocation during
        // emplace_back would leave them dangling.
        sheets.reserve(lists.size());
        std::vector<ListPart> parts;
        for (const Rows& list : lists) {
            sheets.emplace_back(list);
            parts.push_back({&sheets.back(), kStandardLayout, "", static_cast<std::int32_t>(list.size())});
        }
        JoinedSheet joined(parts);
        MemorySheet one(all);
        const RoomPlan plan = RoomPlan::uniform(7 + trial);
        Roster joinedRoster, oneRoster;
        ExecuteArrangement(joined, joinedRoster, {}, plan);
        ExecuteArrangement(one, oneRoster, {}, plan);
        SeparateInRooms(joinedRoster, joined, plan, kStandardLayout);
        SeparateInRooms(oneRoster, one, plan, kStandardLayout);
        for (int row = 3; row < 3 + static_cast<int>(all.size()); ++row) {
            for (int column = 4; column <= 6; ++column)
                ASSERT_EQ(joined.readCell(row, column), one.get(row, column)) << row << "," << column;
        }
    }
}

TEST(ListFindings, FoldsSpacesAndFullWidthFormsOnly) {
    struct Case {
        std::string text, folded;
    };
    // Both kinds of space vanish, and full-width letters, digits and brackets become ASCII, while
    // the Chinese text and "No." are kept as they are.
    for (const Case& c :
         {Case{"第一中学", "第一中学"}, Case{"第一 中学", "第一中学"}, Case{"第一　中学", "第一中学"},
          Case{"ＡＢ中学（东校）", "AB中学(东校)"}, Case{"No.１中", "No.1中"}, Case{"\xC2\xA0一中", "一中"}}) {
        EXPECT_EQ(FoldedSpelling(c.text), c.folded) << c.text;
    }
}

TEST(ListFindings, NamesRepeatsWhereTheyStand) {
    // Two lists with an identity column under different headings' spellings.
    MemorySheet a(Rows{{"一中", "张三", "男"}, {"一中", "李四", "女"}, {"一 中", "王五", "男"}});
    a.set(2, 7, "身份证号");
    a.set(3, 7, "11010119900101001x");
    a.set(4, 7, "110101199001010022");
    MemorySheet b(Rows{{"一中", "李四", "女"}, {"二中", "赵六", "女"}});
    b.set(2, 8, "身份证号码");  // another heading for the same kind: compared apart
    b.set(2, 7, "身份证号");
    b.set(4, 7, "11010119900101001X");
    const ListFindings found =
        FindRepeats(std::vector<ListPart>{{&a, kStandardLayout, "", 3}, {&b, kStandardLayout, "", 2}});

    // List a's row 3 ends in a lower-case x and list b's row 4 in an upper-case X. They count as
    // one value, reported in upper case, even though the names on those rows differ.
    ASSERT_EQ(found.sameIds.size(), 1u);
    EXPECT_EQ(found.sameIds[0].heading, "身份证号");
    EXPECT_EQ(found.sameIds[0].value, "11010119900101001X");
    ASSERT_EQ(found.sameIds[0].rows.size(), 2u);
    EXPECT_EQ(found.sameIds[0].rows[0].list, 0);
    EXPECT_EQ(found.sameIds[0].rows[0].row, 3);
    EXPECT_EQ(found.sameIds[0].rows[1].list, 1);
    EXPECT_EQ(found.sameIds[0].rows[1].row, 4);

    // Only 李四 of 一中 is in both lists, on a's row 4 and b's row 3; the value joins school, name and
    // sex with spaces.
    ASSERT_EQ(found.sameNames.size(), 1u);
    EXPECT_EQ(found.sameNames[0].value, "一中 李四 女");
    // 一中 and 一 中 fold to one spelling and are listed in the order first met.
    ASSERT_EQ(found.schoolSpellings.size(), 1u);
    EXPECT_EQ(found.schoolSpellings[0], (std::vector<std::string>{"一中", "一 中"}));

    // A school given to a list replaces its group cells, and nothing repeats across lists without a key.
    const ListFindings apart =
        FindRepeats(std::vector<ListPart>{{&a, kStandardLayout, "甲校", 2}, {&b, kStandardLayout, "乙校", 1}});
    // With counts 2 and 1, the two 李四 rows fall under different given schools, so they no longer
    // match.
    EXPECT_TRUE(apart.sameNames.empty());
    EXPECT_TRUE(apart.schoolSpellings.empty());
}

}  // namespace
}  // namespace zembrix
