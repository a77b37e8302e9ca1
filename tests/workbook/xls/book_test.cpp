/*
 * Tests Book, which parses a BIFF8 workbook stream, reads cell text by 1-based row and column,
 * writes or clears cells and serializes the result. Streams are either built in memory with the
 * record helpers (book, sst, number, rk and the rest) or taken from an on-disk corpus, and the
 * corpus tests skip when corpusDir() returns empty. Reading tests check the text each cell kind
 * yields, and error tests check the ErrorKind of the WorkbookError thrown for broken or foreign
 * streams. Writing tests follow each edit with serialize, validate and a second parse, so the
 * written bytes are judged by reading them back. No test shares state with another: each builds
 * its own Book from bytes.
 */
#include "workbook/xls/book.h"
#include "workbook/error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "workbook/xls/records.h"
#include "xls_streams.h"

namespace zembrix::xls {
namespace {

using namespace test;
namespace rid = biff::rid;

// Encodes an integer as an RK value: the value goes into the upper 30 bits and bit 1 is set, which
// the reading cases treat as an integer, while bit 0 stays clear. OR-ing in bit 0 divides by 100,
// so rkInt(1234) | 1 reads as 12.34. Example: rkInt(1101) = (1101 << 2) | 2 = 4406.
std::uint32_t rkInt(int v) {
    return (static_cast<std::uint32_t>(v) << 2) | 2u;
}

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* name;
    Bytes cell;        // the records of one cell at A1 (row 0, column 0)
    std::string text;  // what cellText(1, 1) reads
};

// Lets gtest show a failing case by its name instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadValue : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValue, ReadsAsText) {
    // Shared strings at indices 0, 1 and 2 for the LabelSst cases: ASCII, CJK, and the
    // 40-character string that SstContinued reads.
    const std::vector<std::u16string> strings{u"plain", u"考场一", std::u16string(40, u'长')};
    const Book b = Book::parse(book({sst(strings, 3, 40)}, {GetParam().cell}));
    EXPECT_EQ(b.cellText(1, 1), GetParam().text);
    // The buffer starts non-empty, so the check shows that cellView's result does not carry over
    // what the caller's buffer held.
    std::string buffer = "left over";
    EXPECT_EQ(b.cellView(1, 1, buffer), GetParam().text);
}

// The number cases round to at most 15 significant digits, so 0.1 + 0.2 reads "0.3" and
// 123456789012345678 reads "1.23456789012346E+17". Very large and very small values switch to
// exponent form with at least two exponent digits, and -0.0 reads "0". A shared-string index past
// the table reads as empty rather than throwing.
INSTANTIATE_TEST_SUITE_P(
    Cells, ReadValue,
    ::testing::Values(
        ReadCase{"NumberIntegral", number(0, 0, 1101), "1101"}, ReadCase{"NumberSum", number(0, 0, 0.1 + 0.2), "0.3"},
        ReadCase{"NumberBig", number(0, 0, 1e20), "1E+20"}, ReadCase{"NumberSmall", number(0, 0, 1e-5), "1E-05"},
        ReadCase{"NumberLong", number(0, 0, 123456789012345678.0), "1.23456789012346E+17"},
        ReadCase{"NumberFifteenDigits", number(0, 0, 123456789012345.0), "123456789012345"},
        ReadCase{"NumberNegativeZero", number(0, 0, -0.0), "0"}, ReadCase{"NumberNegative", number(0, 0, -2.5), "-2.5"},
        ReadCase{"RkInteger", rk(0, 0, rkInt(1101)), "1101"}, ReadCase{"RkNegativeInteger", rk(0, 0, rkInt(-5)), "-5"},
        ReadCase{"RkIntegerHundredths", rk(0, 0, rkInt(1234) | 1u), "12.34"},
        ReadCase{"RkDouble", rk(0, 0, 0x3FE00000u), "0.5"},
        ReadCase{"RkDoubleHundredths", rk(0, 0, 0x4062C000u | 1u), "1.5"},
        ReadCase{"MulRkFirst", mulRk(0, 0, {rkInt(7), rkInt(8)}), "7"},
        ReadCase{"MulRkSecond", mulRk(0, -1 + 1, {rkInt(9)}), "9"},
        ReadCase{"BoolTrue", boolErr(0, 0, 1, false), "TRUE"}, ReadCase{"BoolFalse", boolErr(0, 0, 0, false), "FALSE"},
        ReadCase{"ErrNull", boolErr(0, 0, 0x00, true), "#NULL!"},
        ReadCase{"ErrDiv0", boolErr(0, 0, 0x07, true), "#DIV/0!"},
        ReadCase{"ErrValue", boolErr(0, 0, 0x0F, true), "#VALUE!"},
        ReadCase{"ErrRef", boolErr(0, 0, 0x17, true), "#REF!"},
        ReadCase{"ErrName", boolErr(0, 0, 0x1D, true), "#NAME?"},
        ReadCase{"ErrNum", boolErr(0, 0, 0x24, true), "#NUM!"}, ReadCase{"ErrNA", boolErr(0, 0, 0x2A, true), "#N/A"},
        ReadCase{"FormulaNumber", formulaNumber(0, 0, 42.25), "42.25"},
        ReadCase{"FormulaString", cat({formulaSpecial(0, 0, 0), stringRecord(u"结果")}), "结果"},
        ReadCase{"FormulaStringAfterShared",
                 cat({formulaSpecial(0, 0, 0), record(rid::ShrFmla, Bytes(10, 0)), stringRecord(u"共享")}), "共享"},
        ReadCase{"FormulaEmptyString", formulaSpecial(0, 0, 3), ""},
        ReadCase{"FormulaBoolean", formulaSpecial(0, 0, 1, 1), "TRUE"},
        ReadCase{"FormulaError", formulaSpecial(0, 0, 2, 0x07), "#DIV/0!"},
        ReadCase{"Label8Bit", label(0, 0, u"Zhang San"), "Zhang San"},
        ReadCase{"LabelUtf16", label(0, 0, u"张三"), "张三"}, ReadCase{"SstPlain", labelSst(0, 0, 0), "plain"},
        ReadCase{"SstUtf16", labelSst(0, 0, 1), "考场一"},
        ReadCase{"SstContinued", labelSst(0, 0, 2),
                 "长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长"},
        ReadCase{"SstIndexOutOfRange", labelSst(0, 0, 99), ""}, ReadCase{"Blank", blank(0, 0), ""},
        ReadCase{"MulBlank", mulBlank(0, 0, 3), ""}));

