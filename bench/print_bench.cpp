// The printed documents of a realistic roster: builds the seating in memory, then
// writes the chosen documents to a PDF, reporting the time each step took.
//   zembrix-print-bench CANDIDATES KINDS OUT.pdf [SCHOOLS]
// KINDS: "all" or the documents' keys separated by commas (seating,signin,labels,summary,schools,seatmap,doorsign).
// Peak memory is for the caller to measure (bench/print_bench.sh runs /usr/bin/time).
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "documents/paint.h"
#include "seating_fixture.h"

namespace docs = zembrix::documents;
namespace pages = zembrix::pages;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CANDIDATES KINDS OUT.pdf [SCHOOLS]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    const std::size_t schools = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 2000;
    pages::Options options;
    options.title = "2024年春季XX片区学科考试";
    if (std::string(argv[2]) == "all") options.kinds = pages::allKinds();
    std::istringstream list(std::string(argv[2]) == "all" ? "" : argv[2]);
    for (std::string key; std::getline(list, key, ',');) {
        const std::optional<pages::Kind> kind = pages::kindByKey(key);
        if (!kind) {
            std::fprintf(stderr, "unknown document: %s\n", key.c_str());
            return 2;
        }
        options.kinds.push_back(*kind);
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    const auto t0 = Clock::now();
    const zembrix::Seating seating =
        zembrix::test::makeSeating(zembrix::test::realisticRoster(count, schools), 30, options.title);
    const double built = ms(t0);
    try {
        const auto t1 = Clock::now();
        docs::writePdf(argv[3], seating, options);
        const double written = ms(t1);
        std::printf("%zu candidates, %s: %d pages, roster %.0f ms, PDF %.0f ms\n", count, argv[2],
                    pages::pageCount(seating, options), built, written);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
