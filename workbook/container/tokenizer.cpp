/*
 * Checks and tokenizes an XML part that arrives in chunks, and calls a Handler for each start tag,
 * end tag and run of text. feed() checks that each chunk is UTF-8 without control characters,
 * appends it to buf_, and lets token() consume complete pieces from at_. Anything incomplete (a
 * tag, an instruction, or text not yet ended by '<') stays for the next chunk, and finish() takes
 * what remains and checks that the document closed. Positions are kept as base_ (bytes already
 * discarded) plus at_, so error messages and tagOffset_ give absolute byte offsets. Namespace
 * declarations live on the bindings_ stack: startTag pushes them and close() pops them. Defects
 * throw WorkbookError through fail() (Corrupt) or refuse() (Unsupported).
 */
#include "workbook/container/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "workbook/error.h"
#include "workbook/unicode.h"

namespace zembrix::xml {
namespace {

// Bound to the prefix "xml" before any tag is read, so names such as xml:space resolve without a
// declaration.
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
// Separates URI, local part and prefix of a prefixed attribute name in names_. It cannot occur in
// input, because checkUtf8 rejects control bytes below 0x20 other than tab, CR and LF.
constexpr char kSeparator = '\x1F';

// XML whitespace only: the four bytes that the grammar allows between tokens.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One table look-up per byte in the loops that scan every tag.
enum : std::uint8_t { kNameStart = 1, kNameChar = 2, kTagStop = 4, kValueStop = 8, kValueDecode = 16 };
// Built at compile time. Bytes 0x80 and above count as name characters, so multi-byte UTF-8 names
// pass without decoding. For example, '"' carries both kTagStop and kValueStop, and '&' carries
// only kValueDecode.
constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        const bool name = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(
            (start ? kNameStart : 0) | (name ? kNameChar : 0) | (c == '"' || c == '\'' || c == '>' ? kTagStop : 0) |
            (c == '"' || c == '\'' || c == '<' ? kValueStop : 0) |
            (c == '&' || c == '\r' || c == '\n' || c == '\t' ? kValueDecode : 0));
    }
    return t;
}();

// True when byte c is in any of the classes set in the mask what.
bool is(char c, std::uint8_t what) {
    return (kClass[static_cast<unsigned char>(c)] & what) != 0;
}
// Only the first byte of an element or attribute name is tested against this class.
bool nameStart(unsigned char c) {
    return (kClass[c] & kNameStart) != 0;
}
// Tested for every following byte of a name; digits, '-' and '.' pass here but not as the first
// byte.
bool nameChar(unsigned char c) {
    return (kClass[c] & kNameChar) != 0;
}

// Prefix and local part; names are short, so a loop and no library call, and
// inlined, since the pair otherwise comes back through memory on every tag.
[[gnu::always_inline]] inline std::pair<std::string_view, std::string_view> splitName(std::string_view qualified) {
    // "r:id" splits at the first colon into {"r", "id"}. A name with no colon, such as "val",
    // gives {"", "val"}, and an empty prefix stands for the default namespace.
    for (std::size_t colon = 0; colon < qualified.size(); ++colon) {
        if (qualified[colon] == ':') return {qualified.substr(0, colon), qualified.substr(colon + 1)};
    }
    return {{}, qualified};
}

// Bytes of w equal to c have their high bit set; the lowest one set is always a true match.
std::uint64_t bytesEqual(std::uint64_t w, unsigned char c) {
    // Each byte that equals c becomes zero in x. Subtracting 1 from a zero byte borrows and sets
    // its high bit, while ~x clears bytes that already had a high bit. A borrow can also mark a
    // byte above a true match, which is why callers only use the result to stop the fast loop and
    // then search byte by byte.
    const std::uint64_t x = w ^ (0x0101010101010101ull * c);
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

}  // namespace

