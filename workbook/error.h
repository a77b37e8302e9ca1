#pragma once
// Every failure of the workbook engine that the user should see is a
// WorkbookError: a catalogue message that names the problem and what to do,
// plus the kind for callers.
#include <string>

#include "messages/error.h"

namespace zembrix {

enum class ErrorKind {
    NotFound,       // the file cannot be read at all
    TooLarge,       // over the size we accept
    NotWorkbook,    // another kind of file (zip, HTML, text, ...)
    OldFormat,      // BIFF2-4 or BIFF5/7
    Encrypted,      // FILEPASS or an encrypted package
    NoWorksheet,    // the workbook holds no worksheet
    Corrupt,        // the structure is broken; the message says where
    Unsupported,    // a valid file we cannot change safely
    SaveFailed,     // writing the file failed; the original is untouched
    ChangedOnDisk,  // another program changed the file since it was opened
    OpenElsewhere,  // another program has the file open (its lock marker is beside it)
    PartlySaved,    // of several files saved together, some were replaced before one failed
};

class WorkbookError : public UserError {
public:
    WorkbookError(ErrorKind kind, Message message) : UserError(std::move(message)), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

}  // namespace zembrix
