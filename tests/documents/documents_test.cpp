// The printed documents as a reader meets them: each PDF is read back with
// poppler's pdftotext, pdfinfo and pdffonts.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QRawFont>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "documents/fonts.h"
#include "documents/paint.h"
#include "messages/error.h"
#include "pdf_reader.h"
#include "seating_fixture.h"

namespace zembrix::test {
namespace {

namespace fs = std::filesystem;
using pages::Kind;

// Qt's font and PDF classes need a QGuiApplication, so this global environment creates one before
// any test and destroys it after the last. The platform defaults to offscreen unless
// QT_QPA_PLATFORM is already set, so the tests can run without a display.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // QGuiApplication keeps references to argc and argv, so both live here as members for as long
    // as the application does. name_ is a writable buffer for the program name, and argv_ ends
    // with a null pointer.
    int argc_ = 1;
    char name_[16] = "documents_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};
// Registered during static initialisation, so the environment exists before main runs the tests.
// googletest takes ownership of it, and the variable itself is never read.
[[maybe_unused]] ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Gives each instance a fresh folder named after the process id and a per-process counter. Two
// TempDirs in one test get different folders, and leftovers from an earlier process with the same
// id are removed first. The destructor removes the folder through an error_code, so it does not
// throw.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() /
                ("zembrix-docs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Lists only the top-level names, which is what the failure test compares to show that no
    // temporary file was left.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename().string());
        return names;
    }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

// Tests search for the title in collapsed text, so spaces or line breaks that pdftotext puts
// inside it don't matter.
constexpr const char* kTitle = "2024年春季XX片区学科考试";

// Three schools plus "999" and "A01" (to show the code order), one school over
// 30 (it continues on a second page), and a name long enough to be shrunk.
std::vector<Entrant> smallRoster(std::size_t count) {
    // Even indexes go to school 1001, then i % 11 == 3 sets 999 and i % 13 == 5 sets A01, the
    // later rule winning. Index 3 becomes 999 and index 5 A01; index 18 is even but 18 % 13 == 5,
    // so it ends as A01.
    std::vector<Entrant> entrants = realisticRoster(count, 3, 7);
    for (std::size_t i = 0; i < entrants.size(); ++i) {
        if (i % 2 == 0) entrants[i].school = "1001";
        if (i % 11 == 3) entrants[i].school = "999";
        if (i % 13 == 5) entrants[i].school = "A01";
    }
    entrants[4].name = "买买提江·艾合买提·阿不都热合曼";
    entrants[6].name = "石金田";
    return entrants;
}

fs::path writeOne(const TempDir& dir, const Seating& seating, std::vector<Kind> kinds,
                  const std::string& name = "out.pdf") {
    // With the default name, repeated calls on one TempDir write over the same file.
    const fs::path pdf = dir.path() / name;
    documents::writePdf(pdf, seating, {std::move(kinds), seating.title});
    return pdf;
}

std::vector<std::string> words(const std::string& line) {
    // Splits on whitespace, so a table line becomes one word per cell only when no cell contains a
    // space.
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool isSex(const std::string& s) {
    return s == "男" || s == "女";
}

// The lines of a page that hold n words with 男 or 女 as word sex (0-based).
std::vector<std::vector<std::string>> rowsWithSex(const std::string& page, std::size_t n, std::size_t sex) {
    // Picks table lines out of pdftotext output by their shape alone: exactly n words, with 男 or 女
    // at index sex. Headings and footers fail one of these tests. A line of seat, number, name, 男
    // and school has five words with the sex at index 3.
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines(page)) {
        std::vector<std::string> w = words(line);
        if (w.size() == n && isSex(w[sex])) rows.push_back(std::move(w));
    }
    return rows;
}

// The rows of a room table on one page: seat, exam number, name, sex, school code.
std::vector<std::vector<std::string>> tableRows(const std::string& page) {
    return rowsWithSex(page, 5, 3);
}

std::string collapsed(const std::string& text) {
    // Removes only spaces and newlines; tabs and other characters stay.
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n') out += c;
    return out;
}

struct RoomCase {
    std::int32_t seats;
    std::size_t candidates;
    int pagesPerDocument;  // seating list and sign-in sheet alike: 30 rows to a page
};

// pagesPerDocument is the sum over rooms of ceil(count / 30). 67 candidates in rooms of 30 give
// 30, 30 and 7, so 1 + 1 + 1 = 3 pages; 85 in rooms of 40 give 40, 40 and 5, so 2 + 2 + 1 = 5.
const RoomCase kRoomCases[] = {
    {30, 67, 3},  // rooms of 30, 30 and 7
    {40, 85, 5},  // rooms of 40 (two pages each), 40 and 5
};

TEST(Documents, SeatingListAndSignInSheetHoldEachRoomInSeatOrder) {
    for (const RoomCase& rc : kRoomCases) {
        for (Kind kind : {Kind::Seating, Kind::SignIn}) {
            SCOPED_TRACE(std::string(pages::kindKey(kind)) + " seats " + std::to_string(rc.seats));
            const Seating seating = makeSeating(smallRoster(rc.candidates), rc.seats, kTitle);
            TempDir dir;
            const fs::path pdf = writeOne(dir, seating, {kind});
            // The page count pdfinfo reads and the one pages::pageCount predicts must agree, and
            // the walk below follows the same layout: each room starts a new page and fills 30
            // rows to a page.
            ASSERT_EQ(pdfPages(pdf), rc.pagesPerDocument);
            EXPECT_EQ(pages::pageCount(seating, {{kind}, kTitle}), rc.pagesPerDocument);

            int page = 0;
            for (const ExamRoom& room : seating.rooms) {
                // A room of 40 yields two pages here, with from equal to 0 and then 30.
                for (std::size_t from = 0; from < room.count; from += 30) {
                    ++page;
                    SCOPED_TRACE("page " + std::to_string(page));
                    const std::string text = pdfPageText(pdf, page);
                    const std::string flat = collapsed(text);
                    const SeatedCandidate& first = seating.candidates[room.first];
                    const SeatedCandidate& last = seating.candidates[room.first + room.count - 1];
                    EXPECT_NE(flat.find(collapsed(kTitle)), std::string::npos);
                    EXPECT_NE(flat.find(pages::kindTitle(kind)), std::string::npos);
                    // The heading repeats on continuation pages with the whole room's values: its
                    // count, its first and last exam numbers, and the page's place in the entire
                    // document.
                    EXPECT_NE(flat.find("第" + first.roomText() + "考室"), std::string::npos);
                    EXPECT_NE(flat.find("人数：" + std::to_string(room.count)), std::string::npos);
                    EXPECT_NE(flat.find("考号：" + first.examNumber() + "—" + last.examNumber()), std::string::npos);
                    EXPECT_NE(
                        flat.find("第" + std::to_string(page) + "页/共" + std::to_string(rc.pagesPerDocument) + "页"),
                        std::string::npos);

                    const auto rows = tableRows(text);
                    const std::size_t to = std::min(room.count, from + 30);
                    // ASSERT rather than EXPECT, so the indexed comparison below never reads past
                    // the rows that were found.
                    ASSERT_EQ(rows.size(), to - from) << text;
                    for (std::size_t i = from; i < to; ++i) {
                        const SeatedCandidate& c = seating.candidates[room.first + i];
                        EXPECT_EQ(rows[i - from], (std::vector<std::string>{
                                                      c.seatText(), c.examNumber(), std::string(seating.name(c)),
                                                      std::string(seating.sex(c)), std::string(seating.school(c))}));
                    }
                    // For a room of 40, the first page has to equal 30 and is not last; the second
                    // has to equal 40 and is.
                    const bool lastPage = to == room.count;
                    if (kind == Kind::Seating) {
                        EXPECT_NE(flat.find("监考员签名："), std::string::npos);
                    } else {
                        EXPECT_NE(flat.find("签名"), std::string::npos);
                        EXPECT_NE(flat.find("备注"), std::string::npos);
                        // The attendance block closes the room's last page only, 应到 filled in.
                        EXPECT_EQ(flat.find("应到" + std::to_string(room.count) + "人") != std::string::npos, lastPage);
                        // Found in collapsed text with nothing between 实到 and 人, so these figures
                        // are left blank for filling in by hand.
                        EXPECT_EQ(flat.find("实到人") != std::string::npos, lastPage);
                        EXPECT_EQ(flat.find("缺考人") != std::string::npos, lastPage);
                        EXPECT_EQ(flat.find("监考员1签名：") != std::string::npos, lastPage);
                        EXPECT_EQ(flat.find("监考员2签名：") != std::string::npos, lastPage);
                    }
                }
            }
            EXPECT_EQ(page, rc.pagesPerDocument);
        }
    }
}

TEST(Documents, DeskLabelsTenToAPageInSeatOrderWithBlankFramesAfter) {
    const Seating seating = makeSeating(smallRoster(67), 30, kTitle);  // 30, 30, 7: 3 + 3 + 1 pages
    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::Labels});
    ASSERT_EQ(pdfPages(pdf), 7);
    EXPECT_EQ(pages::pageCount(seating, Kind::Labels), 7);

