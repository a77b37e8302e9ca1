#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "roundtrip.h"

namespace zembrix::corpus {
namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A bare record stream opening with the BOF of BIFF2, 3 or 4 (one of the corpus's raw
// streams opens with BIFF5-8's BOF instead, which is no known format without its
// compound file).
bool startsWithOldBof(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[2] = {};
    return in.read(head, 2) && head[0] == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04);
}

// The refusal a file must get where the corpus's MANIFEST.tsv says what it is (raw
// BIFF2-4, BIFF5 or BIFF8 in a Book stream, a FILEPASS, an encrypted .xlsx package,
// Strict Open XML, no compound file nor zip at all), by file name relative to the
// folder; files the manifest leaves open are not in the map. Fuzzers' inputs (the
// name says crash, clusterfuzz or fuzz) are damaged as well as what they are and
// may be refused as damaged first.
std::map<std::string, std::string> ExpectedRefusals(const std::string& format) {
    std::ifstream in(CorpusDir(format) / "MANIFEST.tsv");
    std::map<std::string, std::string> expected;
    std::map<std::string, std::size_t> column;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) column[fields[i]] = i;
            continue;
        }
        auto field = [&](const char* name) -> std::string {
            const auto at = column.find(name);
            return at != column.end() && at->second < fields.size() ? fields[at->second] : "";
        };
        const std::string file = field("file"), kind = field("kind");
        if (lowered(file).find("crash") != std::string::npos || lowered(file).find("fuzz") != std::string::npos)
            continue;
        const std::string stream = lowered(field("wbstream"));
        // A Book stream beside a Workbook one (Excel 97 wrote both for Excel 95) is no Excel 95 file.
        const bool bookOnly =
            stream == "/book" && lowered(field("other_streams")).find("/workbook") == std::string::npos;
        std::string says;
        if (format == "xls") {
            if (kind == "raw-biff") says = startsWithOldBof(CorpusDir(format) / file) ? "OldBiff" : "NotWorkbook";
            else if (kind.starts_with("other:")) says = "NotWorkbook";
            else if (kind == "ole" && bookOnly) says = field("bof_vers") == "0x600" ? "Biff8InBookStream" : "Biff5";
            else if (kind == "ole" && field("filepass") == "1") says = "XlsEncrypted";
        } else {
            if (kind == "ole") says = "EncryptedPackage";
            else if (field("strict") == "1") says = "XlsxStrict";
        }
        if (!says.empty()) expected[file] = says;
    }
    return expected;
}

// Every corpus file either opens, goes through check, arrangement or writes, saves
// and reopens with every cell as expected, or is refused with a WorkbookError: the
// one its manifest line calls for, where it calls for one.
class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, EveryFileRoundTripsOrIsRefusedWithAReason) {
    const std::string format = GetParam();
    const auto files = CorpusFiles(format);
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir(format) << "; skipping the corpus sweep";

    const std::map<std::string, std::string> expected = ExpectedRefusals(format);
    EXPECT_FALSE(expected.empty()) << "no refusal read from " << CorpusDir(format) / "MANIFEST.tsv";
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<std::string>> refused;
    for (const auto& file : files) {
        const std::string name = std::filesystem::relative(file, CorpusDir(format)).string();
        const RoundTrip r = RoundTripFile(file);
        if (const auto e = expected.find(name); e != expected.end()) {
            const bool asExpected = r.outcome == RoundTrip::Outcome::Refused && r.refusalName == e->second;
            EXPECT_TRUE(asExpected) << name << ": the manifest calls for " << e->second << "; "
                                    << (r.outcome == RoundTrip::Outcome::Refused
                                            ? "refused with " + r.refusalName + ": "
                                            : "not refused ")
                                    << r.message;
        }
        switch (r.outcome) {
            case RoundTrip::Outcome::Arranged:
                ++counts["opened+arranged"];
                break;
            case RoundTrip::Outcome::Written:
                ++counts["opened+written"];
                break;
            case RoundTrip::Outcome::Refused: {
                const std::string key = std::string("refused at ") + r.stage + ": " + KindName(r.refusal);
                ++counts[key];
                refused[key].push_back(name + "  " + r.message);
                break;
            }
            case RoundTrip::Outcome::Failed:
                ++counts["FAILED"];
                ADD_FAILURE() << name << ": " << r.message;
                break;
        }
    }
    std::cout << files.size() << " corpus files\n";
    for (const auto& [what, n] : counts) std::cout << "  " << what << ": " << n << "\n";
    for (const auto& [what, names] : refused) {
        std::cout << what << ":\n";
        for (const auto& n : names) std::cout << "    " << n << "\n";
    }
    EXPECT_GT(counts["opened+arranged"] + counts["opened+written"], 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Corpus, testing::Values("xls", "xlsx"),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zembrix::corpus

namespace zembrix::corpus {
namespace {

// Every roster fixture, whichever program wrote it, arranges as the same roster
// would on a plain in-memory sheet and reads back with that arrangement.
TEST(XlsxFixtures, ArrangeLikeAPlainCopyOfTheSameRoster) {
    const std::filesystem::path dir = std::filesystem::path(ZEMBRIX_SOURCE_DIR) / "tests" / "fixtures" / "xlsx";
    for (const char* name :
         {"roster_openpyxl", "roster_lo", "roster_gnumeric", "shared_strings", "inline_strings", "prefixed",
          "calcchain", "calcchain_partial", "no_r", "bom", "rich_text", "data_descriptor", "first_tab_not_sheet1"}) {
        const RoundTrip r = RoundTripFile(dir / (std::string(name) + ".xlsx"));
        EXPECT_EQ(r.outcome, RoundTrip::Outcome::Arranged) << name << ": " << r.message;
        EXPECT_GT(r.written.size(), 30u * 3) << name;
    }
}

}  // namespace
}  // namespace zembrix::corpus
