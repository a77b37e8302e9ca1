/*
 * Tests the writer that builds a new xlsx package from sheet descriptions. The bytes it returns
 * are reopened two ways: through the Workbook facade and through xlsx::Sheet on each worksheet
 * part. Parts are also parsed back with xlsx::parseElements to check sheet names, frozen panes,
 * column widths and the bold heading style. newSheetNames is checked against a table of wanted and
 * expected names, and sheets whose cells reach past the last row or column must throw
 * WorkbookError. ExpectCells and SheetNamesIn are the helpers the read-back checks share.
 */
#include "workbook/xlsx/new_workbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "new_files_cases.h"
#include "sheet/column_name.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"
#include "workbook/workbook.h"
#include "workbook/xlsx/package.h"
#include "workbook/xlsx/sheet.h"

namespace zembrix {
namespace {

using test::ExpectedCell;
using xlsx::NewCell;
using xlsx::NewSheet;

// Every expected cell reads back with its kind, and every other cell of the
// rows and columns around them is empty.
template <typename Read, typename Kind>
void ExpectCells(const std::vector<ExpectedCell>& cells, Read read, Kind kind) {
    // Maps each expected position to its cell, so any position missing from the map must read as
    // empty; a duplicate position keeps only the last entry.
    std::map<std::pair<int, int>, const ExpectedCell*> at;
    // Starting at 1 means an empty list still checks A1 to B2, which must all be empty.
    int rows = 1, columns = 1;
    for (const ExpectedCell& c : cells) {
        at[{c.row, c.column}] = &c;
        rows = std::max(rows, c.row);
        columns = std::max(columns, c.column);
    }
    // The scan runs one row and one column beyond the furthest expected cell, so a value spilling
    // just past the written area fails the test.
    for (int r = 1; r <= rows + 1; ++r) {
        for (int c = 1; c <= columns + 1; ++c) {
            const auto it = at.find({r, c});
            if (it == at.end()) {
                EXPECT_EQ(kind(r, c), CellKind::Empty) << CellName(r, c);
                continue;
            }
            const ExpectedCell& e = *it->second;
            EXPECT_EQ(read(r, c), e.text) << CellName(r, c);
            // Only two kinds are expected: Number when the case marks the cell as a number, Text
            // otherwise.
            EXPECT_EQ(kind(r, c), e.number ? CellKind::Number : CellKind::Text) << CellName(r, c);
        }
    }
}

std::vector<std::string> SheetNamesIn(const zip::Archive& archive) {
    std::vector<std::string> names;
    // Sheet names come from the name attribute of each sheet element of xl/workbook.xml, in
    // document order, which is tab order.
    for (const xlsx::Element& e : xlsx::parseElements(archive.read(*archive.find("xl/workbook.xml")), "workbook")) {
        if (e.local == "sheet") names.push_back(e.get("name"));
    }
    return names;
}

// The workbook opens through the facade, and every sheet's part reads back
// through our sheet reader, cell by cell; the same rows give the same bytes.
TEST(NewWorkbook, EverySheetReadsBackCellByCell) {
    const std::vector<test::NewBookSheet> book = test::NewBookSheets();
    const std::vector<std::uint8_t> bytes = xlsx::newWorkbookBytes(test::SheetsOf(book));
    // Building the same sheets a second time must give identical bytes, so the output depends only
    // on its input.
    EXPECT_EQ(xlsx::newWorkbookBytes(test::SheetsOf(test::NewBookSheets())), bytes);

    auto opened = Workbook::fromBytes(bytes);
    EXPECT_EQ(opened->sheetName(), book[0].name);
    CellSheet& first = opened->firstSheet();
    ExpectCells(
        book[0].cells, [&](int r, int c) { return first.readCell(r, c); },
        [&](int r, int c) { return first.cellKind(r, c); });

    const zip::Archive archive = zip::Archive::parse(bytes);
    std::vector<std::string> names;
    for (const auto& s : book) names.push_back(s.name);
    EXPECT_EQ(SheetNamesIn(archive), names);
    for (std::size_t i = 0; i < book.size(); ++i) {
        SCOPED_TRACE(book[i].name);
        // The worksheet parts are looked up by position, sheet1.xml for the first sheet and so on,
        // so this also checks how parts are named.
        const zip::Entry* part = archive.find("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml");
        ASSERT_NE(part, nullptr);
        const xlsx::Sheet sheet(archive, *part, nullptr);
        ExpectCells(
            book[i].cells, [&](int r, int c) { return sheet.read(r, c); },
            [&](int r, int c) { return sheet.kind(r, c); });
    }
}

// The heading rows are frozen and bold (style 1, whose font is bold), the
// widths given are set, and a sheet without a heading has neither.
TEST(NewWorkbook, HeadingIsFrozenAndBoldAndWidthsAreSet) {
    NewSheet plain;
    plain.rows = {{NewCell::Text("a")}};
    NewSheet headed;
    headed.frozenRows = 2;
    // The zero and negative widths are expected to be skipped: only columns 1 and 3 get a col
    // element.
    headed.columnWidths = {10, 0, 12.5, -1};
    headed.rows = {{NewCell::Text("h1"), NewCell::Text("h2")}, {NewCell::Number(1)}, {NewCell::Text("body")}};
    const std::vector<std::uint8_t> bytes = xlsx::newWorkbookBytes({headed, plain});
    const zip::Archive archive = zip::Archive::parse(bytes);
    const auto elements = [&](const std::string& part) {
        return xlsx::parseElements(archive.read(*archive.find(part)), part);
    };

    std::vector<std::string> styled, panes, widths;
    for (const xlsx::Element& e : elements("xl/worksheets/sheet1.xml")) {
        if (e.local == "c") styled.push_back(std::string(e.get("r")) + "=" + (e.get("s") ? e.get("s") : "-"));
        if (e.local == "pane") {
            panes.push_back(std::string(e.get("ySplit")) + " " + e.get("topLeftCell") + " " + e.get("state"));
        }
        if (e.local == "col") widths.push_back(std::string(e.get("min")) + "-" + e.get("max") + ":" + e.get("width"));
    }
    // Both rows of a two-row heading are styled 1, whatever their cells hold, and the first body
    // row has no s attribute.
    EXPECT_EQ(styled, (std::vector<std::string>{"A1=1", "B1=1", "A2=1", "A3=-"}));
    // Freezing 2 rows splits at ySplit 2, with A3 as the first cell below the frozen pane.
    EXPECT_EQ(panes, (std::vector<std::string>{"2 A3 frozen"}));
    EXPECT_EQ(widths, (std::vector<std::string>{"1-1:10", "3-3:12.5"}));
    for (const xlsx::Element& e : elements("xl/worksheets/sheet2.xml")) {
        EXPECT_NE(e.local, "pane");
        EXPECT_NE(e.local, "cols");
        EXPECT_EQ(e.get("s"), nullptr);
    }

    // fonts counts font elements seen so far, so a b element belongs to font fonts - 1. cellXfs
    // counts xf elements once cellXfs has opened, which skips the xf entries that come before it.
    int fonts = 0, boldFont = -1, cellXfs = 0;
    bool inCellXfs = false;
    std::string styleOneFont;
    for (const xlsx::Element& e : elements("xl/styles.xml")) {
        if (e.local == "font") ++fonts;
        if (e.local == "b") boldFont = fonts - 1;
        if (e.local == "cellXfs") inCellXfs = true;
        // The post-increment compares the count before this xf, so it picks the second xf of
        // cellXfs, which is style index 1.
        if (e.local == "xf" && inCellXfs && cellXfs++ == 1) styleOneFont = e.get("fontId");
    }
    EXPECT_EQ(std::to_string(boldFont), styleOneFont);
}

TEST(NewWorkbook, NoSheetsMakeOneEmptySheet) {
    // An empty sheet list still yields a workbook that opens, with one empty sheet named Sheet1.
    auto opened = Workbook::fromBytes(xlsx::newWorkbookBytes({}));
    EXPECT_EQ(opened->sheetName(), "Sheet1");
    EXPECT_EQ(opened->firstSheet().cellKind(1, 1), CellKind::Empty);
}

struct NamesCase {
    const char* what;
    std::vector<std::string> wanted, names;
};

class NewSheetNames : public testing::TestWithParam<NamesCase> {};

TEST_P(NewSheetNames, AreWhatExcelAccepts) {
    std::vector<NewSheet> sheets;
    // Only the names matter here: each sheet has no rows and 0 as its last field.
    for (const std::string& name : GetParam().wanted) sheets.push_back(NewSheet{name, {}, {}, {}, 0});
    EXPECT_EQ(xlsx::newSheetNames(sheets), GetParam().names);
}

const std::string k31(31, 'x');
// The name checks run in order. Clashes ignore case and get a " (n)" suffix. Empty names become
// Sheet plus their position. Refused characters become underscores, and control characters are
// dropped. Apostrophes at either end are stripped, and "''" ends up empty, so it becomes Sheet2. A
// reserved name gets a trailing underscore. Length is counted in UTF-16 units: 29 x plus the
// four-byte sequence is 31 units and fits, while 30 x plus it would be 32, so the character is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewSheetNames,
    testing::Values(NamesCase{"RepeatedIgnoringCase", {"a", "A", "a"}, {"a", "A (2)", "a (3)"}},
                    NamesCase{"EmptyByPosition", {"", "", "Sheet2"}, {"Sheet1", "Sheet2", "Sheet2 (2)"}},
                    NamesCase{"RepeatedAtTheLimitIsCut", {k31, k31}, {k31, std::string(27, 'x') + " (2)"}},
                    NamesCase{"RefusedCharacters", {"a/b\\c:d*e?f[g]h"}, {"a_b_c_d_e_f_g_h"}},
                    NamesCase{"ControlCharactersDropped", {"a\x01\tb\n"}, {"ab"}},
                    NamesCase{"ApostrophesAtTheEnds", {"'x'y'", "''"}, {"x'y", "Sheet2"}},
                    NamesCase{"Reserved", {"history", "HISTORY_"}, {"history_", "HISTORY_ (2)"}},
                    NamesCase{"CountedInUtf16Units",
                              {std::string(29, 'x') + "\xF0\xA0\x80\x80", std::string(30, 'x') + "\xF0\xA0\x80\x80"},
                              {std::string(29, 'x') + "\xF0\xA0\x80\x80", std::string(30, 'x')}},
                    NamesCase{"InvalidUtf8", {"\xFF"}, {"\xEF\xBF\xBD"}}),
    [](const testing::TestParamInfo<NamesCase>& c) { return std::string(c.param.what); });

// Past row 1,048,576 or column XFD a cell is refused, naming the sheet and the
// cell; rows and cells left empty cost nothing and are not.
TEST(NewWorkbook, CellsPastTheGridAreRefused) {
    // Builds a sheet of emptyRows empty rows followed by one row holding "last". With emptyRows =
    // N, the counter reaches 0 on call N + 1, so "last" lands in row N + 1. The next call sees -1
    // and ends the rows.
    const auto rowsThenCell = [](int emptyRows) {
        NewSheet sheet{"名单", {}, {}, {}, 0};
        // The counter sits behind a shared_ptr so that every copy of the callback counts down the
        // same value.
        auto left = std::make_shared<int>(emptyRows);
        sheet.moreRows = [left](xlsx::NewRow& row) {
            if (*left < 0) return false;
            if ((*left)-- == 0) row.push_back(NewCell::Text("last"));
            return true;
        };
        return sheet;
    };
    // kMaxRow - 1 empty rows put "last" exactly in row kMaxRow, the last row allowed.
    auto fits = Workbook::fromBytes(xlsx::newWorkbookBytes({rowsThenCell(xlsx::kMaxRow - 1)}));
    EXPECT_EQ(fits->firstSheet().readCell(xlsx::kMaxRow, 1), "last");
    try {
        // One more empty row pushes "last" to row kMaxRow + 1, which must throw TooLarge naming
        // both the sheet and the cell.
        xlsx::newWorkbookBytes({rowsThenCell(xlsx::kMaxRow)});
        ADD_FAILURE() << "row 1,048,577 written";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
        EXPECT_NE(std::string(e.what()).find("名单"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("A1048577"), std::string::npos) << e.what();
    }

    // The row has five cells more than the grid allows, but they are empty, so they must not cause
    // a refusal.
    NewSheet wide{"wide", {xlsx::NewRow(xlsx::kMaxColumn + 5)}, {}, {}, 0};
    // Index kMaxColumn - 1 is column kMaxColumn, the last one, because row cells are zero-based.
    wide.rows[0][xlsx::kMaxColumn - 1] = NewCell::Number(7);
    auto widest = Workbook::fromBytes(xlsx::newWorkbookBytes({wide}));
    EXPECT_EQ(widest->firstSheet().readCell(1, xlsx::kMaxColumn), "7");
    // Index kMaxColumn is one column past the grid, and now that cell is not empty.
    wide.rows[0][xlsx::kMaxColumn] = NewCell::Number(8);
    EXPECT_THROW(xlsx::newWorkbookBytes({wide}), WorkbookError);
}

}  // namespace
}  // namespace zembrix
