// zembrix-cli: the format check, the arrangement and its verification from the command line.
// CLI11 reads the command line; what the user sees of it is ours, in Chinese.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrange/arrangement.h"
#include "arrange/headings.h"
#include "arrange/numbering.h"
#include "arrange/room_plan.h"
#include "arrange/seating.h"
#include "cli/heap.h"
#include "cli/print_command.h"
#include "cli/steps.h"
#include "cli/usage.h"
#include "messages/message.h"
#include "report/report.h"
#include "rooms/plan_file.h"
#include "session/session.h"
#include "sheet/text.h"
#include "zembrix/version.h"

namespace {

// The usage, with the print command's lines where print is built.
std::string usage() {
#ifdef ZEMBRIX_PRINT
    return zembrix::render(zembrix::Message(zembrix::MessageId::CliUsage, {zembrix::cli::PrintUsage()}));
#else
    return zembrix::render(zembrix::Message(zembrix::MessageId::CliUsage, {""}));
#endif
}

using zembrix::Message;
using zembrix::MessageId;
using zembrix::StepResult;

using zembrix::cli::kFileError;
using zembrix::cli::kOk;
using zembrix::cli::kRefused;
using zembrix::cli::kUsageError;
using zembrix::cli::OpenInto;
using zembrix::cli::ReadByHeadings;
using zembrix::cli::StepFailed;
using zembrix::cli::UsageError;

// The text as a whole number in [low, high], or a UsageError naming what it is for.
std::int32_t wholeNumber(const std::string& text, std::int32_t low, std::int32_t high, MessageId what) {
    const auto bad = [&] { return UsageError(Message(MessageId::CliNotWholeNumber, {what, low, high, text})); };
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) throw bad();
    const long value = std::stol(text);
    if (value < low || value > high) throw bad();
    return static_cast<std::int32_t>(value);
}

zembrix::RoomPlan roomPlan(const std::string& text) {
    return zembrix::RoomPlan::uniform(
        wholeNumber(text, zembrix::kSmallestRoom, zembrix::kLargestRoom, MessageId::CliWhatRoomSize));
}

// --seats N or --rooms FILE (not both); none when neither was given.
struct RoomOptions {
    std::string seats, rooms;
    CLI::Option* seatsGiven = nullptr;
    CLI::Option* roomsGiven = nullptr;

    void addTo(CLI::App* sub) {
        seatsGiven = sub->add_option("--seats", seats);
        roomsGiven = sub->add_option("--rooms", rooms);
    }
    // Reads the plan's file: a plan that cannot be read is the file's fault (exit 2).
    std::optional<zembrix::RoomPlan> plan() const {
        if (seatsGiven->count() > 0 && roomsGiven->count() > 0) throw UsageError(Message(MessageId::CliRoomsAndSeats));
        if (seatsGiven->count() > 0) return roomPlan(seats);
        if (roomsGiven->count() > 0) {
            if (rooms.empty()) throw UsageError(Message(MessageId::CliMissingFile));
            return zembrix::ReadRoomPlan(std::filesystem::path(rooms));
        }
        return std::nullopt;
    }
};

// The format check; its warnings go to stderr first. Where it would empty the
// user's own columns, it refuses unless --overwrite was given.
StepResult checkStep(zembrix::Session& session, bool overwrite) {
    using Overwrite = zembrix::Session::Overwrite;
    StepResult check = session.check(overwrite ? Overwrite::Allowed : Overwrite::Ask);
    if (check.status == StepResult::Status::Question) {
        return {StepResult::Status::Refused, zembrix::render(Message(MessageId::CliOverwriteNeeded, {check.facts}))};
    }
    for (const std::string& warning : check.warnings) std::cerr << warning << "\n";
    return check;
}

// --by-headings, and what overrides the headings it finds; either override implies it.
struct HeadingOptions {
    bool byHeadings = false;
    std::string row, group;
    CLI::Option* rowGiven = nullptr;
    CLI::Option* groupGiven = nullptr;

    void addTo(CLI::App* sub) {
        sub->add_flag("--by-headings", byHeadings);
        rowGiven = sub->add_option("--heading-row", row);
        groupGiven = sub->add_option("--group", group);
    }
    std::optional<zembrix::HeadingChoice> choice() const {
        if (!byHeadings && rowGiven->count() == 0 && groupGiven->count() == 0) return std::nullopt;
        zembrix::HeadingChoice choice;
        if (rowGiven->count() > 0) {
            choice.headingRow =
                wholeNumber(row, 1, zembrix::CellSheet::kLargestSheetRow - 1, MessageId::CliWhatHeadingRow);
        }
        if (groupGiven->count() > 0) {
            choice.group = std::string(zembrix::trimmed(group));
            if (choice.group.empty()) throw UsageError(Message(MessageId::CliMissingGroup));
        }
        return choice;
    }
};

