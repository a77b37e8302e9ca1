#pragma once
// Writes the first worksheet's substream anew: records that did not change are
// copied byte for byte, changed cells are re-encoded (splitting MULRK and
// MULBLANK around them), new cells go in column order into their rows, and
// the row-block structures that hold offsets and extents are brought up to date.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "workbook/xls/cells.h"

namespace zembrix::xls {

// Appends the rewritten substream that starts with the BOF at sheetStart.
void writeSheet(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, std::size_t sheetStart,
                const SheetCells& cells);

}  // namespace zembrix::xls
