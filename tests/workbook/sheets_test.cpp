// Every worksheet of a workbook: names and order, writes into sheets after the
// first saved in place (read back by us and by xlrd or openpyxl), and a sheet
// that cannot be read refused only when it is asked for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "workbook/error.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"
#include "xls_streams.h"
#include "xlsx_package.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZEMBRIX_SOURCE_DIR;
const fs::path kFixtures = ZEMBRIX_FIXTURE_DIR;
const fs::path kCompare = kSource / "tests" / "tools" / "sheets_compare.py";
const fs::path kValidator = kSource / ".." / "shared" / "ooxml" / "validate.py";
const fs::path kCorpus = kSource / ".." / "shared" / "corpus";

struct Ran {
    int status;
    std::string out;
};

Ran Python(const std::string& args) {
    const std::string cmd = "/usr/bin/python3 " + args + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    const int status = pclose(pipe.release());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

bool IsXlsx(const fs::path& p) {
    return p.extension() == ".xlsx";
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string item; std::getline(in, item, '\t');) out.push_back(item);
    return out;
}

// The worksheets as xlrd or openpyxl lists them.
std::vector<std::string> TheirNames(const fs::path& file) {
    const Ran run = Python(Quoted(kCompare) + " names " + Quoted(file));
    EXPECT_EQ(run.status, 0) << run.out;
    return Split(run.out.substr(0, run.out.find('\n')));
}

std::vector<std::string> OurNames(const Workbook& book) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < book.sheetCount(); ++i) names.push_back(book.sheetName(i));
    return names;
}

std::size_t IndexOf(const Workbook& book, const std::string& name) {
    const std::vector<std::string> names = OurNames(book);
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) throw std::logic_error("no sheet " + name);
    return static_cast<std::size_t>(it - names.begin());
}

// Every cell of the first rows and columns of every worksheet, by sheet name.
constexpr int kRows = 12, kColumns = 8;
using Cells = std::map<std::tuple<std::string, int, int>, std::string>;
Cells Snapshot(Workbook& book) {
    Cells cells;
    for (std::size_t i = 0; i < book.sheetCount(); ++i) {
        CellSheet& sheet = book.sheet(i);
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                if (std::string text = sheet.readCell(r, c); !text.empty())
                    cells[{book.sheetName(i), r, c}] = std::move(text);
    }
    return cells;
}

struct Write {
    const char* sheet;
    int row, column;
    const char* text;  // what is written
    const char* read;  // what reads back
    const char* kind;  // what another reader finds: text, number or blank
};

// Texts new to the shared strings (one written in both sheets), a text the first
// sheet already holds, numbers over numbers and texts, new rows, and a cleared cell.
const std::vector<Write> kWrites{
    {"二中", 2, 2, "王五改", "王五改", "text"},
    {"二中", 3, 3, "66", "66", "number"},
    {"二中", 7, 6, "新考号甲", "新考号甲", "text"},
    {"二中", 2, 4, "两校同文", "两校同文", "text"},
    {"三中", 5, 4, "两校同文", "两校同文", "text"},
    {"三中", 3, 1, "'1101", "1101", "text"},
    {"三中", 2, 3, "", "", "blank"},
    {"三中", 9, 2, "'0042", "0042", "text"},
    {"三中", 5, 3, "12.5", "12.5", "number"},
    {"三中", 4, 2, "12345678901", "12345678901", "number"},
};

void Apply(Workbook& book, const std::vector<Write>& writes, Cells& expected) {
    for (const Write& w : writes) {
        book.sheet(IndexOf(book, w.sheet)).writeCell(w.row, w.column, w.text);
        if (*w.read) expected[{w.sheet, w.row, w.column}] = w.read;
        else expected.erase({w.sheet, w.row, w.column});
    }
}

// How often text is kept in the saved file's shared strings (UTF-16 in an .xls
// stream: the fixtures' texts are all CJK); -1 when an .xlsx has none.
int TimesStored(const fs::path& file, const std::string& text) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string haystack, needle = text;
    if (IsXlsx(file)) {
        const auto part = test::ReadPart(bytes, "xl/sharedStrings.xml");
        if (!part) return -1;
        haystack = *part;
    } else {
        const auto stream = xls::test::workbookStream(file.string());
        if (!stream) return 0;
        haystack.assign(stream->begin(), stream->end());
        needle.clear();
        for (const char16_t u : unicode::utf8ToUtf16(text)) {
            needle += static_cast<char>(u & 0xFF);
            needle += static_cast<char>(u >> 8);
        }
    }
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