// The prefix "xml" is bound once, to the URI stored in uris_. close() only pops bindings that an
// element pushed, so this entry stays at the bottom of the stack.
Tokenizer::Tokenizer(Handler* handler, std::string part) : handler_(handler), part_(std::move(part)) {
    bindings_.emplace_back("xml", *uris_.emplace(kXmlNs).first);
}

// Reports the part's name and the absolute offset base_ + at_, so callers set at_ to the offending
// position first when it differs.
void Tokenizer::fail(Message why) const {
    throw WorkbookError(
        ErrorKind::Corrupt,
        Message(MessageId::ContainerCorrupt,
                {Message(MessageId::XmlBadAtByte, {part_, base_ + at_, std::move(why)}), MessageId::SaveAsXlsx}));
}

// Used for well-formed input that is not accepted (UTF-16, DOCTYPE, another encoding), as opposed
// to fail() for broken input.
void Tokenizer::refuse(Message why) const {
    throw WorkbookError(ErrorKind::Unsupported,
                        Message(MessageId::XmlRefused, {part_, std::move(why), MessageId::SaveAsXlsx}));
}

// Runs before the chunk is appended to buf_. A sequence cut off at the end of a chunk is kept in
// utf8Pending_ and finished with the first bytes of the next chunk.
void Tokenizer::checkUtf8(std::string_view chunk) {
    // A sequence cut by the chunk's end is finished with the next chunk's first bytes.
    std::size_t i = 0;
    const auto* d = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t n = chunk.size();
    if (utf8PendingLength_ > 0) {
        unsigned char seq[4];
        std::memcpy(seq, utf8Pending_, utf8PendingLength_);
        // Here need counts the whole sequence, lead byte included. The lead byte was already
        // classified when it was saved, so only these three lengths can occur.
        const std::size_t need = seq[0] >= 0xF0 ? 4 : seq[0] >= 0xE0 ? 3 : 2;
        std::size_t have = utf8PendingLength_;
        while (have < need && i < n) seq[have++] = d[i++];
        // The next chunk was too short to finish the sequence either, for example a 4-byte
        // sequence split over three chunks of one byte each; keep what there is and wait again.
        if (have < need) {
            std::memcpy(utf8Pending_, seq, have);
            utf8PendingLength_ = have;
            return;
        }
        utf8PendingLength_ = 0;
        // The completed sequence is checked as a chunk of its own. Its length is exactly what its
        // lead byte needs, so it cannot become pending again.
        std::string one(reinterpret_cast<const char*>(seq), need);
        checkUtf8(one);
    }
    while (i < n) {
        // Eight ASCII bytes at a time while there are no control characters or high bits.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, d + i, 8);
            const std::uint64_t high = w & 0x8080808080808080ull;
            // Subtracting 0x20 borrows in each byte below 0x20, and ~w clears bytes with the high
            // bit set. Any flagged byte ends the fast loop, and the loop below looks at each byte
            // singly.
            const std::uint64_t low = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;  // a byte below 0x20
            if (high | low) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = d[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                at_ = buf_.size();
                fail(MessageId::XmlControlCharacter);
            }
            ++i;
            continue;
        }
        std::size_t need = 0;
        std::uint32_t cp = 0;
        // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms. 0xF5
        // and above, and stray continuation bytes, fall to the else branch.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else {
            fail(MessageId::XmlNotUtf8);
        }
        // The last byte of the sequence would lie at or past the end. For example, a chunk ending
        // in E2 82 has n - i = 2 with need = 2, so both bytes are kept for the next chunk.
        if (i + need >= n) {  // finished by the next chunk
            utf8PendingLength_ = n - i;
            std::memcpy(utf8Pending_, d + i, utf8PendingLength_);
            return;
        }
        for (std::size_t k = 1; k <= need; ++k) {
            if ((d[i + k] & 0xC0) != 0x80) fail(MessageId::XmlNotUtf8);
            cp = (cp << 6) | (d[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, code points above 0x10FFFF (possible after
        // an F4 lead byte), UTF-16 surrogates, and the two noncharacters U+FFFE and U+FFFF.
        if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp < 0xE000) || cp == 0xFFFE || cp == 0xFFFF) {
            fail(MessageId::XmlNotUtf8);
        }
        i += need + 1;
    }
}

