#pragma once
// The roster: the candidates and their schools as the first stage reads them
// from the sheet.
#include <cstdint>

#include "arrange/layout.h"
#include "arrange/tables.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

struct Roster {
    std::int32_t RecordCount = 0;
    SchoolTable SchoolList;
    StudentTable StudentList;
};

// Stage 1: reads the group and sex columns from the first candidate row down to
// the first row whose trimmed group is empty.
void BuildRoster(CellSheet& sheet, Roster& roster, const SheetLayout& layout = kStandardLayout);

}  // namespace zembrix
