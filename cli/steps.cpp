#include "cli/steps.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/heap.h"
#include "cli/usage.h"
#include "messages/message.h"

namespace zembrix::cli {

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
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    if (!unknown) PrepareHeapFor(size);
    const StepResult opened = session.open(std::filesystem::path(file));
    return opened.done() ? kOk : StepFailed(opened);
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

Arrangement ReadArrangement(const std::string& file, const std::optional<HeadingChoice>& headings,
                            const std::optional<RoomPlan>& plan) {
    Arrangement read;
    Session session;
    if ((read.code = OpenInto(session, file)) != kOk) return read;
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