void Tokenizer::feed(std::string_view chunk) {
    if (chunk.empty()) return;
    // UTF-16 is detected on the first chunk only, before any byte of it is checked as UTF-8.
    if (!started_) {
        if (looksUtf16(chunk)) refuse(MessageId::XmlUtf16);
    }
    // Bytes before at_ are consumed. Dropping them keeps buf_ small, and base_ keeps offsets
    // absolute. scanned_ needs no change, because it counts from at_.
    if (at_ > 0) {
        buf_.erase(0, at_);
        base_ += at_;
        at_ = 0;
    }
    checkUtf8(chunk);
    buf_.append(chunk);
    fed_ += chunk.size();
    if (!started_) {
        // Three bytes are needed to tell whether a byte order mark is present; until then nothing
        // is tokenized.
        if (buf_.size() < 3) return;
        started_ = true;
        // A byte order mark is skipped, and bom_ records it, so that declaration() can still
        // require the XML declaration to be the very first thing.
        if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        bom_ = at_ == 3;
    }
    // Each call consumes one token; it returns false when the next token is incomplete or the
    // buffer is used up.
    while (token(false)) {}
}

void Tokenizer::finish() {
    // A sequence still pending means the input ended in the middle of a character.
    if (utf8PendingLength_ > 0) fail(MessageId::XmlCutUtf8);
    // Covers documents shorter than three bytes, for which feed() never decided about a byte order
    // mark.
    if (!started_) {
        started_ = true;
        if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
        bom_ = at_ == 3;
    }
    while (token(true)) {}
    // With final set, token() fails on incomplete markup itself, so anything left here was not
    // consumed.
    if (at_ < buf_.size()) fail(MessageId::XmlEndsInMarkup);
    if (!rootSeen_) fail(MessageId::XmlNoRoot);
    if (!open_.empty()) fail(Message(MessageId::XmlUnclosedElement, {openName()}));
}

// Tags are short: a plain loop beats library calls. Coverage-guided fuzzing
// gains nothing from tracing each of its bytes, which only slows it down.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
std::size_t
Tokenizer::tagEnd(std::string_view rest, std::size_t from, char& quote) {
    // Returns the index of the '>' that ends the tag, or n when it is not yet in rest. quote
    // carries an open quote character across calls, so a '>' inside an attribute value does not
    // end the tag. For example, in <a b=">"> the quote opens at index 5, closes at 7, and 8 is
    // returned.
    std::size_t i = from;
    const std::size_t n = rest.size();
    const char* d = rest.data();
    while (i < n) {
        // Eight bytes at a time up to the word that holds the next byte sought.
        std::uint64_t w;
        if (quote) {
            const auto q = static_cast<unsigned char>(quote);
            for (; i + 8 <= n; i += 8) {
                std::memcpy(&w, d + i, 8);
                // Stop at the word that holds the closing quote; the byte loop below finds its
                // exact place.
                if (bytesEqual(w, q)) break;
            }
            while (i < n && rest[i] != quote) ++i;
            if (i == n) break;
            quote = 0;
            ++i;
            continue;
        }
        for (; i + 8 <= n; i += 8) {
            std::memcpy(&w, d + i, 8);
            if (bytesEqual(w, '"') | bytesEqual(w, '\'') | bytesEqual(w, '>')) break;
        }
        while (i < n && !is(rest[i], kTagStop)) ++i;
        if (i == n) break;
        if (rest[i] == '>') return i;
        quote = rest[i++];
    }
    return n;
}

