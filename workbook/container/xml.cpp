/*
 * Wraps expat as a streaming XML parser that reports namespace-split element names, attributes
 * and, on request, text to a Handler, and refuses DOCTYPEs, entity declarations and encodings
 * other than UTF-8. expat calls the Callbacks functions, which forward events to the handler. A
 * handler's exception or a refusal is stored there and the parser stopped; check then turns that
 * stored state, or a plain expat error, into an exception after each XML_Parse call. The file also
 * holds helpers for attribute lookup, raw attribute scanning, _xHHHH_ escaping and unescaping, and
 * filtering text down to characters XML can hold.
 */
#include "workbook/container/xml.h"

#include <expat.h>

#include <cstring>
#include <new>

#include "workbook/error.h"
#include "workbook/unicode.h"

namespace zembrix::xml {
namespace {

// expat puts this control character between the uri, local name and prefix of a qualified name; it
// cannot occur inside a name.
constexpr char kSeparator = '\x1F';

// Splits expat's triplet "uri\x1Flocal\x1Fprefix" into its parts; a name with no separator has no
// namespace, so the whole string is the local name.
Name split(const char* qualified) {
    const char* first = std::strchr(qualified, kSeparator);
    if (!first) return {{}, qualified, {}};
    const char* second = std::strchr(first + 1, kSeparator);
    if (!second) return {std::string_view(qualified, static_cast<std::size_t>(first - qualified)), first + 1, {}};
    return {std::string_view(qualified, static_cast<std::size_t>(first - qualified)),
            std::string_view(first + 1, static_cast<std::size_t>(second - first - 1)), second + 1};
}

// The code unit of an _xHHHH_ escape starting at text[i], or -1.
long escapeAt(std::string_view text, std::size_t i) {
    // An escape is exactly seven characters: '_', 'x', four hex digits, '_'; for example "_x000D_"
    // gives 13.
    if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    long v = 0;
    for (std::size_t k = 2; k < 6; ++k) {
        const int d = digitValue(text[i + k], 16);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

struct Callbacks {
    static Parser& self(void* data) { return *static_cast<Parser*>(data); }
    template <typename F>
    static void guarded(Parser& p, F&& f) {
        if (p.failure_ || p.refusal_) return;
        try {
            f();
        } catch (...) {
            p.failure_ = std::current_exception();
            XML_StopParser(static_cast<XML_Parser>(p.parser_), XML_FALSE);
        }
    }
    static void start(void* data, const XML_Char* name, const XML_Char** atts) {
        Parser& p = self(data);
        guarded(p, [&] { p.handler_->start(split(name), atts); });
    }
    static void end(void* data, const XML_Char* name) {
        Parser& p = self(data);
        guarded(p, [&] { p.handler_->end(split(name)); });
    }
    static void text(void* data, const XML_Char* s, int length) {
        Parser& p = self(data);
        guarded(p, [&] { p.handler_->text(std::string_view(s, static_cast<std::size_t>(length))); });
    }
    static void refuse(Parser& p, Message why) {
        // Only the first refusal is kept, so the reported reason is the earliest one.
        if (!p.refusal_) p.refusal_ = std::move(why);
        XML_StopParser(static_cast<XML_Parser>(p.parser_), XML_FALSE);
    }
    static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        refuse(self(data), MessageId::XmlDoctype);
    }
    static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
        refuse(self(data), MessageId::XmlEntityDeclared);
    }
    static void declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
        // expat passes a null encoding when the declaration names none, which leaves the default
        // of UTF-8.
        if (!encoding) return;
        std::string e(encoding);
        // ASCII uppercasing makes the test case-insensitive: "utf-8" passes, while "ISO-8859-1" is
        // refused.
        for (char& c : e) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (e != "UTF-8" && e != "UTF8") refuse(self(data), Message(MessageId::XmlEncoding, {encoding}));
    }
};

Parser::Parser(Handler* handler, std::string part) : handler_(handler), part_(std::move(part)) {
    XML_Parser p = XML_ParserCreateNS(nullptr, kSeparator);
    if (!p) throw std::bad_alloc();
    parser_ = p;
    // Triplets make expat append the prefix after the local name, so Name carries all three parts.
    XML_SetReturnNSTriplet(p, 1);
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &Callbacks::start, &Callbacks::end);
    XML_SetStartDoctypeDeclHandler(p, &Callbacks::doctype);
    XML_SetEntityDeclHandler(p, &Callbacks::entity);
    XML_SetXmlDeclHandler(p, &Callbacks::declaration);
    // No parameter entities are parsed, so no external DTD subset is read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

Parser::~Parser() {
    XML_ParserFree(static_cast<XML_Parser>(parser_));
}

void Parser::collectText(bool on) {
    // Clearing the handler makes expat stop reporting character data, so text costs nothing while
    // it is not wanted.
    XML_SetCharacterDataHandler(static_cast<XML_Parser>(parser_), on ? &Callbacks::text : nullptr);
}

void Parser::stop() {
    // stopped_ marks the stop as requested, so check does not treat the error status that
    // XML_Parse then returns as corruption, and feed and finish do nothing further.
    stopped_ = true;
    XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

std::uint64_t Parser::offset() const {
    return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_)));
}

