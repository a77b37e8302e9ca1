#include "session/session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "arrange/across_rooms.h"
#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/in_rooms.h"
#include "messages/error.h"
#include "rooms/plan_file.h"
#include "workbook/progress.h"
#include "workbook/workbook.h"

namespace zembrix {

using Status = StepResult::Status;

namespace {

// The question before emptying written columns that hold the user's data, and its facts alone.
StepResult overwriteQuestion(const SheetLayout& layout, const std::vector<std::string>& headings) {
    std::string named;
    for (const std::string& h : headings) named += render(Message(MessageId::WrittenHeading, {h}));
    const auto columns = layout.writtenColumns();
    const std::string first = ColumnName(columns.front());
    const std::string last = ColumnName(columns.back());
    std::string facts =
        layout.headsWrittenColumns
            ? render(Message(MessageId::NewColumnsHoldData, {first, last}))
            : render(Message(MessageId::WrittenColumnsHoldData, {layout.firstRow - 1, first, last, named}));
    StepResult question{Status::Question, render(Message(MessageId::AskEmptyWrittenColumns, {facts}))};
    question.facts = std::move(facts);
    return question;
}

}  // namespace

Session::Session() = default;
Session::~Session() = default;

StepResult Session::failure(const std::exception& e) const {
    StepResult failed{Status::Failed, userMessage(e)};
    if (const auto* own = dynamic_cast<const UserError*>(&e)) failed.id = own->message().id();
    return failed;
}

StepResult Session::open(const std::filesystem::path& path) {
    return adopt([&] { return Workbook::open(path); });
}

StepResult Session::openBytes(std::vector<std::uint8_t> bytes) {
    StepResult opened = adopt([&] { return Workbook::fromBytes(std::move(bytes), progress_); });
    finished();
    return opened;
}

void Session::setProgress(Progress progress) {
    progress_ = ThrottledProgress(std::move(progress));
}

void Session::finished() const {
    // Formats that report nothing on the way still show the step done.
    if (progress_) progress_(ByteProgress::kMaximum, ByteProgress::kMaximum);
}

StepResult Session::adopt(const std::function<std::unique_ptr<Workbook>()>& load) {
    try {
        std::unique_ptr<Workbook> book = load();
        CellSheet& sheet = book->firstSheet();
        book_ = std::move(book);
        sheet_ = &sheet;
        checkPassed_ = false;
        layout_ = kStandardLayout;
        headings_.reset();
        pending_ = Pending::None;
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

void Session::close() {
    sheet_ = nullptr;
    book_.reset();
    checkPassed_ = false;
    layout_ = kStandardLayout;
    headings_.reset();
    pending_ = Pending::None;
    dropRoster();
}

void Session::dropRoster() {
    // Replaced, not cleared: the tables' memory goes back for the save.
    roster_ = Roster();
}

StepResult Session::check(Overwrite overwrite, Offer offer) {
    pending_ = Pending::None;
    offer_ = offer;
    if (sheet_ == nullptr) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        const CheckOutcome outcome = ScanFormat(*sheet_, layout_, progress_);
        finished();
        recordCount_ = outcome.recordCount;
        if (!outcome.passed()) {
            StepResult refused{Status::Refused, outcome.message};
            if (std::optional<StepResult> question = offerHeadings()) {
                question->warnings.push_back(std::move(refused.message));
                return *question;
            }
            return refused;
        }
        if (overwrite == Overwrite::Ask) {
            const auto headings = UserDataInWrittenColumns(*sheet_, layout_, outcome.recordCount);
            if (headings) {
                pending_ = Pending::Overwrite;
                return overwriteQuestion(layout_, *headings);
            }
        }
        EmptyWrittenColumns(*sheet_, layout_, outcome.recordCount);
        checkPassed_ = true;
        StepResult passed{Status::Done, outcome.message};
        if (const auto candidate = CandidateInHeadingRow(*sheet_, layout_)) {
            passed.warnings.push_back(render(Message(MessageId::CandidateInHeadingRow,
                                                     {layout_.firstRow - 1, candidate->first, candidate->second})));
        }
        return passed;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::useHeadings(const HeadingChoice& choice) {
    if (sheet_ == nullptr) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        FoundHeadings found = FindHeadings(*sheet_, choice);
        if (found.layout != layout_) checkPassed_ = false;
        layout_ = found.layout;
        StepResult result{Status::Done, render(DescribeHeadings(found))};
        headings_ = std::move(found);
        return result;
    } catch (const ArrangeError& e) {
        StepResult refused{Status::Refused, e.what()};
        refused.id = e.message().id();
        return refused;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::optional<StepResult> Session::offerHeadings() {
    if (offer_ != Offer::ByHeadings) return std::nullopt;
    std::optional<StepResult> question = headingsOffer();
    if (question) pending_ = Pending::Headings;
    return question;
}

StepResult Session::answer(bool yes) {
    const Pending pending = std::exchange(pending_, Pending::None);
    if (pending == Pending::Overwrite && yes) return check(Overwrite::Allowed, offer_);
    if (pending == Pending::Overwrite) {
        if (std::optional<StepResult> question = offerHeadings()) return *question;
        return {Status::Declined, {}};
    }
    if (pending == Pending::Headings && yes) {
        StepResult found = useHeadings();
        return found.done() ? check(Overwrite::Ask, offer_) : found;
    }
    return {Status::Declined, {}};
}

std::optional<StepResult> Session::headingsOffer() {
    if (sheet_ == nullptr || headings_) return std::nullopt;
    try {
        const std::optional<FoundHeadings> found = DetectHeadings(*sheet_);
        if (!found) return std::nullopt;
        // Headings where the layout has its own are worth reading only if their
        // wider forms (男生, M, 1) let the sheet pass.
        const SheetLayout& l = found->layout;
        const bool layoutsColumns = l.firstRow == layout_.firstRow && l.groupColumn == layout_.groupColumn &&
                                    l.nameColumn == layout_.nameColumn && l.sexColumn == layout_.sexColumn &&
                                    l.writtenColumns() == layout_.writtenColumns();
        if (layoutsColumns && !ScanFormat(*sheet_, l).passed()) return std::nullopt;
        std::string facts = render(DescribeHeadings(*found));
        StepResult question{Status::Question, render(Message(MessageId::AskArrangeByHeadings, {facts}))};
        question.facts = std::move(facts);
        return question;
    } catch (const std::exception&) {
        // Reading the top rows again cannot fail where the check read them; offer nothing if it does.
        return std::nullopt;
    }
}

StepResult Session::arrange(const Progress& progress) {
    if (!checkPassed_ || sheet_ == nullptr) return {Status::OutOfOrder, render(MessageId::AskCheckFirst)};
    StepResult result;
    try {
        summary_ =
            ExecuteArrangement(*sheet_, roster_, progress ? ThrottledProgress(progress) : progress_, plan_, layout_);
        if (separation_ == Separation::InRooms) SeparateInRooms(roster_, *sheet_, plan_, layout_);
        if (separation_ == Separation::AcrossRooms) {
            // Never refused: what the rooms cannot keep apart is said, not failed.
            const SpreadOutcome spread = SpreadOverRooms(roster_, *sheet_, plan_, layout_, rule_);
            for (const SpreadOutcome::School& school : spread.tooLarge) {
                result.warnings.push_back(
                    render(Message(MessageId::SpreadSchoolTooLarge,
                                   {school.code, groupedDigits(school.candidates), groupedDigits(school.apart)})));
            }
            if (spread.pairs > 0) {
                result.warnings.push_back(render(
                    Message(MessageId::SpreadPairsLeft,
                            {groupedDigits(spread.pairs),
                             rule_ == NeighbourRule::Eight ? MessageId::SpreadRuleEight : MessageId::SpreadRuleFour})));
            }
        }
        if (const std::optional<std::int32_t> rooms = plan_.roomCount(); rooms && summary_.rooms < *rooms) {
            // Rooms of a plan that stay empty are worth knowing of, not a failure.
            std::string names;
            for (std::int32_t r = summary_.rooms + 1; r <= *rooms; ++r) {
                const Room* room = plan_.room(r);
                if (!names.empty()) names += render(MessageId::CliListSeparator);
                // A label of digits alone is a number: "第7考室", as an unlabelled room reads.
                const std::string label = room ? room->label : std::string();
                const bool number = !label.empty() && label.find_first_not_of("0123456789") == std::string::npos;
                names += label.empty() || number
                             ? render(Message(MessageId::PlanRoomName, {number ? label : std::to_string(r)}))
                             : label;
            }
            result.warnings.push_back(render(Message(MessageId::PlanEmptyRooms, {*rooms - summary_.rooms, names})));
        }
    } catch (const ArrangeError& e) {
        result = {Status::Unarranged, e.what()};
    } catch (const std::exception& e) {
        result = failure(e);
    }
    recordCount_ = roster_.RecordCount;
    return result;
}

StepResult Session::save(const FileOps* ops) {
    if (!book_) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        book_->save(ops);
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::saveAs(const std::filesystem::path& target, const FileOps* ops) {
    if (!book_) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        book_->saveAs(target, ops);
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::vector<std::string> Session::saveNotices() const {
    return book_ ? book_->saveNotices() : std::vector<std::string>{};
}

StepResult Session::saveToBytes(std::vector<std::uint8_t>& bytes) {
    if (!book_) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        bytes = book_->saveToBytes(progress_);
        finished();
        return {};
    } catch (const std::exception& e) {
        std::vector<std::uint8_t>().swap(bytes);
        return failure(e);
    }
}

SeatingCheck Session::verify(const std::optional<RoomPlan>& plan, Offer offer) {
    if (sheet_ == nullptr) {
        SeatingCheck none;
        none.message = render(MessageId::AskOpenFirst);
        return none;
    }
    SeatingCheck check = CheckSeating(*sheet_, plan, layout_);
    if (check.sound || offer != Offer::ByHeadings || headings_) return check;
    const std::optional<FoundHeadings> found = DetectHeadings(*sheet_);
    if (!found || !found->writtenColumnsFound) return check;
    SeatingCheck byHeadings = CheckSeating(*sheet_, plan, found->layout);
    return byHeadings.sound ? byHeadings : check;
}

StepResult Session::useRoomPlanFile(const std::filesystem::path& path) {
    return adoptPlan([&] { return ReadRoomPlan(path); }, path.filename().string());
}

StepResult Session::useRoomPlanBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
    return adoptPlan([&] { return ReadRoomPlanBytes(std::move(bytes), name); }, name);
}

StepResult Session::adoptPlan(const std::function<RoomPlan()>& read, const std::string& name) {
    try {
        RoomPlan plan = read();
        StepResult done{Status::Done, render(Message(MessageId::PlanRead,
                                                     {name, *plan.roomCount(), groupedDigits(*plan.capacity())}))};
        plan_ = std::move(plan);
        return done;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

Progress ThrottledProgress(Progress progress) {
    if (!progress) return {};
    return [progress = std::move(progress), shown = std::int32_t{-1}](std::int32_t position,
                                                                      std::int32_t maximum) mutable {
        if (shown >= 0 && !ProgressWorthShowing(shown, position, maximum)) return;
        shown = position;
        progress(position, maximum);
    };
}

}  // namespace zembrix
