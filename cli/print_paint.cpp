// zembrix-print's print: the arrangement checked, and the documents painted with Qt into the PDF.
#include "cli/print.h"

#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

#include "arrange/seating.h"
#include "cli/usage.h"
#include "documents/documents.h"
#include "messages/message.h"
#include "session/session.h"

namespace zembrix::cli {
namespace {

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

int PrintDocuments(const PrintRequest& request) {
    const PrintTarget target = PrintTargetOf(request);
    const std::filesystem::path& output = target.output;
    documents::Options options;
    options.kinds = target.kinds;
    const std::filesystem::path file(request.file);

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
    // The arrangement read holds all the documents need: the workbook goes before painting.
    session.close();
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
