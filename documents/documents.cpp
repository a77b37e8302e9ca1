/*
 * Paints the room documents onto a Qt paged device and writes them as a PDF file. paintPages sets
 * A4 page size, margins and first orientation, opens a QPainter, and hands a Canvas to layOut.
 * writePdf wraps this in a QSaveFile and a capturing device, so the output written as painting
 * ends can be read back and corrected by repairTextMaps before the file is committed.
 * undrawableNames checks names against the installed fonts. Failures surface as std::runtime_error
 * carrying a rendered message.
 */
#include "documents/documents.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <QFile>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include "documents/canvas.h"
#include "documents/fonts.h"
#include "documents/text_map.h"

namespace zembrix::documents {

// A4 less this all round, as the pages are laid out.
constexpr double kMargin = 15;
// At 720 dpi one millimetre is 720 / 25.4 ≈ 28.35 device units.
constexpr int kPdfResolution = 720;

namespace {

// Fonts and painting need Qt's GUI application object; without one Qt would abort.
void requireGuiApplication() {
    // qobject_cast yields null both when there is no application and when it is only a
    // QCoreApplication.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::runtime_error(render(MessageId::DocumentsNeedGuiApplication));
}

std::string cannotWrite(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A bare file name's folder is the current directory.
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Checks run from the most specific cause to the least. Any filesystem error in ec makes a
    // check count as false, which falls through to the general no-access reason.
    const auto why = [&]() -> Message {
        if (fs::is_directory(path, ec)) return MessageId::DocumentsPathIsFolder;
        if (!fs::exists(parent, ec)) return Message(MessageId::DocumentsFolderMissing, {parent.string()});
        if (!fs::is_directory(parent, ec)) return Message(MessageId::DocumentsParentNotFolder, {parent.string()});
        return MessageId::DocumentsNoWriteAccess;
    };
    return render(Message(MessageId::DocumentsCannotWrite, {path.string(), why()}));
}

}  // namespace

namespace {

// beforeEnd runs once the pages are painted, before the device is told the painting is over.
int paintPages(QPagedPaintDevice& device, const Seating& seating, const Options& options, GlyphOrder* order,
               const std::function<void()>& beforeEnd) {
    requireGuiApplication();
    // Only a PDF writer's pages can change shape in the middle: Qt's print preview lays every page out as the first.
    const bool turn = dynamic_cast<QPdfWriter*>(&device) == nullptr;
    // Only the first document's orientation is set here, because the first page begins with the
    // painter in whatever orientation the device already has.
    const bool landscapeFirst = !options.kinds.empty() && documentKind(options.kinds.front()).landscape;
    device.setPageSize(QPageSize(QPageSize::A4));
    // A turning device stays portrait throughout.
    device.setPageOrientation(landscapeFirst && !turn ? QPageLayout::Landscape : QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);

    QPainter painter;
    // The painter must be active before the Canvas is used, since the first page paints without a
    // newPage.
    if (!painter.begin(&device)) throw std::runtime_error(render(MessageId::DocumentsCannotPaint));
    Fonts fonts;
    Canvas canvas(device, painter, fonts, turn, order);
    const int pages = layOut(canvas, seating, options);
    // The hook runs before painter.end, so whatever the writer emits when painting ends is
    // captured.
    if (beforeEnd) beforeEnd();
    painter.end();
    return pages;
}

}  // namespace

int paint(QPagedPaintDevice& device, const Seating& seating, const Options& options) {
    return paintPages(device, seating, options, nullptr, {});
}

void writePdf(const std::filesystem::path& path, const Seating& seating, const Options& options) {
    // Both checks come before the file is opened, so nothing is created when there is nothing to
    // print.
    if (options.kinds.empty()) throw std::runtime_error(render(MessageId::DocumentsNoneChosen));
    if (seating.candidates.empty()) throw std::runtime_error(render(MessageId::DocumentsNoCandidates));
    requireGuiApplication();
    // QSaveFile writes to a temporary file and replaces path only on commit.
    QSaveFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(cannotWrite(path));
    CapturingDevice device(file);
    device.open(QIODevice::WriteOnly);
    GlyphOrder order;
    {
        // The writer lives in its own scope so it is destroyed, with all its output written,
        // before the text maps are appended.
        QPdfWriter writer(&device);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Zembrix"));
        writer.setTitle(QString::fromStdString(options.title));
        paintPages(writer, seating, options, &order, [&device] { device.startCapture(); });
    }
    // Appends to the captured output through the same device, after the writer's last byte.
    repairTextMaps(device, order);
    device.close();
    // Without a successful commit, path keeps its old contents.
    if (!file.commit()) throw std::runtime_error(cannotWrite(path));
}

std::vector<std::string> undrawableNames(const Seating& seating) {
    requireGuiApplication();
    Fonts fonts;
    // A name is drawable when every character has a face in the installed fonts.
    return undrawableNames(seating, [&fonts](char32_t c) { return fonts.drawable(c); });
}

}  // namespace zembrix::documents
