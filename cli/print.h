#pragma once
// zembrix-cli print: the room documents of an arranged workbook, as one PDF.
#include <cstdint>
#include <optional>
#include <string>

namespace zembrix::cli {

struct PrintRequest {
    std::string file;
    std::string output;               // empty: the workbook's name with .pdf, beside it
    std::string documents = "all";    // "all", or keys separated by commas
    std::optional<std::string> title; // the sheet's A1 when not given
    std::int32_t seatsPerRoom = 0;    // 0: the largest seat in the file
};

// Checks the arrangement, warns of names no font can draw, writes the PDF;
// the exit code (0 written, 1 arrangement refused). Throws the command line's
// usage errors as std::invalid_argument, file errors as the workbook's.
int PrintDocuments(const PrintRequest& request);

}  // namespace zembrix::cli