// Returns true when a piece was consumed, and false when the buffer is empty or the next piece is
// not complete yet (and final is unset).
bool Tokenizer::token(bool final) {
    if (at_ >= buf_.size()) return false;
    if (buf_[at_] != '<') {
        const std::size_t used = text(at_, final);
        if (used == 0) return false;
        at_ += used;
        return true;
    }
    const std::string_view rest = std::string_view(buf_).substr(at_);
    std::size_t end = 0;
    // One byte after '<' cannot yet tell a tag from an instruction or comment.
    if (rest.size() < 2) {
        if (final) fail(MessageId::XmlEndsInMarkup);
        return false;
    }
    if (rest[1] == '?' || rest[1] == '!') {
        std::string_view close = "?>";
        std::size_t from = 2;
        if (rest[1] == '!') {
            // Nine bytes are enough to compare against the longest opener, "<![CDATA[".
            if (rest.size() < 9 && !final) return false;
            if (rest.substr(0, 4) == "<!--") {
                close = "-->";
                from = 4;
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                close = "]]>";
                from = 9;
                if (open_.empty()) fail(MessageId::XmlCdataOutsideRoot);
            } else if (rest.substr(0, 9) == "<!DOCTYPE") {
                refuse(MessageId::XmlDoctype);
            } else {
                fail(MessageId::XmlUnknownMarkup);
            }
        }
        // scanned_ counts from at_, so a search cut short by the end of one chunk resumes near
        // where it stopped.
        const std::size_t stop = rest.find(close, std::max(from, scanned_));
        if (stop == std::string_view::npos) {
            if (final) fail(MessageId::XmlUnendedMarkup);
            // Backing off by the terminator's length lets a terminator split across chunks be
            // found. For example, with 100 bytes and "-->", the search resumes at 97.
            scanned_ = std::max(from, rest.size() - std::min(rest.size(), close.size()));
            return false;
        }
        scanned_ = 0;
        end = stop + close.size();
        // Processing instructions are checked by declaration(). Comments are dropped without a
        // call to the handler.
        if (close == "?>") declaration(rest.substr(0, end));
        // CDATA content goes to the handler as it stands, without decoding references or line
        // ends.
        if (close == "]]>" && collect_) handler_->text(rest.substr(9, stop - 9));
        at_ += end;
        return true;
    }
    // A tag ends at the first '>' outside quotes; scanning resumes where the
    // last chunk ended, so that a long tag is not scanned again and again.
    std::size_t i = tagEnd(rest, std::max<std::size_t>(scanned_, 1), scanQuote_);
    if (i >= rest.size()) {
        if (final) fail(MessageId::XmlUnendedMarkup);
        scanned_ = i;
        return false;
    }
    scanned_ = 0;
    const std::string_view tag = rest.substr(0, i + 1);
    // The absolute offset, the length and raw_ describe the tag in hand while the handler is
    // called.
    tagOffset_ = base_ + at_;
    tagLength_ = static_cast<std::uint32_t>(tag.size());
    raw_ = tag;
    if (tag[1] == '/') {
        endTag(tag);
    } else {
        startTag(tag);
    }
    at_ += tag.size();
    return true;
}

