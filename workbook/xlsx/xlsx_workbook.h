#pragma once
// The .xlsx engine behind the Workbook facade: the package's first worksheet
// found through its relationships, read and written in place.
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/backend.h"

namespace zembrix::xlsx {

// bytes is a zip file; throws WorkbookError saying what it is when it is not a
// SpreadsheetML workbook we can change.
std::unique_ptr<WorkbookBackend> openWorkbook(std::vector<std::uint8_t> bytes, const Progress& progress = {});

}  // namespace zembrix::xlsx
