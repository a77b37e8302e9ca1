#pragma once
// A streaming XML tokenizer for the two big parts of a workbook (the sheet and
// its shared strings), several times faster than expat on them. It reports the
// same events as xml::Parser to the same handlers and checks what makes XML
// well-formed: nesting, names, attribute syntax, references, UTF-8, namespace
// prefixes. Like xml::Parser it refuses DOCTYPEs and encodings other than UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "workbook/container/xml.h"

namespace zembrix::xml {

class Tokenizer : public Events {
public:
    Tokenizer(Handler* handler, std::string part);
    void setHandler(Handler& handler) { handler_ = &handler; }
    void feed(std::string_view chunk);
    void finish();

    std::uint64_t offset() const override { return tagOffset_; }
    std::uint32_t length() const override { return tagLength_; }
    std::string_view raw() const override { return raw_; }
    void collectText(bool on) override { collect_ = on; }
    bool sharesUris() const override { return true; }

private:
    // Handles the complete tokens at the front of buf_; false when more input is needed.
    bool token(bool final);
    std::size_t text(std::size_t at, bool final);
    // Where the tag ends ('>' outside quotes) from `from` on, or rest.size();
    // quote carries the open quote across calls.
    static std::size_t tagEnd(std::string_view rest, std::size_t from, char& quote);
    void startTag(std::string_view tag);
    void endTag(std::string_view tag);
    void declaration(std::string_view pi);
    void decode(std::string_view in, std::string& out, bool attribute);
    void checkUtf8(std::string_view chunk);
    // The uri a prefix is bound to; the default namespace's is kept while bindings stay.
    std::string_view resolve(std::string_view prefix) const {
        return prefix.empty() && defaultKnown_ ? defaultUri_ : resolveBound(prefix);
    }
    std::string_view resolveBound(std::string_view prefix) const;
    [[noreturn]] void fail(Message why) const;
    [[noreturn]] void refuse(Message why) const;

    Handler* handler_;
    std::string part_;
    std::string buf_;          // input not yet handled
    std::size_t at_ = 0;       // where handling resumes in buf_
    std::size_t scanned_ = 0;  // how far an unfinished tag at at_ has been scanned
    char scanQuote_ = 0;       // and the quote open there
    std::uint64_t base_ = 0;   // offset of buf_[0] in the part
    std::uint64_t tagOffset_ = 0;
    std::uint32_t tagLength_ = 0;
    std::string_view raw_;
    bool collect_ = false;
    bool started_ = false, bom_ = false, rootSeen_ = false, rootClosed_ = false;
    unsigned char utf8Pending_[4] = {};
    std::size_t utf8PendingLength_ = 0;
    std::uint64_t fed_ = 0;

    // The innermost open element's qualified name.
    std::string_view openName() const { return std::string_view(openNames_).substr(open_.back().first); }
    // Ends the innermost open element.
    void close();

    // Open elements: where the qualified name starts in openNames_, and how many
    // namespace bindings each added.
    std::vector<std::pair<std::size_t, std::size_t>> open_;
    std::string openNames_;
    // prefix -> uri, innermost last; each uri a view of its one copy in uris_
    std::vector<std::pair<std::string, std::string_view>> bindings_;
    std::unordered_set<std::string> uris_;  // nodes stay put, so their views do
    mutable std::string_view defaultUri_;   // what the empty prefix resolves to, while defaultKnown_
    mutable bool defaultKnown_ = false;
    // Scratch for the current tag's events.
    std::string names_, values_, text_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // (name, value) offsets in names_, values_
    std::vector<std::string_view> seen_;
    std::vector<const char*> attributes_;
};

}  // namespace zembrix::xml
