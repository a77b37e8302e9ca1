#pragma once
// Advice and formatting that several parts of the workbook engine use in their messages.
#include <cstdint>
#include <cstdio>
#include <string>

namespace zembrix::messages {

// "0x00FC": an offset, id or sector number, with at least width digits.
inline std::string hex(std::uint64_t value, int width = 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", width, static_cast<unsigned long long>(value));
    return buf;
}

// What to do with a workbook the tool cannot take as it is.
inline constexpr const char* kSaveAsXls = "请用 Excel 或 WPS 打开它，另存为“Excel 97-2003 工作簿(*.xls)”后再打开。";
inline constexpr const char* kSaveAsXlsx = "请用 Excel 或 WPS 打开它，另存为“Excel 工作簿(*.xlsx)”后再打开。";

}  // namespace zembrix::messages
