// zembrix-print's print: the arrangement checked, and the documents painted with Qt into the PDF.
// A PDF that cannot be written is the user's to mend: writePdf's UserError, exit 2 (main's catch).
#include "cli/print_command.h"

#include <QGuiApplication>

#include <iostream>
#include <string>
#include <vector>

#include "arrange/seating.h"
#include "cli/steps.h"
#include "documents/paint.h"
#include "messages/message.h"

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
    pages::Options options;
    options.kinds = target.kinds;

    const Arrangement read = ReadArrangement(request.lists, request.headings, request.plan);
    if (read.code != kOk) return read.code;
    const SeatingCheck& check = read.check;
    options.title = request.title ? *request.title : check.seating.title;

    ensureGuiApplication();
    const std::vector<std::string> names = documents::namesWithoutFont(check.seating);
    if (!names.empty()) {
        std::cerr << render(Message(MessageId::CliUndrawableNames, {names.size()}));
        for (const std::string& name : names) std::cerr << "  " << name << "\n";
    }
    documents::writePdf(output, check.seating, options);
    std::string each;
    int total = 0;
    for (const pages::Kind kind : options.kinds) {
        const int count = pages::pageCount(check.seating, kind);
        total += count;
        if (!each.empty()) each += render(MessageId::CliPrintSeparator);
        each += render(Message(MessageId::CliPrintPages, {pages::documentKind(kind).title, count}));
    }
    std::cout << render(Message(MessageId::CliPrintWritten, {output.string(), each, total, check.seating.rooms.size(),
                                                             check.seating.candidates.size()}));
    return kOk;
}

}  // namespace zembrix::cli
