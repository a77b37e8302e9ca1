/*
 * Tests the format check over a standard-layout sheet. It counts candidates down to the first
 * blank school code and stops at the first row whose sex is not a known form. Only when the check
 * passes does it clear the three result columns of each candidate row.
 */
#include <gtest/gtest.h>

#include "arrange/check.h"
#include "memory_sheet.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Result = CheckOutcome::Result;
const std::string M(kMale), F(kFemale);

struct CheckCase {
    const char* name;
    Rows rows;
    Result result;
    std::int32_t recordCount;
    std::string message;
};

TEST(FormatCheck, Outcomes) {
    const std::vector<CheckCase> cases{
        {"passes with padding around the sex",
         {{"1101", "a", " " + M + "\t"}, {"1102", "", F + "\r\n"}},
         Result::Passed,
         2,
         "格式检测成功！"},
        {"numeric code and empty name", {{"1101", "", M}, {"7", "", F}}, Result::Passed, 2, "格式检测成功！"},
        {"row 3 empty", {{"", "a", M}, {"1101", "b", F}}, Result::NoRows, 0, "对不起，文件数据记录数为0，不能编排！"},
        {"row 3 only spaces", {{"   ", "a", M}}, Result::NoRows, 0, "对不起，文件数据记录数为0，不能编排！"},
        {"full-width space around the sex",
         {{"1101", "", M}, {"1101", "", "\u3000" + F}},
         Result::WrongSex,
         1,
         "对不起，第4行性别不正确，不能编排！"},
        {"empty sex",
         {{"1101", "", M}, {"1101", "", M}, {"1101", "", ""}},
         Result::WrongSex,
         2,
         "对不起，第5行性别不正确，不能编排！"},
        {"first of several wrong rows",
         {{"1", "", M}, {"1", "", F}, {"1", "", M}, {"1", "", M}, {"1", "", "男生"}, {"1", "", "M"}},
         Result::WrongSex,
         4,
         "对不起，第7行性别不正确，不能编排！"},
        {"a gap ends the list before a wrong sex",
         {{"1", "", M}, {"", "", M}, {"1", "", "x"}},
         Result::Passed,
         1,
         "格式检测成功！"},
    };
    for (const CheckCase& c : cases) {
        test::MemorySheet sheet(c.rows);
        // The result columns are seeded with old text, so the test can see which cells the check
        // clears.
        for (std::size_t r = 0; r < c.rows.size(); ++r) sheet.set(static_cast<int>(r) + 3, 4, "old");
        const CheckOutcome outcome = CheckFormat(sheet);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(outcome.recordCount, c.recordCount) << c.name;
        EXPECT_EQ(outcome.passed(), c.result == Result::Passed) << c.name;
        // The wrong row is the number of good records plus the first data row. For example, 4 good
        // records give row 7.
        EXPECT_EQ(outcome.wrongRow, c.result == Result::WrongSex ? c.recordCount + kStandardLayout.firstRow : 0)
            << c.name;
        // Only a passed check empties D..F, and only of the candidate rows.
        std::size_t emptied = 0;
        for (const auto& w : sheet.writes()) {
            EXPECT_TRUE(w.text.empty() && w.column >= 4 && w.column <= 6 && w.row >= 3 && w.row < 3 + c.recordCount)
                << c.name;
            ++emptied;
        }
        // Each candidate row is cleared in columns 4, 5 and 6, so there are three writes per
        // record.
        EXPECT_EQ(emptied, c.result == Result::Passed ? static_cast<std::size_t>(3 * c.recordCount) : 0u) << c.name;
    }
}

TEST(FormatCheck, StopsAtTheLastRowTheSheetCanHave) {
    // Every row reads as a school with a boy, so only the sheet's last row can end the list.
    class EndlessSheet : public CellSheet {
    public:
        explicit EndlessSheet(int last) : last_(last) {}
        std::string readCell(int, int column) override { return column == 1 ? "1101" : std::string(kMale); }
        void writeCell(int row, int, std::string_view) override {
            ++writes;
            highest = std::max(highest, row);
        }
        // A limit of 0 falls back to the base class's last row.
        int lastRow() const override { return last_ > 0 ? last_ : CellSheet::lastRow(); }
        int writes = 0;
        int highest = 0;

    private:
        int last_;
    };
    // An .xls sheet, and one as large as any format allows.
    for (const int last : {65'536, 0}) {
        EndlessSheet sheet(last);
        const int end = last > 0 ? last : CellSheet::kLargestSheetRow;
        const CheckOutcome outcome = CheckFormat(sheet);
        EXPECT_EQ(outcome.result, Result::Passed) << end;
        // Rows 3 to the last row are candidates. For example, an .xls sheet of 65,536 rows holds
        // 65,534.
        EXPECT_EQ(outcome.recordCount, end - 2) << end;
        EXPECT_EQ(sheet.writes, 3 * (end - 2)) << end;
        EXPECT_EQ(sheet.highest, end) << end;
    }
}

}  // namespace
}  // namespace zembrix
