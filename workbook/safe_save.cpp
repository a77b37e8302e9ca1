#include "workbook/safe_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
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

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define ZEMBRIX_LINUX_FILES 1
#endif

fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Our temporary files beside target are named ".NAME.zembrix-" and six letters or digits.
std::string tempPrefix(const fs::path& target) {
    return "." + target.filename().string() + ".zembrix-";
}
constexpr std::size_t kSuffix = 6;

#ifdef ZEMBRIX_LINUX_FILES
bool isTempName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kSuffix || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string randomSuffix() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random([] {
        std::uint64_t seed = std::random_device{}();
        seed = seed * 1000003u + static_cast<std::uint64_t>(::getpid());
        return seed * 1000003u +
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    std::string suffix(kSuffix, 'x');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}
#endif

// The temporary files of saves of target that died: ours by name, regular
// files, and locked by no process (a save holds its lock until the rename).
// Removes them and says so, a line each.
std::vector<std::string> removeLeftovers([[maybe_unused]] const fs::path& target) {
    std::vector<std::string> notices;
#ifdef ZEMBRIX_LINUX_FILES
    const std::string prefix = tempPrefix(target);
    const fs::path folder = folderOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return notices;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!isTempName(name, prefix)) continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Locked: a save in progress. Not lockable at all: nobody can tell, so it stays.
        const bool dead = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == st.st_dev &&
                          opened.st_ino == st.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (dead && ::unlinkat(dirFd, name, 0) == 0) {
            notices.push_back(render(Message(MessageId::LeftoverRemoved, {(folder / name).string()})));
        }
        ::close(fd);
    }
    ::closedir(dir);
#endif
    return notices;
}

// The new file beside the target. Where the file system allows, it has no name
// while it is written (O_TMPFILE) and gets one just before it is renamed over
// the target, so that a save cut short leaves nothing behind; elsewhere it is
// named from the start. Either way it is locked from its creation until it has
// replaced the target, which tells the file of a save in progress from the
// leftover of one that died. Removed unless it has been put in place.
class TempFile {
public:
    TempFile(const fs::path& target, mode_t mode, const FileOps* ops) : target_(target) {
        const fs::path dir = folderOf(target);
#ifdef ZEMBRIX_LINUX_FILES
        fd_ = ops && ops->openNameless ? ops->openNameless(dir.c_str(), mode)
                                       : ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_EX);
            return;
        }
        // Refused where the file system (or the kernel) knows no files without names.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail(target, Message(MessageId::NoTempFile, {dir.string(), reason(errno)}));
        }
#else
        (void)mode;
        (void)ops;
#endif
        createNamed(dir);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty() && !placed_) ::unlink(name_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const {
        return fd_;
    }

    // Renames the file over the target, naming it first when it has no name;
    // 0, or the errno of what failed.
    int replace(const FileOps* ops) {
        if (name_.empty()) {
            if (const int error = giveName(ops)) return error;
        }
        if ((ops && ops->rename ? ops->rename(name_.c_str(), target_.c_str())
                                : ::rename(name_.c_str(), target_.c_str())) != 0) {
            return errno;
        }
        placed_ = true;
        // Closing gives up the lock, once the file holds no temporary name.
        ::close(fd_);
        fd_ = -1;
        return 0;
    }

private:
    void createNamed(const fs::path& dir) {
        for (;;) {
            std::string pattern = (dir / (tempPrefix(target_) + std::string(kSuffix, 'X'))).string();
            fd_ = ::mkstemp(pattern.data());
            if (fd_ < 0) fail(target_, Message(MessageId::NoTempFile, {dir.string(), reason(errno)}));
#ifdef ZEMBRIX_LINUX_FILES
            // Another save may have taken the file for a dead one's between its
            // creation and the lock: then it is gone, and another is made.
            struct stat st {};
            if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0) {
                ::close(fd_);
                continue;
            }
#endif
            name_ = std::move(pattern);
            return;
        }
    }

