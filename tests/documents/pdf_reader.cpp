/*
 * Runs poppler's command-line tools on a PDF through a shell pipe and parses their text output
 * into page counts, page text, positioned words and font rows for tests. Each reader quotes the
 * path with shellQuoted and goes through commandOutput, which records a test failure on a nonzero
 * exit but still returns what was read.
 */
#include "pdf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace zembrix::test {

namespace {

// Wraps the path in single quotes; an embedded quote becomes '\'' (close, escaped quote, reopen),
// so it's.pdf turns into 'it'\''s.pdf'.
std::string shellQuoted(const std::filesystem::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string unescapeXml(std::string s) {
    // &amp; comes last so that "&amp;lt;" ends as "&lt;" rather than "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        // Resuming at at + 1 steps past the text just inserted, so a produced "&" is not matched
        // again.
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::string(from).size(), to);
    }
    return s;
}

}  // namespace

std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    // pclose gives the wait status, which is nonzero when the command fails or is killed;
    // EXPECT_EQ does not stop the test.
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return out;
}

int pdfPages(const std::filesystem::path& pdf) {
    const std::string info = commandOutput("pdfinfo " + shellQuoted(pdf));
    for (const std::string& line : lines(info)) {
        std::istringstream in(line);
        std::string key;
        int pages = -1;
        // A line such as "Pages: 3" returns 3; lines whose second token is not a number fail
        // extraction and are skipped.
        if (in >> key >> pages && key == "Pages:") return pages;
    }
    ADD_FAILURE() << "pdfinfo gives no page count:\n" << info;
    return -1;
}

std::string pdfPageText(const std::filesystem::path& pdf, int page) {
    const std::string k = std::to_string(page);
    return commandOutput("pdftotext -layout -enc UTF-8 -f " + k + " -l " + k + " " + shellQuoted(pdf) + " -");
}

std::vector<std::string> pdfAllPages(const std::filesystem::path& pdf) {
    const std::string text = commandOutput("pdftotext -layout -enc UTF-8 " + shellQuoted(pdf) + " -");
    std::vector<std::string> pages;
    std::size_t start = 0;
    // Text before each form feed becomes one page; anything after the last form feed is not kept.
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
        pages.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

std::vector<PdfWord> pdfWords(const std::filesystem::path& pdf, int page) {
    const std::string k = std::to_string(page);
    const std::string html =
        commandOutput("pdftotext -bbox -enc UTF-8 -f " + k + " -l " + k + " " + shellQuoted(pdf) + " -");
    // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>
    auto number = [&html](std::size_t from, const char* name) {
        // Finds the first attribute of that name at or after from and reads up to 20 characters;
        // stod stops at the closing quote, and a missing attribute gives 0.
        const std::size_t at = html.find(std::string(name) + "=\"", from);
        return at == std::string::npos ? 0.0 : std::stod(html.substr(at + std::strlen(name) + 2, 20));
    };
    std::vector<PdfWord> words;
    for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        const std::size_t open = html.find('>', at);
        const std::size_t close = html.find("</word>", open);
        if (open == std::string::npos || close == std::string::npos) break;
        // Centre is the midpoint of the box, e.g. xMin 100 and xMax 120 give x 110; height is yMax
        // minus yMin.
        words.push_back({(number(at, "xMin") + number(at, "xMax")) / 2, (number(at, "yMin") + number(at, "yMax")) / 2,
                         number(at, "yMax") - number(at, "yMin"),
                         unescapeXml(html.substr(open + 1, close - open - 1))});
    }
    return words;
}

std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf) {
    // name type... encoding emb sub uni object ID: read from the right, since a type has spaces.
    std::vector<PdfFont> fonts;
    const std::vector<std::string> rows = lines(commandOutput("pdffonts " + shellQuoted(pdf)));
    // The first two rows are the column titles and the dashed rule.
    for (std::size_t i = 2; i < rows.size(); ++i) {
        std::istringstream in(rows[i]);
        std::vector<std::string> f;
        for (std::string t; in >> t;) f.push_back(t);
        if (f.size() < 7) continue;
        const std::size_t n = f.size();
        PdfFont font;
        font.name = f[0];
        // The last six tokens are encoding, emb, sub, uni and the two-part object ID, so the type
        // is every token between the name and those; n - 5 is emb and n - 3 is uni.
        for (std::size_t j = 1; j + 6 < n; ++j) font.type += (j > 1 ? " " : "") + f[j];
        font.embedded = f[n - 5] == "yes";
        font.unicodeMap = f[n - 3] == "yes";
        fonts.push_back(font);
    }
    return fonts;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace zembrix::test
