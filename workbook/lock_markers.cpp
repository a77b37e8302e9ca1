/*
 * Looks beside a workbook for the lock files other spreadsheet programs leave, and sorts them into
 * one live marker that stops a save and LibreOffice locks judged stale. ScanLockMarkers builds the
 * candidate names from the target's file name, reads a LibreOffice lock's user, host and time, and
 * asks the environment whether a soffice.bin process of this user runs. LockEnvironment::system
 * supplies this machine's name and a probe over /proc. LockedMessage and StaleLockNotice turn a
 * marker into the text the user sees.
 */
#include "workbook/lock_markers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zembrix {
namespace fs = std::filesystem;

namespace {

// A dangling link fails both tests, and any error counts as no file.
bool isRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec)) || fs::is_regular_file(fs::status(p, ec));
}

// The name without its first n characters (UTF-8), or nothing when too short.
std::optional<std::string> dropCharacters(const std::string& name, std::size_t n) {
    // Each dropped character takes its lead byte and then every continuation byte (10xxxxxx):
    // "ab.xlsx" with n = 2 gives ".xlsx".
    std::size_t at = 0;
    for (std::size_t dropped = 0; dropped < n; ++dropped) {
        if (at >= name.size()) return std::nullopt;
        ++at;
        while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80) ++at;
    }
    return name.substr(at);
}

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    // Counts every byte that is not a continuation byte, so a stem of two CJK characters (six
    // bytes) counts 2.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// LibreOffice's lock: one line "formal name,user,host,time,profile URL;".
void readLibreOfficeLock(LockMarker& marker, bool& readable) {
    std::ifstream in(marker.path, std::ios::binary);
    // The line is short: what lies past 4 KiB is never looked at.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::vector<std::string> fields(1);
    for (const char c : text.substr(0, 4096)) {
        if (c == ',') fields.emplace_back();
        else if (c == ';' || c == '\n') break;
        else fields.back() += c;
    }
    // A file shorter than 4096 bytes ends the read with eof set, which still counts as readable; a
    // file that failed to open does not.
    readable = in.good() || in.eof();
    // Without the user, host and time fields or with an empty host, the marker is left live with
    // its fields empty.
    readable = readable && fields.size() >= 4 && !fields[2].empty();
    if (!readable) return;
    marker.user = fields[1];
    marker.host = fields[2];
    marker.time = fields[3];
}

bool officeRunsFor(uid_t uid) {
    DIR* proc = opendir("/proc");
    if (!proc) return true;  // cannot tell: assume it runs
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Only all-digit entries are process folders.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        // The owner of a process's folder is the user it runs as.
        if (stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != uid) continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "soffice.bin") {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace

LockEnvironment LockEnvironment::system() {
    std::array<char, 256> host{};
    // One byte is held back so the name stays terminated even when gethostname cuts it short.
    if (gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
    const uid_t uid = getuid();
    // The probe is deferred, so /proc is scanned only when a lock names this host.
    return {std::string(host.data()), [uid] { return officeRunsFor(uid); }};
}

LockScan ScanLockMarkers(const fs::path& target, const LockEnvironment& environment) {
    LockScan scan;
    const fs::path folder = target.parent_path();
    const std::string name = target.filename().string();
    if (name.empty()) return scan;

    LockMarker office;
    office.path = folder / (".~lock." + name + "#");
    if (isRegularFile(office.path)) {
        bool readable = false;
        readLibreOfficeLock(office, readable);
        // Without a probe, or with no known host, a readable lock still counts as live.
        const bool stale = readable && !environment.host.empty() && office.host == environment.host &&
                           environment.officeRunsForThisUser && !environment.officeRunsForThisUser();
        if (stale) scan.stale.push_back(office);
        else scan.live = office;
    }

    // Excel and WPS put "~$" before the whole name; Word-style programs put it over
    // the first two characters of a long name (one of a six-character one).
    std::vector<std::string> owners{"~$" + name};
    const std::string stem = target.stem().string();
    const std::size_t length = characterCount(stem);
    // "report.xlsx" (stem length 6) adds "~$eport.xlsx"; "budget24.xlsx" (length 8) adds
    // "~$dget24.xlsx".
    if (length >= 6) {
        if (auto rest = dropCharacters(name, length >= 7 ? 2 : 1)) owners.push_back("~$" + *rest);
    }
    // WPS for Linux leaves a hidden ".~" before the name, at times in place of its first
    // one or two characters; a shortened form counts while part of the stem remains.
    owners.push_back(".~" + name);
    // drop < length keeps part of the stem: a stem "ab" gives only ".~b.xls" besides ".~ab.xls".
    for (std::size_t drop = 1; drop <= 2 && drop < length; ++drop) {
        if (auto rest = dropCharacters(name, drop)) owners.push_back(".~" + *rest);
    }
    for (const std::string& owner : owners) {
        // A live LibreOffice lock wins, and otherwise the first owner name found in this order
        // does.
        if (scan.live) break;
        const fs::path p = folder / owner;
        if (isRegularFile(p)) scan.live = LockMarker{p, LockMarker::Kind::OwnerFile, {}, {}, {}};
    }
    return scan;
}

Message LockedMessage(const LockMarker& marker) {
    Message::Arg who = std::string();
    // Owner files carry no user or host, so their message names only the path.
    if (!marker.user.empty() || !marker.host.empty()) {
        const Message::Arg host = marker.host.empty() ? Message::Arg(std::string())
                                                      : Message::Arg(Message(MessageId::OpenedOnHost, {marker.host}));
        const Message::Arg time = marker.time.empty() ? Message::Arg(std::string())
                                                      : Message::Arg(Message(MessageId::OpenedAt, {marker.time}));
        who = Message(MessageId::OpenedBy, {marker.user, host, time});
    }
    return Message(MessageId::OpenElsewhere, {marker.path.string(), who});
}

std::string StaleLockNotice(const LockMarker& marker) {
    return render(Message(MessageId::StaleLock, {marker.path.string()}));
}

}  // namespace zembrix
