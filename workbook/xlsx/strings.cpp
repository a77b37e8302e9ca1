/*
 * Reads the shared-strings part in one streaming pass and rewrites it with new items and updated
 * counts. StringsScanner, a SAX handler on the tokenizer, fills SharedStrings with each item's
 * text, the root's prefix, the byte spans of the count and uniqueCount values, and where new items
 * can go. writePart turns those spans into sorted edits, then serves the new items in batches
 * through a Splicer. An empty root element is opened and closed around them.
 */
#include "workbook/xlsx/strings.h"

#include <algorithm>
#include <charconv>

#include "messages/message.h"
#include "workbook/container/tokenizer.h"
#include "workbook/container/xml.h"
#include "workbook/error.h"
#include "workbook/xlsx/splice.h"

namespace zembrix::xlsx {

class StringsScanner : public xml::Handler {
public:
    StringsScanner(SharedStrings& s, xml::Events& p, std::string part)
        : s_(s), p_(p), main_(p), part_(std::move(part)) {}

    void start(const xml::Name& name, const char** atts) override {
        // depth_ counts every element, including foreign-namespace ones that are otherwise
        // ignored, so the depth checks stay true.
        ++depth_;
        if (!main_(name.uri)) {
            if (depth_ == 1) broken(MessageId::XlsxNotStringTable);
            return;
        }
        const std::string_view n = name.local;
        if (depth_ == 1) {
            if (n != "sst") broken(MessageId::XlsxNotStringTable);
            // The prefix is kept with its colon, so new items are written in the root's own form.
            s_.prefix_ = name.prefix.empty() ? std::string() : std::string(name.prefix) + ":";
            s_.tagEnd_ = p_.offset() + p_.length();
            const std::string_view raw = p_.raw();
            number(atts, "count", raw, s_.countAt_, s_.countLength_, s_.count_);
            number(atts, "uniqueCount", raw, s_.uniqueAt_, s_.uniqueLength_, s_.unique_);
        } else if (depth_ == 2 && n == "si") {
            text_.clear();
            inItem_ = true;
        } else if (inItem_ && n == "rPh") {
            phonetic_ = depth_;
        } else if (inItem_ && n == "t" && phonetic_ == 0) {
            p_.collectText(true);
        }
    }

    void end(const xml::Name& name) override {
        const int depth = depth_--;
        // Collection stops at every end, so only the content of t elements reaches text_.
        p_.collectText(false);
        if (!main_(name.uri)) return;
        if (depth == phonetic_) phonetic_ = 0;
        if (depth == 2 && inItem_) {
            inItem_ = false;
            // Text arrives still escaped, and is decoded once the whole item is in.
            xml::decodeEscapes(text_);
            s_.texts_.add(text_);
        }
        if (depth == 1) {
            // An end with no bytes of its own means the root was self-closed, so new items go
            // where its "/>" lies.
            s_.empty_ = p_.length() == 0;
            s_.insertAt_ = s_.empty_ ? s_.tagEnd_ - 2 : p_.offset();
        }
    }

    void text(std::string_view t) override { text_.append(t); }

private:
    [[noreturn]] void broken(Message what) {
        throw WorkbookError(ErrorKind::Corrupt,
                            Message(MessageId::ContainerCorrupt,
                                    {Message(MessageId::XlsxInPart, {part_, std::move(what)}), MessageId::SaveAsXlsx}));
    }

    // Records the attribute only when its value is a whole non-negative integer and its span is
    // found in the raw tag; otherwise length stays 0 and writePart leaves the attribute alone. For
    // example, count="12a" or count="-1" is skipped.
    void number(const char** atts, std::string_view local, std::string_view raw, std::uint64_t& at,
                std::uint64_t& length, long long& value) {
        const char* v = xml::attribute(atts, local);
        if (!v) return;
        const std::string_view text = v;
        long long n = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), n);
        const xml::ValueSpan span = xml::findValue(raw, local);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size() || n < 0 || span.at == std::string_view::npos)
            return;
        at = p_.offset() + span.at;
        length = span.length;
        value = n;
    }

    SharedStrings& s_;
    xml::Events& p_;
    xml::MainNamespace main_;
    std::string part_;
    int depth_ = 0;
    int phonetic_ = 0;
    bool inItem_ = false;
    std::string text_;
};

