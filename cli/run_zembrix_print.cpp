// zembrix-cli's print: zembrix-print run on the same command line, so that no other command loads Qt.
#include "cli/print_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "messages/message.h"

extern char** environ;

namespace zembrix::cli {
namespace {

// Installed, zembrix-cli is in a bin folder and zembrix-print in ZEMBRIX_PRINT_FROM_BIN from
// there; in the build tree the two are side by side.
std::filesystem::path printProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "zembrix-print";
    const std::filesystem::path folder = self.parent_path();
    if (folder.filename() == "bin") return (folder / ZEMBRIX_PRINT_FROM_BIN).lexically_normal();
    return folder / "zembrix-print";
}

bool crashed(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT ||
           signal == SIGSYS || signal == SIGTRAP;
}

int refuse(const Message& message) {
    std::cerr << render(message) << "\n";
    return 2;
}

}  // namespace

int PrintDocuments(const PrintRequest& request) {
    // The command line's own refusals come before any program is started.
    PrintTargetOf(request);

    const std::filesystem::path program = printProgram();
    const std::string name = program.string();
    if (!program.is_absolute() || !std::filesystem::is_regular_file(program)) {
        return refuse(Message(MessageId::CliPrintProgramMissing, {name}));
    }
    const std::vector<std::string>& line = KeptCommandLine();
    if (line.empty()) throw std::logic_error("print: the command line was not kept");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (std::size_t i = 1; i < line.size(); ++i) argv.push_back(const_cast<char*>(line[i].c_str()));
    argv.push_back(nullptr);

    // Its output follows ours in order.
    std::cout.flush();
    pid_t child = 0;
    if (const int failed = posix_spawn(&child, name.c_str(), nullptr, nullptr, argv.data(), environ)) {
        return refuse(Message(MessageId::CliPrintProgramNotStarted, {name, std::strerror(failed)}));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        // A fault of its own is reported; a signal from outside (a closed pipe, Ctrl+C, kill)
        // ends zembrix-cli the same way, as it would have had it painted in this process.
        if (!crashed(signal)) {
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
        return refuse(
            Message(MessageId::CliPrintProgramFailed, {name, Message(MessageId::CliPrintProgramSignal, {signal})}));
    }
    const int code = WEXITSTATUS(status);
    // zembrix-print exits as zembrix-cli does; 126 and 127 are the loader's or exec's: it never ran.
    if (code == 0 || code == 1 || code == 2) return code;
    const Message reason(MessageId::CliPrintProgramExitCode, {code});
    if (code == 126 || code == 127) return refuse(Message(MessageId::CliPrintProgramNotStarted, {name, reason}));
    return refuse(Message(MessageId::CliPrintProgramFailed, {name, reason}));
}

}  // namespace zembrix::cli
