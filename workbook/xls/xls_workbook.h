#pragma once
// The .xls engine behind the Workbook facade: a compound file whose Workbook
// stream holds BIFF8 records.
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/backend.h"
#include "workbook/xls/records.h"

namespace zembrix::xls {

// Parses a compound file; throws WorkbookError when it holds no Excel 97-2003
// workbook we can change.
std::unique_ptr<WorkbookBackend> openWorkbook(std::vector<std::uint8_t> bytes);

}  // namespace zembrix::xls
