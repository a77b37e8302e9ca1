/*
 * Turns the command line's files into an opened Session and a checked arrangement, mapping each
 * step's outcome to an exit code. ListsOf parses FILE or FILE=school arguments and the --sheets
 * choice. OpenInto sizes the heap from the files' sizes, opens them, then applies the sheet
 * choice. ReadByHeadings applies a heading choice. ReadArrangement runs these in that order on one
 * session, verifies, and closes it.
 */
#include "cli/steps.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/heap.h"
#include "cli/usage.h"
#include "messages/message.h"
#include "sheet/text.h"

namespace zembrix::cli {

// Only a Failed status counts as a file error. Every other unfinished status is treated as a
// refusal.
int StepFailed(const StepResult& step) {
    if (step.status == StepResult::Status::Failed) {
        std::cerr << step.message << "\n";
        return kFileError;
    }
    std::cout << step.message << "\n";
    return kRefused;
}

int OpenInto(Session& session, const std::string& file) {
    if (file.empty()) throw UsageError(Message(MessageId::CliMissingFile));
    std::error_code unknown;
    // A size that cannot be read skips heap preparation; session.open then reports why the file
    // fails.
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    if (!unknown) PrepareHeapFor(size);
    const StepResult opened = session.open(std::filesystem::path(file));
    return opened.done() ? kOk : StepFailed(opened);
}

Lists ListsOf(const std::vector<std::string>& files, const std::optional<std::string>& sheets) {
    Lists lists;
    for (const std::string& arg : files) {
        ListFile file{std::filesystem::path(arg), {}};
        std::error_code missing;
        // The last "=" splits, and only when the whole argument names no existing file. For
        // example, "a=b.xlsx=一中" becomes path "a=b.xlsx" with school "一中".
        const std::size_t equals = arg.rfind('=');
        // A file whose own name has "=" in it is that file; otherwise "=" gives its school.
        if (equals != std::string::npos && !std::filesystem::exists(file.path, missing)) {
            file.path = arg.substr(0, equals);
            file.school = std::string(trimmed(std::string_view(arg).substr(equals + 1)));
        }
        // Catches "=一中" with nothing before the "=".
        if (file.path.empty()) throw UsageError(Message(MessageId::CliMissingFile));
        lists.files.push_back(std::move(file));
    }
    if (lists.files.empty()) throw UsageError(Message(MessageId::CliMissingFile));
    if (!sheets) return lists;
    if (lists.files.size() > 1) throw UsageError(Message(MessageId::CliSheetsOfOneFile));
    SheetChoice choice;
    if (trimmed(*sheets) == "all") {
        choice.all = true;
    } else {
        // Commas of either width separate the names.
        std::string text = *sheets;
        // The full-width comma is three bytes in UTF-8. Replacing it with one byte leaves at on
        // the new ",", so the next search starts past nothing it has not yet seen.
        for (std::size_t at = text.find("，"); at != std::string::npos; at = text.find("，", at))
            text.replace(at, 3, ",");
        std::size_t at = 0;
        // The <= visits the piece after the last comma. Empty pieces are dropped and repeats kept
        // once: "一班,，二班,一班" gives {一班, 二班}.
        while (at <= text.size()) {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            const std::string name(trimmed(std::string_view(text).substr(at, comma - at)));
            if (!name.empty() && std::find(choice.names.begin(), choice.names.end(), name) == choice.names.end())
                choice.names.push_back(name);
            at = comma + 1;
        }
        if (choice.names.empty()) throw UsageError(Message(MessageId::CliMissingSheets));
    }
    lists.sheets = std::move(choice);
    return lists;
}

int OpenInto(Session& session, const Lists& lists) {
    // A single file with no school goes through the path overload. Several files, or one with a
    // school given, are sized together and opened as a list.
    if (lists.files.size() == 1 && lists.files.front().school.empty()) {
        if (const int code = OpenInto(session, lists.files.front().path.string())) return code;
    } else {
        std::uintmax_t total = 0;
        for (const ListFile& file : lists.files) {
            std::error_code unknown;
            const std::uintmax_t size = std::filesystem::file_size(file.path, unknown);
            if (!unknown) total += size;
        }
        PrepareHeapFor(total);
        const StepResult opened = session.open(lists.files);
        if (!opened.done()) return StepFailed(opened);
    }
    if (!lists.sheets) return kOk;
    const StepResult chosen = session.useSheets(*lists.sheets);
    if (!chosen.done()) return StepFailed(chosen);
    // Warnings for skipped sheets are only written once the choice has succeeded.
    for (const std::string& warning : chosen.warnings) std::cerr << warning << "\n";
    return kOk;
}

int ReadByHeadings(Session& session, const std::optional<HeadingChoice>& choice) {
    if (!choice) return kOk;
    const StepResult found = session.useHeadings(*choice);
    if (found.done()) return kOk;
    const int code = StepFailed(found);
    // A roster headed only by its names needs the row named.
    if (found.id == MessageId::NoHeadingRow) std::cout << render(MessageId::CliHeadingRowHint) << "\n";
    return code;
}

Arrangement ReadArrangement(const Lists& lists, const std::optional<HeadingChoice>& headings,
                            const std::optional<RoomPlan>& plan) {
    Arrangement read;
    Session session;
    // Each step stops at the first code other than kOk, leaving check default-constructed.
    if ((read.code = OpenInto(session, lists)) != kOk) return read;
    if ((read.code = ReadByHeadings(session, headings)) != kOk) return read;
    read.check = session.verify(plan);
    // The arrangement read holds all that follows needs: the workbook goes before it is used.
    session.close();
    if (!read.check.sound) {
        std::cout << read.check.message << "\n";
        read.code = kRefused;
    }
    return read;
}

}  // namespace zembrix::cli
