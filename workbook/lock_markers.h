#pragma once
// The markers other programs leave beside a workbook they have open. On Linux
// they lock nothing, so a save of ours would later be overwritten by theirs:
// saving stops while one is there.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messages/message.h"

namespace zembrix {

struct LockMarker {
    enum class Kind {
        LibreOffice,  // .~lock.NAME# (LibreOffice, OpenOffice): "name,user,host,time,..."
        OwnerFile,    // ~$NAME (Excel, WPS), a Word-style ~$ over the name's first characters,
                      // or .~NAME (WPS for Linux), at times over its first one or two characters
    };
    std::filesystem::path path;
    Kind kind = Kind::LibreOffice;
    std::string user;  // from a readable LibreOffice lock
    std::string host;
    std::string time;
};

// What judging a lock needs from the machine; tests give their own.
struct LockEnvironment {
    std::string host;                             // this machine's name
    std::function<bool()> officeRunsForThisUser;  // a soffice.bin process of this user exists
    static LockEnvironment system();
};

struct LockScan {
    std::optional<LockMarker> live;  // the first marker that stops a save
    std::vector<LockMarker> stale;   // LibreOffice locks left by a LibreOffice no longer running
};

// The markers beside target. A LibreOffice lock naming this host while no
// LibreOffice of this user runs is stale; every other marker (another host, an
// unreadable lock, an owner file, whose owner cannot be judged) is live.
// Folders and other non-files named like a marker are no markers.
LockScan ScanLockMarkers(const std::filesystem::path& target, const LockEnvironment& environment);

// The refusal for a live marker, naming it so that a user whose program crashed knows what to delete.
Message LockedMessage(const LockMarker& marker);
// The one line for a stale lock, which a save goes past.
std::string StaleLockNotice(const LockMarker& marker);

}  // namespace zembrix