    // A label's cell from where a word lies: 2 across, 5 down, 90 x 52 mm, inside 15 mm margins.
    const double mm = 72 / 25.4;
    int page = 0;
    for (const ExamRoom& room : seating.rooms) {
        for (std::size_t from = 0; from < room.count; from += 10) {
            ++page;
            SCOPED_TRACE("page " + std::to_string(page));
            std::map<int, std::vector<std::string>> cells;
            for (const PdfWord& w : pdfWords(pdf, page)) {
                // A word 100 mm right of the left margin lands in column 1 (100 / 90, truncated).
                // The cell index row * 2 + col runs left to right, then down, so label 3 of a page
                // lies in row 1, column 1.
                const int col = static_cast<int>((w.x - 15 * mm) / (90 * mm));
                const int row = static_cast<int>((w.y - 15 * mm) / (52 * mm));
                // The margin check is needed because the cast truncates toward zero: a word
                // slightly left of the margin would otherwise count as column 0. Words beyond two
                // columns or five rows are ignored.
                if (w.x > 15 * mm && w.y > 15 * mm && col < 2 && row < 5) cells[row * 2 + col].push_back(w.text);
            }
            const std::size_t to = std::min(room.count, from + 10);
            for (std::size_t i = from; i < to; ++i) {
                const SeatedCandidate& c = seating.candidates[room.first + i];
                const auto& words = cells[static_cast<int>(i - from)];
                std::string all;
                for (const auto& w : words) all += w;
                SCOPED_TRACE(all);
                // Each field must appear exactly once as a whole word within its own cell: neither
                // split across words nor repeated.
                EXPECT_EQ(std::count(words.begin(), words.end(), c.examNumber()), 1);
                EXPECT_EQ(std::count(words.begin(), words.end(), seating.name(c)), 1);
                for (const std::string& part :
                     {"第" + c.roomText() + "考室", c.seatText() + "号", "学校代码：" + std::string(seating.school(c))})
                    EXPECT_EQ(std::count(words.begin(), words.end(), part), 1) << part;
                // The title is checked in the concatenation of the cell's words, so it may span
                // several words.
                EXPECT_NE(all.find(collapsed(kTitle)), std::string::npos);
            }
            // Slots after a room's last label must stay empty. A room of 7 leaves slots 7, 8 and
            // 9, and operator[] yields an empty vector for a cell no word reached.
            for (std::size_t slot = to - from; slot < 10; ++slot)
                EXPECT_TRUE(cells[static_cast<int>(slot)].empty()) << slot;
        }
    }
}

