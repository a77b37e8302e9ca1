// The order of the steps, kept by the session for every surface, and what each
// step answers.
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "messages/message.h"
#include "workbook/workbook.h"
#include "xlsx_package.h"

namespace zembrix {
namespace {

namespace fs = std::filesystem;
using Status = StepResult::Status;

// Both files come from the fixture directory set at build time. The roster passes the check as it
// is, while the wrong-sex roster is refused.
const fs::path kRoster = fs::path(ZEMBRIX_FIXTURE_DIR) / "roster_xlwt.xls";
const fs::path kWrongSex = fs::path(ZEMBRIX_FIXTURE_DIR) / "wrong_sex.xls";

// Gives each test its own temporary directory, named by random seed and test name, so steps that
// write into or overwrite a workbook only ever touch copies.
class SessionSteps : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zembrix_session_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Cleared before it is created, so files left by an interrupted run cannot change a test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Copies into the test's directory under the same file name. overwrite_existing lets one test
    // copy the roster several times, each copy replacing the last.
    fs::path copy(const fs::path& from) {
        const fs::path to = dir_ / from.filename();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        return to;
    }
    fs::path dir_;
};

// With nothing open, each step answers OutOfOrder and verify reports unsound.
TEST_F(SessionSteps, StepsOutOfOrderAreRefusedWithTheWindowsWords) {
    Session session;
    const StepResult check = session.check();
    EXPECT_EQ(check.status, Status::OutOfOrder);
    EXPECT_EQ(check.message, "请先打开文件！");
    const StepResult arrange = session.arrange();
    EXPECT_EQ(arrange.status, Status::OutOfOrder);
    EXPECT_EQ(arrange.message, "请先进行格式检测！");
    EXPECT_EQ(session.save().status, Status::OutOfOrder);
    EXPECT_FALSE(session.verify().sound);

    // Opened but not checked: ③ is still refused, and nothing is written.
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    // The leading apostrophe is not kept, as the read back below shows, and the refused arrange
    // leaves the cell unchanged.
    session.sheet()->writeCell(3, 4, "'before");
    EXPECT_EQ(session.arrange().message, "请先进行格式检测！");
    EXPECT_EQ(session.sheet()->readCell(3, 4), "before");
}

// A missing file fails to open and leaves no workbook, so the check still asks for a file.
TEST_F(SessionSteps, AFailedOpenKeepsTheWorkbookBeforeIt) {
    Session session;
    const StepResult missing = session.open(dir_ / "nowhere.xls");
    EXPECT_EQ(missing.status, Status::Failed);
    EXPECT_NE(missing.message.find("找不到文件"), std::string::npos) << missing.message;
    EXPECT_FALSE(session.hasWorkbook());
    EXPECT_EQ(session.check().message, "请先打开文件！");

    ASSERT_TRUE(session.open(copy(kRoster)).done());
    ASSERT_TRUE(session.check().done());
    // A file that is neither workbook nor CSV fails to open, and the roster and its pass stay in
    // place.
    EXPECT_EQ(session.open(fs::path(ZEMBRIX_FIXTURE_DIR) / "not_xls_csv.xls").status, Status::Failed);
    // Still the roster, still checked.
    EXPECT_TRUE(session.hasWorkbook());
    EXPECT_TRUE(session.checkPassed());
    EXPECT_TRUE(session.arrange().done());
}

// Several workbooks open together or not at all; each refusal names its file, and the
// offer to read by headings is made for the file that needs it.
TEST_F(SessionSteps, SeveralWorkbooksOpenAndAreCheckedAsOne) {
    // Opening a list is all or nothing. The missing second file is named in the message, and the
    // single roster already open stays.
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    const fs::path second = dir_ / "二中.xls";
    fs::copy_file(kWrongSex, second);
    const StepResult missing = session.open(std::vector<ListFile>{{copy(kRoster), {}}, {dir_ / "nowhere.xls", {}}});
    EXPECT_EQ(missing.status, Status::Failed);
    EXPECT_NE(missing.message.find("nowhere.xls"), std::string::npos) << missing.message;
    EXPECT_EQ(session.bookCount(), 1u);

    // Both files open, and the check is refused with the second file's name in front of its
    // message.
    ASSERT_TRUE(session.open(std::vector<ListFile>{{copy(kRoster), {}}, {second, {}}}).done());
    EXPECT_EQ(session.lists().size(), 2u);
    const StepResult refused = session.check();
    EXPECT_EQ(refused.status, Status::Refused);
    EXPECT_EQ(refused.message.rfind("二中.xls：对不起，第", 0), 0u) << refused.message;
    // Its sexes are wrong by any reading: no offer to read it by its headings.
    EXPECT_EQ(session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings).status, Status::Refused);

