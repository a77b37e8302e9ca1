/*
 * Opens a workbook by reading the whole file into memory, identifying its container by content and
 * handing it to the xls or xlsx backend. Sheet access is forwarded to that backend. Saving goes
 * through a SaveSet of one book, which calls placed once the new file sits at the book's own path.
 * placed hands the backend a deferred reader that reads the file back only while its stamp is
 * unchanged.
 */
#include "workbook/workbook.h"

#include <fstream>
#include <new>
#include <system_error>

#include "workbook/backend.h"
#include "workbook/container/cfb.h"
#include "workbook/container/zip.h"
#include "workbook/identify.h"
#include "workbook/save_set.h"
#include "workbook/xls/xls_workbook.h"
#include "workbook/xlsx/xlsx_workbook.h"

namespace zembrix {
namespace fs = std::filesystem;
namespace {

// The size is checked before anything is allocated, so a file over kMaxFileSize is refused without
// being read.
std::vector<std::uint8_t> readWholeFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A failure of status itself is reported the same way as a missing file.
    if (ec || !fs::exists(status)) {
        throw WorkbookError(ErrorKind::NotFound, Message(MessageId::FileNotFound, {path.string()}));
    }
    if (fs::is_directory(status)) {
        throw WorkbookError(ErrorKind::NotFound, Message(MessageId::FileIsFolder, {path.string()}));
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw WorkbookError(ErrorKind::NotFound, Message(MessageId::FileUnreadable, {path.string(), ec.message()}));
    if (size > kMaxFileSize) {
        throw WorkbookError(ErrorKind::TooLarge, TooLargeMessage(path.string(), size));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw WorkbookError(ErrorKind::NotFound, Message(MessageId::FileNoAccess, {path.string()}));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A shorter read than the size found earlier means the file shrank in between.
    if (static_cast<std::uintmax_t>(in.gcount()) != size) {
        throw WorkbookError(ErrorKind::NotFound, Message(MessageId::FileChangedWhileRead, {path.string()}));
    }
    return bytes;
}

}  // namespace

Message TooLargeMessage(const std::string& name, std::uintmax_t size) {
    // Sizes are given in whole mebibytes, rounded down. Example: 300 MiB plus one byte shows as
    // 300 against a limit of 256.
    return Message(MessageId::FileTooLarge, {name, size / (1024 * 1024), kMaxFileSize / (1024 * 1024)});
}

Workbook::Workbook(fs::path path, std::unique_ptr<WorkbookBackend> backend)
    : path_(std::move(path)), backend_(std::move(backend)) {
}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(const fs::path& path) {
    return parse(path, readWholeFile(path), {});
}

std::unique_ptr<Workbook> Workbook::fromBytes(std::vector<std::uint8_t> bytes, const Progress& progress) {
    return parse({}, std::move(bytes), progress);
}

std::unique_ptr<Workbook> Workbook::parse(fs::path path, std::vector<std::uint8_t> bytes, const Progress& progress) {
    std::unique_ptr<WorkbookBackend> backend;
    try {
        // The format is chosen by content, never by name. A compound file's workbook stream is
        // located before the xls backend takes the file.
        switch (identifyContainer(bytes)) {
            case Container::CompoundFile: {
                cfb::CompoundFile file = cfb::CompoundFile::parse(std::move(bytes));
                const std::size_t entry = workbookStreamOf(file);
                backend = xls::openWorkbook(std::move(file), entry);
                break;
            }
            case Container::Zip:
                // The archive is parsed here only to confirm it is an Office package. The xlsx
                // backend is given the bytes themselves.
                requireOfficePackage(zip::Archive::parse(bytes));
                backend = xlsx::openWorkbook(std::move(bytes), progress);
                break;
        }
    } catch (const std::bad_alloc&) {
        // Sizes a damaged file claims can ask for more memory than there is.
        throw WorkbookError(ErrorKind::Corrupt, Message(MessageId::SizesUnreasonable, {MessageId::SaveAsXls}));
    }
    // new is used rather than make_unique because the constructor is private.
    return std::unique_ptr<Workbook>(new Workbook(std::move(path), std::move(backend)));
}

std::size_t Workbook::sheetCount() const {
    return backend_->sheetCount();
}
CellSheet& Workbook::sheet(std::size_t index) {
    return backend_->sheet(index);
}
std::string Workbook::sheetName(std::size_t index) const {
    return backend_->sheetName(index);
}
CellSheet& Workbook::firstSheet() {
    return backend_->sheet(0);
}
std::string Workbook::sheetName() const {
    return backend_->sheetName(0);
}
std::vector<std::uint8_t> Workbook::saveToBytes(const Progress& progress) const {
    return backend_->image(progress);
}

// Saving through a SaveSet of one gives a single save the same checks and ordering as saving
// several books together.
void Workbook::save(const FileOps* ops) {
    SaveSet set;
    set.add(*this);
    set.commit(ops);
}

void Workbook::saveAs(const fs::path& target, const FileOps* ops) {
    SaveSet set;
    set.add(*this, target);
    set.commit(ops);
}

void Workbook::placed(const FileStamp& stamp) {
    // What is on disk now is the base for the next save, read back only then,
    // and only while nobody else has touched the file.
    backend_->saved([path = path_, stamp] {
        // A stamp that no longer matches means someone touched the file after the save. It is
        // refused rather than read as the next save's base.
        if (FileStamp::of(path) != stamp) {
            throw WorkbookError(ErrorKind::ChangedOnDisk, Message(MessageId::ChangedOnDisk, {path.string()}));
        }
        return readWholeFile(path);
    });
}

}  // namespace zembrix