TEST(Documents, OverviewHasOneRowPerRoomAndTotalsThatAddUp) {
    // 41 rows (40 rooms and the totals) run onto a second page under a repeated heading.
    const std::vector<Entrant> entrants = smallRoster(198);
    // 198 candidates in rooms of 5 make 39 full rooms and one of 3, which is the 40 the next line
    // asserts.
    const Seating seating = makeSeating(entrants, 5, kTitle);
    ASSERT_EQ(seating.rooms.size(), 40u);
    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::Summary});
    ASSERT_EQ(pdfPages(pdf), 2);
    EXPECT_EQ(pages::pageCount(seating, Kind::Summary), 2);

    std::size_t rooms = 0;
    long people = 0, boys = 0, girls = 0;
    std::vector<long> totals;
    for (int page = 1; page <= 2; ++page) {
        const std::string text = pdfPageText(pdf, page);
        // The column heading appears on both pages.
        EXPECT_NE(collapsed(text).find("考室考号起止人数男女学校数最多同校"), std::string::npos) << text;
        for (const std::string& line : lines(text)) {
            // 考室, 考号起止 (first—last), 人数, 男, 女, 学校数, 最多同校 ("3人 10%"); then 合计 and four figures.
            const std::vector<std::string> w = words(line);
            // Room rows are recognised by shape: eight words, a range containing "—", and the
            // largest-school figures ending in 人 and %. std::stoi reads the leading digits of "3人"
            // and "10%" and stops at the suffix.
            if (w.size() == 8 && w[1].find("—") != std::string::npos && w[6].ends_with("人") && w[7].ends_with("%")) {
                ASSERT_LT(rooms, seating.rooms.size());
                const ExamRoom& room = seating.rooms[rooms];
                const SeatedCandidate& first = seating.candidates[room.first];
                EXPECT_EQ(w[0], first.roomText());
                EXPECT_EQ(w[1],
                          first.examNumber() + "—" + seating.candidates[room.first + room.count - 1].examNumber());
                EXPECT_EQ(std::stoul(w[2]), room.count);
                EXPECT_EQ(std::stoi(w[3]) + std::stoi(w[4]), std::stoi(w[2]));
                EXPECT_EQ(std::stoi(w[5]), room.schools);
                EXPECT_EQ(std::stoi(w[6]), room.largestSchool);
                // The percentage is rounded half up in integers. A largest school of 2 in a room
                // of 5 gives (200 + 2) / 5 = 40; 1 of 3 gives (100 + 1) / 3 = 33.
                EXPECT_EQ(std::stoi(w[7]),
                          (room.largestSchool * 100 + static_cast<int>(room.count) / 2) / static_cast<int>(room.count));
                people += std::stol(w[2]);
                boys += std::stol(w[3]);
                girls += std::stol(w[4]);
                ++rooms;
            } else if (!w.empty() && w[0] == "合计") {
                EXPECT_EQ(page, 2);
                ASSERT_EQ(w.size(), 5u) << line;
                for (std::size_t k = 1; k <= 4; ++k) totals.push_back(std::stol(w[k]));
            }
        }
    }
    EXPECT_EQ(rooms, seating.rooms.size());
    std::set<std::string> schools;
    long boysGiven = 0;
    for (const Entrant& e : entrants) {
        schools.insert(e.school);
        // The bool adds as 0 or 1, counting entrants given as 男.
        boysGiven += e.sex == "男";
    }
    ASSERT_EQ(totals.size(), 4u);
    EXPECT_EQ(totals[0], people);
    EXPECT_EQ(totals[0], static_cast<long>(entrants.size()));
    EXPECT_EQ(totals[1], boys);
    EXPECT_EQ(totals[1], boysGiven);
    EXPECT_EQ(totals[2], girls);
    // The school total counts distinct codes across the whole roster, not a sum of each room's
    // school counts.
    EXPECT_EQ(totals[3], static_cast<long>(schools.size()));
}

