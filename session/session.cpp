/*
 * Runs the steps of one seating session: opening workbooks into exam lists, checking the lists'
 * format, arranging candidates into rooms, verifying a finished seating, and saving or exporting.
 * Workbooks are owned by books_, with their display names at the same indices in bookNames_.
 * lists_ holds one ExamList per list, and each points at a sheet inside one of those books by
 * index and pointer. check must set checkPassed_ before arrange will run; opening, choosing
 * sheets, a new school or a changed layout clear it again. A question put to the user is recorded
 * in pending_ and settled by answer, and each step turns exceptions into a StepResult through
 * failure.
 */
#include "session/session.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <memory>
#include <utility>

#include "arrange/across_rooms.h"
#include "arrange/check.h"
#include "arrange/duplicates.h"
#include "arrange/error.h"
#include "arrange/in_rooms.h"
#include "arrange/joined_sheet.h"
#include "messages/error.h"
#include "rooms/plan_file.h"
#include "sheet/text.h"
#include "workbook/progress.h"
#include "workbook/safe_save.h"
#include "workbook/save_set.h"
#include "workbook/workbook.h"
#include "workbook/xlsx/new_workbook.h"

namespace zembrix {

using Status = StepResult::Status;

namespace {

// The question before emptying written columns that hold the user's data, and its facts alone.
StepResult overwriteQuestion(const SheetLayout& layout, const std::vector<std::string>& headings) {
    // Each heading found holding data is rendered on its own and the pieces are appended in order,
    // so the message can name them all.
    std::string named;
    for (const std::string& h : headings) named += render(Message(MessageId::WrittenHeading, {h}));
    // The first and last written columns bound the span the message names, for example "F" to "H".
    const auto columns = layout.writtenColumns();
    const std::string first = ColumnName(columns.front());
    const std::string last = ColumnName(columns.back());
    // When the layout heads its written columns, the new columns themselves are said to hold data.
    // Otherwise the message names the heading row as firstRow - 1 (row 2 for a list starting at
    // row 3) and the headings found there.
    std::string facts =
        layout.headsWrittenColumns
            ? render(Message(MessageId::NewColumnsHoldData, {first, last}))
            : render(Message(MessageId::WrittenColumnsHoldData, {layout.firstRow - 1, first, last, named}));
    StepResult question{Status::Question, render(Message(MessageId::AskEmptyWrittenColumns, {facts}))};
    // The facts are kept apart from the full question so that checkLists can join the facts of
    // several lists into one question.
    question.facts = std::move(facts);
    return question;
}

}  // namespace

Session::Session() = default;
Session::~Session() = default;

// Any exception becomes a Failed result with the user-facing text. Only a UserError also passes on
// its message id, which callers can test.
StepResult Session::failure(const std::exception& e) const {
    StepResult failed{Status::Failed, userMessage(e)};
    if (const auto* own = dynamic_cast<const UserError*>(&e)) failed.id = own->message().id();
    return failed;
}

namespace {

// An empty optional with static lifetime, so that headings() can return a reference even when no
// list is open.
const std::optional<FoundHeadings> kNoHeadings;
// Repeats are said up to these many, each with up to so many places.
constexpr std::size_t kMostRepeatsNamed = 20;
// Used by sayRepeats: at most 20 repeated values of each kind are listed, each with at most 5
// rows, and a count stands for the rest.
constexpr std::size_t kMostPlacesNamed = 5;

// The file's name without its extension: the school of a list that names none.
std::string stem(const std::string& fileName) {
    // For example, "school1.xlsx" gives "school1".
    return std::filesystem::path(fileName).stem().string();
}

}  // namespace

StepResult Session::open(const std::filesystem::path& path) {
    // The loader captures path by reference. adopt calls it before this method returns, so the
    // reference is still live.
    return adopt({Named{[&] { return Workbook::open(path); }, path.filename().string(), {}}});
}

StepResult Session::open(const std::vector<ListFile>& files) {
    std::vector<Named> books;
    for (const ListFile& file : files)
        books.push_back({[&file] { return Workbook::open(file.path); }, file.path.filename().string(), file.school});
    return adopt(books);
}

StepResult Session::openBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
    // The bytes are moved into the workbook only when adopt calls the loader. finished runs
    // whether or not the open succeeded, so the progress display always ends full.
    StepResult opened = adopt({Named{[&] { return Workbook::fromBytes(std::move(bytes), progress_); }, name, {}}});
    finished();
    return opened;
}

StepResult Session::addBytes(std::vector<std::uint8_t> bytes, const std::string& name, const std::string& school) {
    // With no workbook open, adding is false, so adopt closes the empty session and this file
    // becomes book 0. Otherwise it is appended after the books already open.
    StepResult added =
        adopt({Named{[&] { return Workbook::fromBytes(std::move(bytes), progress_); }, name, school}}, !books_.empty());
    finished();
    return added;
}

void Session::setProgress(Progress progress) {
    // Every later progress report goes through the throttle, including those passed to parsing,
    // scanning and saving.
    progress_ = ThrottledProgress(std::move(progress));
}

