#include "workbook/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#ifndef ZEMBRIX_NO_THREADS
#include <thread>
#endif

#include "workbook/error.h"

namespace zembrix {
namespace fs = std::filesystem;
namespace {

Message::Arg reason(int error) {
    if (const auto disk = DiskErrorReason(error)) return *disk;
    switch (error) {
        case EACCES:
        case EPERM:
            return MessageId::NoWriteAccess;
        case ENOENT:
            return MessageId::FolderGone;
        case EISDIR:
            return MessageId::TargetIsFolder;
        default:
            return std::strerror(error);
    }
}

[[noreturn]] void fail(const fs::path& target, Message why) {
    throw WorkbookError(ErrorKind::SaveFailed, Message(MessageId::SaveFailed, {target.string(), std::move(why)}));
}

bool sameContents(const fs::path& path, std::span<const std::uint8_t> expected) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<char> buffer(1 << 16);
    std::size_t at = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > expected.size() - at) return false;
        if (std::memcmp(buffer.data(), expected.data() + at, got) != 0) return false;
        at += got;
    }
    return in.eof() && at == expected.size();
}

// Whether the file still holds what we opened. A large file is read back on a
// second thread while the new one is produced, since reading and comparing it
// costs as much as a twentieth of a save.
class ContentCheck {
public:
    ContentCheck(const fs::path& path, std::span<const std::uint8_t> expected) {
#ifndef ZEMBRIX_NO_THREADS
        if (expected.size() >= kBeside) {
            worker_ = std::thread([this, path, expected] { same_ = compare(path, expected); });
            return;
        }
#endif
        same_ = compare(path, expected);
    }
    ~ContentCheck() {
        wait();
    }
    ContentCheck(const ContentCheck&) = delete;
    ContentCheck& operator=(const ContentCheck&) = delete;
    bool same() {
        wait();
        return same_;
    }

private:
#ifndef ZEMBRIX_NO_THREADS
    static constexpr std::size_t kBeside = 1 << 20;
#endif
    // A file that cannot be read back counts as changed.
    static bool compare(const fs::path& path, std::span<const std::uint8_t> expected) noexcept {
        try {
            return sameContents(path, expected);
        } catch (...) {
            return false;
        }
    }
    void wait() {
#ifndef ZEMBRIX_NO_THREADS
        if (worker_.joinable()) worker_.join();
#endif
    }
    bool same_ = false;
#ifndef ZEMBRIX_NO_THREADS
    std::thread worker_;
#endif
};

// Removes the temporary file unless it has been renamed into place.
class TempFile {
public:
    TempFile(const fs::path& target) {
        const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        std::string name(".");
        name.append(target.filename().string()).append(".zembrix-XXXXXX");
        pattern_ = (dir / name).string();
        fd_ = ::mkstemp(pattern_.data());
        if (fd_ < 0) fail(target, Message(MessageId::NoTempFile, {dir.string(), reason(errno)}));
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) ::unlink(pattern_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    const std::string& path() const { return pattern_; }
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void commit() { committed_ = true; }

private:
    std::string pattern_;
    int fd_ = -1;
    bool committed_ = false;
};

// The file a path finally names, following symbolic links.
fs::path resolveTarget(const fs::path& path) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path, ec);
    if (ec || !fs::is_symlink(link)) return path;
    const fs::path target = fs::canonical(path, ec);
    if (ec) fail(path, MessageId::DanglingLink);
    return target;
}

