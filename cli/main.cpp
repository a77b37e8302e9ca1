// zembrix-cli: the format check, the arrangement and its verification from the command line.
// CLI11 reads the command line; what the user sees of it is ours, in Chinese.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrange/check.h"
#include "arrange/engine.h"
#include "arrange/seating.h"
#include "arrange/text.h"
#include "cli/print.h"
#include "cli/report.h"
#include "workbook/workbook.h"
#include "zembrix/version.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kFileError = 2;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "用法：\n"
    "  zembrix-cli check FILE.xls                检查考生名单的格式，不保存任何改动\n"
    "  zembrix-cli arrange FILE.xls [-o OUT.xls] [--seats N]\n"
    "                                            检查格式并编排考号、考室、座号，\n"
    "                                            保存到原文件，或保存到 OUT.xls 而不改动原文件；\n"
    "                                            每个考室 N 个座位（1到99，默认30）\n"
    "  zembrix-cli verify FILE.xls [--seats N]   检查已编排的考号、考室、座号，并列出每个考室的\n"
    "                                            人数、男女、学校数和同校相邻，不保存任何改动；\n"
    "                                            不给 N 时以文件中最大的座号为每个考室的座位数\n"
    "  zembrix-cli print FILE.xls [-o OUT.pdf] [--doc 文档] [--title 考试名称] [--seats N]\n"
    "                                            检查编排后把考场文档写成一个PDF（A4）：默认写到\n"
    "                                            工作簿旁的同名 .pdf；文档为 seating（考场座次表）、\n"
    "                                            signin（考场签到表）、labels（桌贴）、summary（考场\n"
    "                                            安排总表）、schools（学校清单）或 all（默认），多个\n"
    "                                            用逗号隔开；考试名称默认为第1行的标题\n"
    "  zembrix-cli show FILE.xls [ROWS]          显示第一个工作表前几行（默认12行）的A到F列\n"
    "  zembrix-cli --help | --version\n"
    "\n"
    "考生名单在第一个工作表中：第1行标题，第2行表头，从第3行起每行一名考生，\n"
    "A列学校代码，B列姓名，C列性别（男/女）。考号、考室、座号写入D、E、F列。\n"
    "\n"
    "退出码：0 成功；1 格式检测、编排或编排检查未通过；2 用法错误或文件错误。\n";

// A mistake on the command line, in the words shown above the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text as a whole number in [low, high], or a UsageError naming what it is for.
std::int32_t wholeNumber(const std::string& text, std::int32_t low, std::int32_t high, const std::string& what) {
    const auto bad = [&] {
        return UsageError(what + "必须是" + std::to_string(low) + "到" + std::to_string(high) + "之间的整数：“" + text +
                          "”");
    };
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) throw bad();
    const long value = std::stol(text);
    if (value < low || value > high) throw bad();
    return static_cast<std::int32_t>(value);
}

std::int32_t roomSize(const std::string& text) {
    return wholeNumber(text, zembrix::kSmallestRoom, zembrix::kLargestRoom, "每个考室的座位数");
}

std::unique_ptr<zembrix::Workbook> openWorkbook(const std::string& file) {
    if (file.empty()) throw UsageError("缺少要处理的 .xls 或 .xlsx 文件。");
    return zembrix::Workbook::open(std::filesystem::path(file));
}

// ---- The commands: each adds its options to the parser and returns what runs them.
// Another command is one more such function, an entry in main's list and its
// lines in the usage text.

// A subcommand's parser, and its work once the command line is read.
struct Command {
    CLI::App* parser = nullptr;
    std::function<int()> run;
};

// The format check, its message and the head count; the file is not saved.
Command checkCommand(CLI::App& cli) {
    auto file = std::make_shared<std::string>();
    CLI::App* sub = cli.add_subcommand("check");
    sub->add_option("FILE", *file);
    return {sub, [file] {
        auto workbook = openWorkbook(*file);
        const zembrix::CheckOutcome check = zembrix::CheckFormat(true, workbook->firstSheet());
        std::cout << check.message << "\n";
        if (!check.passed()) return kRefused;
        std::cout << "考生 " << check.recordCount << " 人。\n";
        return kOk;
    }};
}