    // 男生 is read by the headings: the offer names the file it is about, and yes reads that file by them.
    const fs::path third = dir_ / "三中.xls";
    fs::copy_file(kRoster, third);
    ASSERT_TRUE(session.open(std::vector<ListFile>{{copy(kRoster), {}}, {third, {}}}).done());
    // Only the second workbook's row 5 gets a heading-like sex, so the offer and its yes concern
    // that file alone.
    session.lists()[1].sheet->writeCell(5, 3, "男生");
    const StepResult offer = session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings);
    ASSERT_EQ(offer.status, Status::Question);
    EXPECT_EQ(offer.warnings, std::vector<std::string>{"三中.xls：对不起，第5行性别不正确，不能编排！"});
    EXPECT_EQ(offer.message.rfind("三中.xls：第2行是表头", 0), 0u) << offer.message;
    // Yes reads only the named file by its headings, and the first keeps its fixed layout.
    const StepResult yes = session.answer(true);
    EXPECT_EQ(yes.status, Status::Done) << yes.message;
    EXPECT_FALSE(session.lists()[0].layout.byHeadings);
    EXPECT_TRUE(session.lists()[1].layout.byHeadings);
    EXPECT_TRUE(session.arrange().done());
    // Two copies of the roster give 80 candidates in all.
    EXPECT_EQ(session.verify().seating.candidates.size(), 80u);
    // Closing drops the passed check, so arranging is out of order again.
    session.close();
    EXPECT_FALSE(session.checkPassed());
    EXPECT_EQ(session.arrange().status, Status::OutOfOrder);
}

// A later refused check leaves the earlier pass standing, but the record count is taken again. It
// stops at 1 here, the one row above the refused row 4.
TEST_F(SessionSteps, AFailedCheckKeepsAnEarlierPassAndANewWorkbookNeedsItsOwn) {
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    const StepResult passed = session.check();
    EXPECT_EQ(passed.status, Status::Done);
    EXPECT_EQ(passed.message, "格式检测成功！");
    EXPECT_TRUE(session.checkPassed());
    const std::int32_t count = session.recordCount();
    EXPECT_GT(count, 0);

    session.sheet()->writeCell(4, 3, "'男生");
    const StepResult refused = session.check();
    EXPECT_EQ(refused.status, Status::Refused);
    EXPECT_EQ(refused.message, "对不起，第4行性别不正确，不能编排！");
    EXPECT_TRUE(session.checkPassed());
    EXPECT_EQ(session.recordCount(), 1);

    // Opening another workbook clears the pass, and that workbook's own refused check keeps
    // arranging out of order.
    ASSERT_TRUE(session.open(copy(kWrongSex)).done());
    EXPECT_FALSE(session.checkPassed());
    EXPECT_EQ(session.arrange().status, Status::OutOfOrder);
    EXPECT_EQ(session.check().status, Status::Refused);
    EXPECT_EQ(session.arrange().status, Status::OutOfOrder);
}

// Seven seats per room. Progress runs from (0, count) to (count, count), and the room count rounds
// up: 40 candidates would give (40 + 6) / 7 = 6 rooms.
TEST_F(SessionSteps, ArrangesSavesAndVerifiesWithThePlan) {
    const fs::path file = copy(kRoster);
    Session session;
    session.setRoomPlan(RoomPlan::uniform(7));
    ASSERT_TRUE(session.open(file).done());
    ASSERT_TRUE(session.check().done());
    std::vector<std::pair<std::int32_t, std::int32_t>> reports;
    ASSERT_TRUE(session.arrange([&](std::int32_t p, std::int32_t m) { reports.emplace_back(p, m); }).done());
    const std::int32_t count = session.recordCount();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(0, count));
    EXPECT_EQ(reports.back(), std::make_pair(count, count));
    EXPECT_EQ(session.summary().rooms, (count + 6) / 7);
    ASSERT_TRUE(session.save().done());

    // A fresh session reading the saved file infers seven seats per room from what was written,
    // and a plan of six seats does not fit it.
    Session reader;
    ASSERT_TRUE(reader.open(file).done());
    const SeatingCheck inferred = reader.verify();
    ASSERT_TRUE(inferred.sound) << inferred.message;
    EXPECT_EQ(inferred.seating.plan.uniformSize(), 7);
    EXPECT_FALSE(reader.verify(RoomPlan::uniform(6)).sound);
}

