#pragma once
// A small owned layer over expat: a part's XML fed a chunk at a time, element
// events with namespace, local name and prefix, and the byte position of each
// event in the part so that a writer can copy everything it does not change.
// DOCTYPEs (entity expansion, external entities) and encodings other than
// UTF-8 are refused.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "messages/message.h"

namespace zembrix::xml {

inline constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";

struct Name {
    std::string_view uri, local, prefix;
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual void start(const Name& name, const char** attributes) = 0;
    virtual void end(const Name& name) = 0;
    // Only while the parser collects text.
    virtual void text(std::string_view) {}
};

// Where the current event lies, for handlers that copy or rewrite markup.
class Events {
public:
    virtual ~Events() = default;
    // Inside a handler: where the current event's markup starts in the part and
    // how many bytes it spans (0 for the end of an empty-element tag).
    virtual std::uint64_t offset() const = 0;
    virtual std::uint32_t length() const = 0;
    // The current event's markup as it stands in the part.
    virtual std::string_view raw() const = 0;
    // Whether text() is called for character data.
    virtual void collectText(bool on) = 0;
    // Whether every Name::uri equal to an earlier one shares its bytes, for as long
    // as the parser lives: a handler may then tell namespaces apart by address.
    virtual bool sharesUris() const { return false; }
};

// Whether a name is the literal, byte by byte: names are short, and this is
// asked of every element of a sheet.
template <std::size_t N>
constexpr bool named(std::string_view name, const char (&literal)[N]) noexcept {
    if (name.size() != N - 1) return false;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (name[i] != literal[i]) return false;
    }
    return true;
}

// Whether a name's uri is SpreadsheetML's main namespace, by address once known
// where the parser shares its uris.
class MainNamespace {
public:
    explicit MainNamespace(const Events& events) : shared_(events.sharesUris()) {}
    bool operator()(std::string_view uri) {
        if (shared_ && !known_.empty()) return uri.data() == known_.data() && uri.size() == known_.size();
        if (uri != kMainNs) return false;
        known_ = uri;
        return true;
    }

private:
    bool shared_;
    std::string_view known_;
};

class Parser : public Events {
public:
    // part names the part in messages; the handler may be set later, before feeding.
    Parser(Handler* handler, std::string part);
    void setHandler(Handler& handler) { handler_ = &handler; }
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Throws WorkbookError on malformed or refused XML, or what a handler threw.
    void feed(std::string_view chunk);
    void finish();
    // Stops parsing from inside a handler; the rest of the part is ignored.
    void stop();
    bool stopped() const noexcept { return stopped_; }

    std::uint64_t offset() const override;
    std::uint32_t length() const override;
    std::string_view raw() const override;
    void collectText(bool on) override;

private:
    void check(int status);
    friend struct Callbacks;
    void* parser_;
    Handler* handler_;
    std::string part_;
    std::exception_ptr failure_;
    std::optional<Message> refusal_;  // why the part is refused, once a callback found it
    bool stopped_ = false;
    bool first_ = true;
};

// Whether a part's first bytes are UTF-16 (a byte-order mark, or "<" beside a zero byte).
bool looksUtf16(std::string_view start);

// An unqualified attribute's value, or nullptr.
const char* attribute(const char** attributes, std::string_view local);
// An attribute in a namespace (r:id), or nullptr.
const char* attribute(const char** attributes, std::string_view uri, std::string_view local);

// The value of c as a digit of base 10 or 16 (either case), or -1: for character
// references and _xHHHH_ escapes.
constexpr int digitValue(char c, int base) noexcept {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Text for element content or a double-quoted attribute value: markup characters
// as references, control characters as SpreadsheetML's _xHHHH_ escapes.
void appendEscaped(std::string& out, std::string_view text);
// The text as XML 1.0 can hold it: a byte that is not valid UTF-8 becomes U+FFFD,
// and control characters other than tab, line feed and carriage return, and
// U+FFFE and U+FFFF, are dropped. The text itself when nothing changes, else buffer.
std::string_view holdable(std::string_view text, std::string& buffer);
// SpreadsheetML's _xHHHH_ escapes decoded in place.
void decodeEscapes(std::string& text);

// Where an attribute's value lies within a start tag's markup (by its name as
// written, prefix included), or npos.
struct ValueSpan {
    std::size_t at = std::string_view::npos, length = 0;
};
ValueSpan findValue(std::string_view tag, std::string_view qualified);

}  // namespace zembrix::xml
