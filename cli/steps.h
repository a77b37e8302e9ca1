#pragma once
// The steps every command takes on a workbook, with their exit codes and where their messages go.
#include <optional>
#include <string>

#include "arrange/headings.h"
#include "arrange/room_plan.h"
#include "arrange/seating.h"
#include "session/session.h"

namespace zembrix::cli {

inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;
inline constexpr int kFileError = 2;
inline constexpr int kUsageError = 2;

// A step that could not be done: a file's failure on stderr (exit 2), a refusal on stdout (exit 1).
int StepFailed(const StepResult& step);

// Opens FILE into the session; kOk, or the exit code once it has said why the file cannot
// be read. Throws UsageError when no file was named.
int OpenInto(Session& session, const std::string& file);

// Reads the roster by its headings when asked to; kOk, or the exit code of the refusal once
// it is said (with a hint where the headings were not found).
int ReadByHeadings(Session& session, const std::optional<HeadingChoice>& choice);

// What verify and print read: FILE opened, read by its headings when asked, its arrangement
// checked against plan (the largest seat in the file when none), and the workbook closed.
// code is kOk with seating sound, or the exit code once the refusal is said.
struct Arrangement {
    int code = kOk;
    SeatingCheck check;
};
Arrangement ReadArrangement(const std::string& file, const std::optional<HeadingChoice>& headings,
                            const std::optional<RoomPlan>& plan);

}  // namespace zembrix::cli
