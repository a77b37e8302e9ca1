// On a real X server: both windows and the open dialog as a user sees them, saved
// as screenshots; the captions as the window manager receives them, and places.
#include <QFileDialog>
#include <QListView>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <utility>

#include "about/About.h"
#include "app/Main.h"
#include "print/PrintForm.h"
#include "widgets/look.h"

// Answers the file dialog with one path and photographs every other dialog as shown.
class PhotographingDialogs final : public zembrix::Dialogs {
public:
    // Every file dialog will be answered with this one path.
    explicit PhotographingDialogs(QString path) : path_(std::move(path)) {}
    // Every message is recorded in the order shown, and nothing is put on screen for it.
    void warning(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { messages << text; }
    void failure(QWidget*, const QString& text) override { messages << text; }
    // Records the question and always answers no.
    bool ask(QWidget*, const QString& text) override {
        messages << text;
        return false;
    }
    // Returns the stored path without ever showing the file dialog.
    std::optional<QString> chooseFile(QFileDialog&) override { return path_; }
    // Shows the dialog for real and photographs it once it is exposed, returning Rejected if it
    // never is. The preview gets a fixed size fitted to the width, so its picture is repeatable,
    // and its page count is kept. The documents form is accepted, so the preview follows it; the
    // preview is rejected, so nothing prints.
    int run(QDialog& dialog) override {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) return QDialog::Rejected;
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
            preview->resize(900, 760);
            if (auto* pages = preview->findChild<QPrintPreviewWidget*>()) {
                pages->fitToWidth();
                previewPages = pages->pageCount();
            }
        }
        // Gives the dialog time to finish painting before it is grabbed.
        QTest::qWait(200);
        const bool isForm = qobject_cast<zembrix::TPrintForm*>(&dialog) != nullptr;
        const QString name = isForm ? QStringLiteral("print-dialog.png") : QStringLiteral("print-preview.png");
        // Counts only the screenshots actually written; the test expects two.
        saved += dialog.grab().save(QStringLiteral(ZEMBRIX_SCREENSHOT_DIR "/") + name) ? 1 : 0;
        dialog.hide();
        return isForm ? QDialog::Accepted : QDialog::Rejected;
    }
    QStringList messages;
    int saved = 0;
    int previewPages = 0;

private:
    QString path_;
};

