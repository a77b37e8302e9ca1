// The engine's entry points for the browser page: a session driven by the
// page's buttons, and the catalogue's texts for what the page words itself.
//
// Every call returns a status and leaves its Chinese message in zw_message();
// nothing throws past this file.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "messages/message.h"
#include "pages/page_model.h"
#include "pages/svg.h"
#include "report/report.h"
#include "session/session.h"
#include "workbook/container/zip.h"
#include "workbook/unicode.h"
#include "workbook/workbook.h"

namespace {

using namespace zembrix;

// What a call did; the page picks the dialog's icon by it.
enum Status : int {
    kOk = 0,        // done, zw_message() may hold a text to show (the check's)
    kWarning = 1,   // refused because of the order of the steps or the sheet
    kFailure = 2,   // the workbook could not be read, arranged or written
    kQuestion = 3,  // zw_message() is a question; zw_answer() gives the user's answer
    kDeclined = 4,  // the user said no: nothing changed, nothing to show
};

// Each step reports here as it goes (reading, checking, arranging, saving); the
// page draws the bar when it next paints.
EM_JS(void, report_progress, (int position, int maximum), {
    if (Module.onProgress) Module.onProgress(position, maximum);
});

// A session reporting to the page's bar.
std::unique_ptr<Session> newSession() {
    auto session = std::make_unique<Session>();
    session->setProgress([](std::int32_t position, std::int32_t maximum) { report_progress(position, maximum); });
    return session;
}

struct Page {
    std::unique_ptr<Session> open = newSession();
    // The files being opened, until every one has: only then do they replace what is open.
    std::unique_ptr<Session> opening;
    Session& session() { return *open; }
    std::string message;
    std::string warnings;  // shown before the message, one a line
    // The last arrangement's files, a workbook each, or all of them in one zip.
    std::vector<std::vector<std::uint8_t>> output;
    std::optional<Seating> printing;  // the arrangement zw_print_check found sound
};

Page& page() {
    static Page p;
    return p;
}

int answer(const StepResult& step) {
    using S = StepResult::Status;
    page().message = step.message;
    page().warnings.clear();
    for (const std::string& w : step.warnings) page().warnings += (page().warnings.empty() ? "" : "\n") + w;
    switch (step.status) {
        case S::Done:
            return kOk;
        case S::Question:
            return kQuestion;
        case S::Declined:
            return kDeclined;
        case S::OutOfOrder:
        case S::Refused:
            return kWarning;
        case S::Unarranged:
        case S::Failed:
            return kFailure;
    }
    return kFailure;
}

}  // namespace

