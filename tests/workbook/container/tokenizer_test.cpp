/*
 * Feeds each XML case to Parser in one piece and to Tokenizer in pieces of several sizes, and
 * compares the two. Recorder turns every event into one line of a text log. For a start tag it
 * logs the name, the offset, length and raw text the parser reports, and the attributes. Text is
 * logged only inside t and v elements, joined across pieces. Each log ends with the kind of any
 * refusal.
 */
#include <gtest/gtest.h>

#include <memory>

#include "workbook/container/tokenizer.h"
#include "workbook/container/xml.h"
#include "workbook/error.h"

namespace zembrix::xml {
namespace {

// Everything a handler sees, as one text, so that two parsers can be compared.
class Recorder : public Handler {
public:
    // Recorder keeps a reference to the parser, so the parser must outlive it; Events<P> declares
    // the parser first for that reason.
    explicit Recorder(Events& events) : events_(events) {}
    void start(const Name& name, const char** atts) override {
        log += "<" + std::string(name.uri) + "|" + std::string(name.local) + "|" + std::string(name.prefix) + "@" +
               std::to_string(events_.offset()) + "+" + std::to_string(events_.length()) + "[" +
               std::string(events_.raw()) + "]";
        // atts holds names and values in turn and ends at a null name, so the loop steps by two.
        for (; *atts; atts += 2) log += " " + std::string(atts[0]) + "=" + std::string(atts[1]);
        // Only t and v elements have their text collected, so text in any other element is never
        // logged.
        events_.collectText(name.local == "t" || name.local == "v");
        log += "\n";
    }
    void end(const Name& name) override {
        // Collection is switched off before the flush, so text after this end tag is not gathered.
        // Pending text is logged above the end line.
        events_.collectText(false);
        flush();
        // An end with length zero is logged as empty rather than with its offset, so both parsers
        // must agree on which ends have no text of their own.
        log += "</" + std::string(name.local) + "@" +
               (events_.length() == 0 ? std::string("empty") : std::to_string(events_.offset())) + "\n";
    }
    // Text can arrive in several calls when a chunk edge splits it. Joining them in pending_ makes
    // the log the same however the input was cut.
    void text(std::string_view t) override { pending_ += t; }
    void flush() {
        if (!pending_.empty()) log += "text:" + pending_ + "\n";
        pending_.clear();
    }
    std::string log;

private:
    Events& events_;
    std::string pending_;
};

// Feeds xml in slices of step bytes; the last slice may be shorter. For example, 10 bytes with
// step 7 are fed as [0,7) then [7,10). Empty xml is never fed, so finish alone decides it. Any
// error kind other than Corrupt is logged as unsupported.
template <typename P>
std::string Events(std::string_view xml, std::size_t step) {
    P parser(nullptr, "part.xml");
    Recorder recorder(parser);
    parser.setHandler(recorder);
    try {
        for (std::size_t at = 0; at < xml.size(); at += step) parser.feed(xml.substr(at, step));
        parser.finish();
    } catch (const WorkbookError& e) {
        return recorder.log + "refused: " + (e.kind() == ErrorKind::Corrupt ? "corrupt" : "unsupported");
    }
    return recorder.log;
}

const std::string kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The tokenizer that reads sheets must see exactly what expat sees, however
// the part is cut into chunks, and refuse what expat refuses.
TEST(Tokenizer, SeesWhatExpatSeesInEveryChunking) {
    const std::vector<std::string> cases{
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" + kNs +
            "\" xmlns:r=\"urn:r\"><sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\" t=\"s\" r:id=\"x\"><v>12</v></c>"
            "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a&amp;b&#x4E00;&#20013;\r\nc "
            "</t></is></c></row>"
            "<row r=\"2\"/></sheetData></worksheet>",
        "\xEF\xBB\xBF<x:worksheet xmlns:x=\"" + kNs +
            "\"><!-- a > comment --><x:sheetData><?pi data?>"
            "<x:row r='3' a = \"1>2\" b=\"&lt;&quot;&apos;\t\n\"><x:c><x:v><![CDATA[<raw>]]></x:v></x:c></x:row>"
            "</x:sheetData></x:worksheet>",
        "<a xmlns=\"urn:a\"><b xmlns=\"urn:b\"><c/></b><d xmlns:p=\"urn:p\"><p:e p:f=\"1\"/></d><g/></a>",
        "<a mc:Ignorable=\"x\" xmlns:mc=\"urn:mc\" xmlns=\"urn:a\"><mc:b/></a>",  // declared after its use in the tag
        "<t>\xE4\xB8\xAD\xE6\x96\x87 &#x1F600; \xF0\x9F\x98\x80</t>",
        // quotes of the other kind and '>' inside values, tags longer than a word, line ends in text
        "<a xmlns=\"urn:a\"><bbbbbbbbbbbbbbbbbbbb   q='say \"hi\" > there'  r=\"it's\"  ></bbbbbbbbbbbbbbbbbbbb  >"
        "<c xmlns=\"urn:c\"><d>x\r\ny\rz</d></c><e xmlns=\"\"/><f/></a>",
        // refused alike
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
        "<a><b></a></b>",
        "<a>&unknown;</a>",
        "<a b=\"1\" b=\"2\"/>",
        "<a b=\"<\"/>",
        "<a>\x01</a>",
        "<a>\xC3\x28</a>",
        "<a>\xED\xA0\x80</a>",
        "<p:a/>",
        "<a></a><b/>",
        "<a>",
        "text<a/>",
        "<a>&#0;</a>",
        "",
    };
    for (const std::string& xml : cases) {
        // A step one past the size gives a single feed, so expat sees the whole part at once.
        const std::string expected = Events<Parser>(xml, xml.size() + 1);
        const bool refused = expected.find("refused: ") != std::string::npos;
        // One-byte pieces split every tag, entity reference and multi-byte UTF-8 sequence. Steps 2
        // and 7 cut at other places.
        for (const std::size_t step : {xml.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
            const std::string got = Events<Tokenizer>(xml, step);
            if (refused) {
                // What was reported before the refusal may differ: expat reads ahead.
                EXPECT_EQ(got.substr(got.find("refused: ") == std::string::npos ? got.size() : got.find("refused: ")),
                          expected.substr(expected.find("refused: ")))
                    << xml << " in chunks of " << step;
            } else {
                EXPECT_EQ(got, expected) << xml << " in chunks of " << step;
            }
        }
    }
}

}  // namespace
}  // namespace zembrix::xml