class Sheets : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zembrix-sheets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Another reader finds what was written and every other cell of every sheet as it was.
    void ExpectTheyReadTheWrites(const fs::path& before, const fs::path& after, const std::vector<Write>& writes) {
        const fs::path list = dir / "writes.tsv";
        {
            std::ofstream out(list);
            for (const Write& w : writes) {
                const std::string text = w.text[0] == '\'' ? w.text + 1 : w.text;
                out << w.sheet << '\t' << w.row << '\t' << w.column << '\t' << w.kind << '\t' << text << '\n';
            }
        }
        const Ran run =
            Python(Quoted(kCompare) + " compare " + Quoted(before) + " " + Quoted(after) + " " + Quoted(list));
        EXPECT_EQ(run.status, 0) << run.out;
    }
    // What holds offsets and counts agrees with the records (.xls), the package passes the
    // shared validator (.xlsx); both only when the original does.
    void ExpectSound(const fs::path& before, const fs::path& after) {
        if (IsXlsx(before)) {
            if (!fs::exists(kValidator) || Python(Quoted(kValidator) + " " + Quoted(before)).status != 0) return;
            const Ran run = Python(Quoted(kValidator) + " " + Quoted(after));
            EXPECT_EQ(run.status, 0) << run.out;
            return;
        }
        const auto original = xls::test::workbookStream(before.string());
        const auto saved = xls::test::workbookStream(after.string());
        ASSERT_TRUE(original && saved);
        if (xls::test::validate(*original).empty()) {
            EXPECT_EQ(xls::test::validate(*saved), "");
        }
    }
    fs::path dir;
};

TEST_F(Sheets, WritesIntoLaterSheetsAreSavedAndNothingElseChanges) {
    struct Case {
        const char* file;
        std::vector<std::string> names;  // a chart sheet is one only in the openpyxl file
    };
    const std::vector<std::string> four{"一中", "隐藏", "二中", "三中"};
    const std::vector<std::string> five{"一中", "隐藏", "图表", "二中", "三中"};
    const std::vector<Case> cases{
        {"sheets_xlwt.xls", four},           {"sheets_lo.xls", five},       {"sheets_gnumeric.xls", five},
        {"xlsx/sheets_openpyxl.xlsx", four}, {"xlsx/sheets_lo.xlsx", five}, {"xlsx/sheets_gnumeric.xlsx", five},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path original = kFixtures / c.file;
        const fs::path copy = dir / original.filename();
        fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        auto book = Workbook::open(copy);
        ASSERT_EQ(OurNames(*book), c.names);
        EXPECT_EQ(OurNames(*book), TheirNames(original));
        EXPECT_EQ(book->sheetName(), c.names.front());
        EXPECT_EQ(&book->firstSheet(), &book->sheet(0));

        Cells expected = Snapshot(*book);
        ASSERT_EQ(expected.at({"三中", 2, 3}), "99");
        Apply(*book, kWrites, expected);
        book->save();
        EXPECT_EQ(Snapshot(*Workbook::open(copy)), expected);
        EXPECT_NE(TimesStored(copy, "两校同文"), 0);
        EXPECT_LE(TimesStored(copy, "两校同文"), 1) << "a text both sheets write is stored once";
        ExpectTheyReadTheWrites(original, copy, kWrites);
        ExpectSound(original, copy);

        // Saved again, after a save, with the first sheet among those written.
        const std::vector<Write> more{{"二中", 2, 5, "二次", "二次", "text"}, {"一中", 5, 1, "'首表", "首表", "text"}};
        Apply(*book, more, expected);
        book->save();
        EXPECT_EQ(Snapshot(*Workbook::open(copy)), expected);
        std::vector<Write> all = kWrites;
        all.insert(all.end(), more.begin(), more.end());
        ExpectTheyReadTheWrites(original, copy, all);
    }
}

