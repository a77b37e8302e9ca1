/*
 * Covers the workbook layer from opening to saving. It refuses files that are not workbooks it can
 * read. It arranges real fixtures and checks that the saved bytes change only the engine's
 * columns. It also tests saves that replace a file through a temporary one. Most save tests inject
 * failures through FileOps hooks (write, fsync, rename, link, openNameless) or through a
 * LockEnvironment, then check that the original bytes remain, that no extra directory entry is
 * left, and that the same book still saves once the cause is gone. TempDir gives each test a fresh
 * directory, and ArrangedCopy gives each save something new to write.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "arrange/arrangement.h"
#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/roster.h"
#include "cfb_image.h"
#include "memory_sheet.h"
#include "workbook/backend.h"
#include "workbook/container/cfb.h"
#include "workbook/error.h"
#include "workbook/identify.h"
#include "workbook/save_set.h"
#include "workbook/workbook.h"
#include "workbook/xls/xls_workbook.h"
#include "xls_streams.h"

namespace zembrix::xls {
namespace {
namespace fs = std::filesystem;

const fs::path kFixtures = ZEMBRIX_FIXTURE_DIR;

// Reads a file whole as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file first, so an empty vector leaves an empty file; the open-refusal
// test uses this for "empty.xls".
void WriteBytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TempDir : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX characters in place, which is why the pattern is a mutable
    // string. If no directory can be made, the assertion stops the test before any file work.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zembrix-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // Adds owner access back to the directory before removing it, so its entries can be listed
        // and unlinked. Errors go into ec, so teardown never throws.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Copies a fixture into the test directory, overwriting any earlier copy of the same name. The
    // default name "roster.xls" is the one the lock-marker cases build their marker names from.
    fs::path Copy(const fs::path& fixture, const std::string& name = "roster.xls") {
        const fs::path to = dir / name;
        fs::copy_file(fixture, to, fs::copy_options::overwrite_existing);
        return to;
    }
    // Returns the directory's file names sorted, so a test can compare the whole directory with a
    // fixed list and catch any temporary file left behind.
    std::vector<fs::path> Entries() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path dir;
};

// ---- What the file really is ------------------------------------------------

struct Refusal {
    // The fixture name, relative to the fixture directory.
    const char* file;
    ErrorKind kind;
    // A fragment that the error message must contain.
    const char* says;
};

// Every listed file must throw a WorkbookError of the stated kind. A file that opens counts as a
// failure.
TEST(OpenRefuses, FilesThatAreNotExcel97Workbooks) {
    const std::vector<Refusal> cases{
        {"not_xls_html.xls", ErrorKind::NotWorkbook, "HTML"},
        {"not_xls_csv.xls", ErrorKind::NotWorkbook, "CSV"},
        {"not_xls_spreadsheetml.xls", ErrorKind::NotWorkbook, "SpreadsheetML"},
        {"biff5.xls", ErrorKind::OldFormat, "Excel 95"},
        {"biff4.xls", ErrorKind::OldFormat, "4.0"},
        {"encrypted.xls", ErrorKind::Encrypted, "密码"},
    };
    for (const Refusal& c : cases) {
        try {
            Workbook::open(kFixtures / c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.file << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.file << ": " << e.what();
            // Every refusal except the encrypted one must also contain "另存为" in its message.
            if (c.kind != ErrorKind::Encrypted) {
                EXPECT_NE(std::string(e.what()).find("另存为"), std::string::npos) << c.file << ": " << e.what();
            }
        }
    }
}

// Compound files of other kinds, built entry by entry as their programs lay them out
// (streams in a chain of right siblings), each with the message that says what it is.
// The contents are only as real as identification needs: it goes by the root's streams
// and, for Book, the first record.
TEST(OpenRefuses, CompoundFilesByWhatTheyHold) {
    using zembrix::test::CfbNode;
    // The builder's value for "no link" in an entry's sibling and child fields.
    constexpr std::uint32_t kNone = zembrix::test::kCfbNone;
    using xls::test::cat;
    using xls::test::u16;
    using xls::test::u32;
    // A minimal BIFF8 stream holding one number cell at zero-based row 2, column 0. It reads back
    // as "1101" at 1-based row 3, column 1, as the last check of this test shows.
    const xls::test::Bytes biff8 = xls::test::book({}, {xls::test::number(2, 0, 1101)});
    // Two records: a BOF with version field 0x0500, then an empty EOF record. This is just enough
    // for the Book stream's first record to be read.
    const xls::test::Bytes biff5 = cat(
        {xls::test::record(0x0809, cat({u16(0x0500), u16(0x0005), u16(0), u16(0)})), xls::test::record(0x000A, {})});
    // Filler of one repeated byte. Only the stream sizes matter to identification, never their
    // content.
    auto filler = [](std::size_t n) { return xls::test::Bytes(n, 0x5A); };
    // Agile encryption (Excel 2010 and later): version 4.4, flags 0x40, then the XML descriptor.
    const std::string descriptor = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                   R"(<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption"/>)";
    // Version fields 4 and 4, flags 0x40, then the descriptor text with no terminator appended.
    const xls::test::Bytes encryptionInfo =
        cat({u16(4), u16(4), u32(0x40), xls::test::Bytes(descriptor.begin(), descriptor.end())});
    // The package's size (8 bytes), then the ciphertext: past 4,096 bytes, so in regular sectors.
    const xls::test::Bytes encryptedPackage = cat({u32(6000), u32(0), filler(6000)});

    // One compound file to build and the refusal it must cause. In each entry, the fourth value is
    // the index of the next right sibling and the fifth is a storage's first child, as the chains
    // in the cases show.
    struct Case {
        const char* what;
        std::vector<CfbNode> entries;
        ErrorKind kind;
        MessageId says;
    };
    // In the third case, the Workbook stream sits inside a storage under ObjectPool rather than at
    // the root. That file is still refused as foreign, because identification reads only the
    // root's own streams.
    const std::vector<Case> cases{
        {"an .xlsx saved with a password by Excel",
         {{u"Root Entry", 5, kNone, kNone, 1, {}},
          {u"EncryptionInfo", 2, kNone, 2, kNone, encryptionInfo},
          {u"EncryptedPackage", 2, kNone, 3, kNone, encryptedPackage},
          {u"\u0006DataSpaces", 1, kNone, kNone, 4, {}},
          {u"Version", 2, kNone, 5, kNone, filler(76)},
          {u"DataSpaceMap", 2, kNone, 6, kNone, filler(112)},
          {u"DataSpaceInfo", 1, kNone, 7, 8, {}},
          {u"TransformInfo", 1, kNone, kNone, 9, {}},
          {u"StrongEncryptionDataSpace", 2, kNone, kNone, kNone, filler(64)},
          {u"StrongEncryptionTransform", 1, kNone, kNone, 10, {}},
          {u"\u0006Primary", 2, kNone, kNone, kNone, filler(200)}},
         ErrorKind::Encrypted,
         MessageId::EncryptedPackage},
        {"a Word document",
         {{u"Root Entry", 5, kNone, kNone, 1, {}},
          {u"WordDocument", 2, kNone, 2, kNone, cat({u16(0xA5EC), u16(0x00C1), filler(4600)})},
          {u"1Table", 2, kNone, 3, kNone, filler(900)},
          {u"\u0005SummaryInformation", 2, kNone, 4, kNone, filler(300)},
          {u"\u0001CompObj", 2, kNone, kNone, kNone, filler(100)}},
         ErrorKind::NotWorkbook,
         MessageId::ForeignCompoundFile},
        {"a Word document holding a workbook among its embedded objects",
         {{u"Root Entry", 5, kNone, kNone, 1, {}},
          {u"WordDocument", 2, kNone, 2, kNone, cat({u16(0xA5EC), u16(0x00C1), filler(600)})},
          {u"ObjectPool", 1, kNone, kNone, 3, {}},
          {u"_1234567890", 1, kNone, kNone, 4, {}},
          {u"Workbook", 2, kNone, kNone, kNone, biff8}},
         ErrorKind::NotWorkbook,
         MessageId::ForeignCompoundFile},
        {"Excel 95 (BIFF5 in Book)",
         {{u"Root Entry", 5, kNone, kNone, 1, {}}, {u"Book", 2, kNone, kNone, kNone, biff5}},
         ErrorKind::OldFormat,
         MessageId::Biff5},
        {"BIFF8 in a stream named BOOK, as some other programs write it",
         {{u"Root Entry", 5, kNone, kNone, 1, {}}, {u"BOOK", 2, kNone, kNone, kNone, biff8}},
         ErrorKind::Unsupported,
         MessageId::Biff8InBookStream},
    };
    // Each case is built into an image with 512-byte sectors and must be refused. The message ids
    // are compared through messageName, so a mismatch prints readable names instead of numbers.
    for (const Case& c : cases) {
        try {
            Workbook::fromBytes(zembrix::test::buildCfbImage(512, c.entries));
            ADD_FAILURE() << c.what << ": opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.what();
            EXPECT_EQ(messageName(e.message().id()), messageName(c.says)) << c.what << ": " << e.what();
        }
    }
    // The same builder's Workbook stream opens: the refusals above are for what the files hold.
    const auto opened = Workbook::fromBytes(zembrix::test::buildCfbImage(
        512, {{u"Root Entry", 5, kNone, kNone, 1, {}}, {u"Workbook", 2, kNone, kNone, kNone, biff8}}));
    // Row 3, column 1 is the number cell at zero-based (2, 0) in the biff8 stream above. Reading
    // it proves that the builder's layout is readable.
    EXPECT_EQ(opened->firstSheet().readCell(3, 1), "1101");
}

// Each path must be refused with its own kind. The sparse file is refused for its size alone,
// before any read.
TEST_F(TempDir, OpenRefusesMissingEmptyHugeAndDirectoryPaths) {
    WriteBytes(dir / "empty.xls", {});
    { std::ofstream(dir / "sparse.xls").close(); }
    // resize_file extends the file without writing data, so it takes almost no disk space but
    // reports a size of 1 GiB.
    fs::resize_file(dir / "sparse.xls", 1ull << 30);  // a sparse gigabyte: refused before reading
    // A directory with an .xls name is reported as NotFound, the same as a path that does not
    // exist.
    fs::create_directory(dir / "folder.xls");
    const std::vector<std::pair<std::string, ErrorKind>> cases{{"missing.xls", ErrorKind::NotFound},
                                                               {"empty.xls", ErrorKind::NotWorkbook},
                                                               {"sparse.xls", ErrorKind::TooLarge},
                                                               {"folder.xls", ErrorKind::NotFound}};
    for (const auto& [name, kind] : cases) {
        try {
            Workbook::open(dir / name);
            ADD_FAILURE() << name << " opened";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), kind) << name << ": " << e.what();
        }
    }
}

// ---- Check, arrange and save on real workbooks -----------------------------

constexpr int kWindowRows = 320;  // covers every fixture and the example

// The first sheet's cells as text over a window wide enough for the fixtures.
std::vector<std::vector<std::string>> Cells(CellSheet& sheet, int rows, int columns) {
    // readCell uses 1-based rows and columns, so row r goes into cells[r - 1] and column c into
    // index c - 1.
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(rows));
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) cells[static_cast<std::size_t>(r - 1)].push_back(sheet.readCell(r, c));
    }
    return cells;
}

class Arranged : public ::testing::TestWithParam<const char*> {};

// The engine may write only columns 4 to 6 of rows 3 through recordCount + 2. Every other cell in
// the 320 by 10 window must come back from the saved bytes exactly as it was read before
// arranging.
TEST_P(Arranged, SavedWorkbookHoldsTheEngineTextsAndNothingElseChanges) {
    // An absolute parameter is used as given; any other is resolved against the fixture directory,
    // as "../../examples/candidates.xls" is.
    const fs::path file = GetParam()[0] == '/' ? fs::path(GetParam()) : kFixtures / GetParam();
    auto book = Workbook::open(file);
    CellSheet& sheet = book->firstSheet();
    // The snapshot is taken before arranging, so it holds the unarranged cells that the comparison
    // at the end needs.
    const auto before = Cells(sheet, kWindowRows, 10);

    const CheckOutcome check = CheckFormat(sheet);
    ASSERT_EQ(check.result, CheckOutcome::Result::Passed);
    // Records start at row 3. With 100 records, for example, the data rows are 3 to 102, that is
    // recordCount + 2.
    const std::int32_t recordCount = check.recordCount;
    Roster roster;
    ExecuteArrangement(sheet, roster);

    // The same arrangement on a plain in-memory copy of columns A..C.
    zembrix::test::MemorySheet expected;
    // Only columns A and C are copied into the in-memory sheet. Running the same engine on that
    // copy gives the texts that columns D to F of the saved book must hold.
    for (int r = 3; r <= recordCount + 2; ++r) {
        expected.set(r, 1, before[static_cast<std::size_t>(r - 1)][0]);
        expected.set(r, 3, before[static_cast<std::size_t>(r - 1)][2]);
    }
    Roster expectedRoster;
    ExecuteArrangement(expected, expectedRoster);

    // The check reads the saved bytes back through a fresh book, not the cells the engine just
    // wrote in memory.
    auto reopened = Workbook::fromBytes(book->saveToBytes());
    const auto after = Cells(reopened->firstSheet(), kWindowRows, 10);
    for (int r = 1; r <= kWindowRows; ++r) {
        for (int c = 1; c <= 10; ++c) {
            const auto& got = after[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            // This is the engine's writing window. Cells inside it must match the in-memory
            // arrangement; cells outside it must match the snapshot.
            const bool written = r >= 3 && r <= recordCount + 2 && c >= 4 && c <= 6;
            EXPECT_EQ(got, written ? expected.get(r, c)
                                   : before[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)])
                << file.filename() << " row " << r << " column " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Arranged,
                         ::testing::Values("roster_xlwt.xls", "roster_lo.xls", "roster_gnumeric.xls", "formulas.xls",
                                           "existing_def.xls", "merged_def.xls", "cjk_codes.xls",
                                           "../../examples/candidates.xls"));

// With no writes at all, a round trip must give back the original bytes exactly, for the fixtures
// of three different writers.
TEST(Opened, AnUnchangedWorkbookSavesToTheSameBytes) {
    for (const char* name : {"roster_xlwt.xls", "roster_lo.xls", "roster_gnumeric.xls"}) {
        const auto original = ReadBytes(kFixtures / name);
        EXPECT_EQ(Workbook::fromBytes(original)->saveToBytes(), original) << name;
    }
}

// ---- Saving safely ---------------------------------------------------------

// Opens a copy of a roster and arranges it, ready to save.
std::unique_ptr<Workbook> ArrangedCopy(const fs::path& path) {
    // The check is an EXPECT, not an ASSERT, so a failed check is reported while the helper still
    // arranges the book and returns it.
    auto book = Workbook::open(path);
    EXPECT_TRUE(CheckFormat(book->firstSheet()).passed());
    Roster roster;
    ExecuteArrangement(book->firstSheet(), roster);
    return book;
}

// Saving replaces the file, yet its mode must stay owner read-write plus group read, and no other
// entry may appear.
TEST_F(TempDir, SaveReplacesTheFileKeepingItsPermissions) {
    const fs::path path = Copy(kFixtures / "roster_xlwt.xls");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto book = ArrangedCopy(path);
    // The image is taken before the save, so the file on disk can be compared with exactly what
    // the book produces.
    const auto bytes = book->saveToBytes();
    book->save();
    EXPECT_EQ(ReadBytes(path), bytes);
    // Masking with perms::all compares only the permission bits, leaving out file-type and other
    // bits.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"roster.xls"});
    // The file on disk is now this book's own last save, so the changed-on-disk check must accept
    // it and the save gives the same bytes again.
    book->save();  // saving again is no change on disk by someone else
    EXPECT_EQ(ReadBytes(path), bytes);
}

// The book may read its stream straight from the file it opened; writing and
// saving again after a save must work from what is on disk now.
TEST_F(TempDir, WritesAfterASaveReachTheNextSave) {
    // Each fixture is saved twice by the same book, with writes between the saves.
    for (const char* fixture : {"roster_xlwt.xls", "roster_lo.xls", "roster_gnumeric.xls"}) {
        const fs::path path = Copy(kFixtures / fixture);
        auto book = ArrangedCopy(path);
        // D3 holds an arranged value. It must survive both saves, even though the book may read
        // its stream straight from the file that the first save replaced.
        const std::string number = book->firstSheet().readCell(3, 4);
        book->save();
        // The leading apostrophe makes the cell text; it reads back without the apostrophe.
        book->firstSheet().writeCell(3, 7, "'再次");
        // Writing an empty string clears the cell, so it must read back empty after the second
        // save.
        book->firstSheet().writeCell(4, 4, "");
        book->save();
        auto reopened = Workbook::open(path);
        EXPECT_EQ(reopened->firstSheet().readCell(3, 4), number) << fixture;
        EXPECT_EQ(reopened->firstSheet().readCell(3, 7), "再次") << fixture;
        EXPECT_EQ(reopened->firstSheet().readCell(4, 4), "") << fixture;
        // This guards against the first check passing only because D3 was empty all along.
        EXPECT_FALSE(number.empty()) << fixture;
    }
}

// Each saved image is only the base of the next save, read back when that
// save needs it: the engine keeps at most that image and, when the book reads
// its stream in place, the one it was parsed from, however often it is saved.
TEST(SavedAgain, KeepsOnlyTheImagesTheBookReadsFrom) {
    // Counts the fixtures whose stream can be read in place, so the final check can prove that
    // case ran at least once.
    int inPlaceBooks = 0;
    for (const char* name :
         {"roster_xlwt.xls", "roster_lo.xls", "roster_gnumeric.xls", "../../examples/candidates.xls"}) {
        const auto original = ReadBytes(kFixtures / name);
        cfb::CompoundFile file = cfb::CompoundFile::parse(original);
        // The index of the directory entry that holds the workbook stream.
        const std::size_t entry = workbookStreamOf(file);
        // contiguousStream has a value when the stream's sectors form one run. Only then does the
        // backend read the stream in place, keeping the parsed image lent to it.
        const bool inPlace = file.contiguousStream(entry).has_value();
        inPlaceBooks += inPlace ? 1 : 0;
        auto backend = openWorkbook(std::move(file), entry);
        // Straight after opening, the backend holds exactly one image: the file it was parsed
        // from.
        EXPECT_EQ(retainedImageBytes(*backend), original.size()) << name;
        CellSheet& sheet = backend->firstSheet();
        const std::string name31 = sheet.readCell(3, 1);
        std::string written;
        // lent is what stays held for in-place reading: the whole original file when reading in
        // place, and nothing otherwise.
        const std::size_t lent = inPlace ? original.size() : 0;
        std::size_t lastSize = 0;
        int readBacks = 0;
        // Five saves in a row, each writing a different text into G3. The byte counts below are
        // checked after every save.
        for (int save = 1; save <= 5; ++save) {
            written = "第" + std::to_string(save) + "次";
            sheet.writeCell(3, 7, "'" + written);
            backend->prepareToSave();
            std::vector<std::uint8_t> image = backend->image();
            // Before this save prepares, every earlier save after the first has read back its base
            // once. On save 3, for example, readBacks is 2.
            EXPECT_EQ(readBacks, save - 1) << name << " save " << save;  // the last save's, read back for this one
            if (save > 1) {
                // While preparing, the backend holds the lent original plus the previous save's
                // image that it read back. With a lent original of 50,000 bytes and a last image
                // of 48,000, for example, it holds 98,000.
                EXPECT_EQ(retainedImageBytes(*backend), lent + lastSize) << name << " save " << save;
            }
            lastSize = image.size();
            // The callback owns the image and counts how often it is called. The backend keeps
            // this callback in place of the bytes until the next save needs them.
            backend->saved([&readBacks, image = std::move(image)] {
                ++readBacks;
                return image;
            });
            // After saved(), only the lent original is held. The new image stays with the callback
            // and is not retained.
            EXPECT_EQ(retainedImageBytes(*backend), lent) << name << " save " << save;
            // Handing over the callback must not call it.
            EXPECT_EQ(readBacks, save - 1) << name << " save " << save;  // not until the next save
            // Reads between saves still give both the untouched cell and the newest write.
            EXPECT_EQ(sheet.readCell(3, 1), name31) << name << " save " << save;
            EXPECT_EQ(sheet.readCell(3, 7), written) << name << " save " << save;
        }
        // The final image must reopen with both the original A3 text and the fifth write in G3.
        auto reopened = Workbook::fromBytes(backend->image());
        EXPECT_EQ(reopened->firstSheet().readCell(3, 1), name31) << name;
        EXPECT_EQ(reopened->firstSheet().readCell(3, 7), written) << name;
        EXPECT_FALSE(name31.empty()) << name;
    }
    // Without at least one in-place fixture, the lent + lastSize branch would never have been
    // checked.
    EXPECT_GT(inPlaceBooks, 0);  // the case that kept a copy per save
}

// Our own faults never reach the user in their English wording.
TEST(UserMessage, OwnErrorsAsTheyStandOthersInChinese) {
    // A WorkbookError's own message is passed through as written.
    EXPECT_EQ(userMessage(WorkbookError(ErrorKind::TooLarge, Message(MessageId::XlsTooManyStrings))),
              "工作簿中的文字太多，无法再加入新的文字。");
    // groupedDigits inserts thousands separators, so 1950 becomes "1,950" and 2000 becomes
    // "2,000", filling the message's three slots in order.
    EXPECT_EQ(userMessage(ArrangeError(
                  Message(MessageId::TooFewSeats, {groupedDigits(1950), groupedDigits(2000), groupedDigits(50)}))),
              "考场座位共1,950个，考生2,000人，还差50个座位。");
    // An allocation failure becomes a message that contains "内存不足".
    const std::string memory = userMessage(std::bad_alloc());
    EXPECT_NE(memory.find("内存不足"), std::string::npos);
    // Internal exceptions get a generic Chinese text. Their English what() text never reaches the
    // user, so the word "entry" in both must be absent.
    for (const std::string& internal : {userMessage(std::logic_error("cfb: entry is not a stream")),
                                        userMessage(std::out_of_range("no such entry"))}) {
        EXPECT_NE(internal.find("程序内部出错"), std::string::npos);
        EXPECT_EQ(internal.find("entry"), std::string::npos);
    }
}

// Saving through a symlink must write the file it points to and keep the link as it is.
TEST_F(TempDir, SaveThroughASymlinkWritesItsTarget) {
    const fs::path real = Copy(kFixtures / "roster_lo.xls", "real.xls");
    fs::create_symlink(real, dir / "link.xls");
    auto book = ArrangedCopy(dir / "link.xls");
    book->save();
    // The link must still be a link, not replaced by a regular file at its path.
    EXPECT_TRUE(fs::is_symlink(dir / "link.xls"));
    EXPECT_EQ(ReadBytes(real), book->saveToBytes());
    // Only the link and its target exist: no temporary file is left beside either one.
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"link.xls", "real.xls"}));
}

// ---- Other programs' lock markers ------------------------------------------

struct MarkerCase {
    // A short label for the trace.
    const char* what;
    // The marker's file name, created beside roster.xls.
    const char* marker;   // beside roster.xls; "" for none
    const char* content;  // nullptr: a folder of that name
    // The answer the injected probe gives for whether the marking program runs on this host.
    bool officeRuns;      // a LibreOffice of this user runs
    // Whether the save must be refused with OpenElsewhere.
    bool refused;
    // A fragment that the single save notice must contain, or nullptr when no notice is expected.
    const char* notice;  // a part of the stale notice, or nullptr
};

// Each case checks whether a marker beside the file stops the save. The cases cover marker files
// for this host and for others, a marker whose program has stopped (stale), unreadable content,
// shortened names, and folders that only look like markers.
TEST_F(TempDir, LockMarkersOfOtherProgramsStopTheSave) {
    const std::vector<MarkerCase> cases{
        {"none", "", "", false, false, nullptr},
        {"LibreOffice, another host", ".~lock.roster.xls#",
         "王老师,wang,office-pc,12.12.2026 09:30,file:///home/wang/.config;", false, true, nullptr},
        {"LibreOffice, this host, running", ".~lock.roster.xls#", "王老师,wang,this-pc,12.12.2026 09:30,file:///x;",
         true, true, nullptr},
        {"LibreOffice, this host, not running: stale", ".~lock.roster.xls#",
         "王老师,wang,this-pc,12.12.2026 09:30,file:///x;", false, false, "过期"},
        {"LibreOffice, unreadable content", ".~lock.roster.xls#", "\x01garbage", false, true, nullptr},
        {"LibreOffice, empty", ".~lock.roster.xls#", "", false, true, nullptr},
        {"Excel or WPS owner file", "~$roster.xls", "wang", false, true, nullptr},
        {"WPS for Linux", ".~roster.xls", "", false, true, nullptr},
        {"WPS for Linux, over the first character", ".~oster.xls", "", false, true, nullptr},
        {"WPS for Linux, over the first two characters", ".~ster.xls", "", false, true, nullptr},
        {"three characters gone: not this file's", ".~ter.xls", "", false, false, nullptr},
        {"a folder named like WPS's marker", ".~roster.xls", nullptr, false, false, nullptr},
        {"a folder named like a LibreOffice lock", ".~lock.roster.xls#", nullptr, false, false, nullptr},
        {"a folder named like an owner file", "~$roster.xls", nullptr, false, false, nullptr},
        {"another file's lock", ".~lock.other.xls#", "a,b,other-pc,c,d;", false, false, nullptr},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = Copy(kFixtures / "roster_lo.xls");
        const std::vector<std::uint8_t> before = ReadBytes(path);
        std::unique_ptr<Workbook> book = Workbook::open(path);
        // The write makes the saved bytes differ from the original, so a save that goes through
        // can be told apart from one that does not.
        book->firstSheet().writeCell(3, 4, "'0101");
        const fs::path marker = dir / c.marker;
        // An empty marker name means no marker. A null content makes a folder of that name instead
        // of a file.
        if (*c.marker) {
            if (c.content) WriteBytes(marker, std::vector<std::uint8_t>(c.content, c.content + std::strlen(c.content)));
            else fs::create_directory(marker);
        }
        FileOps ops;
        // The lock environment claims the host name "this-pc" and answers the running probe from
        // the case. A marker naming this-pc while the probe says false is treated as stale.
        ops.locks = LockEnvironment{"this-pc", [&] { return c.officeRuns; }};
        try {
            // Saves with the injected environment, so the host name and the probe both come from
            // the case.
            book->save(&ops);
            EXPECT_FALSE(c.refused) << "saved";
            EXPECT_NE(ReadBytes(path), before);
        } catch (const WorkbookError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.kind(), ErrorKind::OpenElsewhere);
            const std::string message = e.what();
            EXPECT_EQ(
                message.rfind("文件正在被其他程序（如WPS、Excel或LibreOffice）打开，请先关闭该文件后再执行编排。", 0),
                0u)
                << message;
            // The refusal must name the marker's full path, so the user can see which file stopped
            // the save.
            EXPECT_NE(message.find(marker.string()), std::string::npos) << message;
            EXPECT_EQ(ReadBytes(path), before);
            // The workbook stays open: once the marker is gone the same save goes through.
            if (*c.marker) fs::remove_all(marker);
            book->save(&ops);
            EXPECT_EQ(Workbook::open(path)->firstSheet().readCell(3, 4), "0101");
        }
        // Only the stale marker gives exactly one notice, containing "过期". Every other case,
        // refused or not, gives none.
        if (c.notice) {
            ASSERT_EQ(book->saveNotices().size(), 1u);
            EXPECT_NE(book->saveNotices()[0].find(c.notice), std::string::npos);
        } else {
            EXPECT_TRUE(book->saveNotices().empty());
        }
        // The directory is kept between iterations, so the marker is removed here. Otherwise the
        // next case would see it.
        if (*c.marker) fs::remove_all(marker);
    }
}

// Covers three things: saveAs honours markers on its target, a refusal names the user and host
// from the marker, and shortened marker names are matched by how many stem characters they drop.
TEST_F(TempDir, LockMarkersNameTheUserAndFollowSaveAsAndLongNames) {
    const fs::path path = Copy(kFixtures / "roster_lo.xls");
    std::unique_ptr<Workbook> book = Workbook::open(path);
    FileOps ops;
    ops.locks = LockEnvironment{"this-pc", [] { return false; }};

    // The marker's comma-separated fields are "a", "wang", "pc2" and "t". The message must show
    // the second field with the third in full-width parentheses: "wang（pc2）".
    WriteBytes(dir / ".~lock.out.xls#", {'a', ',', 'w', 'a', 'n', 'g', ',', 'p', 'c', '2', ',', 't', ';'});
    try {
        book->saveAs(dir / "out.xls", &ops);
        ADD_FAILURE() << "saved over a file open in LibreOffice elsewhere";
    } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find("wang（pc2）"), std::string::npos) << e.what();
    }
    // A refused saveAs must not create its target at all.
    EXPECT_FALSE(fs::exists(dir / "out.xls"));

    // Word-style owner files put "~$" over the first two characters of a long name.
    const fs::path longName = Copy(kFixtures / "roster_lo.xls", "高三年级考生名单.xls");
    std::unique_ptr<Workbook> named = Workbook::open(longName);
    // "高三年级考生名单.xls" with its first two characters replaced by "~$" gives "~$年级考生名单.xls", which
    // counts as this file's marker.
    WriteBytes(dir / "~$年级考生名单.xls", {'x'});
    EXPECT_THROW(named->save(&ops), WorkbookError);

    // WPS for Linux's shortened marker keeps part of the stem: ".~.xls" belongs to no one.
    const fs::path shortName = Copy(kFixtures / "roster_lo.xls", "名单.xls");
    std::unique_ptr<Workbook> brief = Workbook::open(shortName);
    WriteBytes(dir / ".~.xls", {'x'});
    EXPECT_NO_THROW(brief->save(&ops));
    WriteBytes(dir / ".~单.xls", {'x'});
    EXPECT_THROW(brief->save(&ops), WorkbookError);
}

// saveAs must leave the opened file byte-identical and write exactly the book's image to the new
// path.
TEST_F(TempDir, SaveAsLeavesTheOriginalAlone) {
    const fs::path path = Copy(kFixtures / "roster_gnumeric.xls");
    const auto original = ReadBytes(path);
    auto book = ArrangedCopy(path);
    book->saveAs(dir / "out.xls");
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(ReadBytes(dir / "out.xls"), book->saveToBytes());
}

// Each failure leaves the file byte-identical, no temporary file behind, and
// the workbook open so that saving again works once the cause is gone.
TEST_F(TempDir, FailedSavesLoseNothing) {
    // A fault is made either by changing the file system before the save or by injecting FileOps
    // hooks. undo puts the file back so the same book can then save.
    struct Fault {
        const char* name;
        ErrorKind kind;
        std::function<void(const fs::path&)> before;  // disturbs the file system
        FileOps ops;                                  // or the system calls
        std::function<void(const fs::path&)> undo;
    };
    // The bytes the hooked write still lets through. It is shared by every failAfter hook and
    // reset to 1000 before each case.
    int budget = 0;
    // Returns a write hook that passes on at most the remaining budget, possibly as a short write,
    // and then fails with the given errno. With a budget of 1000, for example, a 4096-byte write
    // writes 1000 and returns 1000, and the next call fails.
    auto failAfter = [&budget](int error) {
        return [&budget, error](int fd, const void* data, std::size_t size) -> ssize_t {
            if (budget <= 0) {
                errno = error;
                return -1;
            }
            const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(budget));
            budget -= static_cast<int>(n);
            return ::write(fd, data, n);
        };
    };
    // The fsync, rename and write faults reach only the system calls. The remaining faults change
    // the file system itself after the book has opened.
    const std::vector<Fault> faults{
        {"writer fails after 1000 bytes", ErrorKind::SaveFailed, {}, {failAfter(EIO), {}, {}}, {}},
        {"disk full", ErrorKind::SaveFailed, {}, {failAfter(ENOSPC), {}, {}}, {}},
        {"permission denied", ErrorKind::SaveFailed, {}, {failAfter(EACCES), {}, {}}, {}},
        {"fsync fails",
         ErrorKind::SaveFailed,
         {},
         {{},
          [](int) {
              errno = EIO;
              return -1;
          },
          {}},
         {}},
        {"rename fails",
         ErrorKind::SaveFailed,
         {},
         {{},
          {},
          [](const char*, const char*) {
              errno = EXDEV;
              return -1;
          }},
         {}},
        {"read-only file",
         ErrorKind::SaveFailed,
         [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::group_read); },
         {},
         [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write); }},
        {"changed on disk",
         ErrorKind::ChangedOnDisk,
         [](const fs::path& p) { std::ofstream(p, std::ios::app | std::ios::binary) << 'x'; },
         {},
         [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); }},
        {"replaced on disk",
         ErrorKind::ChangedOnDisk,
         [](const fs::path& p) {
             fs::rename(p, p.string() + ".away");
             fs::copy_file(kFixtures / "roster_lo.xls", p);
         },
         {},
         [](const fs::path& p) { fs::rename(p.string() + ".away", p); }},
        {"path now a directory",
         ErrorKind::SaveFailed,
         [](const fs::path& p) {
             fs::rename(p, p.string() + ".away");
             fs::create_directory(p);
         },
         {},
         [](const fs::path& p) {
             fs::remove(p);
             fs::rename(p.string() + ".away", p);
         }},
    };
    for (const char* fixture : {"roster_xlwt.xls", "xlsx/roster_openpyxl.xlsx"}) {
        SCOPED_TRACE(fixture);
        for (const Fault& f : faults) {
            const fs::path path =
                Copy(kFixtures / fixture, fs::path(fixture).extension() == ".xlsx" ? "roster.xlsx" : "roster.xls");
            const auto original = ReadBytes(path);
            auto book = ArrangedCopy(path);
            budget = 1000;
            // The disturbance comes after opening, so the book still holds the original it was
            // opened from.
            if (f.before) f.before(path);
            // What the path holds after the disturbance, which a failed save must leave untouched.
            // It is empty when the path is no longer a regular file.
            const auto disturbed = fs::is_regular_file(path) ? ReadBytes(path) : std::vector<std::uint8_t>{};
            try {
                book->save(&f.ops);
                ADD_FAILURE() << f.name << ": saved";
            } catch (const WorkbookError& e) {
                EXPECT_EQ(e.kind(), f.kind) << f.name << ": " << e.what();
            }
            if (fs::is_regular_file(path)) {
                EXPECT_EQ(ReadBytes(path), disturbed) << f.name;
            }
            // Only the file may remain, plus the moved-aside ".away" original in the cases that
            // rename it. Any other entry would be a leftover temporary file.
            EXPECT_EQ(Entries().size(), fs::exists(path.string() + ".away") ? 2u : 1u)
                << f.name << ": a temporary file is left";
            if (f.undo) f.undo(path);
            // After undo, the path must hold the original bytes again, so the retry below starts
            // from what the book opened.
            ASSERT_EQ(ReadBytes(path), original) << f.name;
            // The same book saves with the real system calls once the fault is gone, which shows
            // the failure did not break its state.
            book->save();  // the cause is gone: the same workbook saves
            EXPECT_EQ(ReadBytes(path), book->saveToBytes()) << f.name;
            // Removed so the next fault starts from a fresh copy and the directory listing counts
            // only its own entries.
            fs::remove(path);
        }
    }
}

// A save into a removed folder is ChangedOnDisk, because the opened file is gone. A saveAs into
// the removed folder is SaveFailed, and its message says the original was not changed ("原文件没有改动").
TEST_F(TempDir, SaveFailsCleanlyWhenTheFolderIsGone) {
    fs::create_directory(dir / "sub");
    const fs::path path = Copy(kFixtures / "roster_xlwt.xls", "sub/roster.xls");
    auto book = ArrangedCopy(path);
    fs::remove_all(dir / "sub");
    try {
        book->save();
        ADD_FAILURE() << "saved into a removed folder";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::ChangedOnDisk) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "sub"));
    try {
        book->saveAs(dir / "sub" / "out.xls");
        ADD_FAILURE() << "saved into a removed folder";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::SaveFailed) << e.what();
        EXPECT_NE(std::string(e.what()).find("原文件没有改动"), std::string::npos);
    }
}

// The file is written as it is produced, in many writes: a failure after some
// of them, or in the middle of producing, leaves the old file and no other.
TEST_F(TempDir, AStreamedWriteThatStopsHalfwayLosesNothing) {
    const fs::path path = Copy(kFixtures / "roster_xlwt.xls");
    const auto original = ReadBytes(path);
    // Pieces of every size the writer meets: larger than its buffer, and small ones.
    const std::vector<std::uint8_t> big(300 * 1024, 0x5A);
    const std::vector<std::uint8_t> small(512, 0xA5);
    const FileProducer produce = [&](ByteSink& out) {
        for (int i = 0; i < 8; ++i) {
            out.write(big);
            for (int k = 0; k < 200; ++k) out.write(small);
        }
    };
    int calls = 0;
    std::size_t writtenBefore = 0;
    FileOps failThird;
    // The third call to the hook fails with ENOSPC. The first two pass through, and the bytes they
    // were asked to write are added up.
    failThird.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++calls == 3) {
            errno = ENOSPC;
            return -1;
        }
        writtenBefore += size;
        return ::write(fd, data, size);
    };
    try {
        replaceFileContents(path, produce, original, &failThird);
        ADD_FAILURE() << "saved";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::SaveFailed) << e.what();
        // A full disk gives a message that mentions "磁盘" (disk).
        EXPECT_NE(std::string(e.what()).find("磁盘"), std::string::npos) << e.what();
    }
    EXPECT_EQ(calls, 3);
    // More than one big piece had been written before the failure, so it happened in the middle of
    // the file, not at its start.
    EXPECT_GT(writtenBefore, big.size());  // it failed with a good part written
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"roster.xls"});

    // The producer's own exception type is not a WorkbookError. replaceFileContents must let it
    // pass unchanged and still clean up.
    struct Stopped {};
    int pieces = 0;
    EXPECT_THROW(replaceFileContents(
                     path,
                     [&](ByteSink& out) {
                         out.write(big);
                         out.write(big);
                         pieces = 2;
                         throw Stopped{};
                     },
                     original),
                 Stopped);
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(ReadBytes(path), original);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"roster.xls"});

    // Unhindered, the same pieces arrive in order.
    replaceFileContents(path, produce, original);
    std::vector<std::uint8_t> expected;
    // VectorSink collects the same producer's bytes in memory for comparison.
    VectorSink sink(expected);
    produce(sink);
    EXPECT_EQ(ReadBytes(path), expected);
}

// A large file is compared with what was opened while the new one is produced:
// a change (one byte, same size) still refuses the save, and is what is said
// even when producing fails too; nothing is replaced and nothing left behind.
TEST_F(TempDir, ALargeFileChangedOnDiskIsFoundWhileTheNewOneIsMade) {
    const fs::path path = dir / "large.bin";
    // 3 MiB of varied bytes (i × 31 + i / 4096, cut to 8 bits). A file of repeated bytes would
    // hide a comparison that looked only at some positions.
    std::vector<std::uint8_t> opened(3 << 20);
    for (std::size_t i = 0; i < opened.size(); ++i) opened[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    const std::vector<std::uint8_t> next(2 << 20, 0x42);
    const FileProducer produce = [&](ByteSink& out) { out.write(next); };
    struct Stopped {};
    const FileProducer stops = [&](ByteSink& out) {
        out.write(next);
        throw Stopped{};
    };
    auto write = [&](const std::vector<std::uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<std::uint8_t> changed = opened;
    // Flips one bit near the middle, at 1,572,864 + 12,345. The size is unchanged, so only a
    // comparison of content can find the change.
    changed[changed.size() / 2 + 12345] ^= 1;
    // The change must be reported as ChangedOnDisk whether the producer succeeds or throws too.
    for (const bool producerFails : {false, true}) {
        SCOPED_TRACE(producerFails ? "producer fails too" : "producer succeeds");
        write(changed);
        try {
            replaceFileContents(path, producerFails ? stops : produce, opened);
            ADD_FAILURE() << "saved over a changed file";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::ChangedOnDisk) << e.what();
        }
        EXPECT_EQ(ReadBytes(path), changed);
        EXPECT_EQ(Entries(), std::vector<fs::path>{"large.bin"});
    }
    write(opened);
    // With the file unchanged, the producer's own exception comes through, not a changed-on-disk
    // error.
    EXPECT_THROW(replaceFileContents(path, stops, opened), Stopped);  // unchanged: the producer's own failure
    EXPECT_EQ(ReadBytes(path), opened);
    replaceFileContents(path, produce, opened);
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"large.bin"});
}

// A length known only after what follows it (a zip entry's sizes) is patched in
// wherever its bytes are by then: in the file, in the buffer, or across both.
TEST_F(TempDir, PatchesReachBytesAlreadyWritten) {
    // The sink writes large pieces straight to the file and keeps small ones in a buffer. These
    // patches land in the file, in the buffer, and across both.
    const fs::path path = dir / "patched.bin";
    std::vector<std::uint8_t> piece(100 * 1024);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 7);
    const FileProducer produce = [&](ByteSink& out) {
        // 102,400 bytes. After this write the position is 102,400.
        out.write(piece);                         // straight to the file
        // 1000 more bytes, so end becomes 103,400.
        out.write(std::span(piece).first(1000));  // into the buffer
        const std::uint64_t end = out.position();
        const std::vector<std::uint8_t> mark(16, 0xEE);
        out.patch(10, mark);                                       // in the file
        // end − 16 = 103,384. The 16 marked bytes cover the last 16 buffered ones.
        out.patch(end - 16, mark);                                 // past the buffer's start
        // end − 8 = 103,392 plus 16 bytes would reach 103,408, past the end, so the sink throws
        // logic_error.
        EXPECT_THROW(out.patch(end - 8, mark), std::logic_error);  // past the end
        // 102,392 to 102,407: eight bytes already in the file and the first eight in the buffer.
        out.patch(piece.size() - 8, mark);                         // across the two
        out.write(std::span(piece).first(100));
    };
    // nullopt means there is no opened content to compare the old file against.
    replaceFileContents(path, produce, std::nullopt);
    std::vector<std::uint8_t> expected;
    VectorSink sink(expected);
    produce(sink);
    // 102,400 + 1000 + 100 = 103,500 bytes.
    ASSERT_EQ(expected.size(), piece.size() + 1100);
    EXPECT_EQ(expected[10], 0xEE);
    // Index 102,400 lies inside the patch that spans both, which starts at 102,392.
    EXPECT_EQ(expected[piece.size()], 0xEE);
    EXPECT_EQ(ReadBytes(path), expected);
}

// After a save the workbook reads what it wrote back only when it saves again,
// and only if no other program has touched the file since.
TEST_F(TempDir, TheNextSaveRefusesAFileTouchedSinceTheLast) {
    // The next save refuses a file appended to since the last save, leaves it as found, and leaves
    // no hidden temporary file.
    for (const char* fixture : {"roster_xlwt.xls", "xlsx/roster_openpyxl.xlsx"}) {
        const std::string name = fs::path(fixture).extension() == ".xlsx" ? "roster.xlsx" : "roster.xls";
        const fs::path path = Copy(kFixtures / fixture, name);
        auto book = ArrangedCopy(path);
        book->save();
        const auto saved = ReadBytes(path);
        book->firstSheet().writeCell(3, 7, "'再次");
        // Appending one byte after the save stands for another program changing the file.
        std::ofstream(path, std::ios::app | std::ios::binary) << 'x';
        const auto touched = ReadBytes(path);
        try {
            book->save();
            ADD_FAILURE() << fixture << ": saved over a file another program changed";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::ChangedOnDisk) << fixture << ": " << e.what();
        }
        EXPECT_EQ(ReadBytes(path), touched) << fixture;
        // Temporary files start with '.', so no entry may start with one.
        for (const fs::path& entry : Entries()) EXPECT_NE(entry.string().front(), '.') << fixture << ": " << entry;
        // Untouched since, the next save goes through, the new cell with it.
        WriteBytes(path, saved);
        auto again = ArrangedCopy(path);
        again->save();
        again->firstSheet().writeCell(3, 7, "'再次");
        again->save();
        EXPECT_EQ(Workbook::open(path)->firstSheet().readCell(3, 7), "再次") << fixture;
    }
}

// ---- Temporary files ----------------------------------------------------------

// An open descriptor holding the lock a save in progress holds on its file.
struct HeldLock {
    // Opens the file read-only and takes an exclusive non-blocking flock, the lock a save in
    // progress holds on its temporary file.
    explicit HeldLock(const fs::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << p;
    }
    // Closing the descriptor releases the lock. Copying is deleted, so the same descriptor is
    // never closed twice.
    ~HeldLock() { ::close(fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    int fd;
};

// True only when the exclusive flock fails with EWOULDBLOCK, meaning another descriptor holds the
// lock. A failed open or any other error gives false.
bool LockedElsewhere(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0) ::close(fd);
    return locked;
}

// Only what a save of ours that died leaves, and only for the file being saved,
// is removed, and each removal is said; a save in progress keeps its file.
TEST_F(TempDir, LeftoversOfDeadSavesAreRemovedAndNamed) {
    enum class Kind { File, Locked, Folder, Symlink };
    struct Leftover {
        const char* name;
        Kind kind;
        bool removed;
    };
    // A removable leftover is named "." + target file name + ".zembrix-" + six letters or digits,
    // is a regular file, and is not locked. Each other case changes one of these parts.
    const std::vector<Leftover> cases{
        {".roster.xls.zembrix-a1B2c3", Kind::File, true},
        {".roster.xls.zembrix-ZZZZZZ", Kind::File, true},
        {".out.xls.zembrix-Q9w8E7", Kind::File, true},        // saveAs's target's own
        {".roster.xls.zembrix-d4E5f6", Kind::Locked, false},  // a save in progress
        {".roster.xls.zembrix-g7H8i9", Kind::Folder, false},
        {".roster.xls.zembrix-j1K2l3", Kind::Symlink, false},
        {".other.xls.zembrix-a1B2c3", Kind::File, false},  // another workbook's
        {".roster.xls.zembrix-a1B2c", Kind::File, false},  // one letter short
        {".roster.xls.zembrix-a1B2c34", Kind::File, false},
        {".roster.xls.zembrix-a1.2c3", Kind::File, false},
        {"roster.xls.zembrix-a1B2c3", Kind::File, false},
        {".roster.xls", Kind::File, false},
        {".hidden", Kind::File, false},
    };
    const fs::path path = Copy(kFixtures / "roster_lo.xls");
    const fs::path other = Copy(kFixtures / "roster_lo.xls", "other.xls");
    // The locks stay held until the test ends, so the locked leftover looks like a save still
    // running.
    std::vector<std::unique_ptr<HeldLock>> held;
    for (const Leftover& c : cases) {
        const fs::path p = dir / c.name;
        if (c.kind == Kind::Folder) fs::create_directory(p);
        else if (c.kind == Kind::Symlink) fs::create_symlink(other, p);
        else WriteBytes(p, {'x'});
        if (c.kind == Kind::Locked) held.push_back(std::make_unique<HeldLock>(p));
    }
    auto book = ArrangedCopy(path);
    book->save();
    std::vector<std::string> notices = book->saveNotices();
    // saveAs also clears leftovers left by dead saves of its own target, out.xls.
    book->saveAs(dir / "out.xls");
    notices.insert(notices.end(), book->saveNotices().begin(), book->saveNotices().end());
    std::size_t removed = 0;
    for (const Leftover& c : cases) {
        const fs::path p = dir / c.name;
        // symlink_status does not follow links, so a kept symlink counts as present.
        EXPECT_EQ(fs::exists(fs::symlink_status(p)), !c.removed) << c.name;
        // Each removed leftover must be named exactly once, in full-width quotes, in a notice that
        // contains "临时文件".
        const auto said = std::count_if(notices.begin(), notices.end(), [&](const std::string& n) {
            return n.find("“" + p.string() + "”") != std::string::npos && n.find("临时文件") != std::string::npos;
        });
        EXPECT_EQ(said, c.removed ? 1 : 0) << c.name;
        removed += c.removed ? 1 : 0;
    }
    // The notices hold only removals: no kept entry is ever named.
    EXPECT_EQ(notices.size(), removed);
    // The symlinked leftover was not followed, so the file it points to is unchanged.
    EXPECT_EQ(ReadBytes(other), ReadBytes(kFixtures / "roster_lo.xls"));  // the symlink's target
    EXPECT_EQ(Workbook::open(path)->firstSheet().readCell(3, 4), book->firstSheet().readCell(3, 4));
}

// The new file has no name while it is written where the file system allows,
// and a name from the start where it does not; it is locked until renamed, and
// a failure at any step leaves the target as it was and nothing beside it.
TEST_F(TempDir, TemporaryFilesAreLockedAndNeverLeftBehind) {
    // Probes whether this file system supports O_TMPFILE. Without it, the nameless way cannot be
    // tested.
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool namelessWorks = probe >= 0;
    if (probe >= 0) ::close(probe);
    // A hook that fails with the given errno, whatever arguments it is called with. It can stand
    // in for any of the FileOps signatures.
    const auto failWith = [](int error) {
        return [error](auto...) {
            errno = error;
            return -1;
        };
    };
    struct Fault {
        const char* what;
        std::function<void(FileOps&)> inject;
        // The producer throws after writing, instead of a system call failing.
        bool producerThrows = false;
        // The fault is tested only on the nameless way, the only one the link hook takes part in.
        bool namelessOnly = false;
    };
    const std::vector<Fault> faults{
        {"none", [](FileOps&) {}},
        {"write", [&](FileOps& ops) { ops.write = failWith(EIO); }},
        {"fsync", [&](FileOps& ops) { ops.fsync = failWith(EIO); }},
        {"rename", [&](FileOps& ops) { ops.rename = failWith(EXDEV); }},
        {"link", [&](FileOps& ops) { ops.link = failWith(EMLINK); }, false, true},
        {"producer", [](FileOps&) {}, true},
    };
    const fs::path path = dir / "book.bin";
    const std::vector<std::uint8_t> original{'o', 'l', 'd'};
    const std::vector<std::uint8_t> next(200 * 1024, 0x42);
    struct Stopped {};
    // Each fault is run on both ways. The named way is forced by making openNameless fail with
    // EOPNOTSUPP.
    for (const bool nameless : {true, false}) {
        if (nameless && !namelessWorks) {
            ADD_FAILURE() << "no O_TMPFILE in " << dir << ": the nameless way is not tested";
            continue;
        }
        for (const Fault& f : faults) {
            if (f.namelessOnly && !nameless) continue;
            SCOPED_TRACE(std::string(nameless ? "nameless: " : "named: ") + f.what);
            WriteBytes(path, original);
            FileOps ops;
            if (!nameless) ops.openNameless = failWith(EOPNOTSUPP);
            f.inject(ops);
            std::vector<fs::path> seenWhileWriting;
            bool lockedWhenRenamed = false;
            // Unless a fault replaced rename, the real rename is wrapped to record whether the
            // temporary file was still locked when it was renamed.
            if (!ops.rename) {
                ops.rename = [&](const char* from, const char* to) {
                    lockedWhenRenamed = LockedElsewhere(from);
                    return ::rename(from, to);
                };
            }
            // While producing, the producer lists the directory. The nameless way must show only
            // book.bin; the named way must show exactly one locked ".book.bin.zembrix-" entry.
            const FileProducer produce = [&](ByteSink& out) {
                for (const fs::path& entry : Entries()) {
                    if (entry != "book.bin") {
                        seenWhileWriting.push_back(entry);
                        EXPECT_TRUE(LockedElsewhere(dir / entry)) << entry;
                    }
                }
                out.write(next);
                if (f.producerThrows) throw Stopped{};
            };
            try {
                replaceFileContents(path, produce, original, &ops);
                // Only the fault-free case may succeed.
                EXPECT_STREQ(f.what, "none");
                EXPECT_EQ(ReadBytes(path), next);
                EXPECT_TRUE(lockedWhenRenamed);
            } catch (const WorkbookError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::SaveFailed) << e.what();
                // A failed save names the target path in its message.
                EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
                EXPECT_EQ(ReadBytes(path), original);
            } catch (const Stopped&) {
                EXPECT_TRUE(f.producerThrows);
                EXPECT_EQ(ReadBytes(path), original);
            }
            // Whatever the outcome, only book.bin remains in the directory.
            EXPECT_EQ(Entries(), std::vector<fs::path>{"book.bin"});
            if (nameless) {
                EXPECT_TRUE(seenWhileWriting.empty()) << seenWhileWriting.front();
            } else {
                ASSERT_EQ(seenWhileWriting.size(), 1u);
                EXPECT_EQ(seenWhileWriting[0].string().rfind(".book.bin.zembrix-", 0), 0u) << seenWhileWriting[0];
            }
        }
    }
}

// ---- Several workbooks saved as one -----------------------------------------

class SaveSetTest : public TempDir {
protected:
    // Three arranged workbooks of both formats, each in its own file.
    void SetUp() override {
        TempDir::SetUp();
        // Three books of both formats, each arranged so that saving it changes its file.
        for (const auto& [fixture, name] :
             {std::pair{"roster_xlwt.xls", "a.xls"}, std::pair{"xlsx/roster_openpyxl.xlsx", "b.xlsx"},
              std::pair{"roster_lo.xls", "c.xls"}}) {
            paths.push_back(Copy(kFixtures / fixture, name));
            originals.push_back(ReadBytes(paths.back()));
            books.push_back(ArrangedCopy(paths.back()));
        }
    }
    // Checks that every file still holds its original bytes and that the directory holds only the
    // three files plus any names passed in alsoThere.
    void ExpectUnchanged(const std::vector<fs::path>& alsoThere = {}) {
        for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(ReadBytes(paths[i]), originals[i]) << paths[i];
        std::vector<fs::path> expected{"a.xls", "b.xlsx", "c.xls"};
        expected.insert(expected.end(), alsoThere.begin(), alsoThere.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(), expected);
    }
    // The refusal of saving all three together.
    std::optional<WorkbookError> Refusal(const FileOps& ops) {
        SaveSet set;
        for (auto& book : books) set.add(*book);
        try {
            set.commit(&ops);
        } catch (const WorkbookError& e) {
            return e;
        }
        ADD_FAILURE() << "saved";
        return std::nullopt;
    }
    std::vector<fs::path> paths;
    std::vector<std::vector<std::uint8_t>> originals;
    std::vector<std::unique_ptr<Workbook>> books;
};

// Whatever stops one file stops them all before any is replaced, and the
// message names that file.
TEST_F(SaveSetTest, ARefusalOrFailureOfOneChangesNone) {
    struct Stop {
        const char* what;
        ErrorKind kind;
        const char* names;  // the file or marker the message names
        std::function<void(const fs::path&, FileOps&)> disturb;
        std::function<void(const fs::path&)> undo;
    };
    // The distinct descriptors the write hook has seen. It outlives the loop, so it can be checked
    // afterwards.
    std::vector<int> fds;
    const std::vector<Stop> stops{
        {"b open in another program", ErrorKind::OpenElsewhere, "~$b.xlsx",
         [](const fs::path& d, FileOps&) { WriteBytes(d / "~$b.xlsx", {'w'}); },
         [](const fs::path& d) { fs::remove(d / "~$b.xlsx"); }},
        {"c changed since opened", ErrorKind::ChangedOnDisk, "c.xls",
         [](const fs::path& d, FileOps&) { std::ofstream(d / "c.xls", std::ios::app | std::ios::binary) << 'x'; },
         [](const fs::path& d) { fs::resize_file(d / "c.xls", fs::file_size(d / "c.xls") - 1); }},
        {"b read-only", ErrorKind::SaveFailed, "b.xlsx",
         [](const fs::path& d, FileOps&) { fs::permissions(d / "b.xlsx", fs::perms::owner_read); },
         [](const fs::path& d) { fs::permissions(d / "b.xlsx", fs::perms::owner_read | fs::perms::owner_write); }},
        {"writing the third fails",
         ErrorKind::SaveFailed,
         "c.xls",
         [&](const fs::path&, FileOps& ops) {
             // Fails every write to the third distinct descriptor to appear. The books are written
             // in the order a, b, c, so c's write fails after a and b have been written.
             ops.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
                 if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
                 if (fds.size() == 3) {
                     errno = ENOSPC;
                     return -1;
                 }
                 return ::write(fd, data, size);
             };
         },
         {}},
        {"the first rename fails",
         ErrorKind::SaveFailed,
         "a.xls",
         [](const fs::path&, FileOps& ops) {
             // Every rename fails. The first one attempted is a.xls's, so no file has been
             // replaced when the commit stops.
             ops.rename = [](const char*, const char*) {
                 errno = EACCES;
                 return -1;
             };
         },
         {}},
    };
    for (const Stop& r : stops) {
        SCOPED_TRACE(r.what);
        FileOps ops;
        r.disturb(dir, ops);
        // The message must name the file or marker the case disturbed, by its full path in the
        // test directory.
        if (const auto e = Refusal(ops)) {
            EXPECT_EQ(e->kind(), r.kind) << e->what();
            EXPECT_NE(std::string(e->what()).find((dir / r.names).string()), std::string::npos) << e->what();
        }
        if (r.undo) r.undo(dir);
        // After undo, all three files must hold their original bytes, with no leftover beside
        // them.
        ExpectUnchanged();
    }
    // Only the write-failure case sets the hook, so exactly three descriptors were ever written: a
    // and b before c failed.
    EXPECT_EQ(fds.size(), 3u);  // the first two were written before the third failed
    SaveSet set;
    for (auto& book : books) set.add(*book);
    // With every cause removed, the same books commit, and each file equals its book's image.
    set.commit();  // the causes gone, the same books save
    for (std::size_t i = 0; i < books.size(); ++i) EXPECT_EQ(ReadBytes(paths[i]), books[i]->saveToBytes()) << paths[i];
}

// A set saves each file as a single save would, in place or elsewhere; a
// target named twice is refused.
TEST_F(SaveSetTest, EachFileAsASingleSaveWouldWriteIt) {
    // Each book is first saved alone into "single", which gives the bytes a set save must
    // reproduce.
    fs::create_directory(dir / "single");
    std::vector<std::vector<std::uint8_t>> single;
    for (std::size_t i = 0; i < books.size(); ++i) {
        books[i]->saveAs(dir / "single" / paths[i].filename());
        single.push_back(ReadBytes(dir / "single" / paths[i].filename()));
        EXPECT_NE(single.back(), originals[i]);
    }
    // Two books are given the same target, paths[0]. The commit must refuse and write nothing.
    SaveSet twice;
    twice.add(*books[0]);
    twice.add(*books[1], paths[0]);
    EXPECT_THROW(twice.commit(), WorkbookError);
    ExpectUnchanged({"single"});

    // A leftover from a dead save of b. The commit removes it and gives the notice to b's book as
    // well as to the set.
    WriteBytes(dir / ".b.xlsx.zembrix-Dead01", {'x'});
    SaveSet set;
    set.add(*books[0]);
    set.add(*books[1]);
    // c is saved elsewhere, so c.xls keeps its original bytes.
    set.add(*books[2], dir / "elsewhere.xls");
    set.commit();
    EXPECT_EQ(ReadBytes(paths[0]), single[0]);
    EXPECT_EQ(ReadBytes(paths[1]), single[1]);
    EXPECT_EQ(ReadBytes(paths[2]), originals[2]);
    EXPECT_EQ(ReadBytes(dir / "elsewhere.xls"), single[2]);
    ASSERT_EQ(set.notices().size(), 1u);
    EXPECT_NE(set.notices()[0].find(".b.xlsx.zembrix-Dead01"), std::string::npos);
    // The set's single notice also appears as b's own save notice.
    EXPECT_EQ(books[1]->saveNotices(), set.notices());
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"a.xls", "b.xlsx", "c.xls", "elsewhere.xls", "single"}));
    // Saved in place, a book's file is its new original: its next save goes through.
    books[0]->firstSheet().writeCell(3, 7, "'再次");
    books[0]->save();
    EXPECT_EQ(Workbook::open(paths[0])->firstSheet().readCell(3, 7), "再次");
}

// A rename failing after others succeeded says which files are replaced; those
// are whole, the rest untouched, and every book saves again.
TEST_F(SaveSetTest, AFailureAmongTheRenamesNamesWhatWasReplaced) {
    // The second rename fails. a's rename has already replaced a.xls, b's fails, and c is never
    // renamed.
    int renames = 0;
    FileOps ops;
    ops.rename = [&](const char* from, const char* to) {
        if (++renames == 2) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    };
    if (const auto e = Refusal(ops)) {
        EXPECT_EQ(e->kind(), ErrorKind::PartlySaved) << e->what();
        const std::string message = e->what();
        // The message starts by naming b as the save that failed, lists a as already saved, and
        // does not mention c at all.
        EXPECT_EQ(message.rfind("保存文件“" + paths[1].string() + "”失败", 0), 0u) << message;
        EXPECT_NE(message.find("已经保存：“" + paths[0].string() + "”；"), std::string::npos) << message;
        EXPECT_EQ(message.find(paths[2].string()), std::string::npos) << message;
    }
    EXPECT_EQ(ReadBytes(paths[0]), books[0]->saveToBytes());
    EXPECT_EQ(ReadBytes(paths[1]), originals[1]);
    EXPECT_EQ(ReadBytes(paths[2]), originals[2]);
    EXPECT_EQ(Entries(), (std::vector<fs::path>{"a.xls", "b.xlsx", "c.xls"}));
    // After the partial commit, each book still saves on its own, including a, whose file is now
    // its own last save.
    for (std::size_t i = 0; i < books.size(); ++i) {
        books[i]->save();
        EXPECT_EQ(ReadBytes(paths[i]), books[i]->saveToBytes()) << paths[i];
    }
}

}  // namespace
}  // namespace zembrix::xls
