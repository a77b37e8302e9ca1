/*
 * Paints the room documents onto a Qt paged device and writes them as a PDF file. paintPages
 * prepares an A4 page and a QPainter, then lets layOut draw through a Canvas. writePdf writes
 * through a capturing device: into a QSaveFile for ordinary paths, or into a plain QFile for
 * devices and pipes. It appends repaired text maps, then checks the capture, the flush and the
 * commit or close in turn, and keeps the first errno that explains a failure. CannotWritePdf turns
 * that errno and the state of the path into a message; namesWithoutFont checks names against the
 * installed fonts.
 */
#include "documents/paint.h"

#include <cerrno>
#include <functional>
#include <memory>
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
#include "messages/error.h"

namespace zembrix::documents {

using pages::Options;

// A4 less this all round, as the pages are laid out.
constexpr double kMargin = 15;
// At 720 dpi one millimetre is 720 / 25.4 ≈ 28.35 device units.
constexpr int kPdfResolution = 720;

namespace {

// Fonts and painting need Qt's GUI application object; without one Qt would abort.
void requireGuiApplication() {
    // A missing GUI application is a programming error, hence logic_error rather than UserError.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::logic_error(render(MessageId::DocumentsNeedGuiApplication));
}

// beforeEnd runs once the pages are painted, before the device is told the painting is over.
int paintPages(QPagedPaintDevice& device, const Seating& seating, const Options& options, GlyphOrder* order,
               const std::function<void()>& beforeEnd) {
    requireGuiApplication();
    // Only a PDF writer's pages can change shape in the middle: Qt's print preview lays every page out as the first.
    const bool turn = dynamic_cast<QPdfWriter*>(&device) == nullptr;
    // Only the first document's orientation is set, because the first page begins with the
    // painter.
    const bool landscapeFirst = !options.kinds.empty() && pages::documentKind(options.kinds.front()).landscape;
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(landscapeFirst && !turn ? QPageLayout::Landscape : QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);

    QPainter painter;
    if (!painter.begin(&device)) throw UserError(MessageId::DocumentsCannotPaint);
    Fonts fonts;
    Canvas canvas(device, painter, fonts, turn, order);
    const int painted = pages::layOut(canvas, seating, options);
    // The hook runs before painter.end, so whatever the writer emits when painting ends is
    // captured.
    if (beforeEnd) beforeEnd();
    painter.end();
    return painted;
}

}  // namespace

int paint(QPagedPaintDevice& device, const Seating& seating, const Options& options) {
    return paintPages(device, seating, options, nullptr, {});
}

void writePdf(const std::filesystem::path& path, const Seating& seating, const Options& options) {
    if (options.kinds.empty()) throw UserError(MessageId::DocumentsNoneChosen);
    if (seating.candidates.empty()) throw UserError(MessageId::DocumentsNoCandidates);
    requireGuiApplication();
    // Converts the native path bytes into the QString that Qt's file classes take.
    const QString name = QFile::decodeName(path.c_str());
    // A temporary file renamed over a device would take the device's place.
    std::error_code ec;
    // Passing ec keeps status from throwing; a missing path is then not special and gets a
    // QSaveFile.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    const bool special = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
                         !std::filesystem::is_directory(status);
    std::unique_ptr<QFileDevice> file;
    // Devices and pipes are opened and written in place.
    if (special) file = std::make_unique<QFile>(name);
    else file = std::make_unique<QSaveFile>(name);
    // Cleared so that a failed open leaves only its own errno, with 0 meaning unknown.
    errno = 0;
    if (!file->open(QIODevice::WriteOnly)) throw UserError(CannotWritePdf(path, errno));
    CapturingDevice device(*file);
    device.open(QIODevice::WriteOnly);
    GlyphOrder order;
    {
        // The writer is destroyed at the end of this scope, with all its output written, before
        // the text maps are appended.
        QPdfWriter writer(&device);
        writer.setResolution(kPdfResolution);
        writer.setCreator(QStringLiteral("Zembrix"));
        writer.setTitle(QString::fromStdString(options.title));
        paintPages(writer, seating, options, &order, [&device] { device.startCapture(); });
    }
    // Appends to the captured output through the same device, after the writer's last byte.
    repairTextMaps(device, order);
    device.close();
    errno = 0;
    // A write error recorded by the capturing device makes the file fail without a flush being
    // tried.
    bool written = device.failedWith() == 0 && file->flush();
    // The device's own error wins; otherwise errno is whatever flush left, possibly 0.
    int error = device.failedWith() != 0 ? device.failedWith() : errno;
    if (written) {
        errno = 0;
        // QSaveFile commits by renaming its temporary file over path; a plain QFile is closed and
        // its error state checked.
        if (auto* save = dynamic_cast<QSaveFile*>(file.get())) {
            written = save->commit();
        } else {
            file->close();
            written = file->error() == QFileDevice::NoError;
        }
        // Only a failed commit or close replaces the error with its own errno.
        if (!written) error = errno;
    }
    // A QSaveFile not committed removes its temporary file.
    if (!written) throw UserError(CannotWritePdf(path, error));
}

Message CannotWritePdf(const std::filesystem::path& path, int error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const auto why = [&]() -> Message {
        // A disk error that errno explains comes first; only then do the checks on path and its
        // folder run, and a failing check counts as false.
        if (const auto disk = DiskErrorReason(error)) return *disk;
        if (fs::is_directory(path, ec)) return MessageId::DocumentsPathIsFolder;
        if (!fs::exists(parent, ec)) return Message(MessageId::DocumentsFolderMissing, {parent.string()});
        if (!fs::is_directory(parent, ec)) return Message(MessageId::DocumentsParentNotFolder, {parent.string()});
        return MessageId::DocumentsNoWriteAccess;
    };
    return Message(MessageId::DocumentsCannotWrite, {path.string(), why()});
}

std::vector<std::string> namesWithoutFont(const Seating& seating) {
    requireGuiApplication();
    Fonts fonts;
    // A name is drawable when every character has a face in the installed fonts.
    return pages::undrawableNames(seating, [&fonts](char32_t c) { return fonts.drawable(c); });
}

}  // namespace zembrix::documents
