#pragma once
// The room plan as the user writes it in WPS or Excel: a table, one room a row,
// headed 考室, 地点, 座位数 (the one heading required), 行数, 列数, 排列 and 隔位,
// read from a .csv (UTF-8 or GBK) or from the first sheet of an .xls/.xlsx.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "arrange/room_plan.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

// A table's cells, row by row from row 1, trimmed or not.
using PlanTable = std::vector<std::vector<std::string>>;

// The plan in table; name is the file's, for the messages. Throws UserError
// naming the row at fault.
RoomPlan RoomPlanFromTable(const PlanTable& table, const std::string& name);
// The same from a worksheet.
RoomPlan RoomPlanFromSheet(CellSheet& sheet, const std::string& name);

// A .csv's cells: UTF-8 (with or without its byte-order mark) when the bytes are
// valid UTF-8, GBK otherwise; quoted fields as RFC 4180 has them.
PlanTable CsvTable(const std::vector<std::uint8_t>& bytes);

// The plan in a file, whatever it is; the bytes already read, for the page.
RoomPlan ReadRoomPlan(const std::filesystem::path& path);
RoomPlan ReadRoomPlanBytes(std::vector<std::uint8_t> bytes, const std::string& name);

}  // namespace zembrix
