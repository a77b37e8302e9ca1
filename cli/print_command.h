#pragma once
// zembrix-cli print: the room documents of an arranged workbook, as one PDF.
//
// The painting needs Qt, which takes longer to load than any other command takes to run, so it
// lives in a program of its own, zembrix-print (print_command.cpp and zembrix_print.cpp, with every
// other command's code as zembrix-cli has it). zembrix-cli (print_command.cpp and
// run_zembrix_print.cpp) loads no Qt: its print refuses what the command line can tell alone, then
// runs zembrix-print with the same arguments and passes on its exit code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arrange/headings.h"
#include "arrange/room_plan.h"
#include "cli/steps.h"
#include "pages/page_model.h"

namespace zembrix::cli {

struct PrintRequest {
    Lists lists;
    // empty: the workbook's name with .pdf beside it; for several, 考场文档.pdf beside the first
    std::string output;
    std::string documents = "all";          // "all", or keys separated by commas
    std::optional<std::string> title;       // the sheet's A1 when not given
    std::optional<RoomPlan> plan;           // rooms of the largest seat in the file when not given
    std::optional<HeadingChoice> headings;  // the roster read by its headings
};

// What the request names, once the command line's own refusals are past.
struct PrintTarget {
    std::vector<pages::Kind> kinds;  // in the order given
    std::filesystem::path output;
};

// The documents and the PDF's path; throws UsageError for an unknown document or a PDF
// named as the workbook. Needs no Qt.
PrintTarget PrintTargetOf(const PrintRequest& request);

// zembrix-print: checks the arrangement, warns of names no font can draw, writes the PDF.
// zembrix-cli: refuses as PrintTargetOf does, then runs zembrix-print on the command line
// kept by KeepCommandLine; a missing zembrix-print, or one that cannot run or ends abnormally,
// is reported in Chinese (exit 2).
// The exit code (0 written, 1 arrangement refused, 2 the workbook unreadable). Throws the
// command line's usage errors as UsageError, and a PDF that cannot be written as the UserError
// of documents::writePdf (main says it, exit 2).
int PrintDocuments(const PrintRequest& request);

// main's arguments, which zembrix-cli hands to zembrix-print as they came.
void KeepCommandLine(int argc, char** argv);
const std::vector<std::string>& KeptCommandLine();

// The usage's lines for the print command.
std::string PrintUsage();

}  // namespace zembrix::cli