// Arranges and saves, in place or to -o; the rooms hold --seats candidates.
Command arrangeCommand(CLI::App& cli) {
    struct Args {
        std::string file, output, seats;
        CLI::Option* outputGiven = nullptr;
        CLI::Option* seatsGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("arrange");
    sub->add_option("FILE", args->file);
    args->outputGiven = sub->add_option("-o", args->output);
    args->seatsGiven = sub->add_option("--seats", args->seats);
    return {sub, [args] {
        const std::int32_t seats = args->seatsGiven->count() > 0 ? roomSize(args->seats) : zembrix::kSeatsPerRoom;
        if (args->outputGiven->count() > 0 && args->output.empty()) throw UsageError("-o 后面缺少要保存的文件名。");
        auto workbook = openWorkbook(args->file);
        zembrix::CellSheet& sheet = workbook->firstSheet();
        const zembrix::CheckOutcome check = zembrix::CheckFormat(true, sheet);
        std::cout << check.message << "\n";
        if (!check.passed()) return kRefused;
        zembrix::ArrangeSummary summary;
        try {
            // The tables are not needed once the sheet is written; their memory goes to the save.
            zembrix::Roster roster;
            summary = zembrix::ExecuteArrangement(sheet, roster, {}, seats);
        } catch (const zembrix::ArrangeError& e) {
            std::cout << e.what() << "\n";
            return kRefused;
        }
        if (!args->output.empty()) workbook->saveAs(std::filesystem::path(args->output));
        else workbook->save();
        for (const std::string& notice : workbook->saveNotices()) std::cout << notice << "\n";
        std::cout << zembrix::kArranged << "\n";
        std::cout << "考生 " << summary.candidates << " 人，学校 " << summary.schools << " 所，分组 " << summary.groups
                  << " 个，考室 " << summary.rooms << " 间。\n";
        return kOk;
    }};
}

// Checks an arranged sheet and reports on its rooms; the file is not saved.
Command verifyCommand(CLI::App& cli) {
    struct Args {
        std::string file, seats;
        CLI::Option* seatsGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("verify");
    sub->add_option("FILE", args->file);
    args->seatsGiven = sub->add_option("--seats", args->seats);
    return {sub, [args] {
        // Without --seats the largest seat in the file is taken as the room size.
        const std::int32_t seats = args->seatsGiven->count() > 0 ? roomSize(args->seats) : 0;
        auto workbook = openWorkbook(args->file);
        const zembrix::SeatingCheck check = zembrix::CheckSeating(workbook->firstSheet(), seats);
        if (!check.sound) {
            std::cout << check.message << "\n";
            return kRefused;
        }
        std::cout << zembrix::SeatingReport(check.seating);
        return kOk;
    }};
}

#ifdef ZEMBRIX_PRINT
// The room documents of an arranged sheet as one PDF; the workbook is not saved.
Command printCommand(CLI::App& cli) {
    struct Args {
        zembrix::cli::PrintRequest request;
        std::string seats, title;
        CLI::Option* seatsGiven = nullptr;
        CLI::Option* titleGiven = nullptr;
        CLI::Option* outputGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("print");
    sub->add_option("FILE", args->request.file);
    args->outputGiven = sub->add_option("-o", args->request.output);
    sub->add_option("--doc", args->request.documents);
    args->titleGiven = sub->add_option("--title", args->title);
    args->seatsGiven = sub->add_option("--seats", args->seats);
    return {sub, [args] {
        zembrix::cli::PrintRequest request = args->request;
        if (args->seatsGiven->count() > 0) request.seatsPerRoom = roomSize(args->seats);
        if (args->titleGiven->count() > 0) request.title = std::string(zembrix::trimmed(args->title));
        if (args->outputGiven->count() > 0 && request.output.empty()) throw UsageError("-o 后面缺少要写入的 PDF 文件名。");
        if (request.file.empty()) throw UsageError("缺少要处理的 .xls 或 .xlsx 文件。");
        try {
            return zembrix::cli::PrintDocuments(request);
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    }};
}
#endif

// The first rows of the first sheet, columns A to F, tab-separated.
Command showCommand(CLI::App& cli) {
    struct Args {
        std::string file, rows;
        CLI::Option* rowsGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("show");
    sub->add_option("FILE", args->file);
    args->rowsGiven = sub->add_option("ROWS", args->rows);
    return {sub, [args] {
        const std::int32_t rows = args->rowsGiven->count() > 0 ? wholeNumber(args->rows, 0, 99999, "行数") : 12;
        auto workbook = openWorkbook(args->file);
        zembrix::CellSheet& sheet = workbook->firstSheet();
        for (int row = 1; row <= std::min(rows, sheet.lastRow()); ++row) {
            for (int column = 1; column <= 6; ++column) std::cout << (column > 1 ? "\t" : "") << sheet.readCell(row, column);
            std::cout << "\n";
        }
        return kOk;
    }};
}

// ---- Reading the command line.

// CLI11 raises ArgumentMismatch for a value option given twice or left without
// its value; which one is read off the options, its English text never shown.
std::string mismatchMessage(const std::vector<Command>& commands, const std::vector<std::string>& args) {
    for (const Command& command : commands) {
        if (!command.parser->parsed()) continue;
        for (const CLI::Option* option : command.parser->get_options()) {
            if (option->get_positional()) continue;
            const std::string name = option->get_name();
            if (option->count() > 1) return "选项 " + name + " 只能给一次。";
            if (!args.empty() && option->check_name(args.back())) return "选项 " + name + " 后面缺少取值。";
        }
    }
    return "命令行的选项不完整。";
}

// The command the line names; anything CLI11 left over is a usage error.
const Command& chosenCommand(const CLI::App& cli, const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        if (!command.parser->parsed()) continue;
        const std::vector<std::string> extra = command.parser->remaining();
        if (!extra.empty()) throw UsageError("无法理解的参数：" + extra.front());
        return command;
    }
    const std::vector<std::string> extra = cli.remaining();
    if (extra.empty()) throw UsageError("缺少命令。");
    if (extra.front().starts_with("-")) throw UsageError("无法理解的参数：" + extra.front());
    throw UsageError("未知的命令：" + extra.front());
}

int usageError(const std::string& message) {
    std::cerr << message << "\n" << kUsage;
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    // The workbook's few large buffers come and go once each; keeping them on the
    // heap instead of fresh mappings saves a page fault per page every time.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    CLI::App cli("", "zembrix-cli");
    // Leftovers are collected, not refused, so that the message about them is ours.
    cli.allow_extras();
    // One command at a time: a second command's name after the first is its file.
    cli.require_subcommand(0, 1);
    cli.set_version_flag("--version", std::string("zembrix-cli ") + zembrix::kVersion);
    const std::vector<Command> commands{checkCommand(cli), arrangeCommand(cli), verifyCommand(cli), showCommand(cli),
#ifdef ZEMBRIX_PRINT
                                        printCommand(cli),
#endif
    };

    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        cli.parse(argc, argv);
        return chosenCommand(cli, commands).run();
    } catch (const CLI::CallForHelp&) {
        std::cout << kUsage;
        return kOk;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return kOk;
    } catch (const CLI::ArgumentMismatch&) {
        return usageError(mismatchMessage(commands, args));
    } catch (const CLI::ParseError&) {
        return usageError("无法理解的命令行。");
    } catch (const UsageError& e) {
        return usageError(e.what());
    } catch (const zembrix::WorkbookError& e) {
        std::cerr << e.what() << "\n";
        return kFileError;
    } catch (const std::exception& e) {
        std::cerr << zembrix::userMessage(e) << "\n";
        return kFileError;
    }
}