// Rooms of 2 and 3 seats hold five in all, so arranging is refused with the shortfall before any
// exam number is written.
TEST_F(SessionSteps, APlanWithTooFewSeatsIsRefusedBeforeAnyWrite) {
    const fs::path file = copy(kRoster);
    Session session;
    session.setRoomPlan(RoomPlan::ofRooms({2, 3}));
    ASSERT_TRUE(session.open(file).done());
    ASSERT_TRUE(session.check().done());
    const std::int32_t count = session.recordCount();
    ASSERT_GT(count, 5);
    const StepResult arranged = session.arrange();
    EXPECT_EQ(arranged.status, Status::Unarranged);
    EXPECT_EQ(arranged.message,
              "考场座位共5个，考生" + std::to_string(count) + "人，还差" + std::to_string(count - 5) + "个座位。");
    // Column D stays empty on every candidate row from row 3 on.
    for (int row = 3; row < 3 + count; ++row) EXPECT_TRUE(session.sheet()->readCell(row, 4).empty()) << row;
}

// Over 1,048,574 steps the throttle shows the first and the last step, and never skips more than
// 1,048,574 / 1024 + 1 = 1024 steps. That makes between 1000 and 1026 reports in all.
TEST(ProgressThrottle, AMillionCandidatesMakeAboutAThousandReportsStartAndEndIncluded) {
    constexpr std::int32_t kCandidates = 1'048'574;
    std::vector<std::int32_t> shown;
    const Session::Progress progress = ThrottledProgress([&](std::int32_t p, std::int32_t m) {
        EXPECT_EQ(m, kCandidates);
        shown.push_back(p);
    });
    // Called for every step from 0 to the maximum inclusive, as a step's own loop would.
    for (std::int32_t n = 0; n <= kCandidates; ++n) progress(n, kCandidates);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), kCandidates);
    EXPECT_LE(shown.size(), 1026u);
    EXPECT_GE(shown.size(), 1000u);
    // Each gap between shown steps is at most 1024.
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i] - shown[i - 1], kCandidates / 1024 + 1) << i;

    // A second run starts again from the start.
    shown.clear();
    // A 0 after a finished run is shown again, while a 1 right after it is held back.
    progress(0, kCandidates);
    progress(1, kCandidates);
    EXPECT_EQ(shown, std::vector<std::int32_t>{0});
}

// With 45 steps, each of the 46 calls from 0 to 45 is passed on.
TEST(ProgressThrottle, SmallRunsReportEveryStep) {
    std::vector<std::int32_t> shown;
    const Session::Progress progress = ThrottledProgress([&](std::int32_t p, std::int32_t) { shown.push_back(p); });
    for (std::int32_t n = 0; n <= 45; ++n) progress(n, 45);
    EXPECT_EQ(shown.size(), 46u);
}

// A roster big enough that its parts are read and written in many chunks.
constexpr int kLargeRows = 60'000;
// Built once and kept, so every test gets the same bytes. A1 holds a title. From row 3 come sixty
// thousand rows, each with a group code cycling 1001..1037, a name held as a shared string, and a
// sex, with two boys to each girl.
const std::vector<std::uint8_t>& LargeXlsxRoster() {
    static const std::vector<std::uint8_t> file = [] {
        std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>考试</t></is></c></row>";
        // The shared-string table's count and uniqueCount both equal the row count, one distinct
        // name per row.
        std::string strings = std::string("<sst xmlns=\"") + test::kMainNs + "\" count=\"" +
                              std::to_string(kLargeRows) + "\" uniqueCount=\"" + std::to_string(kLargeRows) + "\">";
        for (int i = 0; i < kLargeRows; ++i) {
            const std::string r = std::to_string(i + 3);
            rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>" + std::to_string(1001 + i % 37) +
                    "</t></is></c><c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(i) + "</v></c><c r=\"C" + r +
                    "\" t=\"inlineStr\"><is><t>" + (i % 3 ? "男" : "女") + "</t></is></c></row>";
            strings += "<si><t>考生" + std::to_string(i) + "</t></si>";
        }
        strings += "</sst>";
        test::PackageLayout layout;
        layout.sheetXml = test::Worksheet(rows);
        layout.sharedStrings = strings;
        return test::BuildPackage(layout);
    }();
    return file;
}

