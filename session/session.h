#pragma once
// The user's work on the lists of one exam, whichever surface drives it (the
// window, the command line, the page): open, check, arrange, save, verify and
// the documents' input, with the order of the steps kept here once. The lists
// are the first sheets of one or more workbooks, or chosen sheets of one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/headings.h"
#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "arrange/seating.h"
#include "messages/message.h"
#include "sheet/cell_sheet.h"
#include "workbook/safe_save.h"
#include "workbook/xlsx/new_workbook.h"

namespace zembrix {

class JoinedSheet;
class Workbook;
struct ListPart;

// A workbook of the exam as the user names it.
struct ListFile {
    std::filesystem::path path;
    // The school of all its candidates, given by hand; empty: found in the list.
    std::string school;
};

// Which sheets of a workbook hold the candidates.
struct SheetChoice {
    bool all = false;                // every sheet that holds a list; the others are skipped and named
    std::vector<std::string> names;  // these, in the workbook's order
};

// One list of candidates: a sheet of one of the exam's workbooks.
struct ExamList {
    std::size_t book = 0;
    CellSheet* sheet = nullptr;
    std::string fileName;   // as the user knows the file ("一中.xlsx"); empty for bytes without a name
    std::string sheetName;  // empty unless the lists are sheets of one workbook
    std::string school;     // given by hand
    SheetLayout layout = kStandardLayout;
    std::optional<FoundHeadings> headings;
    std::int32_t recordCount = 0;
};

// What a step did, and the text to show for it (empty when there is none).
struct StepResult {
    enum class Status {
        Done,        // the message, if any, is the step's own (the check's "格式检测成功！")
        OutOfOrder,  // an earlier step is missing: open before check, a passed check before arrange
        Refused,     // the sheet did not pass (the check's, or the arrangement check's, refusal)
        Unarranged,  // the arrangement could not be made; nothing was saved
        Failed,      // the file could not be read or written
        Question,    // the step waits for the user's answer (message is the question, facts what it rests on)
        Declined,    // the user said no: nothing changed, nothing more to show
    };
    StepResult() = default;
    StepResult(Status outcome, std::string text) : status(outcome), message(std::move(text)) {}

    Status status = Status::Done;
    std::string message;
    // The catalogue entry of message where a refusal or failure raised one: what code compares.
    std::optional<MessageId> id;
    std::string facts;
    // What the user should hear of before the message, a line each.
    std::vector<std::string> warnings;
    bool done() const noexcept { return status == Status::Done; }
};

class Session {
public:
    // Called with (0, maximum) when a step starts and with later positions as
    // it goes, at most about 1,024 times in all however many candidates.
    using Progress = zembrix::Progress;

    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens a workbook; only one that opened replaces the one before, and a new
    // one must be checked again.
    StepResult open(const std::filesystem::path& path);
    // Several workbooks, one exam: only when every one opens do they replace what was open.
    StepResult open(const std::vector<ListFile>& files);
    // The same from bytes already read (the page): the format is told by the
    // content, and reading them reports to the progress set below. name is the
    // file's, for messages and as the school of a list without one.
    StepResult openBytes(std::vector<std::uint8_t> bytes, const std::string& name = {});
    // One more workbook of the same exam, from bytes; what is open stays when it cannot be read.
    StepResult addBytes(std::vector<std::uint8_t> bytes, const std::string& name, const std::string& school = {});
    // The lists are these sheets of the one workbook open: Done (its warnings
    // name the sheets skipped), or Refused naming a sheet that is not there or
    // holds no list, the lists before kept.
    StepResult useSheets(const SheetChoice& choice);
    // The question whether to arrange every sheet of the workbook that holds a
    // list together, when more than the first do (the window and the page ask it).
    std::optional<StepResult> sheetsOffer();
    // Gives every list of a workbook this school by hand (empty: found in the list again);
    // the lists must be checked again.
    void setBookSchool(std::size_t book, const std::string& school);
    // Refuses an arrangement whose lists name one candidate twice (the same
    // identity number); without it that is a warning.
    void setStrict(bool strict) noexcept { strict_ = strict; }
    // What reading bytes, the check and saving to bytes report to while they
    // run (the page's bar, which follows every step); arrange() without a
    // progress of its own reports here too. Each step starts at (0, maximum)
    // and ends at (maximum, maximum).
    void setProgress(Progress progress);
    // Forgets the workbook, unsaved.
    void close();
    bool hasWorkbook() const noexcept { return !lists_.empty(); }
    const std::vector<ExamList>& lists() const noexcept { return lists_; }
    std::size_t bookCount() const noexcept { return books_.size(); }
    // How a list is named in messages: its file, and its sheet where there are several.
    std::string listName(std::size_t list) const;