// Returns how many bytes of text starting at at were consumed, or 0 to wait for more input.
std::size_t Tokenizer::text(std::size_t at, bool final) {
    const char* begin = buf_.data() + at;
    const auto* lt = static_cast<const char*>(std::memchr(begin, '<', buf_.size() - at));
    std::size_t length = lt ? static_cast<std::size_t>(lt - begin) : buf_.size() - at;
    if (!lt && !final) {
        // Wait for the '<' unless the run is long; then take it up to a safe cut.
        if (length < (1u << 20)) return 0;
        // Cuts off 16 bytes, then cuts before the last '&' among the 16 bytes before the cut.
        // decode() rejects references longer than 12 bytes, so no reference is split. Example:
        // length 1,048,600 becomes 1,048,584, and an '&' at index 10 of the tail lowers it by 6 to
        // 1,048,578. A trailing '\r' is also held back so that a CR LF pair is not split.
        length -= 16;
        const std::string_view tail(begin + length - 16, 16);
        const std::size_t amp = tail.rfind('&');
        if (amp != std::string_view::npos) length -= 16 - amp;
        if (begin[length - 1] == '\r') --length;
    }
    const std::string_view run(begin, length);
    // Outside the root element only whitespace may appear.
    if (open_.empty()) {
        if (!std::all_of(run.begin(), run.end(), space)) fail(MessageId::XmlTextOutsideRoot);
        return length;
    }
    const bool references = std::memchr(run.data(), '&', run.size()) != nullptr;
    // Fast path: without '&' or '\r' the text decodes to itself, so the view into buf_ is passed
    // on without a copy.
    if (collect_ && !references && std::memchr(run.data(), '\r', run.size()) == nullptr) {
        if (!run.empty()) handler_->text(run);  // nothing to decode: handed on as it stands
    } else if (collect_ || references) {
        text_.clear();
        decode(run, text_, false);  // references are checked even when the text is not wanted
        if (collect_ && !text_.empty()) handler_->text(text_);
    }
    return length;
}

// Appends the decoded form of in to out. Plain runs are copied in one piece; references and line
// ends are rewritten. With attribute set, line breaks and tabs become spaces.
void Tokenizer::decode(std::string_view in, std::string& out, bool attribute) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The bytes up to the next one that decodes to something else, in one piece.
        std::size_t plain = i;
        while (plain < in.size() && in[plain] != '&' && in[plain] != '\r' &&
               !(attribute && (in[plain] == '\n' || in[plain] == '\t'))) {
            ++plain;
        }
        out.append(in.data() + i, plain - i);
        i = plain;
        if (i == in.size()) break;
        const char c = in[i];
        if (c == '&') {
            const std::size_t semi = in.find(';', i);
            // A reference is at most 12 bytes counting '&' but not ';'. That bound also limits the
            // numeric digits that follow.
            if (semi == std::string_view::npos || semi - i > 12) fail(MessageId::XmlBadReference);
            const std::string_view ref = in.substr(i + 1, semi - i - 1);
            if (ref == "amp") out += '&';
            else if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else if (ref.size() > 1 && ref[0] == '#') {
                std::uint32_t cp = 0;
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                if (digits.empty()) fail(MessageId::XmlBadCharacterReference);
                const int base = hex ? 16 : 10;
                for (const char d : digits) {
                    const int v = digitValue(d, base);
                    // cp is checked before each multiplication, so it stays within 32 bits. For
                    // example, "&#x1F600;" gives cp 0x1F600, and appendUtf8 writes its four-byte
                    // form.
                    if (v < 0 || cp > 0x10FFFF) fail(MessageId::XmlBadCharacterReference);
                    cp = cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(v);
                }
                // Only the code points the XML Char production permits; for example, "&#0;" and
                // "&#xFFFE;" fail.
                const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                                     (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
                if (!allowed) fail(MessageId::XmlForbiddenCharacterReference);
                unicode::appendUtf8(out, static_cast<char32_t>(cp));
            } else {
                fail(Message(MessageId::XmlUndeclaredEntity, {ref}));
            }
            i = semi;
        } else if (c == '\r') {
            // Line ends read as "\n"; in attributes every line break or tab reads as a space.
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
            out += attribute ? ' ' : '\n';
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
        } else {
            out += c;
        }
    }
}