SharedStrings::SharedStrings(const zip::Archive& archive, const zip::Entry& part, ByteProgress* read) {
    // Both reservations grow with the part's plausible size and are capped.
    texts_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(part.plausibleSize() / 24, 8u << 20)),
                   static_cast<std::size_t>(std::min<std::uint64_t>(part.plausibleSize() / 3, 256u << 20)));
    xml::Tokenizer parser(nullptr, part.name);
    StringsScanner scanner(*this, parser, part.name);
    parser.setHandler(scanner);
    archive.inflateAhead(part, [&](std::string_view chunk) {
        parser.feed(chunk);
        if (read) read->advance(chunk.size());
    });
    parser.finish();
}

void SharedStrings::writePart(const zip::Archive& archive, const zip::Entry& part, std::size_t count,
                              const std::function<std::string_view(std::size_t)>& text, long long referenceDelta,
                              const std::function<void(std::string_view)>& out, ByteProgress* written) const {
    std::vector<Edit> edits;
    if (countLength_ > 0) {
        // count moves by referenceDelta and never goes below 0: a count of 10 with a delta of -3
        // gives 7.
        edits.push_back({countAt_, countAt_ + countLength_, std::to_string(std::max(0LL, count_ + referenceDelta))});
    }
    if (uniqueLength_ > 0) {
        // uniqueCount grows by the new items: a uniqueCount of 5 with 2 new items gives 7.
        edits.push_back(
            {uniqueAt_, uniqueAt_ + uniqueLength_, std::to_string(unique_ + static_cast<long long>(count))});
    }
    // The Splicer needs edits in position order, and the two attributes may appear in either order
    // in the tag.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::size_t next = 0;
    std::size_t item = 0;
    bool opened = false, closed = !empty_;
    Edit batch;
    // The new items go in a few thousand at a time, all at the same place.
    const auto nextEdit = [&]() -> const Edit* {
        if (next < edits.size()) return &edits[next++];
        if (count == 0) return nullptr;
        if (empty_ && !opened) {
            opened = true;
            // The "/>" of an empty root becomes ">", and the items and end tag then go at its old
            // end, insertAt_ + 2.
            batch = {insertAt_, insertAt_ + 2, ">"};
            return &batch;
        }
        if (item < count) {
            batch = {empty_ ? insertAt_ + 2 : insertAt_, empty_ ? insertAt_ + 2 : insertAt_, {}};
            // 4096 items per batch limits how much new text is held at once.
            for (const std::size_t stop = std::min(count, item + 4096); item < stop; ++item) {
                const std::string_view t = text(item);
                batch.text += '<' + prefix_ + "si><" + prefix_ + "t";
                if (!t.empty() && (t.front() == ' ' || t.back() == ' ' || t.front() == '\t' || t.back() == '\t' ||
                                   t.front() == '\n' || t.back() == '\n')) {
                    batch.text += " xml:space=\"preserve\"";
                }
                batch.text += '>';
                xml::appendEscaped(batch.text, t);
                batch.text += "</" + prefix_ + "t></" + prefix_ + "si>";
            }
            return &batch;
        }
        if (!closed) {
            closed = true;
            batch = {insertAt_ + 2, insertAt_ + 2, "</" + prefix_ + "sst>"};
            return &batch;
        }
        return nullptr;
    };
    Splicer splicer(nextEdit, out);
    archive.inflate(
        part,
        [&](std::string_view chunk) {
            splicer.feed(chunk);
            if (written) written->advance(chunk.size());
        },
        false);
    splicer.finish();
}

}  // namespace zembrix::xlsx
