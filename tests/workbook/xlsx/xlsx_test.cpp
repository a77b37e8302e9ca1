/*
 * Tests the xlsx side of Workbook end to end. The test helpers build a package from a
 * PackageLayout, and each test opens it, reads it cell by cell, writes with writeCell and saves.
 * The saved sheet, shared strings, calculation chain and zip entries are then compared byte for
 * byte. Writes must splice in only the cells touched, take a row or column style, append or reuse
 * shared strings and drop overwritten formulas from the chain. Shared formula masters, array
 * ranges and cells off the grid must throw instead. A table of broken or foreign packages must
 * each fail with a given ErrorKind and message, and the file tests open and save real files in a
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "workbook/error.h"
#include "workbook/workbook.h"
#include "xlsx_package.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;
using test::BuildPackage;
using test::PackageLayout;
using test::ReadPart;
using test::Worksheet;

const std::string kSheet = "xl/worksheets/sheet1.xml";
constexpr int kMaxXlsxColumn = 16384;  // XFD

// Wraps si items in a complete shared strings part. counts, when given, must begin with a space
// because it is pasted straight after the namespace attribute.
std::string Sst(const std::string& items, const std::string& counts = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") + test::kMainNs +
           "\"" + counts + ">" + items + "</sst>";
}

// Defaults to no shared strings part and the usual sheet1 part name; only the sheet XML is
// required.
PackageLayout Layout(std::string sheet, std::optional<std::string> strings = std::nullopt,
                     std::string part = "xl/worksheets/sheet1.xml") {
    PackageLayout layout;
    layout.sheetXml = std::move(sheet);
    layout.sharedStrings = std::move(strings);
    layout.sheetPart = std::move(part);
    return layout;
}

std::unique_ptr<Workbook> Open(const PackageLayout& layout) {
    return Workbook::fromBytes(BuildPackage(layout));
}

// ---- Reading ---------------------------------------------------------------

struct ReadCase {
    const char* what;
    PackageLayout layout;
    std::vector<std::tuple<int, int, std::string>> cells;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class XlsxReads : public testing::TestWithParam<ReadCase> {};

TEST_P(XlsxReads, CellsReadAsTheirText) {
    auto book = Open(GetParam().layout);
    for (const auto& [row, column, text] : GetParam().cells) {
        EXPECT_EQ(book->firstSheet().readCell(row, column), text) << "row " << row << ", column " << column;
        // The buffer starts with text in it, so a view that failed to replace the old contents
        // would not match.
        std::string buffer = "left over";
        EXPECT_EQ(book->firstSheet().readCellView(row, column, buffer), text) << "row " << row << ", column " << column;
    }
}

TEST(XlsxReads, WrittenCellsReadBackTheSameWithAndWithoutACopy) {
    auto book = Open(Layout(
        Worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>甲</t></is></c></row>")));
    CellSheet& sheet = book->firstSheet();
    // A leading apostrophe marks text and is not stored. "12.50" has no apostrophe, so it is taken
    // as a number and reads back as 12.5. The empty string blanks the cell.
    const std::vector<std::pair<std::string, std::string>> writes{
        {"'0101", "0101"}, {"'考场一", "考场一"}, {"12.50", "12.5"}, {"", ""}, {"'123456789", "123456789"}, {"7", "7"}};
    for (std::size_t i = 0; i < writes.size(); ++i) sheet.writeCell(2, static_cast<int>(i) + 1, writes[i].first);
    // A1 held a number and B1 an inline string; both are overwritten to check that blanking and
    // replacing existing cells also read back.
    sheet.writeCell(1, 1, "");
    sheet.writeCell(1, 2, "'乙");
    for (std::size_t i = 0; i < writes.size(); ++i) {
        std::string buffer = "left over";
        EXPECT_EQ(sheet.readCellView(2, static_cast<int>(i) + 1, buffer), writes[i].second) << writes[i].first;
        EXPECT_EQ(sheet.readCell(2, static_cast<int>(i) + 1), writes[i].second) << writes[i].first;
    }
    std::string buffer;
    EXPECT_EQ(sheet.readCellView(1, 1, buffer), "");
    EXPECT_EQ(sheet.readCellView(1, 2, buffer), "乙");
}

// Index 0 joins two runs, keeping the preserved leading space and skipping the phonetic rPh run.
// Index 1 holds an _x000D_ escape that decodes to a carriage return. In index 2 the escaped
// underscore leaves a literal _x000D_, and index 3 holds entity and character references.
const std::string kRich =
    Sst("<si><r><t>张</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 三</t></r><rPh sb=\"0\" "
        "eb=\"1\"><t>ZHANG</t></rPh></si>"
        "<si><t>a_x000D_b</t></si><si><t>_x005F_x000D_</t></si><si><t>&lt;&amp;&#x4E00;</t></si>");

// Covers each value type: a plain number, 1.0E3 read as 1000, boolean 1 as TRUE, an error as its
// code, a formula string by its cached value, and an inline string with its runs joined. An empty
// shared string reference, a styled cell with no value, a missing row and a column past the row
// all read empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, XlsxReads,
    testing::Values(
        ReadCase{
            "value types",
            Layout(Worksheet(
                       "<row r=\"3\"><c r=\"A3\"><v>1101</v></c><c r=\"B3\"><v>1101.5</v></c>"
                       "<c r=\"C3\" t=\"n\"><v>1.0E3</v></c><c r=\"D3\" t=\"b\"><v>1</v></c>"
                       "<c r=\"E3\" t=\"e\"><v>#N/A</v></c><c r=\"F3\" t=\"str\"><f>A3&amp;\"\"</f><v>1101</v></c>"
                       "<c r=\"G3\" t=\"inlineStr\"><is><r><t>李</t></r><r><t>四</t></r><rPh><t>LI</t></rPh></is></c>"
                       "<c r=\"H3\" t=\"s\"><v/></c><c r=\"I3\" s=\"2\"/></row>"),
                   kRich),
            {{3, 1, "1101"},
             {3, 2, "1101.5"},
             {3, 3, "1000"},
             {3, 4, "TRUE"},
             {3, 5, "#N/A"},
             {3, 6, "1101"},
             {3, 7, "李四"},
             {3, 8, ""},
             {3, 9, ""},
             {2, 1, ""},
             {3, 10, ""}}},
        ReadCase{"shared strings: runs joined, phonetic runs skipped, escapes decoded",
                 Layout(Worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                                  "<c r=\"C1\" t=\"s\"><v> 2 </v></c><c r=\"D1\" t=\"s\"><v>3</v></c></row>"),
                        kRich),
                 {{1, 1, "张 三"}, {1, 2, "a\rb"}, {1, 3, "_x000D_"}, {1, 4, "<&一"}}},
        ReadCase{
            "rows and cells without r follow the previous ones",
            Layout(Worksheet(
                "<row><c><v>1</v></c><c><v>2</v></c></row><row r=\"4\"><c r=\"B4\"><v>3</v></c><c><v>4</v></c></row>"
                "<row><c><v>5</v></c></row>")),
            {{1, 1, "1"}, {1, 2, "2"}, {4, 2, "3"}, {4, 3, "4"}, {5, 1, "5"}}},
        ReadCase{
            "a namespace prefix and a byte-order mark",
            Layout("\xEF\xBB\xBF<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"" + std::string(test::kMainNs) +
                   "\"><x:sheetData><x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:t>0105</x:t></x:is></x:c>"
                   "</x:row></x:sheetData></x:worksheet>"),
            {{2, 1, "0105"}, {1, 1, ""}}},
        ReadCase{
            "elements of other namespaces, one as long as the main one, are passed over; the main one bound again "
            "reads",
            Layout(Worksheet(
                "<row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                "<o:c xmlns:o=\"http://schemas.openxmlformats.org/spreadsheetml/2006/maix\" r=\"B1\"><o:v>7</o:v></o:c>"
                "<m:c xmlns:m=\"" +
                std::string(test::kMainNs) +
                "\" r=\"C1\"><m:v>3</m:v></m:c>"
                "<c r=\"D1\" xmlns=\"urn:other\"><v>8</v></c><c r=\"E1\"><v>5</v></c></row>")),
            {{1, 1, "1"}, {1, 2, ""}, {1, 3, "3"}, {1, 4, ""}, {1, 5, "5"}}},
        ReadCase{
            "the first tab, whatever its part is called",
            Layout(Worksheet("<row r=\"1\"><c r=\"A1\"><v>9</v></c></row>"), std::nullopt, "xl/worksheets/sheet7.xml"),
            {{1, 1, "9"}}}));

// ---- Writing: the sheet part, byte for byte --------------------------------

TEST(XlsxWrites, SpliceOnlyTheCellsWrittenIntoTheSheetAndAppendSharedStrings) {
    // The sheet has a row style on row 3 and a style-7 column range covering columns D to F.
    // Together these decide the s given to each new cell.
    PackageLayout layout;
    layout.sheetXml = Worksheet(
        "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"/></row>\n"
        "<row r=\"3\" spans=\"1:7\" s=\"9\" customFormat=\"1\"><c r=\"A3\"><v>1</v></c>\n  <c r=\"E3\" s=\"4\" "
        "t=\"s\"><v>0</v></c>"
        "<c r=\"G3\"><v>2</v></c></row>\n<row r=\"4\"/>\n",
        "<dimension ref=\"A1:G4\"/><cols><col min=\"4\" max=\"6\" width=\"9\" style=\"7\"/></cols>");
    // count 2 with uniqueCount 1 because A1 and E3 both refer to string 0.
    layout.sharedStrings = Sst("<si><t>a</t></si>", " count=\"2\" uniqueCount=\"1\"");
    auto book = Open(layout);
    CellSheet& sheet = book->firstSheet();
    // D1 is empty already, so blanking it must not add a cell element to row 1.
    sheet.writeCell(1, 4, "");  // already empty: nothing to write
    sheet.writeCell(1, 6, "'q");
    sheet.writeCell(2, 4, "'z");
    sheet.writeCell(3, 4, "'0101");
    sheet.writeCell(3, 5, "'01");
    sheet.writeCell(3, 6, "'02");
    sheet.writeCell(4, 4, "'x");
    sheet.writeCell(5, 4, "'y");
    // The expected sheet shows what the save changes. Row 1's spans grows from 1:3 to 1:6 for F1,
    // and row 2 is inserted between rows 1 and 3. D3 and F3 take row 3's style 9, while E3 keeps
    // its own s="4". The empty row 4 opens up for D4, row 5 is appended, and the dimension grows
    // to G5. New cells elsewhere take column style 7.
    const auto saved = book->saveToBytes();
    EXPECT_EQ(*ReadPart(saved, kSheet),
              Worksheet("<row r=\"1\" spans=\"1:6\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\"/><c r=\"F1\" s=\"7\" "
                        "t=\"s\"><v>1</v></c></row>\n"
                        "<row r=\"2\"><c r=\"D2\" s=\"7\" t=\"s\"><v>2</v></c></row>"
                        "<row r=\"3\" spans=\"1:7\" s=\"9\" customFormat=\"1\"><c r=\"A3\"><v>1</v></c>\n  "
                        "<c r=\"D3\" s=\"9\" t=\"s\"><v>3</v></c><c r=\"E3\" s=\"4\" t=\"s\"><v>4</v></c>"
                        "<c r=\"F3\" s=\"9\" t=\"s\"><v>5</v></c><c r=\"G3\"><v>2</v></c></row>\n"
                        "<row r=\"4\"><c r=\"D4\" s=\"7\" t=\"s\"><v>6</v></c></row>\n"
                        "<row r=\"5\"><c r=\"D5\" s=\"7\" t=\"s\"><v>7</v></c></row>",
                        "<dimension ref=\"A1:G5\"/><cols><col min=\"4\" max=\"6\" width=\"9\" style=\"7\"/></cols>"));
    // Seven new strings are appended as indexes 1 to 7. E3 no longer refers to "a", so references
    // total 1 + 7 = 8, all of them distinct.
    EXPECT_EQ(*ReadPart(saved, "xl/sharedStrings.xml"),
              Sst("<si><t>a</t></si><si><t>q</t></si><si><t>z</t></si><si><t>0101</t></si><si><t>01</t></si>"
                  "<si><t>02</t></si><si><t>x</t></si><si><t>y</t></si>",
                  " count=\"8\" uniqueCount=\"8\""));
    auto reopened = Workbook::fromBytes(saved);
    EXPECT_EQ(reopened->firstSheet().readCell(3, 4), "0101");
    EXPECT_EQ(reopened->firstSheet().readCell(5, 4), "y");
    EXPECT_EQ(reopened->firstSheet().readCell(3, 7), "2");
}

// With no shared strings part, text is written inline and every new element takes the sheet's own
// x: prefix.
TEST(XlsxWrites, InlineStringsWhenTheBookHasNoSharedStringsInItsOwnPrefix) {
    const std::string ns = test::kMainNs;
    PackageLayout layout;
    layout.sheetXml = "<x:worksheet xmlns:x=\"" + ns + "\"><x:sheetData/></x:worksheet>";
    auto book = Open(layout);
    // This text mixes cases for the escaping. The leading space needs xml:space="preserve", the &
    // becomes &amp; and the control character becomes _x0001_. The literal _x0041_ has its
    // underscore escaped as _x005F_ so it is not read back as an escape, and the final three-byte
    // sequence, which XML cannot hold, is written as _xFFFE_.
    book->firstSheet().writeCell(3, 4, "' a&b\x01_x0041_\xEF\xBF\xBE");
    book->firstSheet().writeCell(3, 5, "12");  // not marked as text: a number
    const auto saved = book->saveToBytes();
    EXPECT_EQ(*ReadPart(saved, kSheet),
              "<x:worksheet xmlns:x=\"" + ns +
                  "\"><x:sheetData><x:row r=\"3\"><x:c r=\"D3\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\"> "
                  "a&amp;b_x0001__x005F_x0041__xFFFE_</x:t></x:is></x:c><x:c "
                  "r=\"E3\"><x:v>12</x:v></x:c></x:row></x:sheetData></x:worksheet>");
    // Writing inline strings must not create a shared strings part.
    EXPECT_FALSE(ReadPart(saved, "xl/sharedStrings.xml"));
    EXPECT_EQ(Workbook::fromBytes(saved)->firstSheet().readCell(3, 4), " a&b\x01_x0041_\xEF\xBF\xBE");
}

TEST(XlsxWrites, AnEmptySharedStringsElementOpensUpForTheFirstTexts) {
    PackageLayout layout;
    layout.sheetXml = Worksheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>");
    // A self-closing sst element with zero counts; the first appended strings must turn it into an
    // open and close pair.
    layout.sharedStrings = std::string("<sst xmlns=\"") + test::kMainNs + "\" count=\"0\" uniqueCount=\"0\"/>";
    auto book = Open(layout);
    book->firstSheet().writeCell(3, 4, "'0101");
    book->firstSheet().writeCell(3, 5, "'01");
    const auto saved = book->saveToBytes();
    EXPECT_EQ(*ReadPart(saved, "xl/sharedStrings.xml"),
              std::string("<sst xmlns=\"") + test::kMainNs +
                  "\" count=\"2\" uniqueCount=\"2\"><si><t>0101</t></si><si><t>01</t></si></sst>");
    EXPECT_EQ(Workbook::fromBytes(saved)->firstSheet().readCell(3, 5), "01");
}

TEST(XlsxWrites, BlankingKeepsTheStyleAndWritingTheSameValueChangesNothing) {
    PackageLayout layout;
    layout.sheetXml = Worksheet(
        "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"D3\" s=\"5\" t=\"s\"><v>0</v></c>"
        "<c r=\"E3\" s=\"6\"><v>12</v></c></row>");
    layout.sharedStrings = Sst("<si><t>0101</t></si>", " count=\"1\" uniqueCount=\"1\"");
    const auto original = BuildPackage(layout);
    auto book = Workbook::fromBytes(original);
    // Blanking D3 and then writing back the string it held, and blanking F3, which has no cell,
    // must leave the package byte-identical to the original.
    book->firstSheet().writeCell(3, 4, "");
    book->firstSheet().writeCell(3, 4, "'0101");  // back to what the file holds
    book->firstSheet().writeCell(3, 6, "");
    EXPECT_EQ(book->saveToBytes(), original);
    book->firstSheet().writeCell(3, 5, "");
    const auto saved = book->saveToBytes();
    // Blanking E3 keeps its s="6" as an empty element, so the cell's formatting survives.
    EXPECT_EQ(*ReadPart(saved, kSheet), Worksheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"D3\" s=\"5\" "
                                                  "t=\"s\"><v>0</v></c><c r=\"E3\" s=\"6\"/></row>"));
    // D3 still refers to string 0, so the shared strings part stays unchanged.
    EXPECT_EQ(*ReadPart(saved, "xl/sharedStrings.xml"), *ReadPart(original, "xl/sharedStrings.xml"));
}

// ---- The container ---------------------------------------------------------

TEST(XlsxWrites, EveryOtherEntryKeepsItsBytesAndPlace) {
    // The loop runs the same test on packages built with and without data descriptors after each
    // entry, so that both layouts of the zip keep their raw bytes.
    for (const bool descriptors : {false, true}) {
        PackageLayout layout;
        layout.descriptors = descriptors;
        layout.sheetXml = Worksheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>");
        layout.sharedStrings = Sst("<si><t>a</t></si>");
        const auto original = BuildPackage(layout);
        auto book = Workbook::fromBytes(original);
        book->firstSheet().writeCell(3, 4, "'0101");
        const auto saved = book->saveToBytes();
        std::vector<std::string> before, after;
        auto a = test::RawEntries(original, &before);
        auto b = test::RawEntries(saved, &after);
        // RawEntries records entry names in archive order, so this checks that no entry moved.
        EXPECT_EQ(before, after) << "descriptors " << descriptors;
        for (const auto& [name, bytes] : a) {
            if (name == kSheet || name == "xl/sharedStrings.xml") {
                EXPECT_NE(b[name], bytes) << name;
            } else {
                EXPECT_EQ(b[name], bytes) << name << ", descriptors " << descriptors;
            }
        }
        EXPECT_EQ(Workbook::fromBytes(saved)->firstSheet().readCell(3, 4), "0101");
    }
}

TEST(XlsxWrites, AZip64DirectoryIsReadAndWrittenWithoutZip64WhereNotNeeded) {
    PackageLayout layout;
    layout.sheetXml = Worksheet("<row r=\"3\"><c r=\"A3\"><v>1101</v></c></row>");
    // The true argument builds the archive with zip64 records, so the reader has to handle them
    // even for a small package.
    const auto original = test::BuildZip(test::PackageParts(layout), true);
    auto book = Workbook::fromBytes(original);
    EXPECT_EQ(book->firstSheet().readCell(3, 1), "1101");
    book->firstSheet().writeCell(3, 4, "'0101");
    const auto saved = book->saveToBytes();
    const std::string text(saved.begin(), saved.end());
    // The zip64 end-of-central-directory signature must be absent, because nothing in the saved
    // archive is large enough to need it.
    EXPECT_EQ(text.find("PK\x06\x06"), std::string::npos) << "a zip64 end record that nothing needs";
    // Entries copied raw keep their records; the rewritten sheet's has no zip64 field.
    auto reopened = Workbook::fromBytes(saved);
    EXPECT_EQ(reopened->firstSheet().readCell(3, 4), "0101");
    EXPECT_EQ(reopened->firstSheet().readCell(3, 1), "1101");
    EXPECT_EQ(*ReadPart(saved, "xl/workbook.xml"), *ReadPart(original, "xl/workbook.xml"));
}

// ---- Formulas and the calculation chain ------------------------------------

TEST(XlsxWrites, OverwrittenFormulasLeaveTheCalculationChain) {
    const std::string rows =
        "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"D3\"><f>A3+1</f><v>2</v></c><c "
        "r=\"G3\"><f>A3</f><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"D4\"><f>A4+1</f><v>2</v></c></row>";
    // Wraps c elements in a complete calcChain part.
    const auto chain = [](const std::string& cells) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<calcChain xmlns=\"") +
               test::kMainNs + "\">" + cells + "</calcChain>";
    };
    {
        PackageLayout layout;
        layout.sheetXml = Worksheet(rows);
        // In a calculation chain an entry without i belongs to the same sheet as the entry before
        // it. Removing D3 therefore moves its i="1" onto G3, which is why the expected chain
        // starts with c i="1" r="G3".
        layout.calcChain = chain("<c r=\"D3\" i=\"1\"/><c r=\"G3\"/><c r=\"D4\"/><c r=\"A1\" i=\"2\"/>");
        auto book = Open(layout);
        book->firstSheet().writeCell(3, 4, "'0101");
        // Blanking a formula cell removes both its formula and its cached value, leaving an empty
        // element, and takes the cell out of the chain.
        book->firstSheet().writeCell(4, 4, "");
        const auto saved = book->saveToBytes();
        EXPECT_EQ(*ReadPart(saved, "xl/calcChain.xml"), chain("<c i=\"1\" r=\"G3\"/><c r=\"A1\" i=\"2\"/>"));
        EXPECT_NE(ReadPart(saved, kSheet)->find("<c r=\"D4\"/>"), std::string::npos);
    }
    {
        PackageLayout layout;
        layout.sheetXml = Worksheet(rows);
        // Both entries of this chain are written over, so the part must go, along with its
        // relationship and its content type override.
        layout.calcChain = chain("<c r=\"D3\" i=\"1\"/><c r=\"D4\"/>");
        auto book = Open(layout);
        book->firstSheet().writeCell(3, 4, "'0101");
        book->firstSheet().writeCell(4, 4, "'0102");
        const auto saved = book->saveToBytes();
        EXPECT_FALSE(ReadPart(saved, "xl/calcChain.xml"));
        EXPECT_EQ(ReadPart(saved, "xl/_rels/workbook.xml.rels")->find("calcChain"), std::string::npos);
        EXPECT_EQ(ReadPart(saved, "[Content_Types].xml")->find("calcChain"), std::string::npos);
        EXPECT_EQ(Workbook::fromBytes(saved)->firstSheet().readCell(4, 4), "0102");
    }
}

TEST(XlsxWrites, SharedFormulaMastersAndArrayFormulasAreRefusedByName) {
    PackageLayout layout;
    layout.sheetXml = Worksheet(
        "<row r=\"3\"><c r=\"D3\"><f t=\"shared\" ref=\"D3:D4\" si=\"0\">A3</f><v>1</v></c>"
        "<c r=\"E3\"><f t=\"array\" ref=\"E3:E4\">A3:A4</f><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"D4\"><f t=\"shared\" si=\"0\"/><v>1</v></c><c r=\"E4\"><v>1</v></c></row>");
    // D3 is a shared formula master, E3 an array master and E4 a cell inside the array range; each
    // must throw Unsupported with the cell's name in the message.
    for (const auto& [row, column, name] :
         std::vector<std::tuple<int, int, std::string>>{{3, 4, "D3"}, {3, 5, "E3"}, {4, 5, "E4"}}) {
        // Each attempt opens a fresh book, so one refused write cannot affect the next case.
        auto book = Open(layout);
        try {
            book->firstSheet().writeCell(row, column, "'0101");
            ADD_FAILURE() << name << " was written";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("单元格 " + name + " "), std::string::npos) << e.what();
        }
    }
    auto book = Open(layout);
    book->firstSheet().writeCell(4, 4, "'0101");  // a shared formula's dependent is an ordinary cell
    EXPECT_EQ(Workbook::fromBytes(book->saveToBytes())->firstSheet().readCell(4, 4), "0101");
}

// ---- Writing any cell of the grid ------------------------------------------

// Left of the first cell, between cells, past the row's last cell, into an
// empty-element row, into rows the sheet lacks and into the last column; a
// new cell takes its row's style, else its column's.
TEST(XlsxWrites, AnyCellOfTheGridIsSplicedInColumnOrder) {
    PackageLayout layout;
    layout.sheetXml = Worksheet(
        "<row r=\"2\" spans=\"2:5\"><c r=\"B2\"><v>1</v></c><c r=\"C2\" s=\"2\"><v>5</v></c><c "
        "r=\"E2\"><v>3</v></c></row>"
        "<row r=\"3\" s=\"9\" customFormat=\"1\"><c r=\"C3\"><v>4</v></c><c r=\"J3\"><v>6</v></c></row><row r=\"4\"/>",
        "<dimension ref=\"B2:J4\"/><cols><col min=\"1\" max=\"1\" width=\"5\" style=\"3\"/>"
        "<col min=\"7\" max=\"9\" width=\"5\" style=\"8\"/></cols>");
    // The writes are placed to hit each splice position: left of the first cell, between cells,
    // past the row's last cell, into the empty row 4, into the missing row 5, and into column XFD
    // of row 6.
    const std::vector<std::tuple<int, int, std::string, std::string>> writes{
        {2, 1, "'a", "a"}, {2, 3, "7", "7"},  {2, 4, "'d", "d"},
        {2, 7, "'g", "g"}, {3, 1, "'x", "x"}, {3, 8, "2", "2"},
        {4, 2, "'y", "y"}, {5, 7, "'n", "n"}, {6, kMaxXlsxColumn, "1", "1"}};
    auto book = Open(layout);
    for (const auto& [row, column, text, shown] : writes) book->firstSheet().writeCell(row, column, text);
    for (const auto& [row, column, text, shown] : writes)
        EXPECT_EQ(book->firstSheet().readCell(row, column), shown) << text;
    const auto saved = book->saveToBytes();
    // Reading the expected XML: A2 takes column A's style 3, but A3 and H3 take row 3's style 9
    // over their column's. G2 and G5 take the style 8 of columns 7 to 9. D2, B4 and XFD6 have
    // neither a row nor a column style, so they get no s. C2 keeps its own s="2".
    EXPECT_EQ(
        *ReadPart(saved, kSheet),
        Worksheet(
            "<row r=\"2\" spans=\"1:7\"><c r=\"A2\" s=\"3\" t=\"inlineStr\"><is><t>a</t></is></c><c "
            "r=\"B2\"><v>1</v></c>"
            "<c r=\"C2\" s=\"2\"><v>7</v></c><c r=\"D2\" t=\"inlineStr\"><is><t>d</t></is></c><c r=\"E2\"><v>3</v></c>"
            "<c r=\"G2\" s=\"8\" t=\"inlineStr\"><is><t>g</t></is></c></row>"
            "<row r=\"3\" s=\"9\" customFormat=\"1\"><c r=\"A3\" s=\"9\" t=\"inlineStr\"><is><t>x</t></is></c>"
            "<c r=\"C3\"><v>4</v></c><c r=\"H3\" s=\"9\"><v>2</v></c><c r=\"J3\"><v>6</v></c></row>"
            "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>y</t></is></c></row>"
            "<row r=\"5\"><c r=\"G5\" s=\"8\" t=\"inlineStr\"><is><t>n</t></is></c></row>"
            "<row r=\"6\"><c r=\"XFD6\"><v>1</v></c></row>",
            "<dimension ref=\"A2:XFD6\"/><cols><col min=\"1\" max=\"1\" width=\"5\" style=\"3\"/>"
            "<col min=\"7\" max=\"9\" width=\"5\" style=\"8\"/></cols>"));
    auto reopened = Workbook::fromBytes(saved);
    CellSheet& again = reopened->firstSheet();
    for (const auto& [row, column, text, shown] : writes) EXPECT_EQ(again.readCell(row, column), shown) << text;
    EXPECT_EQ(again.cellKind(3, 8), CellKind::Number);
    EXPECT_EQ(again.cellKind(2, 7), CellKind::Text);
    EXPECT_EQ(again.readCell(2, 5), "3");
    EXPECT_EQ(again.readCell(3, 10), "6");
}

// Shared strings count the cells of other columns too, and a formula written
// over in column A leaves the calculation chain.
TEST(XlsxWrites, OtherColumnsShareStringsAndDropTheirFormulas) {
    PackageLayout layout;
    layout.sheetXml = Worksheet(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><f>B2</f><v>0</v></c></row>");
    layout.sharedStrings = Sst("<si><t>a</t></si>", " count=\"2\" uniqueCount=\"1\"");
    layout.calcChain = std::string("<calcChain xmlns=\"") + test::kMainNs + "\"><c r=\"A2\" i=\"1\"/></calcChain>";
    auto book = Open(layout);
    book->firstSheet().writeCell(1, 1, "'b");
    book->firstSheet().writeCell(1, 2, "'a");  // what it holds
    // G1 gets "a" again, so it reuses index 0 instead of appending. The result is count 3 (B1, G1,
    // and A1's new "b") and uniqueCount 2.
    book->firstSheet().writeCell(1, 7, "'a");
    // Writing a number over A2's formula removes the chain's only entry, so the calcChain part is
    // dropped.
    book->firstSheet().writeCell(2, 1, "5");
    const auto saved = book->saveToBytes();
    EXPECT_EQ(*ReadPart(saved, kSheet), Worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" "
                                                  "t=\"s\"><v>0</v></c><c r=\"G1\" t=\"s\"><v>0</v></c></row>"
                                                  "<row r=\"2\"><c r=\"A2\"><v>5</v></c></row>"));
    EXPECT_EQ(*ReadPart(saved, "xl/sharedStrings.xml"),
              Sst("<si><t>a</t></si><si><t>b</t></si>", " count=\"3\" uniqueCount=\"2\""));
    EXPECT_FALSE(ReadPart(saved, "xl/calcChain.xml"));
}

// Array formula ranges in any column, whatever order their masters come in.
TEST(XlsxWrites, ArrayFormulasAreRefusedInEveryColumn) {
    PackageLayout layout;
    // The masters come in row order J1, A3, H5, so their columns are out of order. The ranges
    // J1:J10, A3:B4 and H5 must refuse every cell inside them and nothing just outside, such as
    // C4, H6, J11 or A2.
    layout.sheetXml = Worksheet(
        "<row r=\"1\"><c r=\"J1\"><f t=\"array\" ref=\"J1:J10\">A1:A10</f><v>1</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><f t=\"array\" ref=\"A3:B4\">C3:D4</f><v>1</v></c></row>"
        "<row r=\"5\"><c r=\"H5\"><f t=\"array\" ref=\"H5\">C5</f><v>1</v></c></row>");
    for (const auto& [row, column, refused] : std::vector<std::tuple<int, int, bool>>{{4, 2, true},
                                                                                      {3, 1, true},
                                                                                      {5, 8, true},
                                                                                      {7, 10, true},
                                                                                      {10, 10, true},
                                                                                      {4, 3, false},
                                                                                      {6, 8, false},
                                                                                      {11, 10, false},
                                                                                      {2, 1, false}}) {
        auto book = Open(layout);
        bool thrown = false;
        try {
            book->firstSheet().writeCell(row, column, "'x");
        } catch (const WorkbookError& e) {
            thrown = true;
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
        }
        EXPECT_EQ(thrown, refused) << row << "," << column;
        if (!refused) {
            EXPECT_EQ(Workbook::fromBytes(book->saveToBytes())->firstSheet().readCell(row, column), "x");
        }
    }
}

TEST(XlsxWrites, CellsOutsideTheGridAreRefusedAndNothingChanges) {
    const auto original = BuildPackage(Layout(Worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
    auto book = Workbook::fromBytes(original);
    for (const auto& [row, column] :
         std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1048577, 1}, {1, kMaxXlsxColumn + 1}}) {
        try {
            book->firstSheet().writeCell(row, column, "'x");
            ADD_FAILURE() << row << "," << column << " was written";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("超出了 xlsx 工作表的范围"), std::string::npos) << e.what();
        }
    }
    // Refused writes must leave nothing pending, so saving reproduces the original bytes exactly.
    EXPECT_EQ(book->saveToBytes(), original);
}

// ---- Refusals ---------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

Bytes WithSheet(const std::string& xml) {
    PackageLayout layout;
    layout.sheetXml = xml;
    return BuildPackage(layout);
}

// Every occurrence: local headers and the directory alike.
Bytes Replace(const Bytes& bytes, const std::string& from, const std::string& to) {
    // Works on the raw archive bytes, so any match inside compressed data or headers is replaced
    // too.
    std::string text(bytes.begin(), bytes.end());
    if (text.find(from) == std::string::npos) throw std::logic_error("no " + from);
    // The next search starts past the replacement, so text just written is never matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return Bytes(text.begin(), text.end());
}

// Turning off deflate leaves each part's text as plain bytes in the archive, which Replace and the
// flag patch below need.
Bytes Stored(std::vector<test::ZipPart> parts) {
    for (auto& p : parts) p.deflate = false;
    return test::BuildZip(parts);
}

std::string Utf16(const std::string& ascii) {
    // The two bytes placed first are the UTF-16 little-endian byte-order mark. Each ASCII
    // character is then followed by a zero byte.
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Refused {
    const char* what;
    Bytes bytes;
    ErrorKind kind;
    const char* says;
};

TEST(XlsxRefuses, WhatItCannotChangeSafelyWithAMessageSayingWhat) {
    PackageLayout plain;
    plain.sheetXml = Worksheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c></row>");
    auto parts = test::PackageParts(plain);
    // The package is stored without compression, so its XML text can be found and patched in
    // place.
    const Bytes stored = Stored(parts);

    auto big = test::PackageParts(plain);
    big[4].data = Worksheet(std::string(1 << 20, ' '));
    Bytes bomb = test::BuildZip(big);
    {
        // The directory declares a tiny sheet; its data inflates to a megabyte.
        const std::string text(bomb.begin(), bomb.end());
        // rfind finds the central directory copy of the sheet's name, since the directory follows
        // all local headers. A directory entry's fixed part is 46 bytes before the name, and its
        // uncompressed size field sits at offset 24.
        std::size_t at = text.rfind(kSheet);
        at -= 46;
        const std::uint32_t small = 200;
        std::memcpy(bomb.data() + at + 24, &small, 4);
    }
    const std::string types = *ReadPart(stored, "[Content_Types].xml");
    const auto withTypes = [&](const std::string& from, const std::string& to) {
        auto p = test::PackageParts(plain);
        const std::size_t at = p[0].data.find(from);
        p[0].data.replace(at, from.size(), to);
        return test::BuildZip(p);
    };
    auto strict = test::PackageParts(plain);
    strict[2].data.replace(strict[2].data.find(test::kMainNs), std::strlen(test::kMainNs),
                           "http://purl.oclc.org/ooxml/spreadsheetml/main");

    // The worksheet without its XML declaration, so that a DOCTYPE can be put before the root
    // element.
    const std::string bare = Worksheet("").substr(Worksheet("").find("<worksheet"));
    Bytes locked = stored;
    // Every match is patched, so the local headers and the directory both mark the entries as
    // encrypted.
    for (std::size_t i = 0; i + 4 <= locked.size(); ++i) {
        if (std::memcmp(locked.data() + i, "\x14\x00\x00\x08", 4) == 0) locked[i + 2] = 1;  // flag bit 0: encrypted
    }
    const std::vector<Refused> cases{
        {"a DOCTYPE", WithSheet("<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]>" + bare),
         ErrorKind::Unsupported, "DOCTYPE"},
        {"UTF-16", WithSheet(Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet/>")), ErrorKind::Unsupported,
         "UTF-16"},
        {"another encoding", WithSheet("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet/>"),
         ErrorKind::Unsupported, "ISO-8859-1"},
        {"malformed XML", WithSheet(Worksheet("<row r=\"1\"><c></row>")), ErrorKind::Corrupt, "不是正确的 XML"},
        {"a bad CRC", Replace(stored, "<v>1</v>", "<v>2</v>"), ErrorKind::Corrupt, "CRC"},
        {"a backslash in a name", Replace(stored, "xl/_rels/workbook.xml.rels", "xl\\_rels/workbook.xml.rels"),
         ErrorKind::Corrupt, "反斜杠"},
        {"a truncated file", Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2)),
         ErrorKind::Corrupt, "截断"},
        {"a zip bomb", bomb, ErrorKind::Corrupt, "压缩炸弹"},
        {"strict Open XML", test::BuildZip(strict), ErrorKind::Unsupported, "Strict"},
        {"an OpenDocument spreadsheet",
         Stored({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}}),
         ErrorKind::NotWorkbook, ".ods"},
        {"a Numbers file", Stored({{"Index/Document.iwa", "x"}}), ErrorKind::NotWorkbook, "Numbers"},
        {"a plain zip", Stored({{"notes.txt", "x"}}), ErrorKind::NotWorkbook, "zip"},
        {"an .xlsb", withTypes("sheet.main+xml", "sheet.binary.macroEnabled.main"), ErrorKind::NotWorkbook, ".xlsb"},
        {"a Word document", withTypes("spreadsheetml.sheet.main+xml", "wordprocessingml.document.main+xml"),
         ErrorKind::NotWorkbook, "Word"},
        {"more rows than a sheet has", WithSheet(Worksheet("<row r=\"1048577\"/>")), ErrorKind::Unsupported, "1048576"},
        {"rows out of order", WithSheet(Worksheet("<row r=\"5\"/><row r=\"4\"/>")), ErrorKind::Corrupt, "第 4 行"},
        {"a password-protected entry", locked, ErrorKind::Encrypted, "密码"},
    };
    // Each case must fail while opening, with the expected kind and with the expected fragment
    // somewhere in the message.
    for (const Refused& c : cases) {
        try {
            auto book = Workbook::fromBytes(c.bytes);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// ---- Files ------------------------------------------------------------------

class XlsxFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, which is why pattern's own buffer is passed. Each
        // test gets a fresh directory, removed in TearDown.
        std::string pattern = (fs::temp_directory_path() / "zembrix-xlsx-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(XlsxFiles, TheFormatComesFromTheContentNotTheName) {
    const fs::path fixtures = ZEMBRIX_FIXTURE_DIR;
    // The name and the contents disagree here: an xls fixture is saved as .xlsx, and further down
    // an xlsx package is written as .xls. Both must open, showing the format is found from the
    // bytes.
    fs::copy_file(fixtures / "roster_xlwt.xls", dir / "roster.xlsx");
    EXPECT_FALSE(Workbook::open(dir / "roster.xlsx")->firstSheet().readCell(3, 1).empty());
    PackageLayout layout;
    layout.sheetXml = Worksheet("<row r=\"3\"><c r=\"A3\"><v>1101</v></c></row>");
    const Bytes bytes = BuildPackage(layout);
    std::ofstream(dir / "roster.xls", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(Workbook::open(dir / "roster.xls")->firstSheet().readCell(3, 1), "1101");
}

TEST_F(XlsxFiles, SavesAgainAfterASave) {
    PackageLayout layout;
    layout.sheetXml =
        Worksheet("<row r=\"3\"><c r=\"A3\"><v>1</v></c></row><row r=\"4\"><c r=\"A4\"><v>2</v></c></row>");
    // An empty shared strings part, so the first save has to append to it, and the second save
    // appends to what the first one wrote.
    layout.sharedStrings = Sst("");
    const Bytes bytes = BuildPackage(layout);
    const fs::path file = dir / "roster.xlsx";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto book = Workbook::open(file);
    book->firstSheet().writeCell(3, 4, "'0101");
    // The book must still read its new value after saving and must accept another write and save
    // to the same file.
    book->save();
    EXPECT_EQ(book->firstSheet().readCell(3, 4), "0101");
    book->firstSheet().writeCell(4, 4, "'0102");
    book->save();
    auto reopened = Workbook::open(file);
    EXPECT_EQ(reopened->firstSheet().readCell(3, 4), "0101");
    EXPECT_EQ(reopened->firstSheet().readCell(4, 4), "0102");
    EXPECT_EQ(reopened->sheetName(), "考生");
}

}  // namespace
}  // namespace zembrix