#ifdef ZEMBRIX_LINUX_FILES
    static int linkFd(int fd, const char* to) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
        const int error = errno;
        if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) {
            errno = error;
            return -1;
        }
        // Without /proc; this way needs a privilege most users lack.
        return ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
    }
#endif

    int giveName([[maybe_unused]] const FileOps* ops) {
#ifdef ZEMBRIX_LINUX_FILES
        const fs::path dir = folderOf(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = (dir / (tempPrefix(target_) + randomSuffix())).string();
            if ((ops && ops->link ? ops->link(fd_, name.c_str()) : linkFd(fd_, name.c_str())) == 0) {
                name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
#else
        return EINVAL;  // never without a name here
#endif
    }

    fs::path target_;
    std::string name_;  // none while the file has no name
    int fd_ = -1;
    bool placed_ = false;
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

namespace {

// Refuses while a live marker is beside the file (or, through a symlink, its
// target); the stale ones are passed over with a notice each.
std::vector<std::string> requireNoLock(const fs::path& target, const FileOps* ops) {
    const LockEnvironment environment = ops && ops->locks ? *ops->locks : LockEnvironment::system();
    std::vector<fs::path> names{target};
    std::error_code ec;
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec && resolved != fs::absolute(target, ec).lexically_normal()) names.push_back(resolved);
    std::vector<std::string> notices;
    for (const fs::path& name : names) {
        const LockScan scan = ScanLockMarkers(name, environment);
        if (scan.live) throw WorkbookError(ErrorKind::OpenElsewhere, LockedMessage(*scan.live));
        for (const LockMarker& stale : scan.stale) notices.push_back(StaleLockNotice(stale));
    }
    return notices;
}

[[noreturn]] void changedOnDisk(const fs::path& target) {
    throw WorkbookError(ErrorKind::ChangedOnDisk, Message(MessageId::ChangedOnDisk, {target.string()}));
}

// One file of a set on its way from its checks to its place.
struct Pending {
    FileReplacement* file = nullptr;
    fs::path target;  // the file the path finally names
    struct stat st {};
    bool exists = false;
    std::optional<std::span<const std::uint8_t>> expected;
    std::optional<FileStamp> compared;    // the file when its comparison began
    std::unique_ptr<ContentCheck> check;  // whether it still holds what we opened
    std::unique_ptr<TempFile> temp;

    bool unchanged() {
        if (!check) return true;
        if (!check->same()) return false;
        // Untouched since the comparison began, or holding the same bytes still.
        return FileStamp::of(target) == compared || sameContents(target, *expected);
    }
};

// The one file a set may not name twice, whatever path names it.
fs::path identity(const fs::path& target) {
    std::error_code ec;
    fs::path id = fs::weakly_canonical(target, ec);
    if (ec) id = fs::absolute(target, ec).lexically_normal();
    return id;
}

void writeDurably(Pending& p, const FileOps* ops) {
    const mode_t mode = p.exists ? (p.st.st_mode & 07777) : 0644;
    p.temp = std::make_unique<TempFile>(p.target, mode, ops);
    const int fd = p.temp->fd();
    if (::fchmod(fd, mode) != 0) fail(p.target, Message(MessageId::NoTempPermissions, {reason(errno)}));
    if (p.exists) {
        // Keeps the owner when we may (as root); otherwise the file becomes ours, as any editor's save does.
        [[maybe_unused]] const int ignored = ::fchown(fd, p.st.st_uid, p.st.st_gid);
    }
    FileSink sink(p.target, fd, ops);
    p.file->produce(sink);
    sink.flush();
    if (p.check && !p.check->same()) changedOnDisk(p.target);
    if ((ops && ops->fsync ? ops->fsync(fd) : ::fsync(fd)) != 0) {
        fail(p.target, Message(MessageId::DiskWriteError, {reason(errno)}));
    }
}

// Makes the renames of the files put in place durable; a failure here no longer loses anything.
void syncFolders(const std::vector<Pending>& pending) {
    std::vector<fs::path> folders;
    for (const Pending& p : pending) {
        if (!p.file->placed) continue;
        const fs::path folder = identity(folderOf(p.target));
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
}

}  // namespace

void replaceFiles(std::span<FileReplacement> files, const FileOps* ops) {
    for (FileReplacement& file : files) {
        file.notices = file.heedLocks ? requireNoLock(file.target, ops) : std::vector<std::string>{};
        file.placed = false;
    }
    std::vector<Pending> pending(files.size());
    std::vector<fs::path> identities;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& p = pending[i];
        p.file = &files[i];
        p.target = resolveTarget(files[i].target);
        const fs::path id = identity(p.target);
        if (std::find(identities.begin(), identities.end(), id) != identities.end()) {
            throw WorkbookError(ErrorKind::SaveFailed, Message(MessageId::SaveTargetTwice, {p.target.string()}));
        }
        identities.push_back(id);
    }
    try {
        for (Pending& p : pending) {
            p.exists = ::stat(p.target.c_str(), &p.st) == 0;
            if (p.exists && S_ISDIR(p.st.st_mode)) fail(p.target, MessageId::PathNowFolder);
            if (p.exists && !S_ISREG(p.st.st_mode)) fail(p.target, MessageId::PathNotRegular);
            if (!p.file->expected) continue;
            if (!p.exists) changedOnDisk(p.target);
            p.expected = p.file->expected();
            p.compared = FileStamp::of(p.target);
            p.check = std::make_unique<ContentCheck>(p.target, *p.expected);
        }
        for (Pending& p : pending) {
            if (p.exists && ((p.st.st_mode & 0222) == 0 || ::access(p.target.c_str(), W_OK) != 0)) {
                fail(p.target, MessageId::FileReadOnly);
            }
        }
        for (Pending& p : pending) {
            std::vector<std::string> removed = removeLeftovers(p.target);
            p.file->notices.insert(p.file->notices.end(), removed.begin(), removed.end());
        }
        for (Pending& p : pending) writeDurably(p, ops);
        // What may have happened while the files were written.
        for (Pending& p : pending) {
            if (p.file->heedLocks) requireNoLock(p.file->target, ops);
            if (!p.unchanged()) changedOnDisk(p.target);
        }
    } catch (...) {
        // A file changed by another program is said before any other failure.
        for (Pending& p : pending) {
            if (p.check && !p.check->same()) changedOnDisk(p.target);
        }
        throw;
    }

    std::vector<std::string> replaced;
    for (Pending& p : pending) {
        if (const int error = p.temp->replace(ops)) {
            const Message why(MessageId::ReplaceFailed, {reason(error)});
            if (replaced.empty()) fail(p.target, why);
            std::string names;
            for (const std::string& name : replaced) {
                if (!names.empty()) names += render(MessageId::CliListSeparator);
                names += render(Message(MessageId::SavedFileName, {name}));
            }
            syncFolders(pending);
            throw WorkbookError(ErrorKind::PartlySaved,
                                Message(MessageId::SavedInPart, {p.target.string(), why, names}));
        }
        p.file->placed = true;
        // Unreadable right after the rename only if another program took it away at once:
        // an empty stamp then matches no file, and the next save refuses.
        p.file->stamp = FileStamp::of(p.target).value_or(FileStamp{});
        replaced.push_back(p.target.string());
    }

    syncFolders(pending);
}

FileStamp replaceFileContents(const fs::path& target, const FileProducer& produce,
                              std::optional<std::span<const std::uint8_t>> expected, const FileOps* ops) {
    FileReplacement file{target, produce};
    if (expected) file.expected = [expected] { return *expected; };
    replaceFiles(std::span(&file, 1), ops);
    return file.stamp;
}

}  // namespace zembrix
