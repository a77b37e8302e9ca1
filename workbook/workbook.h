#pragma once
// The workbook facade: a workbook file opened whatever its format, its
// worksheets as CellSheets, and saving back to its own file (or another)
// without ever leaving a half-written one. One backend per format does the rest.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sheet/cell_sheet.h"
#include "sheet/progress.h"
#include "workbook/error.h"
#include "workbook/safe_save.h"

namespace zembrix {

class WorkbookBackend;

// Files larger than this are refused before they are read: a candidate list
// cannot usefully be this big, and the whole file is held in memory.
inline constexpr std::uintmax_t kMaxFileSize = 256ull * 1024 * 1024;
// The refusal of a file of `size` bytes, over kMaxFileSize.
Message TooLargeMessage(const std::string& name, std::uintmax_t size);

class Workbook {
public:
    // Reads the file and parses it by what its content is, whatever its name;
    // throws WorkbookError naming what the file is when we cannot change it.
    static std::unique_ptr<Workbook> open(const std::filesystem::path& path);
    // The same from bytes already in memory (nothing is read from disk);
    // progress follows the parts that take time to read.
    static std::unique_ptr<Workbook> fromBytes(std::vector<std::uint8_t> bytes, const Progress& progress = {});
    ~Workbook();

    // The worksheets by position; chart, macro and dialog sheets are skipped,
    // hidden ones count. There is at least one. Each is read when first asked
    // for; one that cannot be read throws WorkbookError naming it then.
    std::size_t sheetCount() const;
    CellSheet& sheet(std::size_t index);
    std::string sheetName(std::size_t index) const;
    CellSheet& firstSheet();  // sheet(0)
    std::string sheetName() const;
    const std::filesystem::path& path() const noexcept { return path_; }
    // What the last save went past and the user should hear of, a line each.
    const std::vector<std::string>& saveNotices() const noexcept { return notices_; }

    // The whole file as it would be saved now.
    std::vector<std::uint8_t> saveToBytes(const Progress& progress = {}) const;
    // Writes the workbook back to its own file: beside it, then renamed over it,
    // keeping its permissions; through a symlink to the link's target. Refuses
    // when another program changed the file since it was opened or last saved,
    // and while another program has it open (its lock marker is beside it).
    // ops replaces the system calls, for tests that inject failures.
    void save(const FileOps* ops = nullptr);
    // Writes to another file (replacing it atomically when it exists).
    void saveAs(const std::filesystem::path& target, const FileOps* ops = nullptr);

private:
    friend class SaveSet;
    Workbook(std::filesystem::path path, std::unique_ptr<WorkbookBackend> backend);
    static std::unique_ptr<Workbook> parse(std::filesystem::path path, std::vector<std::uint8_t> bytes,
                                           const Progress& progress);
    // What is now in the book's own file, put there by a save and stamped so.
    void placed(const FileStamp& stamp);

    std::filesystem::path path_;
    std::unique_ptr<WorkbookBackend> backend_;
    std::vector<std::string> notices_;
};

}  // namespace zembrix