TEST(Documents, SchoolListTakesSchoolsInCodeOrderEachFromANewPage) {
    // The map orders codes as strings ("1001" before "999"), so the expected page order is spelled
    // out separately in the order vector below. The size check confirms no other codes occur.
    const Seating seating = makeSeating(smallRoster(67), 30, kTitle);
    std::map<std::string, std::vector<const SeatedCandidate*>> bySchool;
    for (const SeatedCandidate& c : seating.candidates) bySchool[std::string(seating.school(c))].push_back(&c);
    // Numbers by value, then other codes.
    const std::vector<std::string> order{"999", "1001", "1002", "1003", "A01"};
    ASSERT_EQ(bySchool.size(), order.size());
    // More than 30 members, so school 1001 must continue on a second page.
    ASSERT_GT(bySchool["1001"].size(), 30u);

    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::Schools});
    const int pages = pdfPages(pdf);
    EXPECT_EQ(pages, 6);  // 1001 takes two
    EXPECT_EQ(pages::pageCount(seating, Kind::Schools), pages);

    int page = 0;
    for (const std::string& code : order) {
        const auto& members = bySchool[code];
        // Members keep seating.candidates order, which is the row order expected on the school's
        // pages.
        for (std::size_t from = 0; from < members.size(); from += 30) {
            ++page;
            SCOPED_TRACE(code + " page " + std::to_string(page));
            const std::string text = pdfPageText(pdf, page);
            const std::string flat = collapsed(text);
            EXPECT_NE(flat.find("学校代码：" + code), std::string::npos);
            EXPECT_NE(flat.find("人数：" + std::to_string(members.size())), std::string::npos);
            EXPECT_NE(flat.find("姓名性别考号考室座号"), std::string::npos);
            // In this table the sex is word 1, after the name.
            const auto rows = rowsWithSex(text, 5, 1);  // 姓名 性别 考号 考室 座号
            const std::size_t to = std::min(members.size(), from + 30);
            ASSERT_EQ(rows.size(), to - from) << text;
            for (std::size_t i = from; i < to; ++i) {
                const SeatedCandidate& c = *members[i];
                EXPECT_EQ(rows[i - from],
                          (std::vector<std::string>{std::string(seating.name(c)), std::string(seating.sex(c)),
                                                    c.examNumber(), c.roomText(), c.seatText()}));
            }
        }
    }
    EXPECT_EQ(page, pages);
}

TEST(Documents, AllFiveInTheOrderAskedWithTheFontEmbedded) {
    const Seating seating = makeSeating(smallRoster(67), 30, kTitle);
    const std::vector<Kind> kinds{Kind::Summary, Kind::Labels, Kind::Seating, Kind::Schools, Kind::SignIn};
    TempDir dir;
    const fs::path pdf = dir.path() / "all.pdf";
    // The block scope destroys the writer, which finishes the file before poppler reads it.
    int painted = 0;
    {
        // A coarse device, unlike writePdf's: positions keep their fractions.
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setResolution(96);
        painted = documents::paint(writer, seating, {kinds, kTitle});
    }
    // Summary 1, labels 7, seating list 3, school list 6 and sign-in sheet 3.
    const int expected = 1 + 7 + 3 + 6 + 3;
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(pages::pageCount(seating, {kinds, kTitle}), expected);
    ASSERT_EQ(pdfPages(pdf), expected);

    // Each document starts where the ones before it end.
    const std::vector<std::string> pages = pdfAllPages(pdf);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(expected));
    int first = 0;
    for (Kind kind : kinds) {
        const int count = pages::pageCount(seating, kind);
        for (int p = first; p < first + count; ++p) {
            // Label pages carry no document title, so they are recognised by 学校代码： instead.
            if (kind == Kind::Labels) {
                EXPECT_NE(collapsed(pages[static_cast<std::size_t>(p)]).find("学校代码："), std::string::npos) << p;
            } else {
                // Searched without collapsing, so the title has to come out of pdftotext unbroken.
                EXPECT_NE(pages[static_cast<std::size_t>(p)].find(pages::kindTitle(kind)), std::string::npos) << p;
            }
        }
        first += count;
    }

    const std::vector<PdfFont> fonts = pdfFonts(pdf);
    ASSERT_FALSE(fonts.empty());
    bool cjk = false;
    for (const PdfFont& f : fonts) {
        // Every font must be embedded and carry a Unicode map, and at least one must be a
        // WenQuanYi family.
        EXPECT_TRUE(f.embedded) << f.name;
        EXPECT_TRUE(f.unicodeMap) << f.name;
        cjk = cjk || f.name.find("WenQuanYi") != std::string::npos;
    }
    EXPECT_TRUE(cjk);
}

// Rooms as a plan gives them: a checkerboard, a grid numbered by rows, and a room without a grid.
Seating plannedSeating() {
    // Three planned rooms: an 8 by 6 checkerboard keeping 24 of its 48 desks, a 4 by 6 grid
    // numbered by rows, and a 30-seat room with no grid. The exam rooms hold 24, 24 and 12
    // candidates.
    Seating seating = makeSeating(smallRoster(60), 24, kTitle);  // rooms of 24, 24 and 12
    Room board;
    board.seats = 24;
    board.rows = 8;
    board.columns = 6;
    board.alternate = true;
    board.place = "教学楼A 301";
    Room lab;
    lab.seats = 24;
    lab.rows = 4;
    lab.columns = 6;
    lab.order = SeatOrder::ByRow;
    lab.label = "机房";
    lab.place = "实验楼 105";
    Room line;
    line.seats = 30;
    seating.plan = RoomPlan::ofRooms(std::vector<Room>{board, lab, line});
    return seating;
}