TEST(BookRead, AbsentCellsAndSheetName) {
    // number(4, 3, 5) sits at zero-based row 4, column 3, which the 1-based reader addresses as
    // (5, 4). Neighbouring cells and rows far past the data read as empty strings, not errors.
    const Book b = Book::parse(book({}, {number(4, 3, 5)}, u"考生名单"));
    EXPECT_EQ(b.sheetName(), "考生名单");
    EXPECT_EQ(b.cellText(5, 4), "5");
    EXPECT_EQ(b.cellText(5, 5), "");
    EXPECT_EQ(b.cellText(100, 1), "");
    // Reading alone must leave the book unmodified.
    EXPECT_FALSE(b.modified());
}

TEST(BookRead, StringContinuedWithEncodingSwitch) {
    // One SST string whose first part is 8-bit and whose continuation is UTF-16.
    Bytes first = cat({u32(1), u32(1), u16(4), Bytes{0x00, 'a', 'b'}});
    // The CONTINUE opens with a fresh flag byte, 0x01, so the remaining two characters are read as
    // UTF-16. Keeping the first part's encoding would misread them.
    Bytes second = cat({Bytes{0x01}, u16(0x5F20), u16(0x4E09)});
    const Bytes table = cat({record(rid::Sst, first), record(rid::Continue, second)});
    const Book b = Book::parse(book({table}, {labelSst(0, 0, 0)}));
    EXPECT_EQ(b.cellText(1, 1), "ab张三");
}

TEST(BookRead, RichAndPhoneticStringsAreSkippedCorrectly) {
    // "x" with two runs and four bytes of phonetic data, then "y".
    const Bytes data = cat({u32(2), u32(2), u16(1), Bytes{0x0C}, u16(2), u32(4), Bytes{'x'}, Bytes(8, 0),
                            Bytes(4, 0xEE), u16(1), Bytes{0x00, 'y'}});
    const Book b = Book::parse(book({record(rid::Sst, data)}, {labelSst(0, 0, 0), labelSst(0, 1, 1)}));
    EXPECT_EQ(b.cellText(1, 1), "x");
    EXPECT_EQ(b.cellText(1, 2), "y");
}

// ---------------------------------------------------------------- errors

Bytes withFirstBof(std::uint16_t version) {
    Bytes s = book({}, {number(0, 0, 1)});
    // Offset 4 is the first field of the leading BOF's data, right after its 4-byte header, so
    // this rewrites the version the stream declares.
    biff::setU16(s.data() + 4, version);
    return s;
}

// Each stream must make parse throw WorkbookError of the listed kind. A stream that parses counts
// as a failure.
TEST(BookErrors, KindsForBrokenOrForeignStreams) {
    struct Case {
        const char* name;
        Bytes stream;
        ErrorKind kind;
    };
    Bytes truncated = book({}, {number(0, 0, 1)});
    // Dropping 7 bytes removes the 4-byte EOF and cuts 3 bytes off the NUMBER record before it.
    truncated.resize(truncated.size() - 7);
    Bytes pastEnd = book({}, {number(0, 0, 1)});
    // The sheet ends with an 18-byte NUMBER (a 4-byte header plus 14 bytes of row, column, format
    // and double) and a 4-byte EOF. So size - 4 - 18 is the NUMBER's start and +2 is its length
    // field.
    biff::setU16(pastEnd.data() + pastEnd.size() - 4 - 18 + 2, 0x1000);  // NUMBER claims 4 KiB
    Bytes tooLong = book({}, {number(0, 0, 1)});
    // 9000 both runs past the end and exceeds the 8224 data bytes BIFF8 allows one record, so
    // Corrupt is expected whichever check fires first.
    biff::setU16(tooLong.data() + tooLong.size() - 4 - 18 + 2, 9000);
    // A NUMBER record with 6 data bytes instead of 14.
    Bytes shortCell = book({}, {record(rid::Number, Bytes(6, 0))});
    Bytes badPly = book({}, {number(0, 0, 1)});
    // The first BOUNDSHEET8 follows the 20-byte BOF, so its sheet offset field lies at 20 + 4.
    // Pointing that offset far past the end must be caught.
    biff::setU32(badPly.data() + 20 + 4, 0x7FFFFFF0u);
    const Case cases[] = {
        {"biff5", withFirstBof(0x0500), ErrorKind::OldFormat},
        {"biff4", record(0x0409, Bytes(6, 0)), ErrorKind::OldFormat},
        {"filepass", book({record(rid::FilePass, Bytes(6, 0))}, {number(0, 0, 1)}), ErrorKind::Encrypted},
        {"chartOnly",
         [] {
             // With its only sheet marked as a chart, the workbook has no worksheet to read.
             Bytes s = book({}, {});
             s[20 + 4 + 5] = 2;  // BOUNDSHEET8 dt: chart
             return s;
         }(),
         ErrorKind::NoWorksheet},
        {"truncated", truncated, ErrorKind::Corrupt},
        {"pastEnd", pastEnd, ErrorKind::Corrupt},
        {"tooLong", tooLong, ErrorKind::Corrupt},
        {"shortCell", shortCell, ErrorKind::Corrupt},
        {"badLbPlyPos", badPly, ErrorKind::Corrupt},
        {"empty", Bytes{}, ErrorKind::Corrupt},
        {"notBof", record(0x1234, Bytes(2, 0)), ErrorKind::Corrupt},
    };
    // Any exception other than WorkbookError escapes the loop and fails the test, so each case
    // also checks the error type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Book::parse(c.stream);
            ADD_FAILURE() << "no error";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

TEST(BookErrors, CorruptMessageNamesRecordAndOffset) {
    Bytes s = book({}, {number(0, 0, 1)});
    // The same position as in pastEnd: the NUMBER record just before the sheet's EOF.
    const std::size_t numberPos = s.size() - 4 - 18;
    biff::setU16(s.data() + numberPos + 2, 0x1000);
    try {
        Book::parse(s);
        FAIL() << "no error";
    } catch (const WorkbookError& e) {
        std::ostringstream want;
        // The offset must appear as 0x followed by at least four uppercase hex digits, and the
        // message must also name the NUMBER record id 0x0203.
        want << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << numberPos;
        EXPECT_NE(std::string(e.what()).find(want.str()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("0x0203"), std::string::npos) << e.what();
    }
}

// Each prefix of a valid stream, from empty up to one byte short, must either parse and read
// without error or throw WorkbookError of kind Corrupt. Anything else thrown fails the test.
TEST(BookErrors, EveryTruncationOfARealStreamFailsCleanly) {
    const Bytes full =
        book({sst({u"甲", u"乙"}, 2)}, {rowRecord(0, 0, 3), labelSst(0, 0, 0), mulRk(0, 1, {rkInt(1), rkInt(2)}),
                                        formulaSpecial(1, 0, 0), stringRecord(u"丙")});
    for (std::size_t n = 0; n < full.size(); ++n) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            const Book b = Book::parse(cut);
            // Reading A1 and A2 reaches the shared-string cell and the formula with its STRING
            // record, in case a prefix parses but leaves them broken.
            b.cellText(1, 1);
            b.cellText(2, 1);
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << n << ": " << e.what();
        }
    }
}

