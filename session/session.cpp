#include "session/session.h"

#include <algorithm>
#include <exception>

#include "arrange/check.h"
#include "workbook/workbook.h"

namespace zembrix {

using Status = StepResult::Status;

namespace {

// The question before emptying written columns that hold the user's data, and its facts alone.
StepResult overwriteQuestion(const SheetLayout& layout, const std::vector<std::string>& headings) {
    std::string named;
    for (const std::string& h : headings) named += render(Message(MessageId::WrittenHeading, {h}));
    const auto columns = layout.writtenColumns();
    std::string facts = render(Message(MessageId::WrittenColumnsHoldData,
                                       {layout.firstRow - 1, ColumnName(columns.front()), ColumnName(columns.back()), named}));
    StepResult question{Status::Question, render(Message(MessageId::AskEmptyWrittenColumns, {facts}))};
    question.facts = std::move(facts);
    return question;
}

}  // namespace

Session::Session() = default;
Session::~Session() = default;

StepResult Session::failure(const std::exception& e) const { return {Status::Failed, userMessage(e)}; }

StepResult Session::open(const std::filesystem::path& path) {
    return adopt([&] { return Workbook::open(path); });
}

StepResult Session::openBytes(std::vector<std::uint8_t> bytes) {
    return adopt([&] { return Workbook::fromBytes(std::move(bytes)); });
}

StepResult Session::adopt(const std::function<std::unique_ptr<Workbook>()>& load) {
    try {
        std::unique_ptr<Workbook> book = load();
        CellSheet& sheet = book->firstSheet();
        book_ = std::move(book);
        sheet_ = &sheet;
        checkPassed_ = false;
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

void Session::close() {
    sheet_ = nullptr;
    book_.reset();
    checkPassed_ = false;
    dropRoster();
}

void Session::dropRoster() {
    // Replaced, not cleared: the tables' memory goes back for the save.
    roster_ = Roster();
}

StepResult Session::check(Overwrite overwrite) {
    if (sheet_ == nullptr) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        const CheckOutcome outcome = ScanFormat(*sheet_, layout_);
        recordCount_ = outcome.recordCount;
        if (!outcome.passed()) return {Status::Refused, outcome.message};
        if (overwrite == Overwrite::Ask) {
            const auto headings = UserDataInWrittenColumns(*sheet_, layout_, outcome.recordCount);
            if (headings) return overwriteQuestion(layout_, *headings);
        }
        EmptyWrittenColumns(*sheet_, layout_, outcome.recordCount);
        checkPassed_ = true;
        StepResult passed{Status::Done, outcome.message};
        if (const auto candidate = CandidateInHeadingRow(*sheet_, layout_)) {
            passed.warnings.push_back(render(
                Message(MessageId::CandidateInHeadingRow, {layout_.firstRow - 1, candidate->first, candidate->second})));
        }
        return passed;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::arrange(const Progress& progress) {
    if (!checkPassed_ || sheet_ == nullptr) return {Status::OutOfOrder, render(MessageId::AskCheckFirst)};
    StepResult result;
    try {
        summary_ = ExecuteArrangement(*sheet_, roster_, ThrottledProgress(progress), plan_, layout_);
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

std::vector<std::string> Session::saveNotices() const { return book_ ? book_->saveNotices() : std::vector<std::string>{}; }

StepResult Session::saveToBytes(std::vector<std::uint8_t>& bytes) {
    if (!book_) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        bytes = book_->saveToBytes();
        return {};
    } catch (const std::exception& e) {
        std::vector<std::uint8_t>().swap(bytes);
        return failure(e);
    }
}

SeatingCheck Session::verify(const std::optional<RoomPlan>& plan) {
    if (sheet_ == nullptr) {
        SeatingCheck none;
        none.message = render(MessageId::AskOpenFirst);
        return none;
    }
    return CheckSeating(*sheet_, plan, layout_);
}

Session::Progress ThrottledProgress(Session::Progress progress) {
    if (!progress) return {};
    return [progress = std::move(progress), shown = std::int32_t{-1}](std::int32_t position,
                                                                      std::int32_t maximum) mutable {
        if (shown >= 0 && !ProgressWorthShowing(shown, position, maximum)) return;
        shown = position;
        progress(position, maximum);
    };
}

}  // namespace zembrix