// FILE... (each FILE or FILE=学校) and --sheets, the lists of one exam.
struct ListOptions {
    std::vector<std::string> files;
    std::string sheets;
    CLI::Option* sheetsGiven = nullptr;

    void addTo(CLI::App* sub) {
        sub->add_option("FILE", files);
        sheetsGiven = sub->add_option("--sheets", sheets);
    }
    zembrix::cli::Lists lists() const {
        return zembrix::cli::ListsOf(files, sheetsGiven->count() > 0 ? std::optional(sheets) : std::nullopt);
    }
    // Several workbooks (not several sheets of one).
    bool severalFiles() const { return files.size() > 1; }
};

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
    struct Args {
        ListOptions lists;
        bool overwrite = false;
        HeadingOptions headings;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("check");
    args->lists.addTo(sub);
    sub->add_flag("--overwrite", args->overwrite);
    args->headings.addTo(sub);
    return {sub, [args] {
                const auto headings = args->headings.choice();
                const zembrix::cli::Lists lists = args->lists.lists();
                zembrix::Session session;
                if (const int code = OpenInto(session, lists)) return code;
                if (const int code = ReadByHeadings(session, headings)) return code;
                const StepResult check = checkStep(session, args->overwrite);
                if (!check.done()) return StepFailed(check);
                std::cout << check.message << "\n";
                std::cout << zembrix::render(Message(MessageId::CliCandidates, {session.recordCount()})) << "\n";
                return kOk;
            }};
}

// --separate (in each room) or --separate=rooms (across the rooms); CLI11
// gives a bare flag the text "true".
zembrix::Session::Separation separation(bool given, const std::string& value) {
    using Separation = zembrix::Session::Separation;
    if (!given) return Separation::None;
    if (value == "true" || value.empty()) return Separation::InRooms;
    if (value == "rooms") return Separation::AcrossRooms;
    throw UsageError(Message(MessageId::CliBadSeparate, {value}));
}

// --neighbours 4 or 8; 8 without it.
zembrix::NeighbourRule neighbourRule(bool given, const std::string& value) {
    if (!given || value == "8") return zembrix::NeighbourRule::Eight;
    if (value == "4") return zembrix::NeighbourRule::Four;
    throw UsageError(Message(MessageId::CliBadNeighbours, {value}));
}