// The desks a room's seats take, walked as an invigilator counts them: column by column (S: back up every
// other one) or row by row, skipping the desks a checkerboard leaves out.
std::vector<std::pair<int, int>> walkDesks(int rows, int columns, bool byRow, bool snake, bool alternate) {
    // Seat n sits at desks[n - 1], a 1-based (row, column). On the 8 by 6 checkerboard taken
    // column by column in an S, column 1 keeps rows 1, 3, 5 and 7 ((r + c) even), and column 2
    // runs back up through rows 8, 6, 4 and 2. In the lab, row by row, seat 7 is (2, 1).
    std::vector<std::pair<int, int>> desks;
    const int lines = byRow ? rows : columns;
    const int length = byRow ? columns : rows;
    for (int l = 1; l <= lines; ++l) {
        for (int i = 1; i <= length; ++i) {
            const int a = snake && l % 2 == 0 ? length + 1 - i : i;
            const int r = byRow ? l : a;
            const int c = byRow ? a : l;
            if (!alternate || (r + c) % 2 == 0) desks.emplace_back(r, c);
        }
    }
    return desks;
}

// The seat map puts each candidate in the desk of their seat: for every room, the exam numbers'
// positions on the page form the grid, and each lies in the row and column that walking the desks gives.
TEST(Documents, SeatMapPutsEveryCandidateAtTheDeskOfTheirSeat) {
    // Room 3 has no grid and is checked as 6 rows by 5 columns in an S. Its 12 candidates fill
    // column 1 from row 1 to 6, then column 2 from row 6 back to 1.
    const Seating seating = plannedSeating();
    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::SeatMap});
    ASSERT_EQ(pdfPages(pdf), 3);
    struct Shape {
        int rows, columns;
        bool byRow, snake, alternate;
        const char* place;
    };
    // The room without a grid is drawn five desks wide, its 30 seats in an S down the columns.
    const Shape shapes[] = {{8, 6, false, true, true, "地点：教学楼A 301"},
                            {4, 6, true, false, false, "地点：实验楼 105"},
                            {6, 5, false, true, false, nullptr}};
    for (std::size_t r = 0; r < seating.rooms.size(); ++r) {
        SCOPED_TRACE("room " + std::to_string(r + 1));
        const ExamRoom& room = seating.rooms[r];
        const Shape& shape = shapes[r];
        const int page = static_cast<int>(r) + 1;
        const std::string flat = collapsed(pdfPageText(pdf, page));
        EXPECT_NE(flat.find("考场座位示意图"), std::string::npos);
        EXPECT_NE(flat.find("第" + seating.candidates[room.first].roomText() + "考室"), std::string::npos);
        if (shape.place != nullptr) {
            EXPECT_NE(flat.find(collapsed(shape.place)), std::string::npos);
        }

        const std::vector<PdfWord> words = pdfWords(pdf, page);
        auto find = [&words](const std::string& text) -> const PdfWord* {
            for (const PdfWord& w : words)
                if (w.text == text) return &w;
            return nullptr;
        };
        // Every candidate's exam number, then the grid's columns and rows from where they lie.
        std::map<std::string, const PdfWord*> numbers;
        std::set<long> xs;
        std::set<long> ys;
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const PdfWord* w = find(seating.candidates[i].examNumber());
            ASSERT_NE(w, nullptr) << seating.candidates[i].examNumber();
            numbers[seating.candidates[i].examNumber()] = w;
            xs.insert(std::lround(w->x));
            ys.insert(std::lround(w->y));
        }
        const std::vector<std::pair<int, int>> desks =
            walkDesks(shape.rows, shape.columns, shape.byRow, shape.snake, shape.alternate);
        // The grid rows and columns the room's seats occupy must match the distinct positions
        // found on the page: 12 seats in room 3 give 6 rows and 2 columns.
        std::set<int> usedRows;
        std::set<int> usedColumns;
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const auto [row, column] = desks[static_cast<std::size_t>(seating.candidates[i].seat - 1)];
            usedRows.insert(row);
            usedColumns.insert(column);
        }
        ASSERT_EQ(xs.size(), usedColumns.size());
        ASSERT_EQ(ys.size(), usedRows.size());
        // The sets are sorted ascending, so the k-th used column must be the one at the k-th
        // smallest x, and likewise for rows and y.
        const std::vector<long> columnX(xs.begin(), xs.end());
        const std::vector<long> rowY(ys.begin(), ys.end());
        const std::vector<int> rowsUsed(usedRows.begin(), usedRows.end());
        const std::vector<int> columnsUsed(usedColumns.begin(), usedColumns.end());
        const PdfWord* lectern = find("讲台");
        const PdfWord* door = find("门");
        ASSERT_NE(lectern, nullptr);
        ASSERT_NE(door, nullptr);
        EXPECT_LT(door->x, lectern->x);
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const SeatedCandidate& c = seating.candidates[i];
            SCOPED_TRACE(c.examNumber());
            const auto [row, column] = desks[static_cast<std::size_t>(c.seat - 1)];
            const PdfWord* w = numbers[c.examNumber()];
            // Returns a value's index in a sorted vector, so a candidate's grid rank and position
            // rank can be compared.
            const auto at = [](const auto& v, long x) { return std::find(v.begin(), v.end(), x) - v.begin(); };
            EXPECT_EQ(at(rowsUsed, row), at(rowY, std::lround(w->y)));
            EXPECT_EQ(at(columnsUsed, column), at(columnX, std::lround(w->x)));
            EXPECT_LT(lectern->y, w->y);
            // The seat number on the desk's left, the name and the school under it, all within the desk.
            const double deskWidth = 510.0 / shape.columns;
            const double deskHeight = (rowY.size() > 1 ? static_cast<double>(rowY[1] - rowY[0]) : 100.0);
            bool seat = false;
            bool name = false;
            bool school = false;
            for (const PdfWord& o : words) {
                // Only words within a desk width horizontally, and from 3 points above to 95% of a
                // desk height below the exam number, belong to this desk.
                if (std::abs(o.x - w->x) > deskWidth || o.y < w->y - 3 || o.y > w->y + deskHeight * 0.95) continue;
                // The seat number counts only on the exam number's own line (within 3 points) and
                // to its left.
                seat = seat || (o.text == c.seatText() && o.x < w->x && std::abs(o.y - w->y) < 3);
                name = name || (o.text == seating.name(c) && o.y > w->y);
                school = school || (o.text == seating.school(c) && o.y > w->y);
            }
            EXPECT_TRUE(seat);
            EXPECT_TRUE(name);
            EXPECT_TRUE(school);
        }
    }
}