// ---------------------------------------------------------------- corpus

std::string corpusOrSkip() {
    // Callers skip their test when this returns empty.
    return corpusDir();
}

struct ManifestRow {
    std::string file;
    std::string kind;
    std::string stream;
    std::string bofVers;
    std::string filepass;
};

// Reads MANIFEST.tsv under dir and drops its first line as a header. Each further line is split on
// tabs and kept only if it has at least 7 fields; columns 0, 2, 3, 4 and 6 fill the row in order.
// A missing file yields an empty list, because getline on a failed stream reads nothing.
std::vector<ManifestRow> manifest(const std::string& dir) {
    std::vector<ManifestRow> rows;
    std::ifstream in(dir + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        if (f.size() >= 7) rows.push_back({f[0], f[2], f[3], f[4], f[6]});
    }
    return rows;
}

TEST(BookCorpus, Biff5AndEncryptedFilesAreRefusedWithTheirKind) {
    const std::string dir = corpusOrSkip();
    if (dir.empty()) GTEST_SKIP() << "corpus not found next to the project";
    int old = 0, encrypted = 0;
    for (const ManifestRow& row : manifest(dir)) {
        if (row.kind != "ole") continue;
        // Version strings are compared exactly as the manifest writes them.
        const bool biff5 = row.bofVers == "0x500";
        const bool enc = row.bofVers == "0x600" && row.filepass == "1";
        if (!biff5 && !enc) continue;
        // BIFF5 files keep their records in a "Book" stream; feed it here as if it were the Workbook.
        const auto stream = workbookStream(dir + "/" + row.file, row.stream == "/Book" ? u"Book" : u"Workbook");
        // Files whose chosen stream cannot be read are left out of the counts.
        if (!stream) continue;
        SCOPED_TRACE(row.file);
        try {
            Book::parse(*stream);
            ADD_FAILURE() << "opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), biff5 ? ErrorKind::OldFormat : ErrorKind::Encrypted) << e.what();
            (biff5 ? old : encrypted)++;
        }
    }
    // Minimum counts make a corpus with too few matching files fail, instead of passing with
    // nothing checked.
    EXPECT_GT(encrypted, 10);
    EXPECT_GT(old, 0);
}

}  // namespace
}  // namespace zembrix::xls