// Runs only under xcb and writes each window's screenshot into the screenshot folder. It also
// compares the titles and positions the X server holds against the expected ones.
class ScreenshotTest : public QObject {
    Q_OBJECT

private:
    // The window's title as the X server holds it, read with xprop (scripts/setup.sh
    // installs it); when it cannot be read, a text that no title equals, so the check fails.
    static QString serverTitle(QWidget& window) {
        QProcess xprop;
        // xprop prints UTF-8 only under a UTF-8 locale; the test runs under LANG=C.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xprop.setProcessEnvironment(environment);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
        // The fallback text carries the process error, so a failed comparison shows why.
        if (!xprop.waitForFinished(10'000) || xprop.exitCode() != 0)
            return QStringLiteral("(xprop could not read the title: %1)").arg(xprop.errorString());
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        const QString prefix = QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"");
        // Output in any other form is returned whole, so the mismatch shows what xprop printed.
        if (!out.startsWith(prefix) || !out.endsWith(QLatin1Char('"'))) return out;
        // Drops the prefix and the closing quote: `_NET_WM_NAME(UTF8_STRING) = "打开"` gives 打开.
        return out.mid(prefix.size(), out.size() - prefix.size() - 1);
    }

private slots:
    void initTestCase() {
        // Captions and screenshots need a real X server; any other platform fails the whole run
        // here.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(zembrix::RequireJpegSupport());
        QVERIFY(zembrix::LoadQtChinese());
        QCoreApplication::setApplicationName(zembrix::kApplicationTitle);
        // The screenshot folder is created once, before any test saves into it.
        QVERIFY(QDir().mkpath(QStringLiteral(ZEMBRIX_SCREENSHOT_DIR)));
    }

    void mainWindow() {
        zembrix::WidgetDialogs dialogs;
        zembrix::TMainForm form(dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The client area has a fixed size, and the outer frame is centred on the primary screen
        // by the same rule the window uses.
        QCOMPARE(form.geometry().size(), QSize(615, 423));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(form.frameGeometry().topLeft(), zembrix::CentredPosition(screen.size(), form.frameGeometry().size()));

        // What the X server holds as the title: nothing appended to the caption.
        { QCOMPARE(serverTitle(form), QStringLiteral("ZembrixV1.0-[功能:学校尽量打乱,男女生尽量交叉.]-作者:Tovrin")); }
        // A short pause lets the last paint land before the grab.
        QTest::qWait(50);
        QVERIFY(form.grab().save(QStringLiteral(ZEMBRIX_SCREENSHOT_DIR "/main-window.png")));
    }

    // The open dialog on a folder of rosters in both formats, an .xlsx chosen.
    void openDialog() {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QDir folder(temporary.filePath(QStringLiteral("考生名单")));
        QVERIFY(folder.mkpath(QStringLiteral("往届")));
        // Two spreadsheets in each format, one with an upper-case extension, plus a text file that
        // the dialog's filter must hide.
        const std::pair<const char*, const char*> copies[] = {
            {"roster_xlwt.xls", "高一名单.xls"},
            {"xlsx/roster_openpyxl.xlsx", "高二名单.xlsx"},
            {"xlsx/roster_lo.xlsx", "ROSTER.XLSX"},
            {"README.md", "说明.txt"},
        };
        for (const auto& [fixture, name] : copies) {
            QVERIFY(QFile::copy(QStringLiteral(ZEMBRIX_FIXTURE_DIR "/") + QString::fromUtf8(fixture),
                                folder.filePath(QString::fromUtf8(name))));
        }
        zembrix::WidgetDialogs dialogs;
        zembrix::TMainForm form(dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The window's own open dialog is shown directly, not through the fake dialogs, so it
        // appears as a user would see it.
        QFileDialog& dialog = *form.OpenDialog;
        dialog.setDirectory(folder.path());
        dialog.selectFile(folder.filePath(QStringLiteral("高二名单.xlsx")));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("打开"));
        QCOMPARE(serverTitle(dialog), QStringLiteral("打开"));
        // The listing arrives from the model's thread; the text file stays hidden.
        auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view != nullptr);
        // Reads the names under the view's root and sorts them, so the order the model gives does
        // not matter.
        const auto listed = [view] {
            QStringList names;
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                names << view->model()->index(row, 0, view->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        QStringList expected{"往届", "ROSTER.XLSX", "高一名单.xls", "高二名单.xlsx"};
        expected.sort();
        // Polls until the listing, filled from another thread, matches the expected names.
        QTRY_COMPARE(listed(), expected);
        QTest::qWait(50);
        QVERIFY(dialog.grab().save(QStringLiteral(ZEMBRIX_SCREENSHOT_DIR "/open-dialog.png")));
    }

    // Ctrl+P after an arrangement: the documents dialog, then the preview.
    void printDialogAndPreview() {
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        const QString path = temporary.filePath(QStringLiteral("期末考试名单.xls"));
        QVERIFY(QFile::copy(QStringLiteral(ZEMBRIX_FIXTURE_DIR "/roster_lo.xls"), path));
        // Owner write permission lets the arrangement be saved into the copy.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        PhotographingDialogs dialogs(path);
        zembrix::TMainForm form(dialogs);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The open button is answered with the copied path by PhotographingDialogs.
        form.OpenBtn->click();
        form.CheckBtn->click();
        form.ExecuteBtn->click();
        QCOMPARE(dialogs.messages.last(), QStringLiteral("考号编排成功！"));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keySequence(&form, QKeySequence::Print);
        // One screenshot of the documents form and one of the preview.
        QCOMPARE(dialogs.saved, 2);
        QVERIFY(dialogs.previewPages > 2);
    }

    void aboutWindow() {
        zembrix::TAboutForm about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The about window has a fixed size, and its memory text must end with " KB".
        QCOMPARE(about.geometry().size(), QSize(330, 225));
        QVERIFY(about.PhysMem->text().endsWith(QStringLiteral(" KB")));
        QTest::qWait(50);
        QVERIFY(about.grab().save(QStringLiteral(ZEMBRIX_SCREENSHOT_DIR "/about-window.png")));
    }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