// Reports maximum of maximum, the "complete" position.
void Session::finished() const {
    // Formats that report nothing on the way still show the step done.
    if (progress_) progress_(ByteProgress::kMaximum, ByteProgress::kMaximum);
}

// All workbooks are loaded into locals first. If any load throws, the failure is returned with the
// session untouched. Only after every load has succeeded are the old books closed (when not
// adding) and the new ones appended.
StepResult Session::adopt(const std::vector<Named>& books, bool adding) {
    std::vector<std::unique_ptr<Workbook>> opened;
    std::vector<ExamList> lists;
    try {
        for (const Named& named : books) {
            std::unique_ptr<Workbook> book = named.load();
            ExamList list;
            // The book index counts past the books already open when adding. With 2 open and one
            // added, the new list gets book 2. Without adding, close() empties books_ below, so
            // the indices start at 0.
            list.book = (adding ? books_.size() : 0) + opened.size();
            // The pointer stays valid after the unique_ptr is moved into opened and books_,
            // because moving a unique_ptr does not move the Workbook it owns.
            list.sheet = &book->firstSheet();
            list.fileName = named.name;
            list.school = std::string(trimmed(named.school));
            lists.push_back(std::move(list));
            opened.push_back(std::move(book));
        }
    } catch (const std::exception& e) {
        return failure(e);
    }
    // Closing only here means a failed open leaves the earlier workbooks, lists and roster in
    // place.
    if (!adding) close();
    for (std::size_t i = 0; i < opened.size(); ++i) {
        // bookNames_ is kept parallel to books_, so ExamList::book indexes both.
        books_.push_back(std::move(opened[i]));
        bookNames_.push_back(books[i].name);
    }
    lists_.insert(lists_.end(), std::make_move_iterator(lists.begin()), std::make_move_iterator(lists.end()));
    // New lists make any earlier check, joined view or open question stale.
    checkPassed_ = false;
    joined_.reset();
    pending_ = Pending::None;
    return {};
}

void Session::close() {
    joined_.reset();
    lists_.clear();
    books_.clear();
    bookNames_.clear();
    checkPassed_ = false;
    pending_ = Pending::None;
    // The roster from the last arrangement belongs to the closed books and is released with them.
    dropRoster();
}

void Session::dropRoster() {
    // Replaced, not cleared: the tables' memory goes back for the save.
    roster_ = Roster();
}

const SheetLayout& Session::layout() const noexcept {
    // With no list open, callers get the standard layout instead of an exception.
    return lists_.empty() ? kStandardLayout : lists_.front().layout;
}

const std::optional<FoundHeadings>& Session::headings() const noexcept {
    return lists_.empty() ? kNoHeadings : lists_.front().headings;
}

std::string Session::bookName(std::size_t book) const {
    // An index past the open books gives an empty name rather than throwing.
    return book < bookNames_.size() ? bookNames_[book] : std::string();
}

std::string Session::listName(std::size_t list) const {
    const ExamList& l = lists_.at(list);
    // A list from a nameless file is called by its 1-based book number. A list from one of several
    // chosen sheets also names its sheet.
    const std::string file = l.fileName.empty() ? render(Message(MessageId::UnnamedFile, {l.book + 1})) : l.fileName;
    if (l.sheetName.empty()) return file;
    return render(Message(MessageId::ListOfSheet, {file, l.sheetName}));
}

std::string Session::aboutList(std::size_t list, const std::string& message) const {
    // A message is prefixed with its list's name only when there is more than one list or they are
    // arranged joined.
    if (!joined() && lists_.size() == 1) return message;
    return render(Message(MessageId::AboutList, {listName(list), message}));
}

ListPart Session::partOf(std::size_t list, std::int32_t count) const {
    const ExamList& l = lists_.at(list);
    ListPart part{l.sheet, l.layout, l.school, count};
    // The group column counts as a school column if the layout has one and it was either not found
    // by headings, or its heading normalises to a school heading.
    const bool schoolColumn =
        l.layout.groupColumn != 0 &&
        (!l.layout.byHeadings || (l.headings && IsSchoolHeading(NormalHeading(l.headings->groupHeading))));
    // A single list keeps its layout and school as they are. Everything below applies only when
    // lists are joined.
    if (!joined()) return part;
    // A class column groups within one school only: "1班" of two schools are two classes.
    if (!schoolColumn) part.layout.groupColumn = 0;
    // A list with no school given and no school column takes a school from its sheet name when its
    // book supplies more than one list, else from the file's stem, else from the list's display
    // name.
    if (part.school.empty() && !schoolColumn) {
        const bool sheets = std::count_if(lists_.begin(), lists_.end(),
                                          [&](const ExamList& other) { return other.book == l.book; }) > 1;
        part.school = sheets ? l.sheetName : stem(l.fileName);
        if (part.school.empty()) part.school = listName(list);
    }
    return part;
}

