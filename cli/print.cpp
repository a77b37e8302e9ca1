#include "cli/print.h"

#include <QGuiApplication>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "arrange/seating.h"
#include "documents/documents.h"
#include "session/session.h"

namespace zembrix::cli {
namespace {

std::vector<documents::Kind> chosenKinds(const std::string& text) {
    if (text == "all") return documents::allKinds();
    std::vector<documents::Kind> kinds;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string key = text.substr(at, comma - at);
        bool known = false;
        for (const documents::Kind kind : documents::allKinds()) {
            if (key != documents::kindKey(kind)) continue;
            known = true;
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
        }
        if (!known) {
            throw std::invalid_argument("未知的文档：“" + key + "”。可以是 seating、signin、labels、summary、schools 或 all，多个用逗号隔开。");
        }
        at = comma + 1;
    }
    return kinds;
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

std::string PrintUsage() { return render(MessageId::CliUsagePrint); }

int PrintDocuments(const PrintRequest& request) {
    documents::Options options;
    options.kinds = chosenKinds(request.documents);
    const std::filesystem::path file(request.file);
    std::filesystem::path output = request.output.empty() ? std::filesystem::path(file).replace_extension(".pdf")
                                                          : std::filesystem::path(request.output);
    if (output == file) throw std::invalid_argument("PDF 文件不能与工作簿同名：" + output.string());

    Session session;
    const StepResult opened = session.open(file);
    if (!opened.done()) {
        std::cerr << opened.message << "\n";
        return 2;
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
        std::cerr << "警告：以下 " << names.size() << " 名考生的姓名中有本机字体无法显示的字，打印出来会是空框，请手工填写：\n";
        for (const std::string& name : names) std::cerr << "  " << name << "\n";
    }
    documents::writePdf(output, check.seating, options);
    std::cout << "已写入 " << output.string() << "：";
    int total = 0;
    for (std::size_t i = 0; i < options.kinds.size(); ++i) {
        const int pages = documents::pageCount(check.seating, options.kinds[i]);
        total += pages;
        std::cout << (i ? "，" : "") << documents::kindTitle(options.kinds[i]) << " " << pages << " 页";
    }
    std::cout << "，共 " << total << " 页（考室 " << check.seating.rooms.size() << " 间，考生 " << check.seating.candidates.size()
              << " 人）。\n";
    return 0;
}

}  // namespace zembrix::cli
