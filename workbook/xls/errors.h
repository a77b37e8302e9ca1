#pragma once
// The messages of a broken Workbook stream: where it breaks, and what to do.
#include <cstddef>
#include <cstdint>

#include "messages/message.h"
#include "workbook/xls/records.h"

namespace zembrix::xls {

// "文件已损坏：Workbook 流在偏移 0x… 处的记录 SST（0x00FC） <what>。" plus advice.
[[noreturn]] void corrupt(std::size_t offset, std::uint16_t id, Message what);
// The walk stopped before the closing EOF: says why, from the cursor's status.
[[noreturn]] void walkFailed(const biff::RecordCursor& cursor);

}  // namespace zembrix::xls
