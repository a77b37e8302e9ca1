#include "cli/print.h"

#include <QGuiApplication>

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "arrange/seating.h"
#include "cli/usage.h"
#include "documents/documents.h"
#include "session/session.h"

namespace zembrix::cli {
namespace {

// The documents' keys, or each key with its name, as the usage and the refusals list them.
std::string documentList(bool withTitles) {
    std::string list;
    for (const documents::DocumentKind& kind : documents::documentKinds()) {
        if (!list.empty()) list += render(MessageId::CliListSeparator);
        list += withTitles ? render(Message(MessageId::CliUsageDocument, {kind.key, kind.title})) : kind.key;
    }
    return list;
}

std::vector<documents::Kind> chosenKinds(const std::string& text) {
    if (text == "all") return documents::allKinds();
    std::vector<documents::Kind> kinds;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string key = text.substr(at, comma - at);
        const std::optional<documents::Kind> kind = documents::kindByKey(key);
        if (!kind) throw UsageError(Message(MessageId::CliUnknownDocument, {key, documentList(false)}));
        if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) kinds.push_back(*kind);
        at = comma + 1;
    }
    return kinds;
}

// The usage's second column: where it starts, and how wide its lines run (a Chinese character is two wide).
constexpr std::size_t kColumn = 44;
constexpr std::size_t kColumnWidth = 51;

// text in the usage's second column, a line each "\n" and wherever a line is full. A run of
// ASCII letters stays whole; a closing mark stays with what it closes, an opening one with what follows.
std::string intoColumn(std::string_view text) {
    const auto isAscii = [](unsigned char c) { return c > ' ' && c < 0x80; };
    const auto closing = [](std::string_view c) {
        return c == "、" || c == "，" || c == "。" || c == "；" || c == "：" || c == "）";
    };
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view paragraph = text.substr(at, end - at);
        // Pieces that are not broken: where they start, their length and their width.
        struct Unit {
            std::size_t from, size, width;
        };
        std::vector<Unit> units;
        bool glue = false;  // the last piece was an opening mark
        for (std::size_t i = 0; i < paragraph.size();) {
            const auto c = static_cast<unsigned char>(paragraph[i]);
            std::size_t n = 1;
            std::size_t width = 1;
            if (isAscii(c)) {
                while (i + n < paragraph.size() && isAscii(static_cast<unsigned char>(paragraph[i + n]))) ++n;
                width = n;
            } else if (c >= 0x80) {
                while (i + n < paragraph.size() && (static_cast<unsigned char>(paragraph[i + n]) & 0xC0) == 0x80) ++n;
                width = 2;
            }
            const std::string_view piece = paragraph.substr(i, n);
            if (c != ' ' && !units.empty() && (glue || closing(piece))) {
                units.back().size += n;
                units.back().width += width;
            } else {
                units.push_back({i, n, width});
            }
            glue = piece == "（";
            i += n;
        }
        std::size_t used = 0;
        out.append(kColumn, ' ');
        for (const Unit& unit : units) {
            const std::string_view piece = paragraph.substr(unit.from, unit.size);
            if (used > 0 && used + unit.width > kColumnWidth) {
                out += '\n';
                out.append(kColumn, ' ');
                used = 0;
                if (piece == " ") continue;
            }
            out += piece;
            used += unit.width;
        }
        out += '\n';
        at = end + 1;
    }
    return out;
}

// Painting text needs Qt's font database, hence an application object; the
// command never shows a window, so no display is needed either.
void ensureGuiApplication() {
    if (QGuiApplication::instance() != nullptr) return;
    // Qt's own notes (a missing runtime folder, font fallbacks) are not for the user.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg) std::cerr << message.toStdString() << "\n";
    });
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zembrix-cli";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

}  // namespace

std::string PrintUsage() {
    return render(MessageId::CliUsagePrint) +
           intoColumn(render(Message(MessageId::CliUsagePrintText, {documentList(true)})));
}

int PrintDocuments(const PrintRequest& request) {
    documents::Options options;
    options.kinds = chosenKinds(request.documents);
    const std::filesystem::path file(request.file);
    std::filesystem::path output = request.output.empty() ? std::filesystem::path(file).replace_extension(".pdf")
                                                          : std::filesystem::path(request.output);
    if (output == file) throw UsageError(Message(MessageId::CliPdfNamedAsWorkbook, {output.string()}));

    Session session;
    const StepResult opened = session.open(file);
    if (!opened.done()) {
        std::cerr << opened.message << "\n";
        return 2;
    }
    if (request.headings) {
        const StepResult found = session.useHeadings(*request.headings);
        if (!found.done()) {
            std::cout << found.message << "\n";
            return found.status == StepResult::Status::Failed ? 2 : 1;
        }
    }
    const SeatingCheck check = session.verify(request.plan);
    if (!check.sound) {
        std::cout << check.message << "\n";
        return 1;
    }
    options.title = request.title ? *request.title : check.seating.title;

    ensureGuiApplication();
    const std::vector<std::string> names = documents::undrawableNames(check.seating);
    if (!names.empty()) {
        std::cerr << render(Message(MessageId::CliUndrawableNames, {names.size()}));
        for (const std::string& name : names) std::cerr << "  " << name << "\n";
    }
    documents::writePdf(output, check.seating, options);
    std::string each;
    int total = 0;
    for (const documents::Kind kind : options.kinds) {
        const int pages = documents::pageCount(check.seating, kind);
        total += pages;
        if (!each.empty()) each += render(MessageId::CliPrintSeparator);
        each += render(Message(MessageId::CliPrintPages, {documents::documentKind(kind).title, pages}));
    }
    std::cout << render(Message(MessageId::CliPrintWritten, {output.string(), each, total, check.seating.rooms.size(),
                                                             check.seating.candidates.size()}));
    return 0;
}

}  // namespace zembrix::cli
