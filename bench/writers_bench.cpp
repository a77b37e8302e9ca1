// The new-file writers: one list of every candidate as a new .xlsx, then that
// workbook packed into a .zip with a second copy, reporting the time each took.
//   zembrix-writers-bench ROWS OUT.xlsx [OUT.zip]
// Rows are realistic candidates (source file, sheet and row; school, name, sex;
// exam number, room, seat) under one heading row. Peak memory is for the caller
// to measure (bench/writers_bench.sh runs /usr/bin/time).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "seating_fixture.h"
#include "workbook/container/zip.h"
#include "workbook/xlsx/new_workbook.h"

namespace xlsx = zembrix::xlsx;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROWS OUT.xlsx [OUT.zip]\n", argv[0]);
        return 2;
    }
    const std::size_t count = std::strtoul(argv[1], nullptr, 10);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    // The processor time of every thread: on a busy machine the wall clock says more about the others.
    const auto cpuMs = [](std::clock_t from) {
        return 1000.0 * static_cast<double>(std::clock() - from) / CLOCKS_PER_SEC;
    };
    const auto t0 = Clock::now();
    const std::vector<zembrix::test::Entrant> roster = zembrix::test::realisticRoster(count, 2000);
    xlsx::NewSheet sheet;
    sheet.name = "全部考生";
    sheet.frozenRows = 1;
    sheet.columnWidths = {14, 8, 6, 8, 10, 6, 12, 6, 6};
    sheet.rows.push_back({});
    for (const char* heading : {"文件", "工作表", "行", "学校", "姓名", "性别", "考号", "考室", "座号"}) {
        sheet.rows.back().push_back(xlsx::NewCell::Text(heading));
    }
    // The rows come one at a time, as a caller with a million of them would hand them.
    std::size_t next = 0;
    char digits[48];
    sheet.moreRows = [&](xlsx::NewRow& row) {
        if (next == roster.size()) return false;
        const zembrix::test::Entrant& e = roster[next];
        const std::size_t room = next / 30 + 1, seat = next % 30 + 1;
        std::snprintf(digits, sizeof digits, "%04zu%02zu", room, seat);
        row.push_back(xlsx::NewCell::Text(next < roster.size() / 2 ? "一中考生.xlsx" : "二中考生.xls"));
        row.push_back(xlsx::NewCell::Text("Sheet1"));
        row.push_back(xlsx::NewCell::Number(static_cast<double>(next % (roster.size() / 2 + 1) + 3)));
        row.push_back(xlsx::NewCell::Text(e.school));
        row.push_back(xlsx::NewCell::Text(e.name));
        row.push_back(xlsx::NewCell::Text(e.sex));
        row.push_back(xlsx::NewCell::Text(digits));
        row.push_back(xlsx::NewCell::Text(std::string(digits, 4)));
        row.push_back(xlsx::NewCell::Text(std::string(digits + 4, 2)));
        ++next;
        return true;
    };
    const double built = ms(t0);
    try {
        const auto t1 = Clock::now();
        const std::clock_t c1 = std::clock();
        const std::vector<std::uint8_t> book = xlsx::newWorkbookBytes({sheet});
        const double written = ms(t1), writtenCpu = cpuMs(c1);
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));
        std::printf("%zu rows: roster %.0f ms, workbook %.0f ms (processor %.0f ms), %zu bytes", count, built, written,
                    writtenCpu, book.size());
        if (argc > 3) {
            const auto t2 = Clock::now();
            const std::clock_t c2 = std::clock();
            const std::vector<std::uint8_t> packed =
                zembrix::zip::packFiles({{"全部考生.xlsx", book}, {"全部考生.xlsx", book}});
            const double zipped = ms(t2), zippedCpu = cpuMs(c2);
            std::ofstream(argv[3], std::ios::binary)
                .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
            std::printf(", zip of two copies %.0f ms (processor %.0f ms), %zu bytes", zipped, zippedCpu, packed.size());
        }
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