// The temporary file, written in large pieces: small ones gather in a buffer first.
class FileSink final : public ByteSink {
public:
    FileSink(const fs::path& target, int fd, const FileOps* ops) : target_(target), fd_(fd), ops_(ops) {
        buffer_.reserve(kBuffer);
    }
    void write(std::span<const std::uint8_t> bytes) override {
        if (bytes.size() < kDirect) {
            if (buffer_.size() + bytes.size() > kBuffer) flush();
            buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
            return;
        }
        flush();
        put(bytes);
    }
    std::uint64_t position() const override { return flushed_ + buffer_.size(); }
    void patch(std::uint64_t at, std::span<const std::uint8_t> bytes) override {
        requireTaken(at, bytes.size());
        // What is still in the buffer is changed there, what is out already in the file.
        if (at + bytes.size() > flushed_) {
            const std::size_t skip = at < flushed_ ? static_cast<std::size_t>(flushed_ - at) : 0;
            std::memcpy(buffer_.data() + (at + skip - flushed_), bytes.data() + skip, bytes.size() - skip);
            bytes = bytes.first(skip);
        }
        all(bytes, [&](const std::uint8_t* data, std::size_t size, std::size_t done) {
            return ::pwrite(fd_, data, size, static_cast<off_t>(at + done));
        });
    }
    void flush() {
        put(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t kBuffer = 256 * 1024;
    static constexpr std::size_t kDirect = 64 * 1024;  // pieces this large go to the file as they are
    void put(std::span<const std::uint8_t> bytes) {
        all(bytes, [&](const std::uint8_t* data, std::size_t size, std::size_t) {
            return ops_ && ops_->write ? ops_->write(fd_, data, size) : ::write(fd_, data, size);
        });
        flushed_ += bytes.size();
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
        // The disk starts on what is written while the rest is still being made,
        // so the fsync at the end waits for less.
        if (flushed_ - started_ >= kStartWriteback) {
            ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(flushed_ - started_),
                              SYNC_FILE_RANGE_WRITE);
            started_ = flushed_;
        }
#endif
    }
    // Writes every byte a megabyte at a time through one call, retrying what signals cut short.
    template <typename Call>
    void all(std::span<const std::uint8_t> bytes, Call&& call) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = call(bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1 << 20), done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail(target_, Message(MessageId::WriteError, {reason(n < 0 ? errno : ENOSPC)}));
            done += static_cast<std::size_t>(n);
        }
    }
    const fs::path& target_;
    int fd_;
    const FileOps* ops_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t flushed_ = 0;  // bytes handed to the file
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    static constexpr std::uint64_t kStartWriteback = 1 << 20;
    std::uint64_t started_ = 0;  // bytes whose writing to disk has been started
#endif
};

}  // namespace

std::optional<FileStamp> FileStamp::of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool FileStamp::operator==(const FileStamp& o) const noexcept {
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
           same(changed, o.changed);
}

FileStamp replaceFileContents(const fs::path& requested, const FileProducer& produce,
                              std::optional<std::span<const std::uint8_t>> expected, const FileOps* ops) {
    const fs::path target = resolveTarget(requested);

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) fail(target, MessageId::PathNowFolder);
    if (exists && !S_ISREG(st.st_mode)) fail(target, MessageId::PathNotRegular);
    const auto changedOnDisk = [&] {
        throw WorkbookError(ErrorKind::ChangedOnDisk, Message(MessageId::ChangedOnDisk, {target.string()}));
    };
    if (expected && !exists) changedOnDisk();
    std::optional<ContentCheck> check;
    if (expected) check.emplace(target, *expected);
    // A file changed by another program is said before any other failure.
    try {
        if (exists && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
            fail(target, MessageId::FileReadOnly);
        }

        TempFile temp(target);
        const mode_t mode = exists ? (st.st_mode & 07777) : 0644;
        if (::fchmod(temp.fd(), mode) != 0) fail(target, Message(MessageId::NoTempPermissions, {reason(errno)}));
        if (exists) {
            // Keeps the owner when we may (as root); otherwise the file becomes ours, as any editor's save does.
            [[maybe_unused]] const int ignored = ::fchown(temp.fd(), st.st_uid, st.st_gid);
        }

        FileSink sink(target, temp.fd(), ops);
        produce(sink);
        sink.flush();
        if (check && !check->same()) changedOnDisk();
        if ((ops && ops->fsync ? ops->fsync(temp.fd()) : ::fsync(temp.fd())) != 0) {
            fail(target, Message(MessageId::DiskWriteError, {reason(errno)}));
        }
        if (temp.close() != 0) fail(target, Message(MessageId::DiskWriteError, {reason(errno)}));
        if ((ops && ops->rename ? ops->rename(temp.path().c_str(), target.c_str())
                                : ::rename(temp.path().c_str(), target.c_str())) != 0) {
            fail(target, Message(MessageId::ReplaceFailed, {reason(errno)}));
        }
        temp.commit();
    } catch (...) {
        if (check && !check->same()) changedOnDisk();
        throw;
    }
    const std::optional<FileStamp> stamp = FileStamp::of(target);

    // Makes the rename itself durable; a failure here no longer loses anything.
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Unreadable right after the rename only if another program took it away at once:
    // an empty stamp then matches no file, and the next save refuses.
    return stamp.value_or(FileStamp{});
}

}  // namespace zembrix
