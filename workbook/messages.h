#pragma once
// Advice that several parts of the workbook engine give the user.

namespace zembrix::messages {

// What to do with a workbook the tool cannot take as it is.
inline constexpr const char* kSaveAsXls = "请用 Excel 或 WPS 打开它，另存为“Excel 97-2003 工作簿(*.xls)”后再打开。";

}  // namespace zembrix::messages