namespace zembrix::xls {
namespace {

// ---------------------------------------------------------------- writing

// Every cell of the given range as text, for before/after comparisons.
std::map<std::pair<int, int>, std::string> grid(const Book& b, int rows, int cols) {
    // Keys are 1-based (row, column), and absent cells are stored as "", so a cell that appears or
    // disappears shows up as a changed value.
    std::map<std::pair<int, int>, std::string> g;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) g[{r, c}] = b.cellText(r, c);
    return g;
}

// Collects record ids starting at offset from. When started at 0, it passes the globals' EOF, then
// reuses from as a flag and stops after the next EOF, so the list covers the globals and the first
// sheet. When started elsewhere, it stops at the first EOF.
std::vector<std::uint16_t> recordIds(const Bytes& s, std::size_t from) {
    std::vector<std::uint16_t> ids;
    biff::RecordCursor w(s, from, true);
    while (w.next()) {
        ids.push_back(w.record().id);
        if (w.record().id == rid::Eof && from != 0) break;
        if (w.record().id == rid::Eof && from == 0) from = 1;
    }
    return ids;
}

// With no edit, serialize must return the input bytes exactly.
TEST(BookWrite, UnchangedRoundTripIsIdentical) {
    const Bytes s = book({sst({u"甲"}, 1)}, {rowRecord(0, 0, 2), labelSst(0, 0, 0), number(0, 1, 3)});
    const Book b = Book::parse(s);
    EXPECT_EQ(b.serialize(), s);
}

TEST(BookWrite, TextNumberAndQuoteRules) {
    struct Case {
        const char* in;
        std::string read;
        std::uint16_t record;
    };
    // Text that parses fully as a finite number is stored as NUMBER, so "0101" reads 101 and "1e3"
    // reads 1000. A leading apostrophe forces text and is removed, so "'" alone gives an empty
    // LabelSst. A leading space, inf, nan and the overflowing 1e999 all stay text.
    const Case cases[] = {
        {"0101", "101", rid::Number},
        {"'0101", "0101", rid::LabelSst},
        {"12.5", "12.5", rid::Number},
        {"-3", "-3", rid::Number},
        {"1e3", "1000", rid::Number},
        {"A101", "A101", rid::LabelSst},
        {"第1考场", "第1考场", rid::LabelSst},
        {" 5", " 5", rid::LabelSst},
        {"inf", "inf", rid::LabelSst},
        {"nan", "nan", rid::LabelSst},
        {"'", "", rid::LabelSst},
        {"1e999", "1e999", rid::LabelSst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // A fresh book per case, holding only A1 = 1.
        Book b = Book::parse(book({}, {rowRecord(0, 0, 1), number(0, 0, 1)}));
        b.setCellText(1, 4, c.in);
        EXPECT_TRUE(b.modified());
        EXPECT_EQ(b.cellText(1, 4), c.read);
        const Bytes out = b.serialize();
        EXPECT_EQ(validate(out), "");
        const Book again = Book::parse(out);
        EXPECT_EQ(again.cellText(1, 4), c.read);
        EXPECT_EQ(again.cellText(1, 1), "1");
        // The expected record kind must appear in the globals or the first sheet.
        const auto ids = recordIds(out, 0);
        EXPECT_NE(std::find(ids.begin(), ids.end(), c.record), ids.end());
    }
}

// Splitting MULBLANK and MULRK around a written column: the records of row 0 after the write.
TEST(BookWrite, MultiCellRecordsSplitAroundTheWrittenColumn) {
    struct Case {
        const char* name;
        Bytes cells;                         // row 0, starting at column B (1)
        int column;                          // 1-based column written
        std::vector<std::uint16_t> records;  // the cell records of row 0 afterwards
    };
    const Bytes mb = mulBlank(0, 1, 5);  // B..F
    const Bytes mr = mulRk(0, 1, {rkInt(1), rkInt(2), rkInt(3), rkInt(4), rkInt(5)});
    const Bytes mr3 = mulRk(0, 2, {rkInt(1), rkInt(2), rkInt(3)});  // C..E
    // blankMiddle writes D into B..F and leaves B..C and E..F as two MULBLANKs. Where only one
    // cell remains on a side, as B does in blankSecond, it becomes a single BLANK or RK. rkAfter
    // writes G past E and newBefore writes A, so in those cases the MULRK stays whole.
    const Case cases[] = {
        {"blankMiddle", mb, 4, {rid::MulBlank, rid::LabelSst, rid::MulBlank}},
        {"blankFirst", mb, 2, {rid::LabelSst, rid::MulBlank}},
        {"blankLast", mb, 6, {rid::MulBlank, rid::LabelSst}},
        {"blankSecond", mb, 3, {rid::Blank, rid::LabelSst, rid::MulBlank}},
        {"blankBeforeLast", mb, 5, {rid::MulBlank, rid::LabelSst, rid::Blank}},
        {"rkMiddle", mr, 4, {rid::MulRk, rid::LabelSst, rid::MulRk}},
        {"rkSecond", mr, 3, {rid::Rk, rid::LabelSst, rid::MulRk}},
        {"rkOfThreeMiddle", mr3, 4, {rid::Rk, rid::LabelSst, rid::Rk}},
        {"rkAfter", mr3, 7, {rid::MulRk, rid::LabelSst}},
        {"newBefore", mr3, 1, {rid::LabelSst, rid::MulRk}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 1 (zero-based 0) holds the case's cells, and a NUMBER in row 2 must survive the
        // rewrite.
        const Bytes s = book({}, {rowRecord(0, 1, 6), c.cells, number(1, 0, 9)});
        Book b = Book::parse(s);
        const auto before = grid(b, 2, 8);
        b.setCellText(1, c.column, "考号");
        const Bytes out = b.serialize();
        EXPECT_EQ(validate(out), "");
        const Book again = Book::parse(out);
        auto want = before;
        want[{1, c.column}] = "考号";
        EXPECT_EQ(grid(again, 2, 8), want);
        std::vector<std::uint16_t> rowCells;
        biff::RecordCursor w(out, 0, true);
        while (w.next()) {
            const auto& r = w.record();
            const bool cell = r.id == rid::Blank || r.id == rid::MulBlank || r.id == rid::Rk || r.id == rid::MulRk ||
                              r.id == rid::LabelSst || r.id == rid::Number;
            // The first data field of a cell record is its zero-based row. This keeps row 0's cell
            // records in stream order, which must match the column order of the expected list.
            if (cell && biff::getU16(out.data() + r.dataPos()) == 0) rowCells.push_back(r.id);
        }
        EXPECT_EQ(rowCells, c.records);
    }
}

TEST(BookWrite, EmptyTextBlanksAndKeepsFormat) {
    // The fourth arguments give the two cells format indices 21 and 22.
    Book b = Book::parse(book({sst({u"甲"}, 1)}, {rowRecord(0, 0, 3), labelSst(0, 0, 0, 21), number(0, 1, 2, 22)}));
    b.setCellText(1, 1, "");
    b.setCellText(1, 2, "");
    b.setCellText(1, 5, "");  // absent stays absent
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out, {.extSst = false, .sstTotal = true}), "");
    const auto ids = recordIds(out, 0);
    // Both written cells become BLANK, E1 adds none, and no LABELSST is left.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), rid::Blank), 2);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), rid::LabelSst), 0);
    // Both blanks keep their own format.
    std::vector<std::uint16_t> xfs;
    biff::RecordCursor w(out, 0, true);
    while (w.next())
        if (w.record().id == rid::Blank) xfs.push_back(biff::getU16(out.data() + w.record().dataPos() + 4));
    EXPECT_EQ(xfs, (std::vector<std::uint16_t>{21, 22}));
}

// Clearing a block does what writing "" to each of its cells in turn does: the
// same cells change, the same cell refuses, and the same stream comes out.
TEST(BookWrite, ClearingCellsIsWritingEmptyTextToEach) {
    // Builds a FORMULA at (row, col) whose 5-byte expression is one token followed by the anchor's
    // zero-based row and column. This is the form these tests use for a member of a shared or
    // array formula.
    const auto member = [](int row, int col, int anchorRow, int anchorCol) {
        return record(rid::Formula,
                      cat({u16(static_cast<std::uint16_t>(row)), u16(static_cast<std::uint16_t>(col)), u16(15), f64(2),
                           u16(0), u32(0), u16(5), Bytes{0x01}, u16(static_cast<std::uint16_t>(anchorRow)),
                           u16(static_cast<std::uint16_t>(anchorCol))}));
    };
    // Sheet cells, 1-based: A1 甲, D1 乙 (format 21), E1 2 (format 22), F1:G1 MULBLANK; A2, B2 text
    // and C2 3; A4 4; C5:E5 MULRK 7, 8, 9; D6 a shared-formula anchor with E6 its member; D7 5; G9
    // an array-formula anchor with E10 its member.
    const Bytes s =
        book({sst({u"甲", u"乙"}, 2)},
             {rowRecord(0, 0, 6), labelSst(0, 0, 0), labelSst(0, 3, 1, 21), number(0, 4, 2, 22), mulBlank(0, 5, 2),
              rowRecord(1, 0, 3), labelSst(1, 0, 0), labelSst(1, 1, 1), number(1, 2, 3), number(3, 0, 4),
              mulRk(4, 2, {rkInt(7), rkInt(8), rkInt(9)}),
              cat({formulaNumber(5, 3, 1), record(rid::ShrFmla, Bytes(10, 0))}), member(5, 4, 5, 3), number(6, 3, 5),
              cat({formulaNumber(8, 6, 1), record(rid::Array, Bytes(14, 0))}), member(9, 4, 8, 6)});
    struct Case {
        const char* name;
        int first, last;
        std::vector<int> columns;
        bool written;  // a cell of another column written first
    };
    // Rows 3..8 over D:F clear D5 and then reach D6, the shared anchor. Rows 7..10 over D:E clear
    // D7 before E10, the array member, refuses. Column 257 and row 65537 lie past the sheet's
    // limits, and first greater than last clears nothing.
    const std::vector<Case> cases{
        {"cells, blanks, rows without cells and rows past the table", 1, 5, {4, 5, 6}, false},
        {"columns out of order, after a write", 1, 5, {6, 4, 5}, true},
        {"a multi-cell record split", 5, 5, {4}, false},
        {"a row whose cells lie left of the columns", 2, 2, {4, 5, 6}, false},
        {"rows past the sheet's cells", 20, 30, {4, 5, 6}, false},
        {"refused at a shared formula's anchor", 3, 8, {4, 5, 6}, false},
        {"a shared formula's member", 6, 6, {5}, false},
        {"refused at an array formula's member, after clearing", 7, 10, {4, 5}, false},
        {"refused past the last column", 1, 2, {4, 257}, false},
        {"refused past the last row", 65535, 65537, {1}, false},
        {"an empty range", 4, 3, {4}, false},
    };
    // Applies a case either as one clearCells call or as setCellText("") cell by cell, rows in
    // order and columns in the listed order. It returns the error message, or "" when nothing was
    // refused; the cell-by-cell path stops at the first refusal.
    const auto run = [](Book& b, const Case& c, bool together) -> std::string {
        if (c.written) b.setCellText(1, 8, "先");
        try {
            if (together) {
                b.clearCells(c.first, c.last, c.columns);
            } else {
                for (int row = c.first; row <= c.last; ++row)
                    for (const int column : c.columns) b.setCellText(row, column, "");
            }
        } catch (const WorkbookError& e) {
            return e.what();
        }
        return {};
    };
    for (const Case& c : cases) {
        // Both books come from the same bytes, so only the two ways of clearing differ.
        Book together = Book::parse(s), oneByOne = Book::parse(s);
        const std::string refused = run(together, c, true);
        EXPECT_EQ(refused, run(oneByOne, c, false)) << c.name;
        EXPECT_EQ(together.modified(), oneByOne.modified()) << c.name;
        // Equal bytes show that clearCells leaves the same partial result as the loop, even when
        // it refuses partway through.
        EXPECT_EQ(together.serialize(), oneByOne.serialize()) << c.name;
        // A refusal is expected exactly for the cases whose names start with "refused".
        const bool shouldRefuse = std::string_view(c.name).starts_with("refused");
        EXPECT_EQ(refused.empty(), !shouldRefuse) << c.name << ": " << refused;
    }
    // What a clear leaves reads back as empty, the written shared string without a copy.
    Book b = Book::parse(s);
    // D2 gets a new string, then E1:E2 are cleared, E2 being absent.
    b.setCellText(2, 4, "考号");
    b.clearCells(1, 2, std::vector<int>{5});
    std::string buffer;
    // The view is non-empty while the buffer stays empty, so the new string is read from the
    // book's own table.
    EXPECT_EQ(b.cellView(2, 4, buffer), "考号");
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(b.cellView(1, 5, buffer), "");
    const Book again = Book::parse(b.serialize());
    // D1 keeps 乙, its string from the original table.
    EXPECT_EQ(again.cellText(1, 4), "乙");
    EXPECT_EQ(again.cellText(1, 5), "");
    EXPECT_EQ(again.cellText(2, 4), "考号");
}

TEST(BookWrite, NewCellFormatComesFromRowThenColumnThenDefault) {
    // COLINFO for zero-based columns 4..5 (E:F) with format 33.
    const Bytes colInfo = record(rid::ColInfo, cat({u16(4), u16(5), u16(0x900), u16(33), u16(0), u16(0)}));  // E:F
    // Row 1's ROW record carries format 44, while row 2's gets no format argument.
    const Bytes s = book({}, {colInfo, rowRecord(0, 0, 1, 44), number(0, 0, 1), rowRecord(1, 0, 1), number(1, 0, 2)});
    Book b = Book::parse(s);
    b.setCellText(1, 4, "x");  // ghost-dirty row: 44
    b.setCellText(2, 5, "y");  // column E: 33
    b.setCellText(2, 4, "z");  // default 15
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    std::map<std::pair<int, int>, int> xf;
    biff::RecordCursor w(out, 0, true);
    while (w.next()) {
        if (w.record().id != rid::LabelSst) continue;
        const std::uint8_t* d = out.data() + w.record().dataPos();
        // LABELSST data starts with row, column and format, and the map keys are zero-based.
        xf[{biff::getU16(d), biff::getU16(d + 2)}] = biff::getU16(d + 4);
    }
    // D1 takes its row's 44 over any column format, E2 takes column E's 33, and D2, covered by
    // neither, gets 15.
    EXPECT_EQ(xf, (std::map<std::pair<int, int>, int>{{{0, 3}, 44}, {{1, 4}, 33}, {{1, 3}, 15}}));
}

TEST(BookWrite, FormulaAnchorsAreRefusedOthersReplaced) {
    // D1 anchors a shared formula with D2 as its member, E1 anchors an array formula with E2 as
    // its member, and D3 is a plain formula whose string result sits in a STRING record.
    const Bytes anchor = cat({formulaNumber(0, 3, 1), record(rid::ShrFmla, Bytes(10, 0))});
    const Bytes member = record(
        rid::Formula, cat({u16(1), u16(3), u16(15), f64(2), u16(0), u32(0), u16(5), Bytes{0x01}, u16(0), u16(3)}));
    const Bytes arrayAnchor = cat({formulaNumber(0, 4, 1), record(rid::Array, Bytes(14, 0))});
    const Bytes arrayMember = record(
        rid::Formula, cat({u16(1), u16(4), u16(15), f64(2), u16(0), u32(0), u16(5), Bytes{0x01}, u16(0), u16(4)}));
    const Bytes plain = cat({formulaSpecial(2, 3, 0), stringRecord(u"旧")});
    Book b = Book::parse(book({}, {anchor, arrayAnchor, member, arrayMember, plain}));
    // Both anchors and the array member must throw Unsupported, and D1's message must name the
    // cell by its A1 reference.
    for (const auto& [row, col] : {std::pair{1, 4}, std::pair{1, 5}, std::pair{2, 5}}) {
        try {
            b.setCellText(row, col, "1");
            ADD_FAILURE() << row << "," << col;
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
            if (row == 1 && col == 4) {
                EXPECT_NE(std::string(e.what()).find("D1"), std::string::npos) << e.what();
            }
        }
    }
    b.setCellText(2, 4, "新");  // shared member
    b.setCellText(3, 4, "7");   // plain formula with a string result
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    EXPECT_EQ(again.cellText(2, 4), "新");
    EXPECT_EQ(again.cellText(3, 4), "7");
    // The refused anchor still reads its value 1.
    EXPECT_EQ(again.cellText(1, 4), "1");
    const auto ids = recordIds(out, 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), rid::String), 0);  // the replaced formula's STRING is gone
}

