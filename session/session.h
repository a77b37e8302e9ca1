#pragma once
// The user's work on one workbook, whichever surface drives it (the window, the
// command line, the page): open, check, arrange, save, verify and the documents'
// input, with the order of the steps kept here once.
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

namespace zembrix {

class Workbook;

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
    // The same from bytes already read (the page): the format is told by the
    // content, and reading them reports to the progress set below.
    StepResult openBytes(std::vector<std::uint8_t> bytes);
    // What reading bytes, the check and saving to bytes report to while they
    // run (the page's bar, which follows every step); arrange() without a
    // progress of its own reports here too. Each step starts at (0, maximum)
    // and ends at (maximum, maximum).
    void setProgress(Progress progress);
    // Forgets the workbook, unsaved.
    void close();
    bool hasWorkbook() const noexcept { return sheet_ != nullptr; }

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
    const std::optional<FoundHeadings>& headings() const noexcept { return headings_; }

    // Numbers the candidates into the sheet (not yet saved); needs a passed check.
    StepResult arrange(const Progress& progress = {});
    const ArrangeSummary& summary() const noexcept { return summary_; }
    // The tables of the last arrangement, kept for inspection.
    const Roster& roster() const noexcept { return roster_; }
    void dropRoster();

    // Saves in place, or to another file; the catalogue's text on failure.
    StepResult save(const FileOps* ops = nullptr);
    StepResult saveAs(const std::filesystem::path& target, const FileOps* ops = nullptr);
    // What the last save went past and the user should hear of, a line each.
    std::vector<std::string> saveNotices() const;
    // The whole file as it would be saved now (the page writes it itself).
    StepResult saveToBytes(std::vector<std::uint8_t>& bytes);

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
    const SheetLayout& layout() const noexcept { return layout_; }

    CellSheet* sheet() const noexcept { return sheet_; }
    const Workbook* workbook() const noexcept { return book_.get(); }

private:
    StepResult failure(const std::exception& e) const;
    // Tells progress_ the step it followed is over.
    void finished() const;
    // headingsOffer() when the check was told to offer, remembered as the question pending.
    std::optional<StepResult> offerHeadings();
    // Only a workbook that loads and has a first sheet replaces the one before.
    StepResult adopt(const std::function<std::unique_ptr<Workbook>()>& load);
    StepResult adoptPlan(const std::function<RoomPlan()>& read, const std::string& name);

    std::unique_ptr<Workbook> book_;
    CellSheet* sheet_ = nullptr;
    bool checkPassed_ = false;
    std::int32_t recordCount_ = 0;
    SheetLayout layout_ = kStandardLayout;
    std::optional<FoundHeadings> headings_;
    enum class Pending { None, Overwrite, Headings };
    Pending pending_ = Pending::None;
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
