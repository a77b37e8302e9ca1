#pragma once
// Every failure of the workbook engine that the user should see is a
// WorkbookError: a Chinese message that names the problem and what to do, plus
// the kind for callers. A broken invariant of our own is a std::logic_error;
// userMessage() keeps its English detail away from the user.
#include <exception>
#include <stdexcept>
#include <string>

namespace zembrix {

enum class ErrorKind {
    NotFound,         // the file cannot be read at all
    TooLarge,         // over the size we accept
    NotWorkbook,      // another kind of file (zip, HTML, text, ...)
    OldFormat,        // BIFF2-4 or BIFF5/7
    Encrypted,        // FILEPASS or an encrypted package
    NoWorksheet,      // the workbook holds no worksheet
    Corrupt,          // the structure is broken; the message says where
    Unsupported,      // a valid file we cannot change safely
    SaveFailed,       // writing the file failed; the original is untouched
    ChangedOnDisk,    // another program changed the file since it was opened
    OpenElsewhere,    // another program has the file open (its lock marker is beside it)
};

class WorkbookError : public std::runtime_error {
public:
    WorkbookError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// The text to show for a failure: the message of our own errors, a Chinese
// text for running out of memory and for internal faults.
std::string userMessage(const std::exception& e);

}  // namespace zembrix