TEST(BookWrite, OutOfRangeCellsAreRefused) {
    Book b = Book::parse(book({}, {number(0, 0, 1)}));
    // Rows run 1..65536 and columns 1..256, so zero and one past either end are refused.
    for (const auto& [row, col] : {std::pair{0, 1}, std::pair{65537, 1}, std::pair{1, 0}, std::pair{1, 257}}) {
        try {
            b.setCellText(row, col, "x");
            ADD_FAILURE() << row << "," << col;
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
        }
    }
    // The far corner is the largest cell accepted, and it must read back.
    b.setCellText(65536, 256, "corner");
    const Book again = Book::parse(b.serialize());
    EXPECT_EQ(again.cellText(65536, 256), "corner");
}

TEST(BookWrite, SstGrowsAcrossContinueWithCjk) {
    // An SST already split over records, then enough new CJK and mixed strings to open more.
    std::vector<std::u16string> existing;
    // 300 distinct strings, each a fixed prefix plus one character counting up from 甲, so index 0
    // is 已有字符串甲.
    for (int i = 0; i < 300; ++i)
        existing.push_back(u"已有字符串" + std::u16string(1, static_cast<char16_t>(u'甲' + i)));
    std::vector<Bytes> cells{rowRecord(0, 0, 1)};
    // Each existing string is placed in column A of its own row.
    for (int i = 0; i < 300; ++i) cells.push_back(labelSst(i, 0, static_cast<std::uint32_t>(i)));
    Book b = Book::parse(book({sst(existing, 300, 1000)}, cells));
    std::vector<std::string> written;
    // 3000 new strings: every third is KS plus six digits and the rest are CJK with the index, and
    // every seventh also gains 400 x characters.
    for (int i = 0; i < 3000; ++i) {
        std::string t = (i % 3 == 0) ? "KS" + std::to_string(100000 + i) : "第" + std::to_string(i) + "考场座位";
        if (i % 7 == 0) t += std::string(400, 'x');  // long strings cross record boundaries
        written.push_back(t);
        b.setCellText(i + 1, 4, t);
    }
    b.setCellText(1, 5, "已有字符串甲");  // an existing string is reused
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(again.cellText(i + 1, 4), written[static_cast<std::size_t>(i)]) << i;
    // Column A is compared with the book before saving rather than with literals, so any
    // reordering of the table that broke the old cells' indices would show.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(again.cellText(i + 1, 1), b.cellText(i + 1, 1));
    EXPECT_EQ(again.cellText(1, 5), "已有字符串甲");
}

