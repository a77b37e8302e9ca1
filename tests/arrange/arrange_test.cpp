/*
 * Tests for the arrangement engine, which reads the candidate list from an in-memory sheet into a
 * roster, groups the schools by head count, and gives each candidate an exam number, a room and a
 * seat. The roster is built first, the schools are grouped next and the candidates are numbered
 * last; each stage is also tested on its own with a hand-built roster or school table. Numbering
 * is checked against worked orders and against a plain reference engine on random rosters. The
 * last tests cover the short text types that hold the candidate table's strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/error.h"
#include "arrange/grouping.h"
#include "arrange/numbering.h"
#include "arrange/roster.h"
#include "memory_sheet.h"
#include "oracle.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

using test::MemorySheet;
using Rows = std::vector<std::vector<std::string>>;

// Compared and written as whole strings throughout; the tests never depend on what the two sex
// texts contain.
const std::string M(kMale);
const std::string F(kFemale);

// Rows in the order they were numbered, read off the exam numbers written
// (a longer number is a later room).
std::vector<int> PickedRows(const MemorySheet& sheet) {
    // Each pair is the exam number text written in column 4 and the row it went to.
    std::vector<std::pair<std::string, int>> numbers;
    for (const auto& w : sheet.writes()) {
        if (w.column == 4) numbers.emplace_back(w.text, w.row);
    }
    // Sorting by length first keeps the numbers in running order even when the room number grows a
    // digit. For example, "10001" (room 100) sorts after "9930".
    std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a < b;
    });
    std::vector<int> rows;
    // The exam numbers are dropped, leaving only the rows in the order they were numbered.
    for (const auto& [number, row] : numbers) rows.push_back(row);
    return rows;
}

// Writes in row order, each row's in the order they came.
std::vector<test::CellWrite> ByRow(std::vector<test::CellWrite> writes) {
    // A stable sort keeps the order of several writes to the same row, so two engines that write
    // in different orders can still be compared.
    std::stable_sort(writes.begin(), writes.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
    return writes;
}

// A roster whose schools have these head counts, in this order of first occurrence.
Rows RowsWithHeadCounts(const std::vector<std::pair<std::string, int>>& schools) {
    Rows rows;
    for (const auto& [code, count] : schools) {
        // Within each school the sexes alternate starting with a boy, so a count of 3 gives boy,
        // girl, boy.
        for (int i = 0; i < count; ++i) rows.push_back({code, "x", i % 2 ? F : M});
    }
    return rows;
}

// ---- Roster ----------------------------------------------------------------

TEST(Roster, SchoolsInOrderOfFirstOccurrenceWithHeadCounts) {
    MemorySheet sheet(Rows{{"1101", "a", M}, {"1102", "b", F}, {"1101", "c", F}, {"1103", "d", M}});
    Roster roster;
    BuildRoster(sheet, roster);
    ASSERT_EQ(roster.RecordCount, 4);
    ASSERT_EQ(roster.SchoolList.count(), 3);
    EXPECT_EQ(roster.SchoolList[1].code, "1101");
    EXPECT_EQ(roster.SchoolList[1].headCount, 2);
    EXPECT_EQ(roster.SchoolList[2].code, "1102");
    EXPECT_EQ(roster.SchoolList[3].code, "1103");
    EXPECT_EQ(roster.SchoolList[3].headCount, 1);
    EXPECT_FALSE(roster.SchoolList[1].group.has_value());
    EXPECT_FALSE(roster.SchoolList[1].merged.has_value());
    ASSERT_EQ(roster.StudentList.upperBound(), 6);
    EXPECT_TRUE(roster.StudentList[1].code.empty());
    EXPECT_TRUE(roster.StudentList[2].code.empty());
    EXPECT_EQ(roster.StudentList[5].code, "1101");
    EXPECT_EQ(roster.StudentList[6].sex, M);
    EXPECT_TRUE(roster.StudentList[6].number.empty());
    std::int32_t index = -1;
    EXPECT_TRUE(roster.SchoolList.FindSchool("1102", index));
    EXPECT_EQ(index, 2);
    // A trailing space makes a different code, so the lookup fails, and a miss resets the index to
    // 0.
    EXPECT_FALSE(roster.SchoolList.FindSchool("1102 ", index));
    EXPECT_EQ(index, 0);
}

// Spaces and control bytes at either end are trimmed from codes and sexes. The full-width space is
// kept, and letter case makes a different school. The result is four schools: "1101", "ab", "AB",
// and "ab" followed by a full-width space.
TEST(Roster, TrimsControlCharactersButKeepsFullWidthSpaceAndCase) {
    const std::string fullWidth = "\u3000";
    MemorySheet sheet(Rows{{" 1101\t", "a", " " + M + "\r\n"},
                           {"1101", "b", F},
                           {"ab", "c", M},
                           {"AB", "d", M},
                           {"ab" + fullWidth, "e", F}});
    Roster roster;
    BuildRoster(sheet, roster);
    ASSERT_EQ(roster.SchoolList.count(), 4);
    EXPECT_EQ(roster.SchoolList[1].code, "1101");
    EXPECT_EQ(roster.SchoolList[1].headCount, 2);
    EXPECT_EQ(roster.SchoolList[4].code, "ab" + fullWidth);
    EXPECT_EQ(roster.StudentList[3].sex, M);
}

TEST(Roster, AnEmptyOrBlankColumnAEndsTheList) {
    // A blank column A ends the list at row 8. The "?" sex in the row below it is never read, so
    // it raises no error.
    for (const std::string blank : {"", "  ", "\t"}) {
        MemorySheet sheet(Rows{{"1101", "a", M},
                               {"1101", "b", F},
                               {"1102", "c", M},
                               {"1102", "d", F},
                               {"1103", "e", M},
                               {blank, "f", M},
                               {"1104", "g", "?"}});
        Roster roster;
        BuildRoster(sheet, roster);
        EXPECT_EQ(roster.RecordCount, 5);
        EXPECT_EQ(roster.StudentList.upperBound(), 7);
        EXPECT_EQ(roster.StudentList[7].code, "1103");
        EXPECT_EQ(roster.SchoolList.count(), 3);
    }
}

// Both the roster build and the whole arrangement refuse a list whose first candidate row is
// empty, and neither writes a cell.
TEST(Roster, NoCandidateInRowThreeIsAnErrorNotAnEmptyTable) {
    MemorySheet sheet(Rows{{"", "a", M}, {"1101", "b", F}});
    Roster roster;
    EXPECT_THROW(BuildRoster(sheet, roster), ArrangeError);
    EXPECT_THROW(ExecuteArrangement(sheet, roster), ArrangeError);
    EXPECT_TRUE(sheet.writes().empty());
}

// ---- Grouping --------------------------------------------------------------

struct GroupingCase {
    const char* name;
    std::vector<std::pair<std::string, int>> schools;  // first-occurrence order
    std::vector<std::string> sortedCodes;
    // This holds the expected group of each sorted entry, matched by position with sortedCodes.
    std::vector<std::int32_t> groups;  // column 3 after grouping
};

// Test names carry the case's name, never its bytes.
void PrintTo(const GroupingCase& c, std::ostream* os) {
    *os << c.name;
}

class Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, SortsAndGroupsAsTheChoiceRuleSays) {
    const GroupingCase& c = GetParam();
    MemorySheet sheet(RowsWithHeadCounts(c.schools));
    Roster roster;
    BuildRoster(sheet, roster);
    // Grouping reorders the school table in place and fills each entry's group and merged fields.
    GroupSchools(roster.SchoolList);
    ASSERT_EQ(roster.SchoolList.count(), static_cast<std::int32_t>(c.sortedCodes.size()));
    for (std::int32_t e = 1; e <= roster.SchoolList.count(); ++e) {
        const auto i = static_cast<std::size_t>(e - 1);
        EXPECT_EQ(roster.SchoolList[e].code, c.sortedCodes[i]) << "entry " << e;
        EXPECT_EQ(roster.SchoolList[e].group, c.groups[i]) << "entry " << e;
        // The first sorted entry is expected to have merged set to 0 and every later entry 1, in
        // every case.
        EXPECT_EQ(roster.SchoolList[e].merged, e == 1 ? 0 : 1) << "entry " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Grouping,
    ::testing::Values(
        GroupingCase{"OneSchool", {{"A", 7}}, {"A"}, {1}},
        GroupingCase{"AllEqual", {{"A", 3}, {"B", 3}, {"C", 3}, {"D", 3}}, {"A", "B", "C", "D"}, {1, 2, 3, 4}},
        GroupingCase{"PairThenPair",
                     {{"A", 100}, {"B", 60}, {"C", 40}, {"D", 30}, {"E", 20}},
                     {"A", "B", "C", "D", "E"},
                     {1, 2, 2, 4, 4}},
        GroupingCase{"TripleReplacesPair",
                     {{"1101", 40}, {"1102", 25}, {"1103", 20}, {"1104", 12}, {"1105", 8}, {"1106", 3}},
                     {"1101", "1102", "1103", "1104", "1105", "1106"},
                     {1, 2, 3, 2, 3, 2}},
        GroupingCase{"EqualDifferenceFirstFoundWins",
                     {{"A", 10}, {"B", 6}, {"C", 4}, {"D", 4}},
                     {"A", "B", "C", "D"},
                     {1, 2, 2, 4}},
        GroupingCase{"OverTheTargetNeverTaken", {{"A", 10}, {"B", 9}, {"C", 2}}, {"A", "B", "C"}, {1, 2, 3}},
        GroupingCase{"FewerSchoolsWin", {{"A", 10}, {"B", 10}, {"C", 5}, {"D", 5}}, {"A", "B", "C", "D"}, {1, 2, 3, 3}},
        GroupingCase{
            "TiesFollowTheExchanges", {{"A", 1}, {"B", 2}, {"C", 2}, {"D", 3}}, {"D", "C", "B", "A"}, {1, 2, 3, 2}}));

TEST(Grouping, NextCombinationWalksLexicographically) {
    // Only the first two places hold the combination of 2 taken from 1..4; the trailing zeros must
    // stay untouched.
    std::vector<std::int32_t> c{1, 2, 0, 0};
    std::vector<std::vector<std::int32_t>> seen{{1, 2}};
    while (NextCombination(c, 2, 4)) seen.push_back({c[0], c[1]});
    EXPECT_EQ(seen, (std::vector<std::vector<std::int32_t>>{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
    // When no combination is left, the call returns false and leaves the last one in place.
    EXPECT_EQ(c, (std::vector<std::int32_t>{3, 4, 0, 0}));  // unchanged after the last
}

// ---- Numbering -------------------------------------------------------------

Roster RosterWithGroups(const std::vector<std::pair<std::string, std::int32_t>>& schools, const Rows& rows) {
    Roster roster;
    for (const auto& [code, group] : schools) {
        const std::int32_t e = roster.SchoolList.append(code);
        roster.SchoolList[e].group = group;
        roster.SchoolList[e].merged = e == 1 ? 0 : 1;
    }
    // Two placeholder students make the first candidate's index 3, matching its sheet row.
    roster.StudentList.grow();
    roster.StudentList.grow();
    for (const auto& row : rows) {
        Student& s = roster.StudentList[roster.StudentList.grow()];
        s.code = row[0];
        s.sex = row[2];
        ++roster.RecordCount;
    }
    return roster;
}

TEST(Numbering, WorkedExample) {
    Rows rows{{"1101", "", M}, {"1101", "", M}, {"1101", "", F}, {"1101", "", F},
              {"1102", "", F}, {"1102", "", M}, {"1103", "", F}, {"1103", "", F}};
    Roster roster = RosterWithGroups({{"1101", 1}, {"1102", 2}, {"1103", 2}}, rows);
    MemorySheet sheet(rows);
    NumberCandidates(roster, sheet, {});
    // The groups take turns (1101 in group 1; 1102 and 1103 in group 2), and the sexes alternate
    // where the group still has the sex needed.
    EXPECT_EQ(PickedRows(sheet), (std::vector<int>{3, 7, 4, 9, 5, 8, 6, 10}));
    // The writes carry a leading apostrophe, but the sheet reads back "0108" without it. The table
    // keeps only the running number, "8".
    EXPECT_EQ(sheet.writes().at(0), (test::CellWrite{3, 4, "'0101"}));
    EXPECT_EQ(sheet.writes().at(1), (test::CellWrite{3, 5, "'01"}));
    EXPECT_EQ(sheet.writes().at(2), (test::CellWrite{3, 6, "'01"}));
    EXPECT_EQ(sheet.get(10, 4), "0108");
    EXPECT_EQ(sheet.get(10, 6), "08");
    EXPECT_EQ(roster.StudentList[10].number, "8");
}

// Every candidate is numbered before the cells are written row by row. A write
// that fails ends the writing there; the rows written up to it, and the failing
// one, keep their numbers in the table, as the sheet keeps their cells.
TEST(Numbering, AFailedWriteKeepsTheNumbersGivenSoFar) {
    // Refuses only the room cell of row 9, which is the fourth candidate in numbering order.
    class FailingSheet : public MemorySheet {
    public:
        using MemorySheet::MemorySheet;
        void writeCell(int row, int column, std::string_view text) override {
            if (row == 9 && column == 5) throw std::runtime_error("write refused");
            MemorySheet::writeCell(row, column, text);
        }
    };
    Rows rows{{"1101", "", M}, {"1101", "", M}, {"1101", "", F}, {"1101", "", F},
              {"1102", "", F}, {"1102", "", M}, {"1103", "", F}, {"1103", "", F}};
    Roster roster = RosterWithGroups({{"1101", 1}, {"1102", 2}, {"1103", 2}}, rows);
    FailingSheet sheet(rows);
    // The write error passes through NumberCandidates unchanged.
    EXPECT_THROW(NumberCandidates(roster, sheet, {}), std::runtime_error);
    // The order is 3, 7, 4, 9, 5, 8, 6, 10: rows 3 to 8 are written, row 9 got its
    // exam number (4) before its room failed to write, row 10 is not reached.
    const std::vector<std::pair<int, std::string>> expected{{3, "1"}, {7, "2"}, {4, "3"}, {9, "4"},
                                                            {5, "5"}, {8, "6"}, {6, "7"}, {10, ""}};
    for (const auto& [row, number] : expected) {
        EXPECT_EQ(roster.StudentList[row].number, number) << "row " << row;
        // A row has an exam number in the sheet exactly when the table kept its number.
        EXPECT_EQ(sheet.get(row, 4).empty(), number.empty()) << "row " << row;
    }
}

TEST(Numbering, OrderOfPicks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::int32_t>> schools;
        Rows rows;
        std::vector<int> picked;
    };
    const std::vector<Case> cases{
        {"single school alternates from a boy",
         {{"1", 1}},
         {{"1", "", M}, {"1", "", M}, {"1", "", M}, {"1", "", F}},
         {3, 6, 4, 5}},
        {"girls only fall back to any",
         {{"1", 1}, {"2", 2}},
         {{"1", "", F}, {"2", "", F}, {"1", "", F}, {"2", "", F}},
         {3, 4, 5, 6}},
        {"an unknown last sex takes the lowest row",
         {{"1", 1}},
         {{"1", "", "?"}, {"1", "", F}, {"1", "", M}},
         {5, 4, 3}},
        {"the last group left takes all",
         {{"1", 1}, {"2", 2}},
         {{"2", "", M}, {"1", "", F}, {"1", "", M}, {"1", "", F}},
         {5, 3, 4, 6}},
    };
    for (const Case& c : cases) {
        Roster roster = RosterWithGroups(c.schools, c.rows);
        MemorySheet sheet(c.rows);
        NumberCandidates(roster, sheet, {});
        EXPECT_EQ(PickedRows(sheet), c.picked) << c.name;
    }
}

TEST(Numbering, FourGroupsOfAlternatingSchools) {
    Rows rows;
    std::vector<std::pair<std::string, std::int32_t>> schools;
    for (int s = 0; s < 4; ++s) {
        // Four schools of eight candidates, each in its own group from 1 to 4.
        schools.push_back({"11" + std::to_string(s), s + 1});
        for (int i = 0; i < 8; ++i) rows.push_back({"11" + std::to_string(s), "", i % 2 ? F : M});
    }
    Roster roster = RosterWithGroups(schools, rows);
    MemorySheet sheet(rows);
    // There are 32 candidates in the default rooms of 30, so the last two go to room 02.
    NumberCandidates(roster, sheet, {});
    std::vector<std::string> first;
    for (int r = 3; r <= 10; ++r) first.push_back(sheet.get(r, 4));
    // Boys in rows 3, 5, 7, 9 take 1, 5, 9, 13; the girls 17, 21, 25, 29.
    EXPECT_EQ(first, (std::vector<std::string>{"0101", "0117", "0105", "0121", "0109", "0125", "0113", "0129"}));
}

// The exam number is the room (at least two digits) followed by the two-digit seat. For example,
// running number 31 in rooms of 30 is room 2, seat 1, giving "0201". Number 2971 reaches room 100,
// giving "10001".
TEST(Numbering, ExamNumberRoomAndSeatTexts) {
    // running number, room size, exam number, room, seat
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::string, std::string, std::string>> cases{
        {1, 30, "0101", "01", "01"},      {9, 30, "0109", "01", "09"},      {10, 30, "0110", "01", "10"},
        {30, 30, "0130", "01", "30"},     {31, 30, "0201", "02", "01"},     {60, 30, "0230", "02", "30"},
        {300, 30, "1030", "10", "30"},    {301, 30, "1101", "11", "01"},    {2970, 30, "9930", "99", "30"},
        {2971, 30, "10001", "100", "01"}, {3000, 30, "10030", "100", "30"}, {1, 1, "0101", "01", "01"},
        {2, 1, "0201", "02", "01"},       {100, 1, "10001", "100", "01"},   {7, 7, "0107", "01", "07"},
        {8, 7, "0201", "02", "01"},       {45, 45, "0145", "01", "45"},     {46, 45, "0201", "02", "01"},
        {99, 99, "0199", "01", "99"},     {100, 99, "0201", "02", "01"},    {9801, 99, "9999", "99", "99"},
        {9802, 99, "10001", "100", "01"}};
    for (const auto& [n, size, exam, room, seat] : cases) {
        const Placement p = RoomPlan::uniform(size).place(n);
        EXPECT_EQ(ExamNumberText(n, RoomPlan::uniform(size)), exam) << n << " in rooms of " << size;
        EXPECT_EQ(TwoDigitText(p.room), room) << n << " in rooms of " << size;
        EXPECT_EQ(TwoDigitText(p.seat), seat) << n << " in rooms of " << size;
    }
}

TEST(Numbering, ARoomSizeOutsideOneToNinetyNineIsRefused) {
    // Sizes outside 1..99 are refused for a uniform plan, and also when they appear anywhere in a
    // list of rooms.
    for (const std::int32_t size : {0, -1, 100, 1000}) {
        EXPECT_THROW(RoomPlan::uniform(size), ArrangeError) << size;
        EXPECT_THROW(RoomPlan::ofRooms({30, size}), ArrangeError) << size;
    }
}

TEST(Numbering, ReportsProgressOncePerCandidate) {
    MemorySheet sheet(RowsWithHeadCounts({{"A", 40}, {"B", 25}}));
    Roster roster;
    std::vector<std::pair<int, int>> calls;
    const ArrangeSummary summary =
        ExecuteArrangement(sheet, roster, [&](std::int32_t pos, std::int32_t max) { calls.emplace_back(pos, max); });
    ASSERT_EQ(calls.size(), 66u);
    EXPECT_EQ(calls.front(), (std::pair<int, int>{0, 65}));
    for (int n = 1; n <= 65; ++n) EXPECT_EQ(calls[static_cast<std::size_t>(n)], (std::pair<int, int>{n, 65}));
    EXPECT_EQ(summary.candidates, 65);
    EXPECT_EQ(summary.schools, 2);
    EXPECT_EQ(summary.groups, 2);
    // 65 candidates in rooms of 30 need 3 rooms.
    EXPECT_EQ(summary.rooms, 3);
}

TEST(Numbering, ASchoolWithoutAGroupIsAnErrorBeforeAnyWrite) {
    Rows rows{{"1101", "", M}, {"1102", "", F}};
    // Group 0, a negative group and group 3 (when there are only two schools) are each refused
    // before any cell is written.
    for (std::int32_t badGroup : {0, 3, -1}) {
        Roster roster = RosterWithGroups({{"1101", 1}, {"1102", badGroup}}, rows);
        MemorySheet sheet(rows);
        EXPECT_THROW(NumberCandidates(roster, sheet, {}), ArrangeError) << badGroup;
        EXPECT_TRUE(sheet.writes().empty());
    }
    // Only 1101 is in the school table, so the 1102 candidate has no school and is refused.
    Roster unknownSchool = RosterWithGroups({{"1101", 1}}, rows);
    MemorySheet sheet(rows);
    EXPECT_THROW(NumberCandidates(unknownSchool, sheet, {}), ArrangeError);
}

TEST(Numbering, RunningTwiceWritesTheSameValues) {
    MemorySheet sheet(RowsWithHeadCounts({{"A", 17}, {"B", 9}, {"C", 8}, {"D", 3}}));
    Roster roster;
    // The roster is reused for the second run, which must rebuild it and not add to it.
    ExecuteArrangement(sheet, roster);
    const auto first = sheet.writes();
    ExecuteArrangement(sheet, roster);
    // Only the writes appended by the second run are compared with the first run's writes.
    const std::vector<test::CellWrite> second(sheet.writes().begin() + static_cast<std::ptrdiff_t>(first.size()),
                                              sheet.writes().end());
    EXPECT_EQ(first, second);
}

// ---- The fast engine against the plain one ---------------------------------

// Random rosters with the shapes that stress ties and ordering: few or many
// schools, equal head counts, one sex only, scattered rows, codes differing
// only by letter case or a full-width space, and padding that trimming removes
// or keeps, around codes and sexes.
Rows RandomRoster(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Shape 0 uses 1 to 3 schools. Shape 1 gives the first schools the lookalike codes. Shape 2
    // gives every school the same head count. Shape 3 uses multiples of 5. Shape 4 uses 1 to 3
    // heads. Shape 5 uses 1 to 25 heads.
    const int shape = pick(0, 5);
    const int schools = shape == 0 ? pick(1, 3) : pick(1, 40);
    std::vector<std::string> codes;
    const std::vector<std::string> variants{"a", "A", "a\u3000", "\u3000a", "1101", "01101"};
    for (int s = 0; s < schools; ++s) {
        codes.push_back(s < static_cast<int>(variants.size()) && shape == 1 ? variants[static_cast<std::size_t>(s)]
                                                                            : "S" + std::to_string(s));
    }
    std::vector<int> heads(static_cast<std::size_t>(schools));
    const int equalHead = pick(1, 6);
    for (int& h : heads) {
        h = shape == 2 ? equalHead : shape == 3 ? pick(1, 4) * 5 : pick(1, shape == 4 ? 3 : 25);
    }
    const int sexMode = pick(0, 3);  // 0 mixed, 1 boys only, 2 girls only, 3 some unknown
    Rows rows;
    for (int s = 0; s < schools; ++s) {
        for (int i = 0; i < heads[static_cast<std::size_t>(s)]; ++i) {
            std::string sex = sexMode == 1 ? M : sexMode == 2 ? F : (pick(0, 1) ? M : F);
            // In mode 3 about one candidate in ten gets a sex that is neither known form.
            if (sexMode == 3 && pick(0, 9) == 0) sex = "X";
            std::string code = codes[static_cast<std::size_t>(s)];
            // Padding on both sides of the trimming's edge: bytes up to the space go,
            // DEL (0x7F) and a no-break space stay and make another school.
            static const std::vector<std::string> pads{" ", "\t", "\r\n", "\x01", "\x1f", " \x20", "\x7f", "\u00a0"};
            auto pad = [&] { return pads[static_cast<std::size_t>(pick(0, static_cast<int>(pads.size()) - 1))]; };
            if (pick(0, 7) == 0) code = pad() + code;
            if (pick(0, 7) == 0) code += pad();
            if (pick(0, 11) == 0) sex = pad() + sex + pad();
            rows.push_back({code, "n", sex});
        }
    }
    // Two rosters in three are shuffled, so a school's rows are scattered down the sheet.
    if (pick(0, 2) != 0) std::shuffle(rows.begin(), rows.end(), rng);
    return rows;
}

TEST(Differential, FastEngineMatchesThePlainOneOnRandomRosters) {
    // A fixed seed makes every random roster repeat from run to run.
    std::mt19937 rng(20261211);
    constexpr int kRosters = 3000;
    // The rosters take the room sizes in turn: one seat (more than 99 rooms),
    // sizes that do not divide the usual counts, the default, and the largest.
    const std::vector<std::int32_t> sizes{30, 1, 7, 45, 99};
    for (int i = 0; i < kRosters; ++i) {
        const Rows rows = RandomRoster(rng);
        const std::int32_t size = sizes[static_cast<std::size_t>(i) % sizes.size()];
        MemorySheet fastSheet(rows);
        MemorySheet plainSheet(rows);
        Roster roster;
        const ArrangeSummary summary = ExecuteArrangement(fastSheet, roster, {}, RoomPlan::uniform(size));
        const test::oracle::Tables plain = test::oracle::Arrange(plainSheet, size);

        // The engine writes row by row, the plain one candidate by candidate:
        // the same writes, each row's in the same order.
        ASSERT_EQ(ByRow(fastSheet.writes()), ByRow(plainSheet.writes())) << "roster " << i << ", rooms of " << size;
        // The number of rooms is the candidate count divided by the room size, rounded up. For
        // example, 61 in rooms of 30 gives 3.
        ASSERT_EQ(summary.rooms, (plain.RecordCount + size - 1) / size) << "roster " << i;
        ASSERT_EQ(roster.RecordCount, plain.RecordCount);
        ASSERT_EQ(roster.SchoolList.count(), static_cast<std::int32_t>(plain.SchoolList.size()));
        for (std::int32_t e = 1; e <= roster.SchoolList.count(); ++e) {
            const auto& p = plain.SchoolList[static_cast<std::size_t>(e - 1)];
            ASSERT_EQ(roster.SchoolList[e].code, p.code) << "roster " << i << " entry " << e;
            ASSERT_EQ(roster.SchoolList[e].headCount, p.headCount);
            ASSERT_EQ(roster.SchoolList[e].group, p.group) << "roster " << i << " entry " << e;
            ASSERT_EQ(roster.SchoolList[e].merged, p.merged);
        }
        for (std::int32_t r = 3; r <= roster.RecordCount + 2; ++r) {
            // The reference list is indexed from 0, so sheet row r is at r - 1. Both lists keep
            // the two header placeholders.
            ASSERT_EQ(roster.StudentList[r].number, plain.StudentList[static_cast<std::size_t>(r - 1)].number);
        }
    }
}

// Grouping alone on larger school counts, where pruning and ties matter most.
TEST(Differential, FastGroupingMatchesExhaustiveSearchForManySchools) {
    std::mt19937 rng(7);
    for (int i = 0; i < 150; ++i) {
        const int schools = std::uniform_int_distribution<int>(40, 70)(rng);
        const int maxHead = std::uniform_int_distribution<int>(2, 120)(rng);
        std::vector<test::oracle::SchoolRow> plain;
        SchoolTable fast;
        for (int s = 0; s < schools; ++s) {
            const int head = std::uniform_int_distribution<int>(1, maxHead)(rng);
            const std::string code = "S" + std::to_string(s);
            plain.push_back({code, head, std::nullopt, std::nullopt});
            // Each code is appended, then given its head count through the index the append
            // returns.
            fast[fast.append(code)].headCount = head;
        }
        test::oracle::Group(plain);
        GroupSchools(fast);
        for (std::int32_t e = 1; e <= fast.count(); ++e) {
            const auto& p = plain[static_cast<std::size_t>(e - 1)];
            ASSERT_EQ(fast[e].code, p.code) << "case " << i << " entry " << e;
            ASSERT_EQ(fast[e].group, p.group) << "case " << i << " entry " << e;
        }
    }
}

}  // namespace
}  // namespace zembrix

namespace zembrix {
namespace {

// The candidate table's texts: kept inside up to 15 (or 7) bytes, on the heap past that,
// and a value either way through copies, moves and assignments from itself.
template <typename Text>
void holdsAnyText() {
    // Lengths 7/8 and 15/16 sit on either side of the two inline capacities. The Chinese code is
    // longer than 16 bytes.
    for (const std::string& text :
         {std::string(), std::string("男"), std::string(7, 'c'), std::string(8, 'd'), std::string(15, 'a'),
          std::string(16, 'b'), std::string("一个很长的学校代码不会放在里面")}) {
        SCOPED_TRACE(text);
        Text a;
        a = text;
        EXPECT_EQ(a, text);
        EXPECT_EQ(a.empty(), text.empty());
        Text b(a);
        Text c(std::move(a));
        EXPECT_EQ(b, text);
        EXPECT_EQ(c, text);
        // Every move must leave the source empty, and the test relies on that.
        EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by design
        // Self-assignment must keep the text.
        b = b;
        // Assigning from a view of c's own bytes drops the first byte. For empty text, 1 % 1 is 0,
        // so nothing is dropped.
        c = c.view().substr(1 % (text.size() + 1));  // from its own bytes
        EXPECT_EQ(b, text);
        EXPECT_EQ(c, text.substr(1 % (text.size() + 1)));
        a = std::move(b);
        EXPECT_EQ(a, text);
        // Concatenation with std::string must work on either side.
        EXPECT_EQ("[" + a + "]", "[" + text + "]");
    }
}

TEST(ShortText, HoldsAnyTextThroughCopiesAndMoves) {
    holdsAnyText<ShortText>();
    holdsAnyText<TinyText>();
}

// The running number reads as its decimal text, empty before it is given.
TEST(ShortText, RunningNumberReadsAsDecimalText) {
    // A default-constructed running number compares equal to empty text until a value is assigned.
    RunningNumber n;
    EXPECT_TRUE(n.empty());
    EXPECT_EQ(n, "");
    n = 1048574;
    EXPECT_FALSE(n.empty());
    EXPECT_EQ(n, "1048574");
    EXPECT_EQ(n.value(), 1048574u);
}

}  // namespace
}  // namespace zembrix
