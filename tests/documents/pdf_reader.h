#pragma once
// Reading our PDFs back with poppler's tools (pdftotext, pdfinfo, pdffonts), which we did not write.
#include <filesystem>
#include <string>
#include <vector>

namespace zembrix::test {

// A command's standard output; fails the test when it does not exit 0.
std::string commandOutput(const std::string& command);

int pdfPages(const std::filesystem::path& pdf);
// One page (1-based) as pdftotext -layout lays it out.
std::string pdfPageText(const std::filesystem::path& pdf, int page);
// Every page, -layout, pages separated by form feeds.
std::vector<std::string> pdfAllPages(const std::filesystem::path& pdf);

struct PdfWord {
    double x = 0;  // centre, in points from the page's top-left corner
    double y = 0;
    double height = 0;
    std::string text;
};
// The words of one page with where they lie (pdftotext -bbox).
std::vector<PdfWord> pdfWords(const std::filesystem::path& pdf, int page);

struct PdfFont {
    std::string name;
    std::string type;
    bool embedded = false;
    bool unicodeMap = false;
};
std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf);

std::vector<std::string> lines(const std::string& text);

}  // namespace zembrix::test