std::uint32_t Parser::length() const {
    return static_cast<std::uint32_t>(XML_GetCurrentByteCount(static_cast<XML_Parser>(parser_)));
}

std::string_view Parser::raw() const {
    int at = 0, size = 0;
    const char* context = XML_GetInputContext(static_cast<XML_Parser>(parser_), &at, &size);
    const std::uint32_t n = length();
    // The current event's bytes must lie wholly inside expat's context buffer; otherwise there is
    // no raw text to return, and this throws.
    if (!context || at < 0 || static_cast<std::size_t>(at) + n > static_cast<std::size_t>(size)) {
        throw std::logic_error("expat keeps no context for the current event");
    }
    return std::string_view(context + at, n);
}

// Scans the raw tag text for an attribute whose written name equals qualified and returns the
// offset and length of its still-encoded value in tag. For example, in <c r="A1" t="s">, looking
// for "t" gives offset 13, length 1. A syntax break or a missing attribute returns an empty span.
ValueSpan findValue(std::string_view tag, std::string_view qualified) {
    std::size_t i = 1;
    const auto space = [&](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < tag.size() && !space(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;  // the element's name
    while (i < tag.size()) {
        while (i < tag.size() && space(tag[i])) ++i;
        const std::size_t nameStart = i;
        while (i < tag.size() && !space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/') ++i;
        // An empty name here means '>', '/' or the tag's end came where an attribute should start,
        // so there is nothing left to find.
        if (i == nameStart) return {};
        const std::string_view name = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') return {};
        ++i;
        while (i < tag.size() && space(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return {};
        const char quote = tag[i++];
        const std::size_t end = tag.find(quote, i);
        if (end == std::string_view::npos) return {};
        if (name == qualified) return {i, end - i};
        i = end + 1;
    }
    return {};
}

void Parser::check(int status) {
    // Order matters: a handler's own exception comes first, then a refusal (Unsupported), then a
    // real syntax error (Corrupt).
    if (failure_) std::rethrow_exception(failure_);
    if (refusal_) {
        throw WorkbookError(ErrorKind::Unsupported,
                            Message(MessageId::XmlRefused, {part_, *refusal_, MessageId::SaveAsXlsx}));
    }
    if (status == XML_STATUS_ERROR && !stopped_) {
        XML_Parser p = static_cast<XML_Parser>(parser_);
        throw WorkbookError(ErrorKind::Corrupt,
                            Message(MessageId::ContainerCorrupt,
                                    {Message(MessageId::XmlBadAtLine,
                                             {part_, XML_GetCurrentLineNumber(p), XML_GetCurrentColumnNumber(p) + 1,
                                              XML_ErrorString(XML_GetErrorCode(p))}),
                                     MessageId::SaveAsXlsx}));
    }
}

void Parser::feed(std::string_view chunk) {
    if (stopped_) return;
    // Only the first non-empty chunk is checked, since only the document's first two bytes show
    // UTF-16.
    if (first_ && !chunk.empty()) {
        first_ = false;
        if (looksUtf16(chunk)) {
            throw WorkbookError(ErrorKind::Unsupported,
                                Message(MessageId::XmlRefused, {part_, MessageId::XmlUtf16, MessageId::SaveAsXlsx}));
        }
    }
    while (!chunk.empty() && !stopped_) {
        // XML_Parse takes an int length, so input goes in at most 2^30 bytes per call; a 3 GiB
        // chunk makes three calls.
        const std::size_t n = std::min<std::size_t>(chunk.size(), 1u << 30);
        check(XML_Parse(static_cast<XML_Parser>(parser_), chunk.data(), static_cast<int>(n), XML_FALSE));
        chunk.remove_prefix(n);
    }
}

void Parser::finish() {
    if (stopped_) return;
    // The final empty call lets expat report a document that ends early, such as with unclosed
    // elements.
    check(XML_Parse(static_cast<XML_Parser>(parser_), "", 0, XML_TRUE));
}

bool looksUtf16(std::string_view start) {
    // Missing bytes read as 0x100, which matches no test, so a one-byte start is never taken for
    // UTF-16.
    const auto b = [&](std::size_t i) { return i < start.size() ? static_cast<unsigned char>(start[i]) : 0x100u; };
    return (b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF) || (b(0) == '<' && b(1) == 0) ||
           (b(0) == 0 && b(1) == '<');
}

// Compares whole names, so only attributes without a namespace can match: a namespaced name
// contains the separator.
const char* attribute(const char** atts, std::string_view local) {
    for (; *atts; atts += 2) {
        // Byte by byte: names are a letter or two, not worth a strlen and a memcmp.
        const char* name = atts[0];
        std::size_t i = 0;
        while (i < local.size() && name[i] == local[i]) ++i;
        // name[i] == '\0' rejects names that merely begin with local.
        if (i == local.size() && name[i] == '\0') return atts[1];
    }
    return nullptr;
}

const char* attribute(const char** atts, std::string_view uri, std::string_view local) {
    for (; *atts; atts += 2) {
        const Name n = split(atts[0]);
        if (n.uri == uri && n.local == local) return atts[1];
    }
    return nullptr;
}

// Escapes text for XML. Control bytes other than tab and newline become _xHHHH_ of their byte
// value ('\r' becomes "_x000D_"). A '_' that starts something that reads as an escape becomes
// "_x005F_", so decodeEscapes gives "_x0041_" back literally instead of "A".
void appendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF.
            case '\xEF':
                // U+FFFE and U+FFFF are not XML characters: escaped like control characters.
                if (i + 2 < text.size() && text[i + 1] == '\xBF' && (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                    out += text[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
                    i += 2;
                } else {
                    out += c;
                }
                break;
            default:
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || escapeAt(text, i) >= 0) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "_x%04X_", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
}

// Returns text itself when every character is one XML holds. Otherwise it copies into buffer,
// dropping disallowed control bytes, U+FFFE and U+FFFF, and writing U+FFFD for bytes that are not
// UTF-8. The result may view buffer, which must outlive it.
std::string_view holdable(std::string_view text, std::string& buffer) {
    // What XML holds as it is, tested a character at a time: nearly every text passes whole.
    const auto fits = [&](std::size_t at, std::size_t& length) {
        const auto b = static_cast<unsigned char>(text[at]);
        length = 1;
        if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r';
        const char32_t c = unicode::decodeUtf8(text, at, length);
        // A U+FFFD result also stands for undecodable input, so it counts as fitting only when it
        // took three bytes, as a U+FFFD written out does.
        return c != 0xFFFD ? c != 0xFFFE && c != 0xFFFF : length == 3;  // a U+FFFD written as such
    };
    std::size_t i = 0, length = 1;
    while (i < text.size() && fits(i, length)) i += length;
    if (i == text.size()) return text;
    buffer.assign(text, 0, i);
    while (i < text.size()) {
        if (fits(i, length)) {
            buffer.append(text, i, length);
        } else if (static_cast<unsigned char>(text[i]) >= 0x80) {
            const char32_t c = unicode::decodeUtf8(text, i, length);
            // Disallowed ASCII bytes append nothing and advance by the one byte fits measured.
            if (c == 0xFFFD) unicode::appendUtf8(buffer, c);  // not UTF-8; U+FFFE and U+FFFF go
        }
        i += length;
    }
    return buffer;
}

// Turns each _xHHHH_ back into the UTF-8 of its UTF-16 code unit. A high-surrogate escape followed
// by a low-surrogate escape makes one character: "_xD83D__xDE00_" becomes the four-byte U+1F600.
void decodeEscapes(std::string& text) {
    std::size_t at = text.find("_x");
    // Text with no "_x" holds no escape and is left untouched, with no copy.
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    std::u16string units;
    while (at < text.size()) {
        const long v = escapeAt(text, at);
        if (v < 0) {
            out += text[at++];
            continue;
        }
        units.assign(1, static_cast<char16_t>(v));
        at += 7;
        // The bound check keeps escapeAt's text.size() - i from wrapping at the end of the text.
        const long next = at < text.size() ? escapeAt(text, at) : -1;
        if (v >= 0xD800 && v < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            units += static_cast<char16_t>(next);
            at += 7;
        }
        unicode::appendUtf8(out, units);
    }
    text = std::move(out);
}

}  // namespace zembrix::xml