// The door sign: a landscape page per room with the room in large type, its label and place,
// its exam numbers and head count.
TEST(Documents, DoorSignIsALandscapePagePerRoom) {
    // Seating list, door signs and summary: 3 + 3 + 1 pages, the door signs being pages 4 to 6.
    const Seating seating = plannedSeating();
    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::Seating, Kind::DoorSign, Kind::Summary});
    ASSERT_EQ(pdfPages(pdf), 3 + 3 + 1);
    const std::string info = commandOutput("pdfinfo -f 1 -l 7 '" + pdf.string() + "'");
    for (int page = 1; page <= 7; ++page) {
        const bool landscape = page >= 4 && page <= 6;
        // pdfinfo prints every page's size in points; 595 by 842 is portrait A4 and 842 by 595
        // landscape. The spacing matched is pdfinfo's for single-digit page numbers.
        EXPECT_NE(info.find("Page    " + std::to_string(page) + " size:  " + (landscape ? "842 x 595" : "595 x 842")),
                  std::string::npos)
            << page << info;
    }
    // Room 3 has no place, so its sign must not show 地点 at all.
    const char* where[] = {"地点：教学楼A 301", "地点：实验楼 105", nullptr};
    for (std::size_t r = 0; r < seating.rooms.size(); ++r) {
        const ExamRoom& room = seating.rooms[r];
        const SeatedCandidate& first = seating.candidates[room.first];
        const SeatedCandidate& last = seating.candidates[room.first + room.count - 1];
        const int page = 4 + static_cast<int>(r);
        SCOPED_TRACE(page);
        const std::string flat = collapsed(pdfPageText(pdf, page));
        EXPECT_NE(flat.find(collapsed(kTitle)), std::string::npos);
        EXPECT_NE(flat.find("第" + first.roomText() + "考室"), std::string::npos);
        EXPECT_NE(flat.find("考号：" + first.examNumber() + "—" + last.examNumber()), std::string::npos);
        EXPECT_NE(flat.find("人数：" + std::to_string(room.count)), std::string::npos);
        EXPECT_EQ(flat.find("地点") != std::string::npos, where[r] != nullptr);
        if (where[r] != nullptr) {
            EXPECT_NE(flat.find(collapsed(where[r])), std::string::npos);
        }
        // Only room 2 has the label 机房.
        EXPECT_EQ(flat.find("机房") != std::string::npos, r == 1);
        // The room in large type: its word far taller than the exam numbers' line.
        const std::vector<PdfWord> words = pdfWords(pdf, page);
        double heading = 0;
        double range = 0;
        for (const PdfWord& w : words) {
            // The heading's height comes from the word that is exactly the room text; the range's
            // comes from any word containing the first exam number.
            if (w.text == "第" + first.roomText() + "考室") heading = w.height;
            if (w.text.find(first.examNumber()) != std::string::npos) range = w.height;
        }
        EXPECT_GT(range, 0);
        EXPECT_GT(heading, 3 * range);
    }
    // The lists before and after keep their portrait pages and their text.
    EXPECT_NE(collapsed(pdfPageText(pdf, 1)).find("地点：教学楼A301"), std::string::npos);
    EXPECT_NE(collapsed(pdfPageText(pdf, 7)).find("考场安排总表"), std::string::npos);
}

