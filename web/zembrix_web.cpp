// The engine's entry points for the browser page: open bytes, check, arrange to new bytes.
//
// One workbook is open at a time, as in the window. Every call returns a status
// and leaves its Chinese message in zw_message(); nothing throws past this file.
// The page keeps the order of the steps through these statuses, with the
// window's own texts from arrange/check.h.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "arrange/check.h"
#include "arrange/engine.h"
#include "workbook/error.h"
#include "workbook/workbook.h"

namespace {

using namespace zembrix;

// What a call did; the page picks the dialog's icon by it.
enum Status : int {
    kOk = 0,       // done, zw_message() may hold a text to show (the check's)
    kWarning = 1,  // refused because of the order of the steps or the sheet
    kFailure = 2,  // the workbook could not be read, arranged or written
};

struct Session {
    std::unique_ptr<Workbook> book;
    CellSheet* sheet = nullptr;
    bool checkPassed = false;
    std::string message;
    std::vector<std::uint8_t> output;
};

Session& session() {
    static Session s;
    return s;
}

int fail(Status status, std::string message) {
    session().message = std::move(message);
    return status;
}

// Each step of arranging reports here; the page draws the bar when it next paints.
EM_JS(void, report_progress, (int position, int maximum), {
    if (Module.onProgress) Module.onProgress(position, maximum);
});

}  // namespace

extern "C" {

// Takes the bytes at data (from malloc; freed here in every case). name is
// the file's name, for messages. On success the new workbook replaces the
// one before; on failure the one before stays open, as in the window.
EMSCRIPTEN_KEEPALIVE int zw_open(std::uint8_t* data, std::size_t size, const char* name) {
    Session& s = session();
    s.message.clear();
    try {
        if (size > kMaxFileSize) {
            std::free(data);
            return fail(kFailure, std::string("文件“") + name + "”有 " + std::to_string(size / (1024 * 1024)) +
                                      " MB，超过了可以处理的 " + std::to_string(kMaxFileSize / (1024 * 1024)) +
                                      " MB。考生名单不会这么大，请确认选择的文件是否正确。");
        }
        std::vector<std::uint8_t> bytes(data, data + size);
        std::free(data);
        data = nullptr;
        std::unique_ptr<Workbook> book = Workbook::fromBytes(std::move(bytes));
        CellSheet& sheet = book->firstSheet();
        s.book = std::move(book);
        s.sheet = &sheet;
        s.checkPassed = false;
        s.output.clear();
        return kOk;
    } catch (const std::exception& e) {
        std::free(data);
        return fail(kFailure, userMessage(e));
    }
}

// ② on the open workbook: kOk with the check's message when it passed.
EMSCRIPTEN_KEEPALIVE int zw_check() {
    Session& s = session();
    if (!s.book || s.sheet == nullptr) return fail(kWarning, kAskOpenFirst);
    try {
        const CheckOutcome outcome = CheckFormat(true, *s.sheet);
        // A failed check never clears a pass before it.
        if (outcome.passed()) s.checkPassed = true;
        s.message = outcome.message;
        return outcome.passed() ? kOk : kWarning;
    } catch (const std::exception& e) {
        return fail(kFailure, userMessage(e));
    }
}

// ③ after a passed check: arranges the sheet and keeps the whole new file
// for zw_output_data/zw_output_size. The page writes it and then says
// kArranged (zw_arranged_message) or why writing failed.
EMSCRIPTEN_KEEPALIVE int zw_arrange() {
    Session& s = session();
    s.output.clear();
    if (!s.checkPassed || !s.book || s.sheet == nullptr) return fail(kWarning, kAskCheckFirst);
    try {
        Roster roster;
        ExecuteArrangement(*s.sheet, roster, [](std::int32_t position, std::int32_t maximum) {
            report_progress(position, maximum);
        });
        s.output = s.book->saveToBytes();
        s.message = kArranged;
        return kOk;
    } catch (const std::exception& e) {
        s.output.clear();
        s.output.shrink_to_fit();
        return fail(kFailure, userMessage(e));
    }
}

EMSCRIPTEN_KEEPALIVE const char* zw_message() { return session().message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zw_ask_open_first() { return kAskOpenFirst; }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zw_output_data() { return session().output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zw_output_size() { return session().output.size(); }

// Drops the arranged bytes once the page has copied them out.
EMSCRIPTEN_KEEPALIVE void zw_release_output() {
    std::vector<std::uint8_t>().swap(session().output);
}

}  // extern "C"