// Arranges and saves, in place or to -o; the rooms hold --seats candidates.
Command arrangeCommand(CLI::App& cli) {
    struct Args {
        ListOptions lists;
        std::string output, seats, merged;
        bool overwrite = false;
        bool strict = false;
        CLI::Option* mergedGiven = nullptr;
        std::string separate, neighbours;
        CLI::Option* separateGiven = nullptr;
        CLI::Option* neighboursGiven = nullptr;
        HeadingOptions headings;
        RoomOptions rooms;
        CLI::Option* outputGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("arrange");
    args->lists.addTo(sub);
    sub->add_flag("--overwrite", args->overwrite);
    sub->add_flag("--strict", args->strict);
    args->mergedGiven = sub->add_option("--merged", args->merged);
    // A flag that may take a value only as --separate=rooms, so that the file after it stays the file.
    args->separateGiven = sub->add_flag("--separate", args->separate);
    args->neighboursGiven = sub->add_option("--neighbours", args->neighbours);
    args->headings.addTo(sub);
    args->outputGiven = sub->add_option("-o", args->output);
    args->rooms.addTo(sub);
    return {sub, [args] {
                zembrix::Session session;
                if (const auto plan = args->rooms.plan()) session.setRoomPlan(*plan);
                session.setSeparation(separation(args->separateGiven->count() > 0, args->separate),
                                      neighbourRule(args->neighboursGiven->count() > 0, args->neighbours));
                if (args->neighboursGiven->count() > 0 &&
                    session.separation() != zembrix::Session::Separation::AcrossRooms) {
                    throw UsageError(Message(MessageId::CliNeighboursWithoutRooms));
                }
                if (args->outputGiven->count() > 0 && args->output.empty())
                    throw UsageError(Message(MessageId::CliMissingOutput));
                if (args->mergedGiven->count() > 0 && args->merged.empty())
                    throw UsageError(Message(MessageId::CliMissingMerged));
                session.setStrict(args->strict);
                const auto headings = args->headings.choice();
                const zembrix::cli::Lists lists = args->lists.lists();
                if (const int code = OpenInto(session, lists)) return code;
                if (const int code = ReadByHeadings(session, headings)) return code;
                const StepResult check = checkStep(session, args->overwrite);
                if (check.status == StepResult::Status::Failed) return StepFailed(check);
                std::cout << check.message << "\n";
                if (!check.done()) return kRefused;
                const StepResult arranged = session.arrange();
                // The tables are not needed once the sheet is written; their memory goes to the save.
                session.dropRoster();
                if (!arranged.done()) return StepFailed(arranged);
                for (const std::string& warning : arranged.warnings) std::cerr << warning << "\n";
                // With several files -o names the folder their copies go to.
                const std::filesystem::path output(args->output);
                const StepResult saved = args->output.empty()         ? session.save()
                                         : args->lists.severalFiles() ? session.saveInto(output)
                                                                      : session.saveAs(output);
                if (!saved.done()) return StepFailed(saved);
                for (const std::string& notice : session.saveNotices()) std::cout << notice << "\n";
                if (args->mergedGiven->count() > 0) {
                    const StepResult merged = session.saveMergedList(std::filesystem::path(args->merged));
                    if (!merged.done()) return StepFailed(merged);
                }
                std::cout << zembrix::render(MessageId::Arranged) << "\n";
                if (session.lists().size() > 1) {
                    std::cout << zembrix::render(
                                     Message(MessageId::CliListsWritten, {session.lists().size(), session.bookCount()}))
                              << "\n";
                }
                const zembrix::ArrangeSummary& summary = session.summary();
                std::cout << zembrix::render(Message(MessageId::CliArrangeSummary, {summary.candidates, summary.schools,
                                                                                    summary.groups, summary.rooms}))
                          << "\n";
                return kOk;
            }};
}

// Checks an arranged sheet and reports on its rooms; the file is not saved.
Command verifyCommand(CLI::App& cli) {
    struct Args {
        ListOptions lists;
        bool json = false;
        HeadingOptions headings;
        RoomOptions rooms;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("verify");
    args->lists.addTo(sub);
    sub->add_flag("--json", args->json);
    args->rooms.addTo(sub);
    args->headings.addTo(sub);
    return {sub, [args] {
                // Without --seats or --rooms the largest seat in the file is taken as the room size.
                const std::optional<zembrix::RoomPlan> plan = args->rooms.plan();
                const zembrix::cli::Arrangement read =
                    zembrix::cli::ReadArrangement(args->lists.lists(), args->headings.choice(), plan);
                if (read.code != kOk) return read.code;
                const zembrix::SeatingCheck& check = read.check;
                std::cout << (args->json ? zembrix::SeatingJson(check.seating) : zembrix::SeatingReport(check.seating));
                return kOk;
            }};
}

#ifdef ZEMBRIX_PRINT
// The room documents of an arranged sheet as one PDF; the workbook is not saved.
Command printCommand(CLI::App& cli) {
    struct Args {
        zembrix::cli::PrintRequest request;
        ListOptions lists;
        std::string title;
        RoomOptions rooms;
        CLI::Option* titleGiven = nullptr;
        CLI::Option* outputGiven = nullptr;
        HeadingOptions headings;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("print");
    args->lists.addTo(sub);
    args->outputGiven = sub->add_option("-o", args->request.output);
    sub->add_option("--doc", args->request.documents);
    args->titleGiven = sub->add_option("--title", args->title);
    args->rooms.addTo(sub);
    args->headings.addTo(sub);
    return {sub, [args] {
                zembrix::cli::PrintRequest request = args->request;
                request.lists = args->lists.lists();
                request.headings = args->headings.choice();
                request.plan = args->rooms.plan();
                if (args->titleGiven->count() > 0) request.title = std::string(zembrix::trimmed(args->title));
                if (args->outputGiven->count() > 0 && request.output.empty())
                    throw UsageError(Message(MessageId::CliMissingPdfOutput));
                return zembrix::cli::PrintDocuments(request);
            }};
}
#endif

// The first rows of the first sheet, columns A to F, tab-separated.
Command showCommand(CLI::App& cli) {
    struct Args {
        std::string file, rows;
        HeadingOptions headings;
        CLI::Option* rowsGiven = nullptr;
    };
    auto args = std::make_shared<Args>();
    CLI::App* sub = cli.add_subcommand("show");
    sub->add_option("FILE", args->file);
    args->rowsGiven = sub->add_option("ROWS", args->rows);
    args->headings.addTo(sub);
    return {sub, [args] {
                const std::int32_t rows =
                    args->rowsGiven->count() > 0 ? wholeNumber(args->rows, 0, 99999, MessageId::CliWhatRows) : 12;
                const auto headings = args->headings.choice();
                zembrix::Session session;
                if (const int code = OpenInto(session, args->file)) return code;
                zembrix::CellSheet& sheet = *session.sheet();
                if (headings) {
                    // What was found, then the heading row and the rows below it in the columns read and written.
                    const StepResult found = session.useHeadings(*headings);
                    if (!found.done()) return StepFailed(found);
                    std::cout << found.message << "\n";
                    const zembrix::SheetLayout& layout = session.layout();
                    std::vector<int> columns;
                    for (const int c : {layout.groupColumn, layout.nameColumn, layout.sexColumn,
                                        layout.examNumberColumn, layout.roomColumn, layout.seatColumn}) {
                        if (c != 0) columns.push_back(c);
                    }
                    const int first = layout.firstRow - 1;
                    for (int column : columns)
                        std::cout << (column == columns.front() ? "" : "\t") << zembrix::ColumnName(column);
                    std::cout << "\n";
                    for (int row = first; row < first + rows && row <= sheet.lastRow(); ++row) {
                        for (int column : columns)
                            std::cout << (column == columns.front() ? "" : "\t") << sheet.readCell(row, column);
                        std::cout << "\n";
                    }
                    return kOk;
                }
                for (int row = 1; row <= std::min(rows, sheet.lastRow()); ++row) {
                    for (int column = 1; column <= 6; ++column)
                        std::cout << (column > 1 ? "\t" : "") << sheet.readCell(row, column);
                    std::cout << "\n";
                }
                return kOk;
            }};
}

// ---- Reading the command line.

// CLI11 raises ArgumentMismatch for a value option given twice or left without
// its value; which one is read off the options, its English text never shown.
Message mismatchMessage(const std::vector<Command>& commands, const std::vector<std::string>& args) {
    for (const Command& command : commands) {
        if (!command.parser->parsed()) continue;
        for (const CLI::Option* option : command.parser->get_options()) {
            if (option->get_positional()) continue;
            const std::string name = option->get_name();
            if (option->count() > 1) return Message(MessageId::CliOptionTwice, {name});
            if (!args.empty() && option->check_name(args.back()))
                return Message(MessageId::CliOptionWithoutValue, {name});
        }
    }
    return MessageId::CliOptionsIncomplete;
}

// The command the line names; anything CLI11 left over is a usage error.
const Command& chosenCommand(const CLI::App& cli, const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        if (!command.parser->parsed()) continue;
        const std::vector<std::string> extra = command.parser->remaining();
        if (!extra.empty()) throw UsageError(Message(MessageId::CliUnknownArgument, {extra.front()}));
        return command;
    }
    const std::vector<std::string> extra = cli.remaining();
    if (extra.empty()) throw UsageError(Message(MessageId::CliMissingCommand));
    if (extra.front().starts_with("-")) throw UsageError(Message(MessageId::CliUnknownArgument, {extra.front()}));
    throw UsageError(Message(MessageId::CliUnknownCommand, {extra.front()}));
}

// One line: what is wrong and where the usage is (--help prints it whole).
int usageError(const Message& message) {
    std::cerr << zembrix::render(Message(MessageId::CliUsageErrorLine, {message})) << "\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    zembrix::cli::TuneHeap();
#ifdef ZEMBRIX_PRINT
    zembrix::cli::KeepCommandLine(argc, argv);
#endif

    CLI::App cli("", "zembrix-cli");
    // Leftovers are collected, not refused, so that the message about them is ours.
    cli.allow_extras();
    // One command at a time: a second command's name after the first is its file.
    cli.require_subcommand(0, 1);
    cli.set_version_flag("--version", std::string("zembrix-cli ") + zembrix::kVersion);
    const std::vector<Command> commands{
        checkCommand(cli), arrangeCommand(cli), verifyCommand(cli), showCommand(cli),
#ifdef ZEMBRIX_PRINT
        printCommand(cli),
#endif
    };

    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        cli.parse(argc, argv);
        return chosenCommand(cli, commands).run();
    } catch (const CLI::CallForHelp&) {
        std::cout << usage();
        return kOk;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return kOk;
    } catch (const CLI::ArgumentMismatch&) {
        return usageError(mismatchMessage(commands, args));
    } catch (const CLI::ParseError&) {
        return usageError(MessageId::CliUnreadable);
    } catch (const UsageError& e) {
        return usageError(e.message());
    } catch (const std::exception& e) {
        std::cerr << zembrix::userMessage(e) << "\n";
        return kFileError;
    }
}
