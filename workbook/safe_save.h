#pragma once
// Replacing files' contents so that each is either wholly the old file or
// wholly the new one: written beside it, flushed, then renamed over it; several
// files together, all of them or none.
#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "workbook/byte_sink.h"
#include "workbook/lock_markers.h"

namespace zembrix {

// Seams for tests that inject failures; the defaults are the system calls.
struct FileOps {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
    // Who this machine is, for judging other programs' lock markers.
    std::optional<LockEnvironment> locks = std::nullopt;
    // Opens a file without a name in folder (O_TMPFILE); failing with EOPNOTSUPP
    // makes the save fall back to a file named from the start.
    std::function<int(const char* folder, mode_t mode)> openNameless = nullptr;
    // Gives the nameless file open as fd the name to (linkat).
    std::function<int(int fd, const char* to)> link = nullptr;
};

// A file as a save left it. Writing to the file, replacing it or changing its
// permissions changes its change time (which no program can set back), so an
// equal stamp means nobody has touched the file since.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    static std::optional<FileStamp> of(const std::filesystem::path& path);
    bool operator==(const FileStamp& o) const noexcept;
};

// Produces the new file's bytes, in order, into the sink it is given.
using FileProducer = std::function<void(ByteSink&)>;

// One file of replaceFiles: what goes where, and what became of it.
struct FileReplacement {
    std::filesystem::path target;
    FileProducer produce;
    // The bytes the file at target must still hold (what we opened), asked for
    // once its lock markers have been looked at; none for a file written anew.
    std::function<std::span<const std::uint8_t>()> expected = nullptr;
    // Refuses while another program's lock marker is beside target.
    bool heedLocks = false;

    // What the user should hear of: stale lock markers passed over, the
    // temporary files of saves that died removed.
    std::vector<std::string> notices{};
    bool placed = false;  // the new file is at target
    FileStamp stamp{};    // and this is it
};

// Replaces every target with what its producer gives. First every target is
// checked (lock markers, read-only, still what we opened), then every new file
// written and made durable, then the targets checked again, and only then the
// files renamed into place one after the other, and their folders synced.
// Throws WorkbookError naming the file (SaveFailed, ChangedOnDisk,
// OpenElsewhere), or what a producer throws; no target has changed then and no
// temporary file is left behind. Should a rename fail after others succeeded
// (PartlySaved), the message names the file and those already replaced, and
// each file's placed says which.
void replaceFiles(std::span<FileReplacement> files, const FileOps* ops = nullptr);

// The same for one file, with no lock markers heeded; returns the new file's stamp.
FileStamp replaceFileContents(const std::filesystem::path& target, const FileProducer& produce,
                              std::optional<std::span<const std::uint8_t>> expected, const FileOps* ops = nullptr);

}  // namespace zembrix
