/*
 * Turns a stopped or broken record walk into a WorkbookError of kind Corrupt, whose message names
 * the stream offset, the record when one is known, and advice to save the file as .xls again.
 */
#include "workbook/xls/errors.h"

#include "workbook/error.h"

namespace zembrix::xls {

using biff::RecordCursor;

void corrupt(std::size_t offset, std::uint16_t id, Message what) {
    throw WorkbookError(ErrorKind::Corrupt, Message(MessageId::XlsCorrupt, {hexText(offset, 4), biff::recordArg(id),
                                                                            std::move(what), MessageId::SaveAsXls}));
}

// Both corrupt calls never return, so no case falls through. Ok, Closed and End all reach the
// final message that the stream ended early.
void walkFailed(const RecordCursor& w) {
    switch (w.status()) {
        case RecordCursor::Status::TooLong:
            corrupt(w.stoppedAt(), w.stoppedId(), MessageId::XlsRecordTooLong);
        case RecordCursor::Status::PastEnd:
            corrupt(w.stoppedAt(), w.stoppedId(), MessageId::XlsRecordPastEnd);
        case RecordCursor::Status::TruncatedHeader:
            throw WorkbookError(ErrorKind::Corrupt, Message(MessageId::XlsHeaderTruncated,
                                                            {hexText(w.stoppedAt(), 4), MessageId::SaveAsXls}));
        case RecordCursor::Status::End:
        case RecordCursor::Status::Ok:
        case RecordCursor::Status::Closed:
            break;
    }
    throw WorkbookError(ErrorKind::Corrupt,
                        Message(MessageId::XlsStreamEnded, {hexText(w.stoppedAt(), 4), MessageId::SaveAsXls}));
}

}  // namespace zembrix::xls