TEST_F(Sheets, CorpusWorkbooksListTheirWorksheetsAndSaveAWriteIntoTheLast) {
    struct Case {
        const char* file;
        std::vector<std::string> dialogs;  // worksheets to xlrd, dialog sheets to us
    };
    const std::vector<Case> cases{
        {"xls/poi/test-data/spreadsheet/34775.xls", {}},              // worksheets and chart sheets interleaved
        {"xls/sheetjs_test_files/BlankSheetTypes.xls", {"Dialog1"}},  // a chart, a macro and a dialog sheet
        {"xls/calamine/tests/any_sheets.xls", {}},                    // hidden and very hidden
        {"xlsx/poi/WithChartSheet.xlsx", {}},
        {"xlsx/calamine/any_sheets.xlsx", {}},
        {"xlsx/poi/47813.xlsx", {}},
    };
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path original = kCorpus / c.file;
        auto book = Workbook::open(original);
        std::vector<std::string> theirs = TheirNames(original);
        for (const std::string& d : c.dialogs) theirs.erase(std::find(theirs.begin(), theirs.end(), d));
        ASSERT_EQ(OurNames(*book), theirs);

        const std::string last = book->sheetName(book->sheetCount() - 1);
        const Write w{last.c_str(), kRows, kColumns, "多表写入", "多表写入", "text"};
        Cells expected = Snapshot(*book);
        Apply(*book, {w}, expected);
        const fs::path saved = dir / original.filename();
        book->saveAs(saved);
        EXPECT_EQ(Snapshot(*Workbook::open(saved)), expected);
        ExpectTheyReadTheWrites(original, saved, {w});
        ExpectSound(original, saved);
    }
}

std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The package with one part left out, or with its content replaced.
std::vector<std::uint8_t> Repackaged(const std::vector<std::uint8_t>& zip, const std::string& part,
                                     std::optional<std::string> content) {
    std::vector<std::string> order;
    test::RawEntries(zip, &order);
    std::vector<test::ZipPart> parts;
    for (const std::string& name : order) {
        if (name != part) parts.push_back({name, *test::ReadPart(zip, name)});
        else if (content) parts.push_back({name, *content});
    }
    return test::BuildZip(parts);
}

TEST(SheetsRefused, ASheetThatCannotBeReadFailsOnlyWhenAskedFor) {
    // 二中's BOUNDSHEET pointed into the globals: the offset lies 6 bytes before the name's length.
    std::vector<std::uint8_t> xls = ReadBytes(kFixtures / "sheets_xlwt.xls");
    const std::vector<std::uint8_t> name{2, 1, 0x8C, 0x4E, 0x2D, 0x4E};  // two UTF-16 characters: 二中
    const auto at = std::search(xls.begin(), xls.end(), name.begin(), name.end());
    ASSERT_NE(at, xls.end());
    std::fill(at - 6, at - 2, std::uint8_t{0});
    *(at - 6) = 0x10;
    const std::vector<std::uint8_t> xlsx = ReadBytes(kFixtures / "xlsx" / "sheets_openpyxl.xlsx");
    const std::string part = "xl/worksheets/sheet3.xml";  // 二中's
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    const std::vector<Case> cases{
        {"xls: its substream does not start with a BOF", xls, "Workbook 流"},
        {"xlsx: its part is missing", Repackaged(xlsx, part, std::nullopt), part.c_str()},
        {"xlsx: its part is no XML", Repackaged(xlsx, part, "not xml"), part.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = Workbook::fromBytes(c.bytes);
        ASSERT_EQ(book->sheetCount(), 4u);
        EXPECT_EQ(book->sheetName(2), "二中");
        book->firstSheet().writeCell(5, 1, "'首表");
        book->sheet(3).writeCell(3, 2, "'末表");
        const auto refused = [&](Workbook& b) {
            try {
                b.sheet(2);
                ADD_FAILURE() << "sheet 2 was read";
            } catch (const WorkbookError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Corrupt);
                const std::string text = e.what();
                EXPECT_EQ(text.rfind("无法读取工作表“二中”：", 0), 0u) << text;
                EXPECT_NE(text.find(c.says), std::string::npos) << text;
            }
        };
        refused(*book);
        auto again = Workbook::fromBytes(book->saveToBytes());
        EXPECT_EQ(again->firstSheet().readCell(5, 1), "首表");
        EXPECT_EQ(again->sheet(3).readCell(3, 2), "末表");
        EXPECT_EQ(again->sheet(3).readCell(2, 2), "周八");
        refused(*again);
    }
}

}  // namespace
}  // namespace zembrix