extern "C" {

// The files of one exam, one call each in the order chosen: file `index` of
// `count`, its bytes at data (from malloc; freed here in every case) and its
// name. Only when the last has opened does the set replace what was open; on
// any failure what was open stays, as in the window, and where there are
// several files the failure names its file. A file over the size limit is
// refused by its size alone: data may be null.
EMSCRIPTEN_KEEPALIVE int zw_open(std::uint8_t* data, std::size_t size, const char* name, int index, int count) {
    Page& p = page();
    const auto failed = [&](std::string message) {
        p.opening.reset();
        p.message = count > 1 ? render(Message(MessageId::AboutList, {name, std::move(message)})) : std::move(message);
        p.warnings.clear();
        return kFailure;
    };
    if (size > kMaxFileSize) {
        std::free(data);
        return failed(render(TooLargeMessage(name, size)));
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes.emplace(data, data + size);
    } catch (const std::exception& e) {
        std::free(data);
        return failed(userMessage(e));
    }
    std::free(data);
    if (index == 0) p.opening = newSession();
    if (!p.opening) return failed(render(MessageId::InternalFault));
    const StepResult opened =
        index == 0 ? p.opening->openBytes(std::move(*bytes), name) : p.opening->addBytes(std::move(*bytes), name);
    if (!opened.done()) return failed(opened.message);
    if (index + 1 < count) return answer(opened);
    p.open = std::move(p.opening);
    std::vector<std::vector<std::uint8_t>>().swap(p.output);
    return answer(opened);
}

// The school of every candidate of workbook `book` (in the order opened), given
// by hand; empty: found in the list, else the file's name. ② must run again.
EMSCRIPTEN_KEEPALIVE void zw_school(int book, const char* school) {
    page().session().setBookSchool(static_cast<std::size_t>(book), school);
}

// After one workbook has opened: kQuestion when more of its sheets than the
// first hold a list, whether to arrange them together (zw_answer() answers it:
// kOk with the sheets skipped in zw_warnings()); kOk with nothing to ask otherwise.
EMSCRIPTEN_KEEPALIVE int zw_sheets_offer() {
    const std::optional<StepResult> question = page().session().sheetsOffer();
    return answer(question ? *question : StepResult());
}

// The room plan for the open workbook, from a .csv or workbook's bytes (freed
// here): kOk with what was read, kFailure with why not (the plan before stays).
// No bytes at all: back to rooms of 30 seats.
EMSCRIPTEN_KEEPALIVE int zw_rooms(std::uint8_t* data, std::size_t size, const char* name) {
    if (data == nullptr) {
        page().session().setRoomPlan(RoomPlan());
        return answer({});
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(data, data + size);
    } catch (const std::exception& e) {
        std::free(data);
        page().message = userMessage(e);
        return kFailure;
    }
    std::free(data);
    if (!page().session().hasWorkbook())
        return answer({StepResult::Status::OutOfOrder, render(MessageId::AskOpenFirst)});
    return answer(page().session().useRoomPlanBytes(std::move(bytes), name));
}

// 考场设置…'s choice of how ③ keeps one school's candidates apart: 0 not at all,
// 1 reordering the seats inside each room, 2 spreading the schools over the rooms
// first; neighbours 4 (front, back, left, right) or 8 (the diagonals too, also
// for anything else) for 2. The page sets it again for every workbook it opens.
EMSCRIPTEN_KEEPALIVE void zw_separate(int mode, int neighbours) {
    using Separation = Session::Separation;
    const Separation separation = mode == 2   ? Separation::AcrossRooms
                                  : mode == 1 ? Separation::InRooms
                                              : Separation::None;
    page().session().setSeparation(separation, neighbours == 4 ? NeighbourRule::Four : NeighbourRule::Eight);
}

// 核对编排: the arrangement in the open workbook checked against the plan chosen
// (without one, rooms of the largest seat found), read by the sheet's own headings
// when the layout cannot read it, as the window does. kOk with the report in
// zw_message(), kWarning with why the arrangement is not sound.
EMSCRIPTEN_KEEPALIVE int zw_verify() {
    Page& p = page();
    p.warnings.clear();
    try {
        const RoomPlan& chosen = p.session().roomPlan();
        const SeatingCheck check = p.session().verify(chosen.roomCount() ? std::make_optional(chosen) : std::nullopt,
                                                      Session::Offer::ByHeadings);
        p.message = check.sound ? SeatingReport(check.seating) : check.message;
        return check.sound ? kOk : kWarning;
    } catch (const std::exception& e) {
        p.message = userMessage(e);
        return kFailure;
    }
}

// The documents the page offers for printing, in the table's order: "key\ttitle" a line.
EMSCRIPTEN_KEEPALIVE const char* zw_documents() {
    Page& p = page();
    p.message.clear();
    for (const pages::DocumentKind& kind : pages::documentKinds())
        p.message += std::string(kind.key) + "\t" + render(kind.title) + "\n";
    return p.message.c_str();
}

// 打印考场文档…: the arrangement in the open workbook checked as zw_verify checks it.
// kOk with the exam title (row 1's) in zw_message() and the arrangement kept for
// zw_print_layout; kWarning with why it is not sound.
EMSCRIPTEN_KEEPALIVE int zw_print_check() {
    Page& p = page();
    p.warnings.clear();
    p.printing.reset();
    try {
        const RoomPlan& chosen = p.session().roomPlan();
        SeatingCheck check = p.session().verify(chosen.roomCount() ? std::make_optional(chosen) : std::nullopt,
                                                Session::Offer::ByHeadings);
        if (!check.sound) {
            p.message = check.message;
            return kWarning;
        }
        p.message = check.seating.title;
        p.printing = std::move(check.seating);
        return kOk;
    } catch (const std::exception& e) {
        p.message = userMessage(e);
        return kFailure;
    }
}

// The characters of the names and school codes that zw_print_check's arrangement
// prints, each once (UTF-8): the page tries them against the browser's fonts.
EMSCRIPTEN_KEEPALIVE const char* zw_print_characters() {
    Page& p = page();
    p.message.clear();
    if (p.printing)
        for (const char32_t c : pages::printedCharacters(*p.printing)) unicode::appendUtf8(p.message, c);
    return p.message.c_str();
}

// What the print dialog says of the candidates whose name or school code holds one
// of the characters missing (UTF-8), as the window's dialog says it; empty when none.
EMSCRIPTEN_KEEPALIVE const char* zw_print_undrawable(const char* missing) {
    Page& p = page();
    const std::u32string gone = pages::codePoints(missing);
    p.message = p.printing && !gone.empty()
                    ? pages::undrawableNotice(pages::undrawableNames(
                          *p.printing, [&gone](char32_t c) { return gone.find(c) == std::u32string::npos; }))
                    : std::string();
    return p.message.c_str();
}

// The documents keys names (the table's keys, separated by commas, laid out in the
// table's order) with the exam title, as A4 pages of SVG in zw_message(); the number
// of pages, or -1 with why not in zw_message().
EMSCRIPTEN_KEEPALIVE int zw_print_layout(const char* keys, const char* title) {
    Page& p = page();
    if (!p.printing) {
        p.message = render(MessageId::AskOpenFirst);
        return -1;
    }
    pages::Options options;
    options.title = title;
    const std::string chosen = std::string(",") + keys + ",";
    for (const pages::DocumentKind& kind : pages::documentKinds())
        if (chosen.find(std::string(",") + kind.key + ",") != std::string::npos) options.kinds.push_back(kind.kind);
    if (options.kinds.empty()) {
        p.message = render(MessageId::DocumentsNoneChosen);
        return -1;
    }
    try {
        pages::SvgPages svg;
        const int count = pages::layOut(svg, *p.printing, options);
        p.message = svg.html();
        return count;
    } catch (const std::exception& e) {
        p.message = userMessage(e);
        return -1;
    }
}

// ② on the open workbook: kOk with the check's message when it passed, kQuestion
// when it would empty the user's own columns or could read the sheet by its
// headings (zw_warnings() then holds the refusal); zw_answer() answers it.
EMSCRIPTEN_KEEPALIVE int zw_check() {
    return answer(page().session().check(Session::Overwrite::Ask, Session::Offer::ByHeadings));
}
EMSCRIPTEN_KEEPALIVE int zw_answer(int yes) {
    return answer(page().session().answer(yes != 0));
}
// Whether ③ may run: the page asks for permission to write only then.
EMSCRIPTEN_KEEPALIVE int zw_check_passed() {
    return page().session().checkPassed() ? 1 : 0;
}

// ③ after a passed check: arranges the lists and keeps each arranged workbook
// whole, in the order opened, for zw_output_data/zw_output_size. The page
// writes them and then shows the message (with several lists, or a school
// given by hand, the summary zembrix-cli prints) or why writing failed.
EMSCRIPTEN_KEEPALIVE int zw_arrange() {
    Page& p = page();
    Session& session = p.session();
    std::vector<std::vector<std::uint8_t>>().swap(p.output);
    StepResult step = session.arrange();
    session.dropRoster();
    if (step.done()) {
        std::vector<std::string> warnings = std::move(step.warnings);  // the plan's empty rooms, the repeats
        p.output.resize(session.bookCount());
        for (std::size_t book = 0; book < session.bookCount() && step.done(); ++book) {
            step = session.saveToBytes(p.output[book], book);
            if (!step.done() && session.bookCount() > 1)
                step.message = render(Message(MessageId::AboutList, {session.bookName(book), step.message}));
        }
        if (!step.done()) std::vector<std::vector<std::uint8_t>>().swap(p.output);
        step.warnings = std::move(warnings);
    }
    if (step.done()) {
        step.message = render(MessageId::Arranged);
        const std::vector<ExamList>& lists = session.lists();
        if (lists.size() > 1) {
            step.message += "\n" + render(Message(MessageId::CliListsWritten, {lists.size(), session.bookCount()}));
        }
        if (lists.size() > 1 || !lists.front().school.empty()) {
            const ArrangeSummary& summary = session.summary();
            step.message += "\n" + render(Message(MessageId::CliArrangeSummary, {summary.candidates, summary.schools,
                                                                                 summary.groups, summary.rooms}));
        }
    }
    return answer(step);
}

// The file an arranged workbook goes back to, in the order opened ("一中.xlsx").
EMSCRIPTEN_KEEPALIVE const char* zw_book_name(int book) {
    Page& p = page();
    p.message = p.session().bookName(static_cast<std::size_t>(book));
    return p.message.c_str();
}

// The arranged workbooks packed into one .zip under their own names, dated
// now (the browser's local time), as the only output; kFailure with why not.
EMSCRIPTEN_KEEPALIVE int zw_zip(int year, int month, int day, int hour, int minute, int second) {
    Page& p = page();
    p.warnings.clear();
    try {
        std::vector<std::pair<std::string, std::span<const std::uint8_t>>> files;
        for (std::size_t book = 0; book < p.output.size(); ++book)
            files.emplace_back(p.session().bookName(book), p.output[book]);
        std::vector<std::uint8_t> packed =
            zip::packFiles(files, zip::dosDateTime(year, month, day, hour, minute, second));
        p.output.clear();
        p.output.push_back(std::move(packed));
        p.message.clear();
        return kOk;
    } catch (const std::exception& e) {
        std::vector<std::vector<std::uint8_t>>().swap(p.output);
        p.message = userMessage(e);
        return kFailure;
    }
}

// How many lists the exam has: the files, or the sheets of one.
EMSCRIPTEN_KEEPALIVE int zw_list_count() {
    return static_cast<int>(page().session().lists().size());
}

// 考生总表: every candidate of the arrangement, a new .xlsx, as zembrix-cli --merged
// writes it; kOk with it as output 0, or why not.
EMSCRIPTEN_KEEPALIVE int zw_merged() {
    Page& p = page();
    std::vector<std::vector<std::uint8_t>>().swap(p.output);
    p.output.emplace_back();
    const int status = answer(p.session().mergedListBytes(p.output.front()));
    if (status != kOk) std::vector<std::vector<std::uint8_t>>().swap(p.output);
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* zw_message() {
    return page().message.c_str();
}
// Frees a long message (the printed pages) once the page has copied it out.
EMSCRIPTEN_KEEPALIVE void zw_release_message() {
    std::string().swap(page().message);
}
// What to show before zw_message(), each a dialog of its own, separated by "\n"; empty when none.
EMSCRIPTEN_KEEPALIVE const char* zw_warnings() {
    return page().warnings.c_str();
}
// The output files of the last step: how many, and each one's bytes.
EMSCRIPTEN_KEEPALIVE int zw_output_count() {
    return static_cast<int>(page().output.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zw_output_data(int file) {
    const auto& output = page().output;
    return file >= 0 && static_cast<std::size_t>(file) < output.size() ? output[static_cast<std::size_t>(file)].data()
                                                                       : nullptr;
}
EMSCRIPTEN_KEEPALIVE std::size_t zw_output_size(int file) {
    const auto& output = page().output;
    return file >= 0 && static_cast<std::size_t>(file) < output.size() ? output[static_cast<std::size_t>(file)].size()
                                                                       : 0;
}

// Drops the output files once the page has copied them out.
EMSCRIPTEN_KEEPALIVE void zw_release_output() {
    std::vector<std::vector<std::uint8_t>>().swap(page().output);
}

// The largest file the engine takes, so that the page need not read a larger one.
EMSCRIPTEN_KEEPALIVE double zw_max_file_size() {
    return static_cast<double>(kMaxFileSize);
}

// The catalogue's text `name` with up to two arguments (null for none), in
// zw_message(); an empty text for a name the catalogue does not have.
EMSCRIPTEN_KEEPALIVE const char* zw_text(const char* name, const char* first, const char* second) {
    Page& p = page();
    p.message.clear();
    const std::optional<MessageId> id = messageByName(name);
    if (!id) return p.message.c_str();
    std::vector<Message::Arg> args;
    if (first) args.emplace_back(first);
    if (second) args.emplace_back(second);
    p.message = render(Message(*id, std::move(args)));
    return p.message.c_str();
}

}  // extern "C"