    // The format check; a passed check stays passed through later failed ones.
    // When the candidate rows hold the user's own data in the columns the check
    // empties, it asks first (Question) and changes nothing, unless told it may.
    enum class Overwrite { Ask, Allowed };
    // Offer: a refusal of a sheet that has headings of its own comes as the
    // question whether to read it by them (the refusal its warning), and so
    // does a no to the question above. The window and the page offer; the
    // command line has its options instead.
    enum class Offer { None, ByHeadings };
    StepResult check(Overwrite overwrite = Overwrite::Ask, Offer offer = Offer::None);
    // Answers the question the last check asked: yes goes on as the question
    // said, no leaves everything as it was (and may bring the next question).
    StepResult answer(bool yes);
    bool checkPassed() const noexcept { return checkPassed_; }
    std::int32_t recordCount() const noexcept { return recordCount_; }

    // Reads the roster by its own headings from here on, until another workbook
    // is opened: Done with what was found as the message, or Refused saying why
    // the sheet has no such headings. A check passed the other way must be made again.
    StepResult useHeadings(const HeadingChoice& choice = {});
    // After the check refused the sheet, or its question was answered no: the
    // question whether to arrange by the headings, when the sheet has them and
    // is not read by them already.
    std::optional<StepResult> headingsOffer();
    const std::optional<FoundHeadings>& headings() const noexcept;

    // Numbers the candidates into the sheet (not yet saved); needs a passed check.
    StepResult arrange(const Progress& progress = {});
    const ArrangeSummary& summary() const noexcept { return summary_; }
    // The tables of the last arrangement, kept for inspection.
    const Roster& roster() const noexcept { return roster_; }
    void dropRoster();

    // Saves every workbook in place, or the one workbook to another file; the
    // catalogue's text on failure.
    StepResult save(const FileOps* ops = nullptr);
    StepResult saveAs(const std::filesystem::path& target, const FileOps* ops = nullptr);
    // Every workbook into the folder under its own name, the files opened untouched.
    StepResult saveInto(const std::filesystem::path& folder, const FileOps* ops = nullptr);
    // What the last save went past and the user should hear of, a line each.
    std::vector<std::string> saveNotices() const;
    // The whole file as it would be saved now (the page writes it itself).
    StepResult saveToBytes(std::vector<std::uint8_t>& bytes, std::size_t book = 0);
    // What the file of a workbook is called ("一中.xlsx"; empty for bytes without a name).
    std::string bookName(std::size_t book) const;

    // Every candidate as a new workbook of one sheet, a row each in exam-number
    // order (those without a seat last): file, sheet, row, school, name, sex,
    // exam number, room, seat. Its bytes, or written to target (replacing it whole).
    StepResult mergedListBytes(std::vector<std::uint8_t>& bytes);
    StepResult saveMergedList(const std::filesystem::path& target);

    // The check of an arrangement already in the sheet, which the report and the
    // documents are made from; without a plan, rooms of the largest seat found.
    // Offer::ByHeadings: an arrangement the layout cannot read is read by the
    // sheet's own headings when they name its written columns (the window's print).
    SeatingCheck verify(const std::optional<RoomPlan>& plan = std::nullopt, Offer offer = Offer::None);