// Before a save the look-up of shared strings is let go; a write after it builds it
// again and still finds what the table holds, old strings and strings written before.
TEST(BookWrite, StringsAreReusedAfterTheWriteIndexIsLetGo) {
    Book b = Book::parse(book({sst({u"甲"}, 1)}, {rowRecord(0, 0, 1), labelSst(0, 0, 0)}));
    // 乙 is added before the index is released; after the release, 乙 and 甲 must be found again and
    // only 丙 is new.
    b.setCellText(1, 2, "乙");
    b.releaseWriteIndex();
    b.setCellText(2, 2, "乙");
    b.setCellText(3, 2, "甲");
    b.setCellText(4, 2, "丙");
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    std::uint32_t unique = 0;
    for (biff::RecordCursor w(out, 0); w.next();)
        if (w.record().id == rid::Sst) unique = w.data().u32(4);
    EXPECT_EQ(unique, 3u);  // 甲, 乙, 丙: nothing twice
    const Book again = Book::parse(out);
    EXPECT_EQ(again.cellText(1, 2), "乙");
    EXPECT_EQ(again.cellText(2, 2), "乙");
    EXPECT_EQ(again.cellText(3, 2), "甲");
    EXPECT_EQ(again.cellText(4, 2), "丙");
}

TEST(BookWrite, WorkbookWithoutSstGetsOne) {
    // Without an SST in the input, the writes need one to be created, and the existing NUMBER must
    // keep reading 1.
    Book b = Book::parse(book({}, {rowRecord(0, 0, 1), number(0, 0, 1)}));
    b.setCellText(1, 4, "考号");
    b.setCellText(2, 6, "座位");
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    EXPECT_EQ(again.cellText(1, 4), "考号");
    EXPECT_EQ(again.cellText(2, 6), "座位");
    EXPECT_EQ(again.cellText(1, 1), "1");
}