// Every step the page runs reports from (0, maximum) up to full, never going back.
TEST(SessionProgress, ReadingCheckingArrangingAndSavingAnXlsxEachFillTheBar) {
    using Reports = std::vector<std::pair<std::int32_t, std::int32_t>>;
    Reports reports;
    // Checks one step's reports and then clears them for the next step. There must be at least
    // fewest reports, starting at 0 and ending full, and they never go back while the maximum
    // stays the same.
    const auto expectFilled = [&](const char* step, std::size_t fewest) {
        SCOPED_TRACE(step);
        ASSERT_GE(reports.size(), fewest);
        EXPECT_EQ(reports.front().first, 0);
        EXPECT_EQ(reports.back().first, reports.back().second);
        for (std::size_t i = 1; i < reports.size(); ++i) {
            if (reports[i].second != reports[i - 1].second) continue;  // the step's last report may be a bar of its own
            EXPECT_GE(reports[i].first, reports[i - 1].first) << i;
        }
        reports.clear();
    };
    Session session;
    // Set before opening, so that reading the bytes reports too.
    session.setProgress([&](std::int32_t p, std::int32_t m) { reports.emplace_back(p, m); });
    // The roster is read from memory, not from a file.
    ASSERT_TRUE(session.openBytes(LargeXlsxRoster()).done());
    expectFilled("open", 8);
    ASSERT_TRUE(session.check().done());
    EXPECT_EQ(session.recordCount(), kLargeRows);
    expectFilled("check", 8);
    ASSERT_TRUE(session.arrange().done());
    // The bar for arranging must move at least 100 times; the other steps need at least 8.
    expectFilled("arrange", 100);
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(session.saveToBytes(saved).done());
    expectFilled("save", 8);
}

// Saving with a bar gives the same bytes as saving without one.
TEST(SessionProgress, TheBarDoesNotChangeTheSavedBytes) {
    // The same open, check, arrange and save, run once with a bar and once without.
    const auto arrangeAndSave = [](Session& session, std::vector<std::uint8_t>& saved) {
        ASSERT_TRUE(session.openBytes(LargeXlsxRoster()).done());
        ASSERT_TRUE(session.check().done());
        ASSERT_TRUE(session.arrange().done());
        ASSERT_TRUE(session.saveToBytes(saved).done());
    };
    std::int64_t reports = 0;
    Session shown;
    shown.setProgress([&](std::int32_t, std::int32_t) { ++reports; });
    std::vector<std::uint8_t> saved;
    arrangeAndSave(shown, saved);
    ASSERT_GT(reports, 0);

    Session quiet;
    std::vector<std::uint8_t> same;
    arrangeAndSave(quiet, same);
    // Identical bytes show the reports leave the saved workbook unchanged. Differing from the
    // input shows that the arrangement was written.
    EXPECT_TRUE(saved == same);
    EXPECT_FALSE(saved == LargeXlsxRoster());
}

// The check empties the written columns; where the headings say they hold the
// user's own data, it asks first and a "no" leaves the sheet as it was.
struct OwnColumns {
    const char* what;
    std::vector<std::string> headings;  // D2..F2
    bool data;                          // D3..F3 hold something
};

// Writes the case's headings over D..F and, if it has data, something below them.
void WriteOwnColumns(CellSheet& sheet, const OwnColumns& c) {
    for (int i = 0; i < 3; ++i) {
        sheet.writeCell(2, 4 + i, c.headings[static_cast<std::size_t>(i)]);
        sheet.writeCell(3, 4 + i, c.data ? "'x" + std::to_string(i) : "");
    }
}