// The table every surface reads: a key and a name for each row, found again by them,
// and a painter that paints as many pages as the row counts.
TEST(Documents, EachRowOfTheTableIsFoundByItsKeyAndPaintsThePagesItCounts) {
    // rows and allKinds run in parallel. documentKind must return the very same row, compared by
    // address, and keys and titles must both be unique.
    const Seating seating = makeSeating(smallRoster(67), 30, kTitle);
    const std::span<const pages::DocumentKind> rows = pages::documentKinds();
    ASSERT_EQ(pages::allKinds().size(), rows.size());
    std::set<std::string> keys;
    std::set<std::string> titles;
    TempDir dir;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const pages::DocumentKind& row = rows[i];
        SCOPED_TRACE(row.key);
        EXPECT_EQ(pages::allKinds()[i], row.kind);
        EXPECT_EQ(&pages::documentKind(row.kind), &row);
        EXPECT_TRUE(keys.insert(row.key).second);
        EXPECT_EQ(pages::kindByKey(row.key), row.kind);
        EXPECT_STREQ(pages::kindKey(row.kind), row.key);
        const std::string title = pages::kindTitle(row.kind);
        EXPECT_FALSE(title.empty());
        EXPECT_TRUE(titles.insert(title).second);

        const fs::path pdf = writeOne(dir, seating, {row.kind}, std::string(row.key) + ".pdf");
        const int pages = pdfPages(pdf);
        // Each row's own page count, pages::pageCount and the written file must all agree.
        EXPECT_EQ(static_cast<std::size_t>(pages), row.pages(seating));
        EXPECT_EQ(pages::pageCount(seating, row.kind), pages);
    }
    // Keys match exactly: a different case, a trailing space, "all" and the empty string are not
    // kinds.
    for (const char* stranger : {"all", "", "Seating", "seating ", "posters"}) {
        EXPECT_FALSE(pages::kindByKey(stranger).has_value()) << stranger;
    }
}

TEST(Documents, EveryNameOfALargeRealisticRosterComesBackAsText) {
    // Some 3,000 distinct characters: the text map must hold for all of them, not only the first hundred.
    const std::vector<Entrant> entrants = realisticRoster(6000, 120, 11);
    // 6,000 candidates in rooms of 30 make 200 rooms: 200 seating pages and 3 label pages per
    // room, so 600 label pages.
    const Seating seating = makeSeating(entrants, 30, kTitle);
    std::set<char32_t> distinct;
    for (const Entrant& e : entrants)
        for (char32_t c : pages::codePoints(e.name)) distinct.insert(c);
    ASSERT_GT(distinct.size(), 2500u);
    // Every name must be drawable by some font before it is printed.
    ASSERT_TRUE(documents::namesWithoutFont(seating).empty());

    TempDir dir;
    const fs::path pdf = writeOne(dir, seating, {Kind::Seating, Kind::Labels});
    const std::vector<std::string> pages = pdfAllPages(pdf);
    ASSERT_EQ(pages.size(), 200u + 600u);
    std::vector<std::string> listed;
    for (std::size_t p = 0; p < 200; ++p)
        for (const auto& row : tableRows(pages[p])) listed.push_back(row[2]);
    // All label pages are read at once, from page 201 on, in raw order. Only whole words count,
    // and a multiset keeps repeated names.
    const std::string labels = commandOutput("pdftotext -raw -enc UTF-8 -f 201 '" + pdf.string() + "' -");
    std::multiset<std::string> labelWords;
    std::istringstream words(labels);
    for (std::string w; words >> w;) labelWords.insert(w);
    ASSERT_EQ(listed.size(), entrants.size());
    std::size_t missingOnLabels = 0;
    for (std::size_t i = 0; i < entrants.size(); ++i) {
        EXPECT_EQ(listed[i], entrants[i].name) << i;
        // Missing label names are counted into one expectation instead of one failure per name.
        if (labelWords.count(entrants[i].name) == 0) ++missingOnLabels;
    }
    EXPECT_EQ(missingOnLabels, 0u);
}

// The first code point in range that the font has, or 0.
char32_t firstIn(const char* family, char32_t from, char32_t to) {
    // With merging turned off, only the named family's own glyphs count, not a fallback font's.
    // The range is half-open, and 0 can mean "none" because no range here includes it.
    QFont font(QString::fromUtf8(family));
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    for (char32_t c = from; c < to; ++c)
        if (raw.supportsCharacter(c)) return c;
    return 0;
}

std::string utf8(char32_t c) {
    // Converts one code point to UTF-8 through QString, which holds it as a surrogate pair beyond
    // U+FFFF.
    return QString::fromUcs4(&c, 1).toStdString();
}

TEST(Documents, NamesBeyondTheBasicPlaneComeBackAsDrawn) {
    // Qt's own map has no entry for a glyph of a character past U+FFFF; ours does.
    const char32_t extB = firstIn("WenQuanYi Zen Hei", 0x20000, 0x2A6E0);
    ASSERT_NE(extB, 0u) << "WenQuanYi Zen Hei has no CJK Ext-B character";
    std::vector<Entrant> entrants = smallRoster(25);
    entrants[2].name = "张" + utf8(extB);
    entrants[7].name = "石" + utf8(extB) + "金";
    const Seating seating = makeSeating(entrants, 30, kTitle);
    ASSERT_TRUE(documents::namesWithoutFont(seating).empty());
    TempDir dir;
    for (Kind kind : {Kind::Seating, Kind::Labels}) {
        const fs::path pdf = writeOne(dir, seating, {kind}, std::string(pages::kindKey(kind)) + ".pdf");
        std::string all;
        for (const std::string& page : pdfAllPages(pdf)) all += page;
        // Each name, including those with the Ext-B character, must appear in the text of all
        // pages joined together.
        for (const Entrant& e : entrants) EXPECT_NE(all.find(e.name), std::string::npos) << e.name;
        // poppler reads the updated file without complaint.
        EXPECT_EQ(commandOutput("pdfinfo '" + pdf.string() + "' 2>&1 >/dev/null"), "");
    }
}

