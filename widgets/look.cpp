/*
 * Shared look of the windows: centring on the primary screen, the Song-style font, icons cut from
 * glyph strips, the program icon, a check for JPEG decoding and the install of Qt's Chinese
 * catalogue. ShowCentring works in two steps: centre() places the window by its size before
 * showing and arms a retry, and frameMayHaveChanged(), called from move and resize events, centres
 * it once more when the window manager's frame changes the outer size. LoadQtChinese keeps its
 * translator in a static guarded pointer, so later calls do nothing while it is installed.
 */
#include "widgets/look.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace zembrix {

void CentreOnPrimaryScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window is left where it is.
    if (screen == nullptr) return;
    // Before the window manager has framed the window its frame equals its client area.
    const QSize outer = window.frameGeometry().size();
    // Example: a 1920x1080 screen at (1920, 0) and an 800x600 frame give (560, 240) + (1920, 0) =
    // (2480, 240).
    const QPoint at = CentredPosition(screen->geometry().size(), outer) + screen->geometry().topLeft();
    window.move(at);
}

void ShowCentring::centre(QWidget& window) {
    CentreOnPrimaryScreen(window);
    // Records the outer size the first centring used, so a later event can tell whether the frame
    // has since been added.
    outerUsed_ = window.frameGeometry().size();
    pending_ = true;
}

void ShowCentring::frameMayHaveChanged(QWidget& window) {
    if (!pending_ || !window.isVisible() || window.frameGeometry().size() == outerUsed_) return;
    // Disarms before centring again, so the move this causes, and later moves by the user, do not
    // centre the window a third time.
    pending_ = false;
    CentreOnPrimaryScreen(window);
}

QFont SongFont(int pixels) {
    QFont font;
    // Families are tried in list order; the AR PL UMing names are fallbacks for systems without
    // SimSun.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing")});
    // Pixel size, not point size, so the height stays the same whatever the screen's DPI.
    font.setPixelSize(pixels);
    return font;
}

QIcon GlyphIcon(const QString& resource, int count) {
    const QImage strip(resource);
    QIcon icon;
    if (strip.isNull() || count < 1 || strip.height() < 1) return icon;
    // Each image is the strip's width divided by count, and the full strip height; e.g. a 32x16
    // strip with count 2 gives two 16x16 images.
    const int size = strip.width() / count;
    const QRgb transparent = strip.pixel(0, strip.height() - 1);
    // At most the first two images are used, as the Normal and Disabled modes; any further ones
    // are ignored.
    for (int i = 0; i < count && i < 2; ++i) {
        QPixmap pixmap = QPixmap::fromImage(strip.copy(i * size, 0, size, strip.height()));
        // Every pixel of the transparent colour is masked out of the image.
        pixmap.setMask(pixmap.createMaskFromColor(QColor(transparent), Qt::MaskInColor));
        icon.addPixmap(pixmap, i == 0 ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}

QIcon MainIcon() {
    return QIcon(QStringLiteral(":/pictures/mainicon.png"));
}

}  // namespace zembrix

#include <QCoreApplication>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <cstdio>

namespace zembrix {

bool RequireJpegSupport() {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // Both format names must be listed.
    const bool ok = formats.contains("jpeg") && formats.contains("jpg");
    if (!ok) std::fputs("zembrix: Qt has no JPEG decoder; the sample pictures stay blank.\n", stderr);
    return ok;
}

namespace {

// Qt 6 files the type names of the file dialog's list (Folder, Drive, ...) under
// QAbstractFileIconProvider; Qt 6.4's Chinese catalogue has them only under their
// Qt 5 home, QFileDialog, so they are looked up there when missing.
class QtChineseTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
        QString text = QTranslator::translate(context, source, disambiguation, n);
        // The fallback asks under "QFileDialog" with the same source text, so only empty answers
        // in that one context get a second lookup.
        if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", source, disambiguation, n);
        return text;
    }
};

}  // namespace

bool LoadQtChinese() {
    // The translator is a child of the application object, so the guarded pointer becomes null if
    // the application deletes it, and a later call then loads the catalogue again.
    static QPointer<QTranslator> installed;  // owned by the application object
    if (installed) return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QtChineseTexts(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        // A translator that failed to load or install is deleted here, and the static pointer
        // stays null.
        delete translator;
        std::fprintf(stderr,
                     "zembrix: %s/qtbase_zh_CN.qm is missing (qt6-translations-l10n); Qt's dialogs stay English.\n",
                     qPrintable(folder));
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace zembrix