// The check empties the columns without asking when the headings are the tool's own, when there
// are none, or when nothing lies under them.
TEST_F(SessionSteps, TheCheckEmptiesColumnsThatAreNotTheUsersWithoutAsking) {
    const std::vector<OwnColumns> cases{
        {"the tool's own headings over an arrangement", {"考号", "考场", "座位号"}, true},
        {"no headings over values", {"", "", ""}, true},
        {"the user's headings over no values", {"专业", "班级", "手机号码"}, false},
    };
    for (const OwnColumns& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        ASSERT_TRUE(session.open(copy(kRoster)).done());
        CellSheet& sheet = *session.sheet();
        WriteOwnColumns(sheet, c);
        const StepResult first = session.check();
        EXPECT_EQ(first.status, Status::Done);
        EXPECT_TRUE(session.checkPassed());
        EXPECT_EQ(sheet.readCell(3, 4), "");
    }
}

// Headings other than the tool's own three, over values, bring the question. Nothing is emptied,
// the check does not pass, and arranging stays refused until the check runs again with
// Overwrite::Allowed.
TEST_F(SessionSteps, TheCheckAsksBeforeEmptyingTheUsersOwnColumns) {
    const std::vector<OwnColumns> cases{
        {"the user's headings over values", {"专业", "班级", "手机号码"}, true},
        {"one heading of the user's", {"准考证号", "考室", "备注"}, true},
    };
    for (const OwnColumns& c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        ASSERT_TRUE(session.open(copy(kRoster)).done());
        CellSheet& sheet = *session.sheet();
        WriteOwnColumns(sheet, c);
        const StepResult first = session.check();
        ASSERT_EQ(first.status, Status::Question);
        const std::string named = "「" + c.headings[0] + "」「" + c.headings[1] + "」「" + c.headings[2] + "」";
        EXPECT_EQ(first.facts, "第2行D至F列是" + named + "，格式检测将清空这三列中的数据，编排后保存会覆盖原文件。");
        EXPECT_EQ(first.message, first.facts + "是否继续？");
        EXPECT_FALSE(session.checkPassed());
        EXPECT_EQ(sheet.readCell(3, 4), "x0");
        EXPECT_EQ(sheet.readCell(3, 6), "x2");
        EXPECT_EQ(session.arrange().message, "请先进行格式检测！");

        // Allowed empties the data below and keeps the headings.
        const StepResult yes = session.check(Session::Overwrite::Allowed);
        EXPECT_EQ(yes.status, Status::Done);
        EXPECT_EQ(yes.message, "格式检测成功！");
        EXPECT_TRUE(session.checkPassed());
        EXPECT_EQ(sheet.readCell(3, 4), "");
        EXPECT_EQ(sheet.readCell(2, 4), c.headings[0]);  // the headings stay
    }
}

// A candidate in the heading row passes the check as before, but the user hears of it.
TEST_F(SessionSteps, ACandidateInTheHeadingRowIsToldOf) {
    // A group code, name and sex in row 2 pass the check with one warning, and the padded " 女 "
    // counts too. A sex heading or an empty group code gives no warning.
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    EXPECT_TRUE(session.check().warnings.empty());  // the fixture's own headings

    for (const char* sex : {"男", " 女 "}) {
        session.sheet()->writeCell(2, 1, "1001");
        session.sheet()->writeCell(2, 2, "张三");
        session.sheet()->writeCell(2, 3, sex);
        const StepResult check = session.check();
        EXPECT_EQ(check.status, Status::Done);
        EXPECT_EQ(check.message, "格式检测成功！");
        ASSERT_EQ(check.warnings.size(), 1u);
        EXPECT_EQ(check.warnings[0],
                  "注意：第2行（1001 张三）像是一名考生，而这一行按格式是表头，不会编排考号。"
                  "如果名单没有表头行，请在它上面插入一行表头后重新进行格式检测。");
    }
    session.sheet()->writeCell(2, 3, "性别");
    EXPECT_TRUE(session.check().warnings.empty());
    session.sheet()->writeCell(2, 1, "");
    session.sheet()->writeCell(2, 3, "男");
    EXPECT_TRUE(session.check().warnings.empty());  // no group: not a candidate
}