    // The rooms an arrangement fills (30 seats each unless set).
    void setRoomPlan(RoomPlan plan) { plan_ = std::move(plan); }
    // The plan a user wrote (a .csv or a workbook; the page passes its bytes):
    // Done saying what was read, or Failed saying why, the plan before kept.
    StepResult useRoomPlanFile(const std::filesystem::path& path);
    StepResult useRoomPlanBytes(std::vector<std::uint8_t> bytes, const std::string& name);
    // How one school's candidates are kept apart after numbering: not at all;
    // InRooms reorders the seats inside each room (who sits in which room
    // stays); AcrossRooms spreads each school over the rooms first, then seats
    // them so that none touch under the rule, boys and girls alternating.
    enum class Separation { None, InRooms, AcrossRooms };
    void setSeparation(Separation separation, NeighbourRule rule = NeighbourRule::Eight) noexcept {
        separation_ = separation;
        rule_ = rule;
    }
    Separation separation() const noexcept { return separation_; }
    NeighbourRule neighbourRule() const noexcept { return rule_; }
    const RoomPlan& roomPlan() const noexcept { return plan_; }
    // The first list's.
    const SheetLayout& layout() const noexcept;
    CellSheet* sheet() const noexcept { return lists_.empty() ? nullptr : lists_.front().sheet; }
    const Workbook* workbook() const noexcept { return books_.empty() ? nullptr : books_.front().get(); }

private:
    StepResult failure(const std::exception& e) const;
    // Tells progress_ the step it followed is over.
    void finished() const;
    // headingsOffer() when the check was told to offer, remembered as the question pending.
    std::optional<StepResult> offerHeadings();
    // Workbooks that all load and have a first sheet replace what was open (or, adding, join it).
    using Load = std::function<std::unique_ptr<Workbook>()>;
    struct Named {
        Load load;
        std::string name, school;
    };
    StepResult adopt(const std::vector<Named>& books, bool adding = false);
    StepResult adoptPlan(const std::function<RoomPlan()>& read, const std::string& name);
    // Several lists, or a school given by hand: the lists are arranged as one joined sheet.
    bool joined() const noexcept { return lists_.size() > 1 || (!lists_.empty() && !lists_.front().school.empty()); }
    // The list as the joined sheet reads it: its school column if it has one, otherwise its school by name.
    ListPart partOf(std::size_t list, std::int32_t count) const;
    std::vector<ListPart> parts(bool counted) const;
    StepResult checkLists(Overwrite overwrite);
    // The list read by these headings from now on; what was found, named.
    std::string takeHeadings(std::size_t list, FoundHeadings found);
    // The list read by the headings it has (the answer to the offer).
    StepResult useListHeadings(std::size_t list);
    SeatingCheck verifyJoined(const std::optional<RoomPlan>& plan);
    // A message about a list, named.
    std::string aboutList(std::size_t list, const std::string& message) const;
    // The lists' repeats said as warnings; true when they refuse the arrangement.
    bool sayRepeats(const std::vector<ListPart>& parts, StepResult& result) const;

    std::vector<std::unique_ptr<Workbook>> books_;
    std::vector<std::string> bookNames_;
    std::vector<ExamList> lists_;
    // The sheet the last arrangement or verification read, while the lists it joins are open.
    std::unique_ptr<JoinedSheet> joined_;
    // The list of everyone, its rows made as they are written.
    xlsx::NewSheet mergedSheet() const;

    std::vector<std::string> notices_;
    bool checkPassed_ = false;
    bool strict_ = false;
    std::int32_t recordCount_ = 0;
    enum class Pending { None, Overwrite, Headings, Sheets };
    Pending pending_ = Pending::None;
    std::size_t pendingList_ = 0;
    Offer offer_ = Offer::None;
    Separation separation_ = Separation::None;
    NeighbourRule rule_ = NeighbourRule::Eight;
    Progress progress_;
    RoomPlan plan_;
    Roster roster_;
    ArrangeSummary summary_;
};

// Whether a bar showing `shown` should move to `position`: at the end, going
// back, or having moved on by 1/1024 of the way. Each step of a bar costs a
// repaint, and a million candidates would mean a million of them.
constexpr bool ProgressWorthShowing(std::int32_t shown, std::int32_t position, std::int32_t maximum) noexcept {
    const std::int32_t stride = maximum / 1024 > 1 ? maximum / 1024 : 1;
    return !(position > shown && position < maximum && position - shown < stride);
}

// Wraps a progress callback so that it is called at the start and then only
// where ProgressWorthShowing.
Progress ThrottledProgress(Progress progress);

}  // namespace zembrix