// With counted set, each list's count is the recordCount found by the last check. Without it, rows
// are counted here from firstRow until the first row that is not a candidate or the sheet's last
// row is passed. For example, with firstRow 2, candidates on rows 2 to 51 and row 52 blank, the
// count is 50.
std::vector<ListPart> Session::parts(bool counted) const {
    std::vector<ListPart> all;
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        ListPart part = partOf(i, counted ? lists_[i].recordCount : 0);
        if (!counted) {
            // The rows down to the first that ends the list, as the check of an arrangement reads them.
            std::string buffer;
            while (part.layout.firstRow + part.count <= part.sheet->lastRow() &&
                   CandidateGroupView(*part.sheet, part.layout, part.layout.firstRow + part.count, buffer)) {
                ++part.count;
            }
        }
        all.push_back(std::move(part));
    }
    return all;
}

void Session::setBookSchool(std::size_t book, const std::string& school) {
    const std::string given(trimmed(school));
    for (ExamList& list : lists_) {
        // Only lists of that book whose trimmed school actually changes clear checkPassed_.
        // Setting the same school again leaves a passed check valid.
        if (list.book != book || list.school == given) continue;
        list.school = given;
        checkPassed_ = false;
    }
}

StepResult Session::useSheets(const SheetChoice& choice) {
    if (books_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    // Choosing sheets works on a single workbook. With several files open, each file's first sheet
    // stays its list.
    if (books_.size() != 1) return {Status::Refused, render(MessageId::SheetsOfOneWorkbook)};
    try {
        Workbook& book = *books_.front();
        const std::string fileName = bookNames_.front();
        const std::string school = lists_.front().school;
        std::vector<ExamList> lists;
        StepResult result;
        // Every named sheet is looked up before any list is built, so a misspelt name refuses with
        // the current lists unchanged.
        for (const std::string& wanted : choice.names) {
            bool found = false;
            for (std::size_t i = 0; i < book.sheetCount() && !found; ++i) found = book.sheetName(i) == wanted;
            if (!found) return {Status::Refused, render(Message(MessageId::NoSuchSheet, {fileName, wanted}))};
        }
        for (std::size_t i = 0; i < book.sheetCount(); ++i) {
            const std::string name = book.sheetName(i);
            const bool named = std::find(choice.names.begin(), choice.names.end(), name) != choice.names.end();
            // With all set, every sheet is a candidate. Otherwise only named sheets are. A named
            // sheet is taken even if HoldsList rejects it, while an unnamed one that fails is
            // skipped with a warning.
            if (!choice.all && !named) continue;
            CellSheet& sheet = book.sheet(i);
            if (!named && !HoldsList(sheet)) {
                result.warnings.push_back(render(Message(MessageId::SheetSkipped, {fileName, name})));
                continue;
            }
            ExamList list;
            list.sheet = &sheet;
            list.fileName = fileName;
            list.sheetName = name;
            // Each new list takes the school of the previous first list, but starts with a default
            // layout and no headings.
            list.school = school;
            lists.push_back(std::move(list));
        }
        if (lists.empty()) return {Status::Refused, render(Message(MessageId::NoListSheets, {fileName}))};
        // A single sheet is arranged as the one list of its workbook.
        if (lists.size() == 1) lists.front().sheetName.clear();
        // The chosen sheets replace every earlier list, so the old check, joined view and pending
        // question no longer apply.
        lists_ = std::move(lists);
        checkPassed_ = false;
        joined_.reset();
        pending_ = Pending::None;
        result.message = render(Message(MessageId::SheetsChosen, {lists_.size()}));
        return result;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::optional<StepResult> Session::sheetsOffer() {
    // The offer is made only while one workbook is open as one list.
    if (books_.size() != 1 || lists_.size() != 1) return std::nullopt;
    try {
        Workbook& book = *books_.front();
        std::size_t holding = 0;
        for (std::size_t i = 0; i < book.sheetCount(); ++i)
            if (HoldsList(book.sheet(i))) ++holding;
        // At least two sheets must hold a list. If the user answers yes, answer calls useSheets
        // with all set.
        if (holding < 2) return std::nullopt;
        pending_ = Pending::Sheets;
        return StepResult{Status::Question, render(Message(MessageId::AskArrangeAllSheets, {holding}))};
    } catch (const std::exception&) {
        // A sheet that cannot be read is said when the lists are chosen; nothing to offer here.
        return std::nullopt;
    }
}

StepResult Session::check(Overwrite overwrite, Offer offer) {
    // Any earlier question is dropped. offer_ is kept so that answer can repeat the check with the
    // same offer.
    pending_ = Pending::None;
    offer_ = offer;
    if (lists_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    // A joined view from an earlier arrange or verify is dropped before checking again.
    joined_.reset();
    if (joined()) return checkLists(overwrite);
    ExamList& list = lists_.front();
    try {
        const CheckOutcome outcome = ScanFormat(*list.sheet, list.layout, progress_);
        finished();
        // With a single list, the session's count and the list's count are the same number.
        recordCount_ = list.recordCount = outcome.recordCount;
        if (!outcome.passed()) {
            StepResult refused{Status::Refused, outcome.message};
            // A failed single list is list 0 when headingsOffer looks for the list to offer
            // headings for.
            pendingList_ = 0;
            if (std::optional<StepResult> question = offerHeadings()) {
                // When headings are offered, the refusal travels with the question as a warning
                // instead of being returned on its own.
                question->warnings.push_back(std::move(refused.message));
                return *question;
            }
            return refused;
        }
        // Overwrite::Allowed, the value used when the user said yes, skips this question and
        // empties the columns directly.
        if (overwrite == Overwrite::Ask) {
            const auto headings = UserDataInWrittenColumns(*list.sheet, list.layout, outcome.recordCount);
            if (headings) {
                pending_ = Pending::Overwrite;
                return overwriteQuestion(list.layout, *headings);
            }
        }
        // The written columns are emptied only after the format has passed and overwriting is
        // settled.
        EmptyWrittenColumns(*list.sheet, list.layout, outcome.recordCount);
        checkPassed_ = true;
        StepResult passed{Status::Done, outcome.message};
        // A passed check still warns when a candidate row seems to sit in the heading row, giving
        // that row and the two values returned.
        if (const auto candidate = CandidateInHeadingRow(*list.sheet, list.layout)) {
            passed.warnings.push_back(render(Message(MessageId::CandidateInHeadingRow,
                                                     {list.layout.firstRow - 1, candidate->first, candidate->second})));
        }
        return passed;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::checkLists(Overwrite overwrite) {
    try {
        // Every list is checked before any is changed; each refusal is said, naming its list.
        std::vector<CheckOutcome> outcomes;
        std::vector<std::string> refusals;
        std::optional<std::size_t> firstRefused;
        std::int32_t total = 0;
        // Progress here counts lists checked, not bytes: with 4 lists it goes 1/4 to 4/4.
        const auto count = static_cast<std::int32_t>(lists_.size());
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            ExamList& list = lists_[i];
            // Each list is scanned with its joined layout from partOf, where a class column has
            // been dropped.
            const ListPart part = partOf(i, 0);
            outcomes.push_back(ScanFormat(*list.sheet, part.layout));
            list.recordCount = outcomes.back().recordCount;
            total += list.recordCount;
            if (!outcomes.back().passed()) {
                refusals.push_back(aboutList(i, outcomes.back().message));
                if (!firstRefused) firstRefused = i;
            }
            if (progress_) progress_(static_cast<std::int32_t>(i + 1), count);
        }
        recordCount_ = total;
        if (firstRefused) {
            // Headings are offered for the first list that failed. All the refusals go with the
            // question as warnings.
            pendingList_ = *firstRefused;
            if (std::optional<StepResult> question = offerHeadings()) {
                question->warnings = std::move(refusals);
                return *question;
            }
            std::string message;
            for (const std::string& line : refusals) message.append(message.empty() ? "" : "\n").append(line);
            return {Status::Refused, message};
        }
        // Facts from every list that has data in its written columns go into one question, each
        // line naming its list.
        if (overwrite == Overwrite::Ask) {
            std::string facts;
            for (std::size_t i = 0; i < lists_.size(); ++i) {
                const ListPart part = partOf(i, 0);
                const auto headings = UserDataInWrittenColumns(*part.sheet, part.layout, lists_[i].recordCount);
                if (!headings) continue;
                facts.append(facts.empty() ? "" : "\n")
                    .append(aboutList(i, overwriteQuestion(part.layout, *headings).facts));
            }
            if (!facts.empty()) {
                pending_ = Pending::Overwrite;
                StepResult question{Status::Question, render(Message(MessageId::AskEmptyWrittenColumns, {facts}))};
                question.facts = std::move(facts);
                return question;
            }
        }
        StepResult passed{Status::Done, render(Message(MessageId::ListsCheckPassed, {lists_.size(), total}))};
        // The written columns are emptied in all lists only once none is refused and overwriting
        // is settled.
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            const ListPart part = partOf(i, 0);
            EmptyWrittenColumns(*part.sheet, part.layout, lists_[i].recordCount);
            if (const auto candidate = CandidateInHeadingRow(*part.sheet, part.layout)) {
                passed.warnings.push_back(
                    aboutList(i, render(Message(MessageId::CandidateInHeadingRow,
                                                {part.layout.firstRow - 1, candidate->first, candidate->second}))));
            }
        }
        checkPassed_ = true;
        return passed;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::useHeadings(const HeadingChoice& choice) {
    if (lists_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        // Every list by its own headings, or none: a list without them leaves all as they were.
        std::vector<FoundHeadings> found;
        for (std::size_t i = 0; i < lists_.size(); ++i) {
            try {
                found.push_back(FindHeadings(*lists_[i].sheet, choice));
            } catch (const ArrangeError& e) {
                StepResult refused{Status::Refused, aboutList(i, e.what())};
                refused.id = e.message().id();
                return refused;
            }
        }
        std::string message;
        for (std::size_t i = 0; i < lists_.size(); ++i)
            message.append(message.empty() ? "" : "\n").append(takeHeadings(i, std::move(found[i])));
        return {Status::Done, message};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::optional<StepResult> Session::offerHeadings() {
    // Headings are offered only when the caller asked for that offer in check.
    if (offer_ != Offer::ByHeadings) return std::nullopt;
    std::optional<StepResult> question = headingsOffer();
    if (question) pending_ = Pending::Headings;
    return question;
}

StepResult Session::answer(bool yes) {
    // pending_ is cleared before acting, so a second answer to the same question is Declined.
    const Pending pending = std::exchange(pending_, Pending::None);
    // A yes repeats the whole check with overwriting allowed, so lists that changed in between are
    // scanned again.
    if (pending == Pending::Overwrite && yes) return check(Overwrite::Allowed, offer_);
    if (pending == Pending::Overwrite) {
        // A no to overwriting may be followed by the offer to read the list by its headings.
        if (std::optional<StepResult> question = offerHeadings()) return *question;
        return {Status::Declined, {}};
    }
    if (pending == Pending::Headings && yes) {
        StepResult found = useListHeadings(pendingList_);
        // After headings are taken, the check runs again and may still ask about overwriting. A
        // refusal from finding headings is returned as it stands.
        return found.done() ? check(Overwrite::Ask, offer_) : found;
    }
    if (pending == Pending::Sheets && yes) return useSheets(SheetChoice{true, {}});
    return {Status::Declined, {}};
}

std::string Session::takeHeadings(std::size_t index, FoundHeadings found) {
    ExamList& list = lists_.at(index);
    // Only a changed layout makes the earlier check stale. Identical headings keep checkPassed_.
    if (found.layout != list.layout) checkPassed_ = false;
    list.layout = found.layout;
    // The description is rendered before found is moved into the list.
    std::string described = aboutList(index, render(DescribeHeadings(found)));
    list.headings = std::move(found);
    return described;
}

StepResult Session::useListHeadings(std::size_t index) {
    ExamList& list = lists_.at(index);
    try {
        // An empty choice lets FindHeadings find every heading itself.
        return {Status::Done, takeHeadings(index, FindHeadings(*list.sheet, {}))};
    } catch (const ArrangeError& e) {
        StepResult refused{Status::Refused, aboutList(index, e.what())};
        refused.id = e.message().id();
        return refused;
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::optional<StepResult> Session::headingsOffer() {
    if (lists_.empty()) return std::nullopt;
    // pendingList_ is clamped to the last list, so an index left from a longer set of lists cannot
    // go out of range.
    const std::size_t index = std::min(pendingList_, lists_.size() - 1);
    const ExamList& list = lists_[index];
    // A list that already reads by headings is not offered them again.
    if (list.headings) return std::nullopt;
    try {
        const std::optional<FoundHeadings> found = DetectHeadings(*list.sheet);
        if (!found) return std::nullopt;
        // Headings where the layout has its own are worth reading only if their
        // wider forms (男生, M, 1) let the sheet pass.
        const SheetLayout& l = found->layout;
        const SheetLayout& layout = list.layout;
        // Checks whether the detected headings place every column where the current layout already
        // does.
        const bool layoutsColumns = l.firstRow == layout.firstRow && l.groupColumn == layout.groupColumn &&
                                    l.nameColumn == layout.nameColumn && l.sexColumn == layout.sexColumn &&
                                    l.writtenColumns() == layout.writtenColumns();
        // Such headings are offered only if the sheet passes under them. Headings that put columns
        // elsewhere are offered without a scan.
        if (layoutsColumns && !ScanFormat(*list.sheet, l).passed()) return std::nullopt;
        std::string facts = aboutList(index, render(DescribeHeadings(*found)));
        StepResult question{Status::Question, render(Message(MessageId::AskArrangeByHeadings, {facts}))};
        question.facts = std::move(facts);
        // Records the list the question is about, so that a yes in answer takes that list's
        // headings.
        pendingList_ = index;
        return question;
    } catch (const std::exception&) {
        // Reading the top rows again cannot fail where the check read them; offer nothing if it does.
        return std::nullopt;
    }
}

// Returns true only when the result has been replaced by a refusal. Otherwise any findings are
// appended to result's warnings and it returns false.
bool Session::sayRepeats(const std::vector<ListPart>& parts, StepResult& result) const {
    const ListFindings findings = FindRepeats(parts);
    if (findings.empty()) return false;
    const auto where = [&](const std::vector<ListRow>& rows) {
        std::string places;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // For example, a value found on 7 rows names 5 of them and then says "2 more".
            if (k == kMostPlacesNamed) {
                places += render(Message(MessageId::RepeatMorePlaces, {rows.size() - k}));
                break;
            }
            if (k > 0) places += render(MessageId::CliListSeparator);
            // A place names its list only when several lists are open; with one list the row
            // number is enough.
            const std::string list =
                lists_.size() > 1 ? listName(static_cast<std::size_t>(rows[k].list)) : std::string();
            places += render(Message(MessageId::RepeatPlace, {list, rows[k].row}));
        }
        return places;
    };
    std::vector<std::string> lines;
    const auto say = [&](const std::vector<RepeatedValue>& repeats, MessageId id, bool withHeading) {
        for (std::size_t k = 0; k < repeats.size(); ++k) {
            // After 20 repeated values of one kind, one line gives the count of the rest.
            if (k == kMostRepeatsNamed) {
                lines.push_back(render(Message(MessageId::RepeatMore, {repeats.size() - k})));
                break;
            }
            const RepeatedValue& r = repeats[k];
            lines.push_back(withHeading ? render(Message(id, {r.heading, r.value, where(r.rows)}))
                                        : render(Message(id, {r.value, where(r.rows)})));
        }
    };
    say(findings.sameIds, MessageId::SameIdentity, true);
    say(findings.sameNames, MessageId::SameNameTwice, false);
    // Every differing spelling of a school is listed, with no cap.
    for (const std::vector<std::string>& forms : findings.schoolSpellings) {
        std::string spelt;
        for (const std::string& form : forms) {
            if (!spelt.empty()) spelt += render(MessageId::CliListSeparator);
            spelt += render(Message(MessageId::WrittenHeading, {form}));
        }
        lines.push_back(render(Message(MessageId::SchoolSpeltTwoWays, {spelt})));
    }
    // Only repeated identities refuse, and only in strict mode. Repeated names and school
    // spellings always remain warnings.
    const bool refused = strict_ && !findings.sameIds.empty();
    if (refused) {
        std::string message;
        for (const std::string& line : lines) message.append(message.empty() ? "" : "\n").append(line);
        // The refusal replaces result entirely, and its message lists every finding line before
        // the strict notice.
        result = {Status::Refused, message + "\n" + render(MessageId::StrictRefusesRepeats)};
        return true;
    }
    result.warnings.insert(result.warnings.end(), lines.begin(), lines.end());
    return false;
}

StepResult Session::arrange(const Progress& progress) {
    if (!checkPassed_ || lists_.empty()) return {Status::OutOfOrder, render(MessageId::AskCheckFirst)};
    StepResult result;
    try {
        // Counts come from the last check, so arranging reads exactly the rows that passed.
        const std::vector<ListPart> listParts = parts(true);
        if (sayRepeats(listParts, result)) return result;
        CellSheet* sheet = lists_.front().sheet;
        SheetLayout layout = lists_.front().layout;
        if (joined()) {
            // Several lists are arranged as one JoinedSheet with its own fixed layout. The view is
            // kept in joined_ for later use.
            joined_ = std::make_unique<JoinedSheet>(listParts);
            sheet = joined_.get();
            layout = JoinedSheet::kLayout;
        }
        summary_ =
            ExecuteArrangement(*sheet, roster_, progress ? ThrottledProgress(progress) : progress_, plan_, layout);
        if (separation_ == Separation::InRooms) SeparateInRooms(roster_, *sheet, plan_, layout);
        if (separation_ == Separation::AcrossRooms) {
            // Never refused: what the rooms cannot keep apart is said, not failed.
            const SpreadOutcome spread = SpreadOverRooms(roster_, *sheet, plan_, layout, rule_);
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
        // Rooms numbered past the last one filled are listed as empty. With a 10-room plan and 8
        // rooms used, rooms 9 and 10 are named, and the count given is 2.
        if (const std::optional<std::int32_t> rooms = plan_.roomCount(); rooms && summary_.rooms < *rooms) {
            // Rooms of a plan that stay empty are worth knowing of, not a failure.
            std::string names;
            for (std::int32_t r = summary_.rooms + 1; r <= *rooms; ++r) {
                const Room* room = plan_.room(r);
                if (!names.empty()) names += render(MessageId::CliListSeparator);
                // A label of digits alone is a number: "第7考室", as an unlabelled room reads.
                const std::string label = room ? room->label : std::string();
                // A label "7" and a missing label both use the PlanRoomName form, the first with
                // "7" and the second with the room's own number. Any other label is shown as
                // written.
                const bool number = !label.empty() && label.find_first_not_of("0123456789") == std::string::npos;
                names += label.empty() || number
                             ? render(Message(MessageId::PlanRoomName, {number ? label : std::to_string(r)}))
                             : label;
            }
            result.warnings.push_back(render(Message(MessageId::PlanEmptyRooms, {*rooms - summary_.rooms, names})));
        }
    } catch (const ArrangeError& e) {
        // An arrangement the data cannot satisfy is reported as Unarranged, apart from other
        // failures.
        result = {Status::Unarranged, e.what()};
    } catch (const std::exception& e) {
        result = failure(e);
    }
    // The count is taken from the roster even after a failure, so it matches whatever the roster
    // now holds.
    recordCount_ = roster_.RecordCount;
    return result;
}

StepResult Session::save(const FileOps* ops) {
    if (books_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        SaveSet set;
        // All open workbooks go into one SaveSet and are committed together.
        for (const auto& book : books_) set.add(*book);
        set.commit(ops);
        notices_ = set.notices();
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::saveAs(const std::filesystem::path& target, const FileOps* ops) {
    if (books_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    // With several workbooks, target is taken as a folder to save each into.
    if (books_.size() > 1) return saveInto(target, ops);
    try {
        SaveSet set;
        set.add(*books_.front(), target);
        set.commit(ops);
        notices_ = set.notices();
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::saveInto(const std::filesystem::path& folder, const FileOps* ops) {
    if (books_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        std::error_code ec;
        // A missing folder is created. Only an error from creating it is reported.
        if (!std::filesystem::is_directory(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                return {Status::Failed, render(Message(MessageId::NoOutputFolder, {folder.string(), ec.message()}))};
        }
        SaveSet set;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < books_.size(); ++i) {
            // A book with no recorded name falls back to the file name of its own path.
            const std::string name = bookNames_[i].empty() ? books_[i]->path().filename().string() : bookNames_[i];
            // Two files of one name from two folders would land on one file.
            if (std::find(names.begin(), names.end(), name) != names.end())
                return {Status::Refused, render(Message(MessageId::SameNameInFolder, {name, folder.string()}))};
            names.push_back(name);
            set.add(*books_[i], folder / name);
        }
        set.commit(ops);
        notices_ = set.notices();
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

std::vector<std::string> Session::saveNotices() const {
    return notices_;
}

StepResult Session::saveToBytes(std::vector<std::uint8_t>& bytes, std::size_t book) {
    // An index past the open books is reported as nothing open.
    if (book >= books_.size()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        bytes = books_[book]->saveToBytes(progress_);
        finished();
        return {};
    } catch (const std::exception& e) {
        // On failure the buffer is emptied and its memory released, so the caller never gets a
        // partial workbook.
        std::vector<std::uint8_t>().swap(bytes);
        return failure(e);
    }
}

SeatingCheck Session::verify(const std::optional<RoomPlan>& plan, Offer offer) {
    if (lists_.empty()) {
        SeatingCheck none;
        none.message = render(MessageId::AskOpenFirst);
        return none;
    }
    // Joined lists are verified through a fresh joined view in verifyJoined.
    if (joined()) return verifyJoined(plan);
    // A joined view left from earlier is dropped, as a single list is read directly.
    joined_.reset();
    ExamList& list = lists_.front();
    SeatingCheck check = CheckSeating(*list.sheet, plan, list.layout);
    // A sound result is returned as is. Detected headings are tried only when the caller allows
    // the offer and the list has not already taken headings.
    if (check.sound || offer != Offer::ByHeadings || list.headings) return check;
    const std::optional<FoundHeadings> found = DetectHeadings(*list.sheet);
    if (!found || !found->writtenColumnsFound) return check;
    // The detected layout is used only for this check and is not stored. Its result wins only if
    // it is sound.
    SeatingCheck byHeadings = CheckSeating(*list.sheet, plan, found->layout);
    return byHeadings.sound ? byHeadings : check;
}

SeatingCheck Session::verifyJoined(const std::optional<RoomPlan>& plan) {
    // The view counts rows as parts(false) reads them, not from the last check's counts.
    joined_ = std::make_unique<JoinedSheet>(parts(false));
    JoinedSheet& sheet = *joined_;
    // Maps a joined row back to its list's display name and its row in that list. A negative list
    // gives an empty name.
    const RowPlace place = [this, &sheet](std::int32_t row) {
        const auto [list, at] = sheet.place(row);
        return std::pair<std::string, std::int32_t>(list < 0 ? std::string() : listName(static_cast<std::size_t>(list)),
                                                    at);
    };
    SeatingCheck check = CheckSeating(sheet, plan, JoinedSheet::kLayout, place);
    if (check.sound) {
        // The title above the first list's headings, as one sheet's would be.
        const ExamList& first = lists_.front();
        // Row 1 is taken as the title unless it is the first list's heading row. For example, a
        // by-headings list starting at row 2 has headings in row 1 and so no title.
        if (!first.layout.byHeadings || first.layout.firstRow > 2)
            check.seating.title = std::string(trimmed(first.sheet->readCell(1, 1)));
    }
    return check;
}

xlsx::NewSheet Session::mergedSheet() const {
    xlsx::NewSheet sheet;
    sheet.name = render(MessageId::MergedSheetName);
    sheet.frozenRows = 1;
    // Nine widths for the nine heading cells below, in the same order.
    sheet.columnWidths = {16, 12, 7, 14, 10, 6, 12, 7, 7};
    xlsx::NewRow& heading = sheet.rows.emplace_back();
    for (const MessageId id : {MessageId::MergedFile, MessageId::MergedSheet, MessageId::MergedRow,
                               MessageId::MergedSchool, MessageId::MergedName, MessageId::MergedSex,
                               MessageId::HeadingExamNumber, MessageId::HeadingRoom, MessageId::HeadingSeat})
        heading.push_back(xlsx::NewCell::Text(render(id)));
    // With no list open, the sheet holds only the heading row.
    if (lists_.empty()) return sheet;

    // Every list in the standard layout, one list or many; a million candidates are
    // written a row at a time from an index in exam-number order.
    std::vector<ListPart> all = parts(false);
    // Shared ownership keeps the joined view and the index alive for moreRows after this method
    // returns.
    auto lists = std::make_shared<JoinedSheet>(std::move(all));
    struct Entry {
        std::int32_t room, seat, row;
    };
    auto order = std::make_shared<std::vector<Entry>>();
    const SheetLayout& l = JoinedSheet::kLayout;
    std::string buffer;
    for (std::int32_t row = l.firstRow; row <= lists->lastRow(); ++row) {
        const auto number = [&](int column) {
            const std::string_view text = lists->readCellView(row, column, buffer);
            std::int32_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // A room or seat counts only if the whole cell is a positive integer. "12" gives 12,
            // while "12a", "0" or an empty cell give 0.
            return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
        };
        order->push_back({number(l.roomColumn), number(l.seatColumn), row});
    }
    // Candidates without a seat last, in list order.
    std::stable_sort(order->begin(), order->end(), [](const Entry& a, const Entry& b) {
        // Unseated rows (room 0) sort as INT32_MAX. Because the sort is stable, rows with equal
        // keys keep joined-sheet order, and so list order.
        const auto key = [](const Entry& e) { return std::pair(e.room == 0 ? INT32_MAX : e.room, e.seat); };
        return key(a) < key(b);
    });
    std::vector<std::string> files, sheets;
    for (const ExamList& list : lists_) {
        files.push_back(list.fileName);
        // A list with no sheet name of its own shows its workbook's sheet name.
        sheets.push_back(list.sheetName.empty() ? books_[list.book]->sheetName() : list.sheetName);
    }
    sheet.moreRows = [lists, order, files = std::move(files), sheets = std::move(sheets),
                      next = std::size_t{0}](xlsx::NewRow& out) mutable {
        // Returns false once every indexed row has been written, which ends the sheet. Each call
        // fills out with one row.
        if (next == order->size()) return false;
        const std::int32_t row = (*order)[next++].row;
        // place gives the list index and the row within that list, which is written as a number in
        // the row column.
        const auto [list, at] = lists->place(row);
        const auto index = static_cast<std::size_t>(list);
        const auto text = [&](int column) { return xlsx::NewCell::Text(lists->readCell(row, column)); };
        out = {xlsx::NewCell::Text(files[index]),
               xlsx::NewCell::Text(sheets[index]),
               xlsx::NewCell::Number(at),
               text(l.groupColumn),
               xlsx::NewCell::Text(std::string(trimmedWide(lists->readCell(row, l.nameColumn)))),
               text(l.sexColumn),
               text(l.examNumberColumn),
               text(l.roomColumn),
               text(l.seatColumn)};
        return true;
    };
    return sheet;
}

StepResult Session::mergedListBytes(std::vector<std::uint8_t>& bytes) {
    if (lists_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        bytes = xlsx::newWorkbookBytes({mergedSheet()});
        return {};
    } catch (const std::exception& e) {
        // On failure the buffer is emptied and released, as in saveToBytes.
        std::vector<std::uint8_t>().swap(bytes);
        return failure(e);
    }
}

StepResult Session::saveMergedList(const std::filesystem::path& target) {
    if (lists_.empty()) return {Status::OutOfOrder, render(MessageId::AskOpenFirst)};
    try {
        // One of the lists' own files is never overwritten by the list of everyone.
        for (const auto& book : books_) {
            std::error_code ec;
            // With the error_code overload, a target that does not exist yet or cannot be compared
            // counts as different, so saving proceeds.
            if (std::filesystem::equivalent(book->path(), target, ec))
                return {Status::Refused, render(Message(MessageId::MergedOverList, {target.string()}))};
        }
        const std::vector<xlsx::NewSheet> sheets{mergedSheet()};
        replaceFileContents(
            target, [&](ByteSink& out) { xlsx::writeNewWorkbook(sheets, out); }, std::nullopt);
        return {};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

StepResult Session::useRoomPlanFile(const std::filesystem::path& path) {
    // The plan file is read inside adoptPlan, so a read error becomes a failed result.
    return adoptPlan([&] { return ReadRoomPlan(path); }, path.filename().string());
}

StepResult Session::useRoomPlanBytes(std::vector<std::uint8_t> bytes, const std::string& name) {
    // The bytes are moved into the reader only when adoptPlan calls it.
    return adoptPlan([&] { return ReadRoomPlanBytes(std::move(bytes), name); }, name);
}

StepResult Session::adoptPlan(const std::function<RoomPlan()>& read, const std::string& name) {
    try {
        // The plan is read in full before plan_ is touched, so a failed read keeps the previous
        // plan.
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
    // An empty callback stays empty, so callers can keep testing it with if (progress_).
    if (!progress) return {};
    return [progress = std::move(progress), shown = std::int32_t{-1}](std::int32_t position,
                                                                      std::int32_t maximum) mutable {
        // shown starts at -1, so the first report always passes. After that, a report passes only
        // when ProgressWorthShowing finds it far enough from the last one shown.
        if (shown >= 0 && !ProgressWorthShowing(shown, position, maximum)) return;
        shown = position;
        progress(position, maximum);
    };
}

}  // namespace zembrix
