/*
 * Turns catalogue messages into text. A table built from the same .def list as MessageId holds
 * each entry's name and template at the id's position. render fills a template's placeholders from
 * the message's arguments, rendering an argument that is itself a message in place. The rest looks
 * ids up by name, writes figures the way messages print them, and maps an exception or an errno
 * value to a catalogue message.
 */
#include "messages/message.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "messages/error.h"

namespace zembrix {
namespace {

// name is the id stringized as the .def spells it; text is its template.
struct Entry {
    std::string_view name;
    std::string_view text;
};

// Sized by hand: deducing it would make clang fold one argument per entry.
constexpr std::array<Entry, kMessageCount> kEntries{{
#define ZEMBRIX_MESSAGE(id, text) Entry{#id, text},
#include "messages/catalogue/all.def"
#undef ZEMBRIX_MESSAGE
}};

// at() throws std::out_of_range for a value past the last entry.
const Entry& entry(MessageId id) {
    return kEntries.at(static_cast<std::size_t>(id));
}

// Appends rather than returns, so a nested message renders straight into the same string.
// Placeholders are one digit, so only {0} to {9} exist, and one with no matching argument renders
// as nothing. "{{" gives one "{", and any other brace is copied as is. For example, "Room {0}"
// with the argument "01" gives "Room 01".
void renderInto(std::string& out, const Message& message) {
    const std::string_view text = entry(message.id()).text;
    const auto& args = message.args();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        if (c == '{' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] == '}') {
            const auto k = static_cast<std::size_t>(text[i + 1] - '0');
            if (k < args.size()) {
                if (const std::string* s = args[k].text()) out += *s;
                else renderInto(out, *args[k].message());
            }
            i += 2;
            continue;
        }
        out += c;
    }
}

}  // namespace

std::string render(const Message& message) {
    std::string out;
    renderInto(out, message);
    return out;
}

std::string_view messageTemplate(MessageId id) {
    return entry(id).text;
}
std::string_view messageName(MessageId id) {
    return entry(id).name;
}

// A linear search in which the first matching name wins. The entry's position converts back to its
// id because the table is in id order.
std::optional<MessageId> messageByName(std::string_view name) {
    const auto it = std::find_if(kEntries.begin(), kEntries.end(), [&](const Entry& e) { return e.name == name; });
    if (it == kEntries.end()) return std::nullopt;
    return static_cast<MessageId>(it - kEntries.begin());
}

// Inserts a comma every three digits from the right: 1950 becomes "1,950", and -1234567 becomes
// "-1,234,567" with the sign restored after grouping.
std::string groupedDigits(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return value < 0 ? "-" + digits : digits;
}

// Zero-pads to width in upper-case hex, so hexText(252, 4) gives "0x00FC" and hexText(252) gives
// "0xFC".
std::string hexText(std::uint64_t value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", width, static_cast<unsigned long long>(value));
    return buf;
}

// A UserError's what() is already its rendered message. Running out of memory and every other
// exception get fixed catalogue texts, so their English detail never reaches the user.
std::string userMessage(const std::exception& e) {
    if (dynamic_cast<const UserError*>(&e) != nullptr) return e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return render(MessageId::OutOfMemory);
    return render(MessageId::InternalFault);
}

std::optional<MessageId> DiskErrorReason(int error) noexcept {
    switch (error) {
        case ENOSPC:
            return MessageId::DiskFull;
        case EDQUOT:
            return MessageId::QuotaExceeded;
        case EROFS:
            return MessageId::DiskReadOnly;
        case EIO:
            return MessageId::DiskIoError;
        default:
            return std::nullopt;
    }
}

}  // namespace zembrix
