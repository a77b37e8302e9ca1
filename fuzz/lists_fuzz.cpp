// Several workbooks as one exam: the input is cut into workbooks at every
// "\nZEMBRIX-LIST\n" (a plain file is one), each added to one session, its
// sheets taken together when there is one, then checked, arranged, verified
// and saved to memory. What the session arranges must read back whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common.h"
#include "session/session.h"

using namespace zembrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view kCut = "\nZEMBRIX-LIST\n";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<std::uint8_t>> books;
    for (std::size_t at = 0;;) {
        const std::size_t cut = input.find(kCut, at);
        const std::string_view piece = input.substr(at, cut == std::string_view::npos ? cut : cut - at);
        books.emplace_back(piece.begin(), piece.end());
        if (cut == std::string_view::npos || books.size() == 6) break;
        at = cut + kCut.size();
    }
    Session session;
    for (std::size_t i = 0; i < books.size(); ++i) {
        // Every other workbook's school by hand: both ways of finding one are reached.
        const StepResult added =
            session.addBytes(std::move(books[i]), "b" + std::to_string(i) + ".xls", i % 2 ? "乙" : "");
        if (!added.done()) FUZZ_REQUIRE(!added.message.empty());
    }
    if (!session.hasWorkbook()) return 0;
    if (session.bookCount() == 1) {
        const StepResult chosen = session.useSheets(SheetChoice{true, {}});
        FUZZ_REQUIRE(chosen.done() || !chosen.message.empty());
    }
    session.setSeparation(size % 3 == 0 ? Session::Separation::AcrossRooms : Session::Separation::None);
    const StepResult check = session.check(Session::Overwrite::Allowed);
    if (!check.done()) return 0;
    const StepResult arranged = session.arrange();
    if (!arranged.done()) {
        FUZZ_REQUIRE(!arranged.message.empty());
        return 0;
    }
    const SeatingCheck read = session.verify(RoomPlan());
    if (!read.sound) std::fprintf(stderr, "our arrangement fails the read-back: %s\n", read.message.c_str());
    FUZZ_REQUIRE(read.sound);
    FUZZ_REQUIRE(read.seating.candidates.size() == static_cast<std::size_t>(session.recordCount()));
    for (std::size_t book = 0; book < session.bookCount(); ++book) {
        std::vector<std::uint8_t> bytes;
        const StepResult saved = session.saveToBytes(bytes, book);
        FUZZ_REQUIRE(saved.done() || !saved.message.empty());
    }
    return 0;
}
