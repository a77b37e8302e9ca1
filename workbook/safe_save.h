#pragma once
// Replacing a file's contents so that it is either wholly the old file or
// wholly the new one: written beside it, flushed, then renamed over it.
#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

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

// Writes what produce gives to target. When expected is given, the file now at
// target must hold exactly those bytes (it is what we opened), or nothing is
// written. Throws WorkbookError (SaveFailed or ChangedOnDisk), or what produce
// throws; target is untouched then, and no temporary file is left behind.
// Returns the new file's stamp.
FileStamp replaceFileContents(const std::filesystem::path& target, const FileProducer& produce,
                              std::optional<std::span<const std::uint8_t>> expected, const FileOps* ops = nullptr);

}  // namespace zembrix
