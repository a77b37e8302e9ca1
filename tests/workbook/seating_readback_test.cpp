// An arrangement read back through each format's backend: what the engine
// wrote, then what a saved file holds, and a number where text belongs.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/check.h"
#include "arrange/roster.h"
#include "arrange/seating.h"
#include "workbook/workbook.h"

namespace zembrix {
namespace {
namespace fs = std::filesystem;

// Reads the whole file into memory through stream-buffer iterators. A path that cannot be opened
// gives an empty vector rather than an error, so a bad fixture path shows up later as a refused
// workbook.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes a path relative to ZEMBRIX_SOURCE_DIR; the instantiation at the end of the file creates
// one instance for each listed fixture.
class SeatingReadBack : public ::testing::TestWithParam<const char*> {};

// The order of steps matters. The format check must pass before the arrangement runs. The engine's
// cells are checked in memory before any save. The numeric seat is written only into the reopened
// copy, so the first two checks still see sound data.
TEST_P(SeatingReadBack, SoundBeforeAndAfterSavingAndANumberIsRefused) {
    const fs::path file = fs::path(ZEMBRIX_SOURCE_DIR) / GetParam();
    std::unique_ptr<Workbook> book = Workbook::fromBytes(ReadBytes(file));
    CellSheet& sheet = book->firstSheet();
    ASSERT_TRUE(CheckFormat(sheet).passed());
    Roster roster;
    const ArrangeSummary summary = ExecuteArrangement(sheet, roster);

    const SeatingCheck written = CheckSeating(sheet);
    ASSERT_TRUE(written.sound) << written.message;
    // CheckSeating must find as many candidates and rooms in the sheet as the arrangement reported
    // writing.
    EXPECT_EQ(written.seating.candidates.size(), static_cast<std::size_t>(summary.candidates));
    EXPECT_EQ(written.seating.rooms.size(), static_cast<std::size_t>(summary.rooms));

    // The round trip goes through a byte image only, so no file is written to disk.
    std::unique_ptr<Workbook> saved = Workbook::fromBytes(book->saveToBytes());
    const SeatingCheck reread = CheckSeating(saved->firstSheet());
    ASSERT_TRUE(reread.sound) << reread.message;
    ASSERT_EQ(reread.seating.candidates.size(), written.seating.candidates.size());
    // The comparison is index by index, so the reread seating must keep the candidates in the same
    // order as well as the same count.
    for (std::size_t i = 0; i < written.seating.candidates.size(); ++i) {
        EXPECT_EQ(reread.seating.candidates[i].row, written.seating.candidates[i].row);
        EXPECT_EQ(reread.seating.candidates[i].examNumber(), written.seating.candidates[i].examNumber());
    }

    // The seat as a number (no leading apostrophe): refused while in memory and once saved.
    const int row = reread.seating.candidates.back().row;
    // The seat text is written without a leading apostrophe, so the cell is stored as a number,
    // and the check must refuse it.
    saved->firstSheet().writeCell(row, kStandardLayout.seatColumn, reread.seating.candidates.back().seatText());
    // The expected message names the candidate's row. For row 12, for example, it begins with
    // "第12行".
    const std::string expected = "第" + std::to_string(row) + "行的考号、考室或座号不是文本，请重新编排。";
    EXPECT_EQ(CheckSeating(saved->firstSheet()).message, expected);
    // Saving and reopening once more shows that the refusal also holds for the number as the file
    // format itself stores it.
    std::unique_ptr<Workbook> again = Workbook::fromBytes(saved->saveToBytes());
    EXPECT_EQ(CheckSeating(again->firstSheet()).message, expected);
}

INSTANTIATE_TEST_SUITE_P(EachWriter, SeatingReadBack,
                         ::testing::Values("examples/candidates.xls", "tests/fixtures/roster_lo.xls",
                                           "tests/fixtures/roster_gnumeric.xls", "tests/fixtures/roster_xlwt.xls",
                                           "tests/fixtures/xlsx/roster_lo.xlsx",
                                           "tests/fixtures/xlsx/roster_openpyxl.xlsx",
                                           "tests/fixtures/xlsx/roster_gnumeric.xlsx",
                                           "tests/fixtures/xlsx/shared_strings.xlsx"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // A path such as "roster_lo.xls" becomes the test name
                             // "roster_lo_xls", because gtest accepts only letters, digits and
                             // underscores in parameter names.
                             std::string name = fs::path(param.param).filename().string();
                             for (char& c : name) {
                                 // The cast to unsigned char keeps isalnum defined for the
                                 // negative char values that non-ASCII bytes can have.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace zembrix