// pi is the whole instruction from "<?" to "?>". Only the target "xml" is checked further; other
// targets are accepted and ignored.
void Tokenizer::declaration(std::string_view pi) {
    std::size_t i = 2;
    while (i < pi.size() && nameChar(static_cast<unsigned char>(pi[i]))) ++i;
    const std::string_view target = pi.substr(2, i - 2);
    if (target.empty()) fail(MessageId::XmlUnnamedInstruction);
    if (target != "xml") return;
    // The declaration must start at byte 0, or at byte 3 after a byte order mark.
    if (base_ + at_ != (bom_ ? 3u : 0u)) fail(MessageId::XmlDeclarationNotFirst);
    const ValueSpan enc = findValue(pi.substr(0, pi.size() - 1), "encoding");
    if (enc.at == std::string_view::npos) return;
    std::string e(pi.substr(enc.at, enc.length));
    // The encoding name is compared without regard to ASCII letter case, so "utf-8" is accepted.
    for (char& c : e) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (e != "UTF-8" && e != "UTF8") refuse(Message(MessageId::XmlEncoding, {pi.substr(enc.at, enc.length)}));
}

// Searches from the innermost binding outward, so a nested declaration hides an outer one for the
// same prefix. The default namespace is recorded in defaultUri_ together with defaultKnown_, and
// the flag is cleared whenever bindings are pushed or popped.
std::string_view Tokenizer::resolveBound(std::string_view prefix) const {
    if (prefix.empty()) {
        defaultUri_ = {};
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->first.empty()) {
                defaultUri_ = it->second;
                break;
            }
        }
        defaultKnown_ = true;
        return defaultUri_;
    }
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->first == prefix) return it->second;
    if (!prefix.empty()) fail(Message(MessageId::XmlUndeclaredPrefix, {prefix}));
    return {};
}