// The window and the page: a refusal of a sheet with headings of its own, or a
// no to emptying the user's columns, brings the offer to read it by them.
TEST_F(SessionSteps, TheOfferToArrangeByTheHeadingsFollowsARefusedSex) {
    // Without Offer::ByHeadings a refused sex is simply Refused; with it, the refusal becomes a
    // warning and a question. No declines and keeps the check failed. Asking again and saying yes
    // passes and arranges by headings, with the seat written in column F as two characters.
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    session.sheet()->writeCell(5, 3, "男生");
    // The command line is not offered anything.
    EXPECT_EQ(session.check().status, Status::Refused);
    const StepResult offer = session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings);
    ASSERT_EQ(offer.status, Status::Question);
    EXPECT_EQ(offer.warnings, std::vector<std::string>{"对不起，第5行性别不正确，不能编排！"});
    EXPECT_EQ(offer.message,
              "第2行是表头：姓名在B列，性别在C列，按「学校代码」（A列）分组；考号、考室、座号写入D、E、F列。"
              "是否按表头编排？");
    EXPECT_EQ(session.answer(false).status, Status::Declined);
    EXPECT_FALSE(session.checkPassed());
    EXPECT_FALSE(session.headings());

    ASSERT_EQ(session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings).status, Status::Question);
    const StepResult yes = session.answer(true);
    EXPECT_EQ(yes.status, Status::Done);
    EXPECT_EQ(yes.message, "格式检测成功！");
    EXPECT_TRUE(session.checkPassed());
    EXPECT_TRUE(session.layout().byHeadings);
    EXPECT_TRUE(session.arrange().done());
    EXPECT_EQ(session.sheet()->readCell(5, 6).size(), 2u);
    // A second answer has no question to answer.
    EXPECT_EQ(session.answer(true).status, Status::Declined);
}

// The user's columns where the results would go: a no to emptying them brings
// the offer, which writes the results into new columns and keeps theirs.
TEST_F(SessionSteps, TheOfferToArrangeByTheHeadingsFollowsANoToEmptyingTheUsersColumns) {
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    CellSheet& sheet = *session.sheet();
    const std::vector<std::string> headings{"专业", "班级", "手机号码"};
    for (int i = 0; i < 3; ++i) {
        sheet.writeCell(2, 4 + i, headings[static_cast<std::size_t>(i)]);
        sheet.writeCell(3, 4 + i, "'x" + std::to_string(i));
    }
    ASSERT_EQ(session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings).status, Status::Question);
    const StepResult offer = session.answer(false);
    ASSERT_EQ(offer.status, Status::Question);
    EXPECT_TRUE(offer.warnings.empty());
    EXPECT_EQ(offer.facts,
              "第2行是表头：姓名在B列，性别在C列，按「学校代码」（A列）分组；考号、考室、座号写入新增的G至I列，第2行加"
              "上表头。");
    EXPECT_EQ(sheet.readCell(3, 4), "x0");
    const StepResult yes = session.answer(true);
    EXPECT_EQ(yes.status, Status::Done) << yes.message;
    ASSERT_TRUE(session.arrange().done());
    EXPECT_EQ(sheet.readCell(3, 4), "x0");
    EXPECT_EQ(sheet.readCell(3, 6), "x2");
    EXPECT_EQ(sheet.readCell(2, 7), "考号");
    EXPECT_EQ(sheet.readCell(3, 7).size(), 4u);
    // Saved and reopened, the arrangement verifies as sound once the new session also reads by
    // headings.
    ASSERT_TRUE(session.save().done());
    Session reread;
    ASSERT_TRUE(reread.open(session.workbook()->path()).done());
    ASSERT_TRUE(reread.useHeadings().done());
    EXPECT_TRUE(reread.verify().sound);
}

// Read by headings already: a refusal is only a refusal.
TEST_F(SessionSteps, NoOfferWhenTheSheetIsReadByItsHeadingsAlready) {
    // When the sheet is already read by headings, a refused sex comes back as it is, with no
    // question.
    Session session;
    ASSERT_TRUE(session.open(copy(kRoster)).done());
    session.sheet()->writeCell(4, 3, "未知");
    ASSERT_TRUE(session.useHeadings().done());
    const StepResult refused = session.check(Session::Overwrite::Ask, Session::Offer::ByHeadings);
    EXPECT_EQ(refused.status, Status::Refused);
    EXPECT_EQ(refused.message, "对不起，第4行性别不正确，不能编排！");
}

}  // namespace
}  // namespace zembrix
