#include "workbook/xls/errors.h"

#include "workbook/error.h"
#include "workbook/messages.h"

namespace zembrix::xls {

using messages::hex;
using biff::RecordCursor;

void corrupt(std::size_t offset, std::uint16_t id, const std::string& what) {
    throw WorkbookError(ErrorKind::Corrupt, "文件已损坏：Workbook 流在偏移 " + hex(offset, 4) + " 处的记录 " +
                                                biff::describeRecord(id) + " " + what + "。" + messages::kSaveAsXls);
}

void walkFailed(const RecordCursor& w) {
    switch (w.status()) {
    case RecordCursor::Status::TooLong:
        corrupt(w.stoppedAt(), w.stoppedId(), "长度超过 8224 字节");
    case RecordCursor::Status::PastEnd:
        corrupt(w.stoppedAt(), w.stoppedId(), "长度超出流的末尾");
    case RecordCursor::Status::TruncatedHeader:
        throw WorkbookError(ErrorKind::Corrupt, "文件已损坏：Workbook 流在偏移 " + hex(w.stoppedAt(), 4) +
                                                    " 处的记录头不完整。" + messages::kSaveAsXls);
    case RecordCursor::Status::End:
    case RecordCursor::Status::Ok:
    case RecordCursor::Status::Closed:
        break;
    }
    throw WorkbookError(ErrorKind::Corrupt, "文件已损坏：Workbook 流在偏移 " + hex(w.stoppedAt(), 4) +
                                                " 处意外结束，缺少结束记录。" + messages::kSaveAsXls);
}

}  // namespace zembrix::xls