void Tokenizer::startTag(std::string_view tag) {
    if (rootClosed_) fail(MessageId::XmlElementAfterRoot);
    // An empty element ends in "/>". body is the text between '<' and '>' (or "/>").
    const bool empty = tag.size() >= 3 && tag[tag.size() - 2] == '/';
    const std::string_view body = tag.substr(1, tag.size() - (empty ? 3 : 2));
    std::size_t i = 0;
    if (body.empty() || !nameStart(static_cast<unsigned char>(body[0]))) fail(MessageId::XmlBadElementName);
    while (i < body.size() && nameChar(static_cast<unsigned char>(body[i]))) ++i;
    const std::string_view qualified = body.substr(0, i);
    names_.clear();
    values_.clear();
    // Counts this tag's xmlns declarations, so that close() can pop exactly those.
    std::size_t bound = 0;
    // Attributes: names and decoded values, NUL-terminated, one after another.
    spans_.clear();
    seen_.clear();
    while (i < body.size()) {
        const std::size_t before = i;
        while (i < body.size() && space(body[i])) ++i;
        if (i >= body.size()) break;
        // Attributes must be separated by whitespace, so a="1"b="2" is rejected.
        if (i == before) fail(MessageId::XmlAttributesRunTogether);
        const std::size_t nameBegin = i;
        if (!nameStart(static_cast<unsigned char>(body[i]))) fail(MessageId::XmlBadAttributeName);
        while (i < body.size() && nameChar(static_cast<unsigned char>(body[i]))) ++i;
        const std::string_view name = body.substr(nameBegin, i - nameBegin);
        while (i < body.size() && space(body[i])) ++i;
        if (i >= body.size() || body[i] != '=') fail(Message(MessageId::XmlAttributeWithoutEquals, {name}));
        ++i;
        while (i < body.size() && space(body[i])) ++i;
        if (i >= body.size() || (body[i] != '"' && body[i] != '\'')) fail(MessageId::XmlAttributeWithoutQuote);
        const char quote = body[i++];
        // One pass to the closing quote, noting what the value must not hold or must have decoded.
        std::size_t close = i;
        bool less = false, plain = true;
        for (; close < body.size(); ++close) {
            const char c = body[close];
            if (c == quote) break;
            less = less || c == '<';
            plain = plain && !is(c, kValueDecode);
        }
        if (close == body.size()) fail(MessageId::XmlUnendedAttribute);
        if (less) fail(MessageId::XmlLessThanInAttribute);
        const std::string_view value = body.substr(i, close - i);
        i = close + 1;
        for (const std::string_view other : seen_) {
            // Duplicates are found by qualified name as written. Comparing size and first byte
            // first skips most full comparisons.
            if (other.size() == name.size() && other[0] == name[0] && other == name) {
                fail(Message(MessageId::XmlRepeatedAttribute, {name}));
            }
        }
        seen_.push_back(name);
        const std::size_t valueAt = values_.size();
        if (plain) {
            values_.append(value);
        } else {
            decode(value, values_, true);
        }
        // "xmlns" and "xmlns:p" become bindings instead of attributes. Their values are removed
        // from values_ again, and the handler never sees them.
        if (name.size() >= 5 && name[0] == 'x' && name.compare(0, 5, "xmlns") == 0 &&
            (name.size() == 5 || name[5] == ':')) {
            const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
            bindings_.emplace_back(std::string(prefix), *uris_.emplace(values_.substr(valueAt)).first);
            defaultKnown_ = false;
            values_.resize(valueAt);
            ++bound;
            continue;
        }
        values_ += '\0';
        spans_.emplace_back(seen_.size() - 1, valueAt);
    }
    // Names resolve once the tag's own declarations are bound, whatever their order.
    for (auto& [index, valueAt] : spans_) {
        const std::string_view name = seen_[index];
        index = names_.size();
        const auto [prefix, local] = splitName(name);
        if (prefix.empty()) {
            names_.append(name);
        } else {
            names_.append(resolve(prefix));
            names_ += kSeparator;
            names_.append(local);
            names_ += kSeparator;
            names_.append(prefix);
        }
        names_ += '\0';
    }
    attributes_.clear();
    // Pointers are taken only after names_ and values_ have stopped growing, since appending could
    // reallocate them. The list holds name and value pairs and ends in nullptr.
    for (const auto& [n, v] : spans_) {
        attributes_.push_back(names_.data() + n);
        attributes_.push_back(values_.data() + v);
    }
    attributes_.push_back(nullptr);
    const auto [prefix, local] = splitName(qualified);
    Name name{resolve(prefix), local, prefix};
    // Each open element records where its name starts in openNames_ and how many bindings it
    // pushed.
    open_.emplace_back(openNames_.size(), bound);
    openNames_.append(qualified);
    rootSeen_ = true;
    handler_->start(name, attributes_.data());
    if (empty) {
        // For an empty element, the end event is given the position just past the tag, with zero
        // length and no raw text.
        tagOffset_ += tagLength_;
        tagLength_ = 0;
        raw_ = {};
        handler_->end(name);
        close();
    }
}

// Undoes what startTag pushed for the innermost element. When the stack empties, rootClosed_ makes
// any later start tag an error.
void Tokenizer::close() {
    if (open_.back().second > 0) {
        bindings_.resize(bindings_.size() - open_.back().second);
        defaultKnown_ = false;
    }
    openNames_.resize(open_.back().first);
    open_.pop_back();
    if (open_.empty()) rootClosed_ = true;
}

void Tokenizer::endTag(std::string_view tag) {
    std::size_t i = 2;
    while (i < tag.size() && nameChar(static_cast<unsigned char>(tag[i]))) ++i;
    const std::string_view qualified = tag.substr(2, i - 2);
    while (i < tag.size() - 1 && space(tag[i])) ++i;
    if (i != tag.size() - 1) fail(MessageId::XmlBadEndTag);
    // Matched against the name as written in the start tag, prefix included, not against the
    // resolved namespace.
    if (open_.empty() || !std::equal(qualified.begin(), qualified.end(), openName().begin(), openName().end())) {
        fail(Message(MessageId::XmlEndTagMismatch, {qualified}));
    }
    const auto [prefix, local] = splitName(qualified);
    handler_->end(Name{resolve(prefix), local, prefix});
    close();
}

}  // namespace zembrix::xml
