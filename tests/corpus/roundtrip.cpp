/*
 * Runs one spreadsheet file through open, an unchanged save, the format check, then either the
 * arrangement or a fixed block of writes, a save to bytes and a reopen, and reports how that went.
 * Beside the workbook, a MemorySheet copy of the cells the check and arrangement may read goes
 * through the same steps. Its recorded writes, plus the untouched window contents, give the value
 * every cell must have after reopening. The local stage string records how far the run got: a
 * WorkbookError before reopening counts as a refusal at that stage, and one during reopening
 * counts as a failure.
 */
#include "roundtrip.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>

#include "arrange/arrangement.h"
#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/roster.h"
#include "memory_sheet.h"
#include "workbook/workbook.h"

namespace zembrix::corpus {
namespace fs = std::filesystem;
namespace {

// Rows written when the check fails: D..F of these rows.
constexpr int kWrittenRows[] = {3, 4, 5};

// Used only in difference messages; for example, (12, 4) gives "R12C4".
std::string Address(int row, int col) {
    std::ostringstream s;
    s << "R" << row << "C" << col;
    return s.str();
}

// Copies the cells the check and the arrangement may read into a memory sheet:
// the comparison window, and A..F of every row down to the first whose A is empty.
void CopyInto(CellSheet& sheet, test::MemorySheet& copy, std::vector<std::vector<std::string>>& window) {
    // The window is always a full kWindowRows by kWindowColumns grid (300 by 30), 0-based, with
    // empty strings for empty cells. That lets the later comparison expect emptiness too. Only
    // non-empty texts go into the memory copy.
    window.assign(kWindowRows, std::vector<std::string>(kWindowColumns));
    for (int r = 1; r <= kWindowRows; ++r) {
        for (int c = 1; c <= kWindowColumns; ++c) {
            std::string text = sheet.readCell(r, c);
            window[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] = text;
            if (!text.empty()) copy.set(r, c, std::move(text));
        }
    }
    // Below the window only A..F are copied, and the walk stops at the first row whose A is empty.
    // A roster filling A301..A400 with A401 empty copies rows 301 to 400, and nothing past such a
    // gap reaches the copy.
    for (int r = kWindowRows + 1; r <= sheet.lastRow(); ++r) {
        std::string a = sheet.readCell(r, 1);
        if (a.empty()) break;
        copy.set(r, 1, std::move(a));
        for (int c = 2; c <= 6; ++c) {
            std::string text = sheet.readCell(r, c);
            if (!text.empty()) copy.set(r, c, std::move(text));
        }
    }
}

// Reads the file's bytes to the end of the stream, to compare with what an unchanged save
// produces.
std::vector<std::uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The corpus sits outside the source directory, at ../shared/corpus/<format> relative to it.
fs::path CorpusDir(std::string_view format) {
    return fs::path(ZEMBRIX_SOURCE_DIR) / ".." / "shared" / "corpus" / std::string(format);
}

std::vector<fs::path> CorpusFiles(std::string_view format) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing folder, or an error while checking it, gives an empty list, which the sweep treats
    // as a reason to skip. The error_code keeps both calls from throwing at this point.
    if (!fs::is_directory(CorpusDir(format), ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(CorpusDir(format), ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        // Extensions are lowered first, so ".XLSX" counts. "xls" takes only .xls files; any other
        // format value takes .xlsx and .xlsm.
        const bool wanted = format == "xls" ? ext == ".xls" : (ext == ".xlsx" || ext == ".xlsm");
        if (e.is_regular_file() && wanted) files.push_back(e.path());
    }
    // Sorting makes the order of runs and of the printed report independent of the order the
    // directory iterator yields.
    std::sort(files.begin(), files.end());
    return files;
}

// Spells each ErrorKind as its enumerator's name; the sweep builds its tally keys from these. A
// value outside the listed cases gives "?".
const char* KindName(ErrorKind kind) {
    using K = ErrorKind;
    switch (kind) {
        case K::NotFound:
            return "NotFound";
        case K::TooLarge:
            return "TooLarge";
        case K::NotWorkbook:
            return "NotWorkbook";
        case K::OldFormat:
            return "OldFormat";
        case K::Encrypted:
            return "Encrypted";
        case K::NoWorksheet:
            return "NoWorksheet";
        case K::Corrupt:
            return "Corrupt";
        case K::Unsupported:
            return "Unsupported";
        case K::SaveFailed:
            return "SaveFailed";
        case K::ChangedOnDisk:
            return "ChangedOnDisk";
        case K::OpenElsewhere:
            return "OpenElsewhere";
        case K::PartlySaved:
            return "PartlySaved";
    }
    return "?";
}

RoundTrip RoundTripFile(const fs::path& file) {
    RoundTrip result;
    std::string stage = "open";
    try {
        auto book = Workbook::open(file);
        CellSheet& sheet = book->firstSheet();
        // An unchanged save must reproduce the file byte for byte. Otherwise the result keeps its
        // default outcome, Failed, with this message, and nothing further runs.
        if (book->saveToBytes() != ReadAll(file)) {
            result.message = "saving without a change does not give back the same bytes";
            return result;
        }
        test::MemorySheet plain;
        std::vector<std::vector<std::string>> before;
        // The copy is taken before anything writes, so `before` holds the window as it was opened.
        CopyInto(sheet, plain, before);

        // The same steps on the plain copy say what the workbook must hold afterwards.
        const auto check = CheckFormat(sheet);
        const auto plainCheck = CheckFormat(plain);
        // The check has to give the same result and record count on both sides; only then can the
        // plain copy predict the workbook's cells.
        if (check.result != plainCheck.result || check.recordCount != plainCheck.recordCount) {
            result.message =
                "the check differs from the same check on a plain copy: " + check.message + " / " + plainCheck.message;
            return result;
        }
        // From here a WorkbookError thrown by the arrangement or the writes is reported as a
        // refusal at "write".
        stage = "write";
        if (check.result == CheckOutcome::Result::Passed) {
            Roster roster, plainRoster;
            bool refused = false, plainRefused = false;
            std::string why;
            try {
                // An ArrangeError on either side is caught, and only agreement is required. When
                // both refuse, the outcome is still Arranged, and whatever the plain copy wrote
                // before refusing is still expected in the reopened file.
                ExecuteArrangement(plain, plainRoster);
            } catch (const ArrangeError&) {
                plainRefused = true;
            }
            try {
                ExecuteArrangement(sheet, roster);
            } catch (const ArrangeError& e) {
                refused = true;
                why = e.what();
            }
            if (refused != plainRefused) {
                result.message = "the arrangement refused only one of the workbook and its plain copy: " + why;
                return result;
            }
            result.outcome = RoundTrip::Outcome::Arranged;
        } else {
            // Writes the 3 by 3 block D3:F5 to both sides with the same texts. For example, row 3,
            // column 4 gets "Z3-4".
            for (int row : kWrittenRows) {
                for (int col = 4; col <= 6; ++col) {
                    const std::string text = "Z" + std::to_string(row) + "-" + std::to_string(col);
                    sheet.writeCell(row, col, text);
                    plain.writeCell(row, col, text);
                }
            }
            result.outcome = RoundTrip::Outcome::Written;
        }
        // A leading "'" marks text; the cell holds what follows it.
        for (const auto& w : plain.writes()) {
            // The map is keyed by cell, so a later write to the same cell replaces an earlier
            // one's expectation. A write of "'007" is expected back as "007".
            result.written[{w.row, w.column}] = !w.text.empty() && w.text.front() == '\'' ? w.text.substr(1) : w.text;
        }

        // The stage is set just before each step, so the catch below knows which step threw.
        stage = "save";
        result.saved = book->saveToBytes();
        stage = "reopen";
        auto reopened = Workbook::fromBytes(result.saved);
        CellSheet& after = reopened->firstSheet();
        std::ostringstream diffs;
        int differences = 0;
        // Every differing cell is counted, but only the first five are spelled out. With eight
        // differences, the message says "8 cells differ" and lists five.
        auto compare = [&](int r, int c, const std::string& expected) {
            const std::string got = after.readCell(r, c);
            if (got != expected && ++differences <= 5)
                diffs << " " << Address(r, c) << " '" << expected << "' became '" << got << "';";
        };
        // Every window cell is compared: against what was written to it if anything was, otherwise
        // against its text as opened. A cell that changed without being written to is therefore
        // caught too.
        for (int r = 1; r <= kWindowRows; ++r) {
            for (int c = 1; c <= kWindowColumns; ++c) {
                const auto w = result.written.find({r, c});
                compare(r, c,
                        w != result.written.end()
                            ? w->second
                            : before[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
            }
        }
        // Writes inside the window were compared above; only those outside it are compared here.
        for (const auto& [at, text] : result.written) {
            if (at.first > kWindowRows || at.second > kWindowColumns) compare(at.first, at.second, text);
        }
        if (differences > 0) {
            result.outcome = RoundTrip::Outcome::Failed;
            result.message = std::to_string(differences) + " cells differ after the round trip:" + diffs.str();
        }
    } catch (const WorkbookError& e) {
        // Failing to reopen our own output is a failure, not a refusal. Errors at open, write or
        // save are refusals, and they keep the kind, the catalogue name, the stage and the
        // message.
        if (stage == "reopen") {
            result.outcome = RoundTrip::Outcome::Failed;
            result.message = std::string("our own output does not reopen: ") + e.what();
        } else {
            result.outcome = RoundTrip::Outcome::Refused;
            result.refusal = e.kind();
            result.refusalName = messageName(e.message().id());
            result.stage = stage;
            result.message = e.what();
        }
        // Whenever an exception ends the run, the saved bytes are dropped.
        result.saved.clear();
    } catch (const std::exception& e) {
        result.outcome = RoundTrip::Outcome::Failed;
        // Any other exception is a failure at whichever stage was reached, so the sweep still runs
        // on through the remaining files.
        result.message = "at " + stage + ": an exception that is not a WorkbookError: " + e.what();
        result.saved.clear();
    }
    return result;
}

}  // namespace zembrix::corpus
