#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "roundtrip.h"

namespace zembrix::corpus {
namespace {

// Every corpus file either opens, goes through check, arrangement or writes, saves
// and reopens with every cell as expected, or is refused with a WorkbookError.
class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, EveryFileRoundTripsOrIsRefusedWithAReason) {
    const std::string format = GetParam();
    const auto files = CorpusFiles(format);
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << CorpusDir(format) << "; skipping the corpus sweep";

    std::map<std::string, int> counts;
    std::map<std::string, std::vector<std::string>> refused;
    for (const auto& file : files) {
        const std::string name = std::filesystem::relative(file, CorpusDir(format)).string();
        const RoundTrip r = RoundTripFile(file);
        switch (r.outcome) {
        case RoundTrip::Outcome::Arranged: ++counts["opened+arranged"]; break;
        case RoundTrip::Outcome::Written: ++counts["opened+written"]; break;
        case RoundTrip::Outcome::Refused: {
            const std::string key = std::string("refused at ") + r.stage + ": " + KindName(r.refusal);
            ++counts[key];
            refused[key].push_back(name + "  " + r.message);
            break;
        }
        case RoundTrip::Outcome::Failed: ++counts["FAILED"]; ADD_FAILURE() << name << ": " << r.message; break;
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
    for (const char* name : {"roster_openpyxl", "roster_lo", "roster_gnumeric", "shared_strings", "inline_strings", "prefixed",
                             "calcchain", "calcchain_partial", "no_r", "bom", "rich_text", "data_descriptor",
                             "first_tab_not_sheet1"}) {
        const RoundTrip r = RoundTripFile(dir / (std::string(name) + ".xlsx"));
        EXPECT_EQ(r.outcome, RoundTrip::Outcome::Arranged) << name << ": " << r.message;
        EXPECT_GT(r.written.size(), 30u * 3) << name;
    }
}

}  // namespace
}  // namespace zembrix::corpus
