#pragma once
// zembrix-cli print: the room documents of an arranged workbook, as one PDF.
#include <cstdint>
#include <optional>
#include <string>

#include "arrange/headings.h"
#include "arrange/room_plan.h"

namespace zembrix::cli {

struct PrintRequest {
    std::string file;
    std::string output;               // empty: the workbook's name with .pdf, beside it
    std::string documents = "all";    // "all", or keys separated by commas
    std::optional<std::string> title; // the sheet's A1 when not given
    std::optional<RoomPlan> plan;     // rooms of the largest seat in the file when not given
    std::optional<HeadingChoice> headings;  // the roster read by its headings
};

// Checks the arrangement, warns of names no font can draw, writes the PDF;
// the exit code (0 written, 1 arrangement refused, 2 the workbook unreadable). Throws the command line's
// usage errors as UsageError, file errors as the workbook's.
int PrintDocuments(const PrintRequest& request);

// The usage's lines for the print command.
std::string PrintUsage();

}  // namespace zembrix::cli