// A sheet shaped like Excel's: INDEX, DEFCOLWIDTH, DIMENSIONS, blocks of 32 ROWs, their cells and
// a DBCELL, then a second sheet whose INDEX must follow it when it moves.
Bytes blockedBook(int rows, int cols) {
    // INDEX data holds two zero fields, the row count, a zero slot later set to DEFCOLWIDTH's
    // position, and one u32 per 32-row block. Each block has its ROW records, then its cells
    // (column B a NUMBER of r + 0.5, the others RK of r * 10 + c, zero-based), then a DBCELL with
    // a 4-byte offset and 2 bytes per row. The DBCELL is left zero until the loop below fills it
    // in.
    auto sheet = [&](int nrows) {
        std::vector<Bytes> recs;
        // Rounds up: 100 rows give (100 + 31) / 32 = 4 blocks, the last one holding 4 rows.
        const int blocks = (nrows + 31) / 32;
        recs.push_back(record(rid::Index, cat({u32(0), u32(0), u32(static_cast<std::uint32_t>(nrows)), u32(0),
                                               Bytes(4 * static_cast<std::size_t>(blocks), 0)})));
        recs.push_back(record(rid::DefColWidth, u16(8)));
        for (int b0 = 0; b0 < nrows; b0 += 32) {
            const int end = std::min(nrows, b0 + 32);
            for (int r = b0; r < end; ++r) recs.push_back(rowRecord(r, 0, cols));
            for (int r = b0; r < end; ++r)
                for (int c = 0; c < cols; ++c)
                    recs.push_back(c == 1 ? number(r, c, r + 0.5) : rk(r, c, rkInt(r * 10 + c)));
            recs.push_back(record(rid::DbCell, Bytes(4 + 2 * static_cast<std::size_t>(end - b0), 0)));
        }
        return recs;
    };
    // Two sheets: build the first with the helper, then append a copy of its substream as sheet 2.
    Bytes s = book({}, sheet(rows));
    // Fix INDEX and DBCELL of the built sheet by serialising through Book with a no-op-free edit later;
    // here fill them directly from the record positions.
    std::size_t sheetStart = biff::getU32(s.data() + 20 + 4);
    Bytes sheet2(s.begin() + static_cast<std::ptrdiff_t>(sheetStart), s.end());
    // A second BOUNDSHEET8 before the globals EOF.
    const Bytes bs2 = record(rid::BoundSheet, cat({u32(0), Bytes{0, 0}, Bytes{2, 0, 'S', '2'}}));
    // The globals' EOF takes the 4 bytes before the sheet, so inserting there keeps the new
    // BOUNDSHEET8 inside the globals.
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(sheetStart - 4), bs2.begin(), bs2.end());
    // The insertion moves the first sheet by bs2.size(), so its stored offset is written again.
    sheetStart += bs2.size();
    biff::setU32(s.data() + 20 + 4, static_cast<std::uint32_t>(sheetStart));
    const std::size_t sheet2Start = s.size();
    // bs2's data now starts at sheetStart - bs2.size() - 4 + 4, and its offset points at the
    // current end, where sheet 2 is appended.
    biff::setU32(s.data() + sheetStart - 4 - bs2.size() + 4, static_cast<std::uint32_t>(sheet2Start));
    s.insert(s.end(), sheet2.begin(), sheet2.end());
    // INDEX and DBCELL of both sheets, from the layout.
    for (const std::size_t start : {sheetStart, sheet2Start}) {
        std::size_t index = 0, defcol = 0, firstRow = 0, ref = 0;
        std::vector<std::size_t> dbcells, blockRows;
        std::map<int, std::size_t> firstCell;
        biff::RecordCursor w(s, start, true);
        while (w.next()) {
            const auto& r = w.record();
            const std::uint8_t* d = s.data() + r.dataPos();
            if (r.id == rid::Index) index = r.pos;
            if (r.id == rid::DefColWidth) defcol = r.pos;
            if (r.id == rid::Row) {
                // firstRow is the first ROW of the current block, since blockRows is cleared at
                // each DBCELL.
                if (blockRows.empty()) firstRow = r.pos;
                blockRows.push_back(biff::getU16(d));
            }
            // try_emplace keeps only the earliest cell record of each row.
            if ((r.id == rid::Rk || r.id == rid::Number)) firstCell.try_emplace(biff::getU16(d), r.pos);
            if (r.id == rid::DbCell) {
                dbcells.push_back(r.pos);
                // The DBCELL's first field is its distance back to its block's first ROW.
                biff::setU32(s.data() + r.dataPos(), static_cast<std::uint32_t>(r.pos - firstRow));
                // The first row's offset counts from firstRow + 20, the end of that 20-byte ROW
                // record, and each later one from the previous row's first cell. Example: after 32
                // ROWs of 20 bytes, the first cell lies 640 bytes past firstRow, so its entry is
                // 620.
                ref = firstRow + 20;
                for (std::size_t k = 0; k < blockRows.size(); ++k) {
                    const std::size_t fc = firstCell[static_cast<int>(blockRows[k])];
                    biff::setU16(s.data() + r.dataPos() + 4 + 2 * k, static_cast<std::uint16_t>(fc - ref));
                    ref = fc;
                }
                blockRows.clear();
            }
            if (r.id == rid::Eof) break;
        }
        // INDEX data offset 12 receives DEFCOLWIDTH's position, and from offset 16 each u32 gets
        // one DBCELL's position.
        biff::setU32(s.data() + index + 4 + 12, static_cast<std::uint32_t>(defcol));
        for (std::size_t k = 0; k < dbcells.size(); ++k)
            biff::setU32(s.data() + index + 4 + 16 + 4 * k, static_cast<std::uint32_t>(dbcells[k]));
    }
    return s;
}

TEST(BookWrite, BlocksIndexAndSecondSheetStayConsistent) {
    const Bytes s = blockedBook(100, 3);
    // The built stream must itself validate before any edit.
    ASSERT_EQ(validate(s, {.extSst = false, .sstTotal = true}), "");
    Book b = Book::parse(s);
    // 101 rows and 7 columns reach one row past the data and columns past the written ones.
    const auto before = grid(b, 101, 7);
    for (int r = 1; r <= 100; ++r) {
        b.setCellText(r, 4, "KS" + std::to_string(r));
        b.setCellText(r, 5, std::to_string(r % 9));
        // Odd rows write quoted text that reads back without its apostrophe; even rows write ""
        // into an absent cell, which stays absent.
        b.setCellText(r, 6, r % 2 ? "'0" + std::to_string(r) : "");
    }
    b.setCellText(2, 2, "改");  // a NUMBER becomes text inside a block
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    auto want = before;
    for (int r = 1; r <= 100; ++r) {
        want[{r, 4}] = "KS" + std::to_string(r);
        want[{r, 5}] = std::to_string(r % 9);
        want[{r, 6}] = r % 2 ? "0" + std::to_string(r) : "";
    }
    want[{2, 2}] = "改";
    EXPECT_EQ(grid(again, 101, 7), want);
}