// A code point that no installed family can draw, checked here rather than assumed.
char32_t undrawableCodePoint() {
    // Tries each code point in turn and returns the first that no installed family supports
    // without merging. It returns 0 when all are drawable, which the test turns into a failed
    // assertion.
    for (char32_t c : {char32_t(0x2A6A5), char32_t(0x9FD0), char32_t(0x0378), char32_t(0x10FFFD)}) {
        bool somewhere = false;
        for (const QString& family : QFontDatabase::families()) {
            QFont font(family);
            font.setStyleStrategy(QFont::NoFontMerging);
            somewhere = somewhere || QRawFont::fromFont(font).supportsCharacter(c);
        }
        if (!somewhere) return c;
    }
    return 0;
}

TEST(Documents, UndrawableNamesListsTheRowsWhoseCharactersNoFontHas) {
    const char32_t missing = undrawableCodePoint();
    ASSERT_NE(missing, 0u) << "every candidate code point is drawable here";
    std::vector<Entrant> entrants = smallRoster(40);
    entrants[20].name = "张" + utf8(missing);
    entrants[3].school = "10" + utf8(missing);
    entrants[9].name = "李" + utf8(missing) + "华";
    // Zero-width and format characters print as nothing; they are not reported.
    entrants[12].name = "王\u200b芳";
    Seating seating = makeSeating(entrants, 30, kTitle);
    // Swapping the row fields makes each candidate's spreadsheet row differ from its seat order.
    // The expected list below is ordered by the reported rows 6, 12 and 23.
    std::swap(seating.candidates[20].row, seating.candidates[3].row);  // row order is not seat order
    // A school code that cannot be drawn is reported with the candidate's name and 学校代码. The
    // zero-width space in entrant 12's name produces no entry.
    EXPECT_EQ(documents::namesWithoutFont(seating),
              (std::vector<std::string>{"第6行 张" + utf8(missing), "第12行 李" + utf8(missing) + "华",
                                        "第23行 " + entrants[3].name + " 学校代码 10" + utf8(missing)}));

    // The ordinary roster has none, Ext-A and the middle dot of Uyghur names included.
    EXPECT_TRUE(documents::namesWithoutFont(makeSeating(realisticRoster(3000, 50, 5))).empty());
}

TEST(Documents, WritePdfFailsWithAChineseMessageAndLeavesNothingBehind) {
    const Seating seating = makeSeating(smallRoster(12), 30, kTitle);
    TempDir dir;
    std::ofstream(dir.path() / "plain.txt") << "not a folder";
    fs::create_directories(dir.path() / "folder" / "inside");
    // A full disk: a device of its own as root (a temporary file renamed over /dev/full would
    // replace the machine's), /dev/full itself otherwise.
    fs::path full = "/dev/full";
    if (geteuid() == 0) {
        full = dir.path() / "full";
        // Major 1, minor 7 is the number Linux gives /dev/full, so writes to this node fail with
        // no space. The node lives inside the temporary folder and goes with it.
        ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }

    struct Case {
        const char* what;
        fs::path target;
        std::string says;
    };
    const std::string p = dir.path().string();
    const Case cases[] = {
        {"missing folder", dir.path() / "nowhere" / "out.pdf",
         "无法写入 PDF 文件“" + p + "/nowhere/out.pdf”：文件夹“" + p + "/nowhere”不存在"},
        {"a file in place of the folder", dir.path() / "plain.txt" / "out.pdf",
         "无法写入 PDF 文件“" + p + "/plain.txt/out.pdf”：“" + p + "/plain.txt”不是文件夹"},
        // Only the rename over it fails: the temporary file must go again.
        {"a folder in place of the file", dir.path() / "folder", "无法写入 PDF 文件“" + p + "/folder”：这是一个文件夹"},
        {"a full disk", full, "无法写入 PDF 文件“" + full.string() + "”：磁盘空间不足"},
    };
    // Taken after the fixtures exist, so each failing write must leave exactly these names: no
    // temporary file and no partial PDF.
    const std::set<std::string> before = dir.listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            documents::writePdf(c.target, seating, {{Kind::Seating}, kTitle});
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            EXPECT_EQ(e.message().id(), MessageId::DocumentsCannotWrite);
            EXPECT_EQ(std::string(e.what()), c.says);
        }
        EXPECT_EQ(dir.listing(), before);
        // The folder standing where the file should go, and its contents, survive the failed
        // rename.
        EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
    }
    // The full device must still be a character device, not replaced by a file.
    EXPECT_TRUE(fs::is_character_file(full));

    // Nothing to print is refused before anything is written.
    EXPECT_THROW(documents::writePdf(dir.path() / "none.pdf", seating, {{}, kTitle}), UserError);
    EXPECT_THROW(documents::writePdf(dir.path() / "none.pdf", Seating{}, {{Kind::Summary}, kTitle}), UserError);
    EXPECT_EQ(dir.listing(), before);

    // An existing file is replaced whole.
    const fs::path existing = dir.path() / "old.pdf";
    std::ofstream(existing) << "old contents";
    documents::writePdf(existing, seating, {{Kind::Seating}, kTitle});
    std::ifstream in(existing, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
    EXPECT_EQ(pdfPages(existing), 1);
    std::set<std::string> after = before;
    after.insert("old.pdf");
    EXPECT_EQ(dir.listing(), after);
}

}  // namespace
}  // namespace zembrix::test
