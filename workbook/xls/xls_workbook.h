#pragma once
// The .xls engine behind the Workbook facade: a compound file whose Workbook
// stream holds BIFF8 records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/backend.h"
#include "workbook/container/cfb.h"
#include "workbook/xls/records.h"

namespace zembrix::xls {

// The workbook in stream `entry` of a compound file; throws WorkbookError when
// it is no Excel 97-2003 workbook we can change.
std::unique_ptr<WorkbookBackend> openWorkbook(cfb::CompoundFile file, std::size_t entry);
// The bytes of the file images an .xls backend holds: the current one, and the
// one the book still reads its stream from.
std::size_t retainedImageBytes(const WorkbookBackend& backend);

}  // namespace zembrix::xls
