#pragma once
// The steps every command takes on a workbook, with their exit codes and where their messages go.
#include <optional>
#include <string>
#include <vector>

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

// The lists a command names: its files (FILE, or FILE=学校 giving the file's school by hand)
// and, for one workbook, the sheets chosen by --sheets (all, or names separated by commas).
struct Lists {
    std::vector<ListFile> files;
    std::optional<SheetChoice> sheets;
};
// Reads the command line's files and --sheets (nothing when not given); throws UsageError
// when there is no file, or sheets are chosen of several.
Lists ListsOf(const std::vector<std::string>& files, const std::optional<std::string>& sheets);

// Opens FILE into the session; kOk, or the exit code once it has said why the file cannot
// be read. Throws UsageError when no file was named.
int OpenInto(Session& session, const std::string& file);
// The same for every file of the lists, and their sheets chosen; skipped sheets are said on stderr.
int OpenInto(Session& session, const Lists& lists);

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
Arrangement ReadArrangement(const Lists& lists, const std::optional<HeadingChoice>& headings,
                            const std::optional<RoomPlan>& plan);

}  // namespace zembrix::cli