TEST(BookWrite, NewRowsBeyondTheTableAreReadBack) {
    // Row 60 lies past the 40 existing rows, while row 35 falls inside the second block, rows
    // 33..40.
    Book b = Book::parse(blockedBook(40, 3));
    b.setCellText(60, 4, "末尾");
    b.setCellText(35, 6, "中间");
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    EXPECT_EQ(again.cellText(60, 4), "末尾");
    EXPECT_EQ(again.cellText(35, 6), "中间");
    // C35 is zero-based row 34, column 2, holding RK 34 * 10 + 2 = 342, which shows the block's
    // old cells survive.
    EXPECT_EQ(again.cellText(35, 3), "342");
}

TEST(BookWrite, LargeSheetTakesAllWrites) {
    // Two rows short of the 65536-row limit, with every row edited in three columns.
    const int rows = 65534;
    Book b = Book::parse(blockedBook(rows, 3));
    for (int r = 1; r <= rows; ++r) {
        b.setCellText(r, 4, "KS" + std::to_string(100000 + r));
        b.setCellText(r, 5, std::to_string(r / 30 + 1));
        b.setCellText(r, 6, std::to_string(r % 30 + 1));
    }
    const Bytes out = b.serialize();
    EXPECT_EQ(validate(out), "");
    const Book again = Book::parse(out);
    // Samples every 997th row to keep the read-back check short.
    for (int r = 1; r <= rows; r += 997) {
        ASSERT_EQ(again.cellText(r, 4), "KS" + std::to_string(100000 + r));
        ASSERT_EQ(again.cellText(r, 6), std::to_string(r % 30 + 1));
        // Column A holds (r - 1) * 10, because the builder numbers its rows from zero.
        ASSERT_EQ(again.cellText(r, 1), std::to_string((r - 1) * 10));
    }
}

}  // namespace
}  // namespace zembrix::xls

namespace zembrix::xls {
namespace {

// Values read by xlrd from the files.
TEST(BookCorpus, ReadsKnownValues) {
    // The known values come from real files, so the test skips without the corpus.
    const std::string dir = corpusDir();
    if (dir.empty()) GTEST_SKIP() << "corpus not found next to the project";
    struct Known {
        const char* file;
        int row;
        int col;
        const char* text;
    };
    const Known known[] = {
        {"xls/testdata/issue47.xls", 1, 1, "时段"},
        {"xls/testdata/issue47.xls", 1, 2, "短期预测风速"},
        {"xls/testdata/issue47.xls", 1, 4, "实测风速"},
        {"xlrd/tests/samples/Formate.xls", 1, 1, "Huber"},
        {"xlrd/tests/samples/Formate.xls", 2, 1, "Äcker"},
        {"xlrd/tests/samples/Formate.xls", 3, 1, "Öcker"},
        {"gnumeric/samples/excel/chart-tests-excel.xls", 1, 1, "10"},
        {"gnumeric/samples/excel/chart-tests-excel.xls", 1, 2, "2.09983341664683"},
        {"gnumeric/samples/excel/chart-tests-excel.xls", 2, 1, "20"},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.row) + "," + std::to_string(k.col));
        // The stream name is left to its default.
        const auto stream = workbookStream(dir + "/" + k.file);
        ASSERT_TRUE(stream);
        EXPECT_EQ(Book::parse(*stream).cellText(k.row, k.col), k.text);
    }
}

// Every BIFF8 file of the corpus: no change gives identical bytes; writing D..F of the first rows
// reads back, leaves every other cell as it was and keeps the structures consistent.
TEST(BookCorpus, RoundTripAndWritesOnEveryWriter) {
    const std::string dir = corpusDir();
    if (dir.empty()) GTEST_SKIP() << "corpus not found next to the project";
    int opened = 0, written = 0;
    // Walks the corpus recursively and takes files ending .xls or .XLS, skipping those without a
    // readable workbook stream.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".xls" && entry.path().extension() != ".XLS") continue;
        const auto stream = workbookStream(entry.path().string());
        if (!stream) continue;
        const std::string name = entry.path().lexically_relative(dir).string();
        SCOPED_TRACE(name);
        std::optional<Book> parsed;
        try {
            parsed.emplace(Book::parse(*stream));
        } catch (const WorkbookError&) {
            continue;  // refusals are checked by kind elsewhere; here we only need no crash
        }
        Book& b = *parsed;
        ++opened;
        // With no edit, the output must equal the input bytes exactly.
        ASSERT_EQ(b.serialize(), *stream);
        const auto before = grid(b, 60, 12);
        // A file that fails validate before the edit is not held to validate after it.
        const bool cleanBefore = validate(*stream, {.extSst = false, .sstTotal = false}).empty();
        bool refused = false;
        // Writes D..F of rows 1..50. The first Unsupported refusal ends the file's writes and
        // skips its remaining checks.
        for (int r = 1; r <= 50 && !refused; ++r) {
            try {
                b.setCellText(r, 4, "KS" + std::to_string(2024000 + r));
                b.setCellText(r, 5, "第" + std::to_string(r % 7 + 1) + "考场");
                b.setCellText(r, 6, std::to_string(r % 30 + 1));
            } catch (const WorkbookError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Unsupported) << e.what();
                refused = true;
            }
        }
        if (refused) continue;
        ++written;
        const Bytes out = b.serialize();
        if (cleanBefore) {
            EXPECT_EQ(validate(out, {.extSst = false, .sstTotal = false}), "");
        }
        const Book again = Book::parse(out);
        auto want = before;
        for (int r = 1; r <= 50; ++r) {
            want[{r, 4}] = "KS" + std::to_string(2024000 + r);
            want[{r, 5}] = "第" + std::to_string(r % 7 + 1) + "考场";
            want[{r, 6}] = std::to_string(r % 30 + 1);
        }
        // Every other cell of A1:L60 must read as it did before.
        EXPECT_EQ(grid(again, 60, 12), want);
    }
    // Minimum counts keep a missing or shrunken corpus from passing.
    EXPECT_GT(opened, 500);
    EXPECT_GT(written, 400);
}

}  // namespace
}  // namespace zembrix::xls
