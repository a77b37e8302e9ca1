// The main window on the offscreen platform: look, keyboard, and the workflow
// ①②③ against real workbooks.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include "about/About.h"
#include "app/ListsForm.h"
#include "app/Main.h"
#include "app/ReportForm.h"
#include "app/RoomsForm.h"
#include "arrange/check.h"
#include "fake_dialogs.h"
#include "report/report.h"
#include "session/session.h"
#include "widgets/look.h"
#include "workbook/workbook.h"

using zembrix::test::FakeDialogs;
using zembrix::test::ShownDialog;
using Kind = ShownDialog::Kind;

namespace {

// The whole file as bytes; a file that cannot be opened gives an empty vector. encodeName keeps
// non-ASCII names such as 名单 readable.
std::vector<char> fileBytes(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts paint events on the widgets it is installed on; it passes every event on to the base
// filter, so painting still happens.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(int& paints) : paints_(paints) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints_;
        return QObject::eventFilter(watched, event);
    }

private:
    // A reference to a counter owned by the caller, which must outlive the filter's installation.
    int& paints_;
};

}  // namespace

// Each slot gets a new FakeDialogs, a shown main window bound to it, and an empty temporary
// folder; fixtures are copied there before opening, so saves never touch the fixture folder.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // The form is constructed from *dialogs_, so cleanup() destroys the form before the dialogs it
    // refers to.
    std::unique_ptr<FakeDialogs> dialogs_;
    std::unique_ptr<zembrix::TMainForm> form_;
    std::unique_ptr<QTemporaryDir> dir_;

    // A fixture copied to the temporary folder, so that saving cannot touch the
    // original; named as the fixture's own file name unless `name` is given.
    QString copyOf(const QString& fixture, const QString& name = {}) {
        const QString target = dir_->filePath(name.isEmpty() ? QFileInfo(fixture).fileName() : name);
        // QFile::copy does not overwrite an existing file, so a copy left by an earlier call in
        // the same slot is removed first.
        QFile::remove(target);
        // An empty string means the copy failed; callers check for that.
        if (!QFile::copy(QStringLiteral(ZEMBRIX_FIXTURE_DIR "/") + fixture, target)) return {};
        // The copy gets owner read and write permissions, so a read-only fixture still yields a
        // copy the window can save.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Empty when no dialog has been shown yet.
    QString lastText() const { return dialogs_->shown.empty() ? QString() : dialogs_->shown.back().text; }
    // Only valid after at least one dialog has been shown.
    Kind lastKind() const { return dialogs_->shown.back().kind; }
    // ① with the file dialog answering `path`.
    void open(const QString& path) {
        // The answer is queued before the press, since FakeDialogs::chooseFile takes the front of
        // the queue.
        dialogs_->answers.push_back(path);
        press(form_->OpenBtn);
    }
    // A file of the temporary folder holding text.
    QString write(const QString& name, const QByteArray& text) {
        QFile file(dir_->filePath(name));
        // An empty name means the file could not be created.
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text);
        return file.fileName();
    }
    // The session takes filesystem paths, built from the same encoding the window uses for names.
    std::filesystem::path native(const QString& path) { return QFile::encodeName(path).toStdString(); }

    // What 考场设置… showed when it came up; ran is false when no such dialog came.
    struct RoomsShown {
        // True only when the dialog that came up was a TRoomsForm.
        bool ran = false;
        QString plan;
        int separation = 0;  // SeparateCombo's index: not at all, in the rooms, across them
    };
    // 考场设置… with its dialog driven by act, then closed with result.
    RoomsShown roomSettings(const std::function<void(zembrix::TRoomsForm&)>& act, int result = QDialog::Accepted) {
        RoomsShown shown;
        // The handler captures shown by reference, so it is reset to nullptr after the trigger,
        // before this stack frame ends.
        dialogs_->onRun = [&](QDialog& dialog) {
            auto* rooms = qobject_cast<zembrix::TRoomsForm*>(&dialog);
            // Any other dialog is rejected and recorded as not shown.
            if (rooms == nullptr) return int(QDialog::Rejected);
            // Recorded before act runs, so the plan and the separation are the ones the dialog
            // opened with, not what act changes them to.
            shown = {true, rooms->PlanLabel->text(), rooms->SeparateCombo->currentIndex()};
            if (act) act(*rooms);
            return result;
        };
        // The action's handler runs the dialog through FakeDialogs::run at once, so shown is
        // filled when trigger() returns.
        form_->RoomsAction->trigger();
        dialogs_->onRun = nullptr;
        return shown;
    }
    // ② then ③ on the open workbook; ③'s last message.
    QString checkAndArrange() {
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        return lastText();
    }
    // The file a session arranges from a fresh copy of roster_xlwt.xls with this
    // plan (none: rooms of 30) and separation, as the window drives it.
    std::vector<char> sessionArranges(const QString& plan, zembrix::Session::Separation separation,
                                      zembrix::NeighbourRule rule = zembrix::NeighbourRule::Eight) {
        // Every call writes to the same session.xls from a fresh copy, so the returned bytes
        // depend only on the plan and the separation.
        const QString copy = copyOf(QStringLiteral("roster_xlwt.xls"), QStringLiteral("session.xls"));
        zembrix::Session session;
        // Any step that is not done returns an empty vector, which complete() reports.
        if (!session.open(native(copy)).done()) return {};
        if (!plan.isEmpty() && !session.useRoomPlanFile(native(plan)).done()) return {};
        // The rule only reaches the arrangement for AcrossRooms; the other calls pass the default.
        session.setSeparation(separation, rule);
        if (!session.check(zembrix::Session::Overwrite::Ask, zembrix::Session::Offer::ByHeadings).done()) return {};
        if (!session.arrange().done() || !session.save().done()) return {};
        return fileBytes(copy);
    }
    // What a session saves with this plan under each separation, and with no plan.
    struct SessionArrangements {
        // separated is InRooms, spread is AcrossRooms with four neighbours, unseparated is None
        // with the plan, and noPlan is None with rooms of 30.
        std::vector<char> separated, spread, unseparated, noPlan;
        bool complete() const {
            return !separated.empty() && !spread.empty() && !unseparated.empty() && !noPlan.empty();
        }
    };
    SessionArrangements sessionArrangements(const QString& plan) {
        using Separation = zembrix::Session::Separation;
        // The calls run one after another on session.xls; each keeps its bytes before the next
        // copy replaces the file.
        return {sessionArranges(plan, Separation::InRooms),
                sessionArranges(plan, Separation::AcrossRooms, zembrix::NeighbourRule::Four),
                sessionArranges(plan, Separation::None), sessionArranges({}, Separation::None)};
    }

private slots:
    void initTestCase() { QVERIFY(zembrix::LoadQtChinese()); }
    void init() {
        QCoreApplication::setApplicationName(zembrix::kApplicationTitle);
        dialogs_ = std::make_unique<FakeDialogs>();
        // The window gets the fake dialogs, so every message, question and file choice in a slot
        // goes through dialogs_.
        form_ = std::make_unique<zembrix::TMainForm>(*dialogs_);
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() {
        form_.reset();
        dialogs_.reset();
        dir_.reset();
    }

    void captionSizeAndFont() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("ZembrixV1.0-[功能:学校尽量打乱,男女生尽量交叉.]-作者:Tovrin"));
        QCOMPARE(form_->size(), QSize(615, 423));
        QCOMPARE(form_->minimumSize(), QSize(615, 423));
        QCOMPARE(form_->maximumSize(), QSize(615, 423));
        const Qt::WindowFlags flags = form_->windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        // Unlike the About window, the main window keeps its minimise button.
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(form_->font().pixelSize(), 12);
        QCOMPARE(form_->font().families().front(), QStringLiteral("宋体"));
        // Without SimSun the Song face falls back to the Ming face of AR PL UMing.
        const QString family = QFontInfo(form_->OpenBtn->font()).family();
        QVERIFY2(family.contains(QStringLiteral("UMing")) || family == QStringLiteral("SimSun") ||
                     family == QStringLiteral("宋体"),
                 qPrintable(family));
    }

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const QString panel = QStringLiteral("Panel1");
        const QString window = QStringLiteral("MainForm");
        // Each row names a widget by objectName with its parent's objectName, its exact rectangle
        // and, for buttons and group boxes, its text.
        QTest::newRow("Panel1") << "Panel1" << window << QRect(0, 0, 615, 387) << "";
        QTest::newRow("Image1") << "Image1" << panel << QRect(7, 9, 101, 368) << "";
        // The bevel reaches one pixel above and one below the banner it frames, at the same x and
        // width.
        QTest::newRow("Bevel1") << "Bevel1" << panel << QRect(7, 8, 101, 370) << "";
        QTest::newRow("GroupBox01") << "GroupBox01" << panel << QRect(114, 3, 494, 164) << "文件样式";
        QTest::newRow("Image2") << "Image2"
                                << "GroupBox01" << QRect(6, 12, 481, 145) << "";
        QTest::newRow("OpenBtn") << "OpenBtn" << panel << QRect(190, 171, 89, 25) << "①打开文件";
        QTest::newRow("CheckBtn") << "CheckBtn" << panel << QRect(307, 171, 89, 25) << "②格式检测";
        QTest::newRow("ExecuteBtn") << "ExecuteBtn" << panel << QRect(425, 171, 89, 25) << "③执行编排";
        QTest::newRow("GroupBox02") << "GroupBox02" << panel << QRect(115, 196, 494, 164) << "生成样式";
        QTest::newRow("Image3") << "Image3"
                                << "GroupBox02" << QRect(6, 13, 481, 145) << "";
        QTest::newRow("ProgressBar1") << "ProgressBar1" << panel << QRect(115, 362, 494, 16) << "";
        // These two buttons sit on the window itself below the panel; the & marks Alt+A and Alt+C.
        QTest::newRow("AboutBtn") << "AboutBtn" << window << QRect(222, 393, 75, 25) << "关于(&A)";
        QTest::newRow("CloseBtn") << "CloseBtn" << window << QRect(318, 393, 75, 25) << "退出(&C)";
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* widget = form_->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), geometry);
        // Buttons are checked by text and group boxes by title; other widgets are checked only by
        // parent and geometry.
        if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
        if (auto* box = qobject_cast<QGroupBox*>(widget)) QCOMPARE(box->title(), text);
    }

    void pictures() {
        // The side banner is 101 x 420, squeezed into its 101 x 368 control.
        QCOMPARE(form_->Image1->pixmap().size(), QSize(101, 420));
        QVERIFY(form_->Image1->hasScaledContents());
        for (QLabel* sample : {form_->Image2, form_->Image3}) {
            QCOMPARE(sample->pixmap().size(), QSize(481, 145));
            QVERIFY(!sample->hasScaledContents());
        }
        // The two sample pictures are different images.
        QVERIFY(form_->Image2->pixmap().toImage() != form_->Image3->pixmap().toImage());
        // Two images per glyph, normal and greyed; the lower-left pixel's colour is transparent.
        for (auto [button, size] : {std::pair{form_->AboutBtn, 16}, std::pair{form_->CloseBtn, 18}}) {
            QCOMPARE(button->iconSize(), QSize(size, size));
            const QImage normal = button->icon().pixmap(size, size).toImage();
            const QImage greyed = button->icon().pixmap(size, size, QIcon::Disabled).toImage();
            QCOMPARE(normal.size(), QSize(size, size));
            // The lower-left pixel is transparent in both the normal and the greyed image, while
            // the centre of the normal one is not.
            QCOMPARE(qAlpha(normal.pixel(0, size - 1)), 0);
            QCOMPARE(qAlpha(greyed.pixel(0, size - 1)), 0);
            QVERIFY(qAlpha(normal.pixel(size / 2, size / 2)) != 0);
            QVERIFY(normal != greyed);
        }
    }

    void progressBar() {
        QProgressBar* bar = form_->ProgressBar1;
        // The bar shows no percentage text and never takes the focus; its range starts at 0 to
        // 100.
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }

    void tabOrderAndFocus() {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // Once the window is active the focus starts on ①.
        QCOMPARE(QApplication::focusWidget(), form_->OpenBtn);
        // Tab runs through ②, ③, About and Close, and from Close back round to ①.
        const QList<QWidget*> order{form_->CheckBtn, form_->ExecuteBtn, form_->AboutBtn, form_->CloseBtn,
                                    form_->OpenBtn};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // No default button: Enter presses only the button that has the focus.
        for (QPushButton* button : form_->findChildren<QPushButton*>())
            QCOMPARE(button->isDefault(), button->hasFocus());
    }

    void centring_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        // (1024 - 621) / 2 = 201.5 gives 201, and (768 - 452) / 2 = 158.
        QTest::newRow("half pixel dropped") << QSize(1024, 768) << QSize(621, 452) << QPoint(201, 158);
        // (800 - 803) / 2 = -1.5 gives -1: the half is dropped towards zero, not rounded down to
        // -2.
        QTest::newRow("larger by 3") << QSize(800, 600) << QSize(803, 603) << QPoint(-1, -1);
        // (1280 - 615) / 2 = 332.5 gives 332, and (1024 - 423) / 2 = 300.5 gives 300.
        QTest::newRow("exact") << QSize(1280, 1024) << QSize(615, 423) << QPoint(332, 300);
        // (100 - 101) / 2 = -0.5 gives 0, and (100 - 90) / 2 = 5.
        QTest::newRow("larger by 1") << QSize(100, 100) << QSize(101, 90) << QPoint(0, 5);
    }
    void centring() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(zembrix::CentredPosition(screen, window), expected);
    }

    void shownCentred() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize outer = form_->frameGeometry().size();
        // The frame's top-left, window decorations included, is the point that is centred on the
        // screen.
        QCOMPARE(form_->frameGeometry().topLeft(), zembrix::CentredPosition(screen.size(), outer) + screen.topLeft());
    }

    // One entry, shown as written, whose patterns match in any letter case: with
    // QDir::CaseSensitive in its filter, Qt's model would hide B.XLS and the like.
    void openDialogFilter() {
        QFileDialog* dialog = form_->OpenDialog;
        QCOMPARE(dialog->objectName(), QStringLiteral("OpenDialog"));
        const QString filter = QStringLiteral("Microsoft Excel 成绩工作簿(*.xls *.xlsx *.xlsm)");
        QCOMPARE(dialog->nameFilters(), QStringList{filter});
        // Mixed and upper-case extensions that must be listed.
        const QStringList shown{"B.XLS", "D.XLSM", "a.xls", "c.xlsx", "e.Xlsx", "g.xlsm", "名单.XlS"};
        // Extensions that only begin or end like a workbook's, and a bare name with no dot, that
        // must stay hidden.
        const QStringList hidden{"notes.txt", "f.csv", "h.xlsb", "i.xls.bak", "j.xlsxx", "xlsx"};
        for (const QString& name : shown + hidden) {
            QFile file(dir_->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A folder whose name matches no workbook pattern, to show folders are not filtered.
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("k.csv")));
        dialog->setDirectory(dir_->path());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The widget dialog names its type combo box fileTypeCombo; there must be exactly one
        // entry.
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), filter);
        // What the list in the dialog holds, through whatever model it is given.
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view != nullptr);
        // The view's model may differ from the file system model, so names are read through
        // whatever model the view shows.
        const auto listed = [view] {
            QStringList names;
            const QAbstractItemModel* model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                names << model->index(row, 0, view->rootIndex()).data().toString();
            names.sort();
            return names;
        };
        // Folders stay listed whatever their names.
        QStringList expected = shown;
        expected << QStringLiteral("k.csv");
        expected.sort();
        // QTRY_COMPARE waits, since the dialog fills its list in the background.
        QTRY_COMPARE(listed(), expected);
        dialog->hide();
    }

    // Qt's own texts in the open dialog come from its Chinese catalogue (the test
    // runs under LANG=C); the rest of its words are the window's own.
    void openDialogInChinese() {
        QFileDialog* dialog = form_->OpenDialog;
        // A folder, so the type column has a folder to name.
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("sub")));
        dialog->setDirectory(dir_->path());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        const QModelIndex sub = model->index(dir_->filePath(QStringLiteral("sub")));
        // QTRY_VERIFY waits until the model has read the folder's entry.
        QTRY_VERIFY(sub.isValid() && model->fileInfo(sub).isDir());
        const std::pair<QString, const char*> shown[] = {
            {dialog->windowTitle(), "打开"},
            {model->headerData(0, Qt::Horizontal).toString(), "名称"},
            {model->headerData(2, Qt::Horizontal).toString(), "类型"},
            {model->headerData(3, Qt::Horizontal).toString(), "修改日期"},
            {model->type(sub), "文件夹"},
            {dialog->labelText(QFileDialog::LookIn), "查找范围："},
            {dialog->labelText(QFileDialog::FileType), "文件类型："},
            {dialog->labelText(QFileDialog::Accept), "打开(&O)"},
            {dialog->labelText(QFileDialog::Reject), "取消"},
            {dialog->nameFilters().join(QString()), "Microsoft Excel 成绩工作簿(*.xls *.xlsx *.xlsm)"},
        };
        // Hidden before the comparisons, since a failing QCOMPARE returns at once and would leave
        // the dialog shown.
        dialog->hide();
        for (const auto& [text, expected] : shown) QCOMPARE(text, QString::fromUtf8(expected));
    }

    void refusalsOutOfOrder() {
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        // Neither press opens a workbook or a file dialog: the two refusals are the only effect.
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].kind, Kind::Warning);
        QCOMPARE(dialogs_->shown[0].text, QStringLiteral("请先打开文件！"));
        QCOMPARE(dialogs_->shown[1].text, QStringLiteral("请先进行格式检测！"));
        QVERIFY(form_->excelApp() == nullptr);
        QVERIFY(!form_->checkPassed());
        QCOMPARE(dialogs_->fileDialogs, 0);
    }

    void openCheckArrangeSaves_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("candidates");
        QTest::addColumn<int>("schools");
        QTest::addColumn<QString>("lastNumber");
        QTest::newRow(".xls by xlwt") << "roster_xlwt.xls"
                                      << "" << 40 << 5 << "0210";
        QTest::newRow(".xlsx by openpyxl") << "xlsx/roster_openpyxl.xlsx"
                                           << "" << 41 << 5 << "0211";
        QTest::newRow(".xlsx by LibreOffice") << "xlsx/roster_lo.xlsx"
                                              << "" << 45 << 6 << "0215";
        QTest::newRow(".xlsx named .XLSM") << "xlsx/roster_openpyxl.xlsx"
                                           << "名单.XLSM" << 41 << 5 << "0211";
    }
    void openCheckArrangeSaves() {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(int, candidates);
        QFETCH(int, schools);
        QFETCH(QString, lastNumber);
        // With no name, the copy keeps the fixture's own file name.
        const QString path = copyOf(fixture, name);
        QVERIFY(!path.isEmpty());
        const std::vector<char> original = fileBytes(path);
        open(path);
        // A successful open shows no message.
        QVERIFY(dialogs_->shown.empty());
        QVERIFY(form_->excelApp() != nullptr);
        QCOMPARE(form_->fileName(), path);
        QVERIFY(!form_->checkPassed());
        // Open does not check: ③ still refuses.
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("请先进行格式检测！"));

        press(form_->CheckBtn);
        QCOMPARE(lastText(), QStringLiteral("格式检测成功！"));
        QVERIFY(form_->checkPassed());
        QCOMPARE(form_->recordCount(), candidates);

        press(form_->ExecuteBtn);
        QCOMPARE(lastKind(), Kind::Warning);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // The bar's maximum is the candidate count, and the finished run leaves it full.
        QCOMPARE(form_->ProgressBar1->maximum(), candidates);
        QCOMPARE(form_->ProgressBar1->value(), candidates);
        QCOMPARE(form_->schoolList().count(), schools);
        QCOMPARE(form_->studentList().upperBound(), candidates + 2);

        // Saved in place and in the format it came in (a zip stays a zip).
        const std::vector<char> saved = fileBytes(path);
        QVERIFY(saved.size() >= 4 && original.size() >= 4);
        // The saved file begins with the same four bytes as the original, so its format did not
        // change.
        QVERIFY(std::equal(saved.begin(), saved.begin() + 4, original.begin()));
        QVERIFY(saved != original);
        // Another reader of the file sees every candidate numbered.
        auto reopened = zembrix::Workbook::open(QFile::encodeName(path).toStdString());
        zembrix::CellSheet& sheet = reopened->firstSheet();
        QStringList numbers;
        // Candidates start at row 3; column 4 holds the four-digit number, column 5 its first two
        // digits as the room and column 6 its last two as the seat.
        for (int row = 3; row < 3 + candidates; ++row) {
            const QString number = QString::fromStdString(sheet.readCell(row, 4));
            QCOMPARE(number.size(), 4);
            QCOMPARE(QString::fromStdString(sheet.readCell(row, 5)), number.left(2));
            QCOMPARE(QString::fromStdString(sheet.readCell(row, 6)), number.right(2));
            numbers << number;
        }
        numbers.sort();
        QCOMPARE(numbers.front(), QStringLiteral("0101"));
        // With rooms of 30, 40 candidates are 0101 to 0130 then 0201 to 0210, so the last number
        // is "0210"; 41 ends at 0211 and 45 at 0215.
        QCOMPARE(numbers.back(), lastNumber);
        // removeDuplicates() returns how many it removed, so 0 means every number is unique.
        QCOMPARE(numbers.removeDuplicates(), 0);

        // Again without a new check.
        const std::size_t before = dialogs_->shown.size();
        // A second ③ on the same check succeeds and adds one more message.
        press(form_->ExecuteBtn);
        QCOMPARE(dialogs_->shown.size(), before + 1);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        QVERIFY(form_->checkPassed());
    }

    // The arrangement runs without the event loop, so queued input waits, while
    // the progress bar paints itself as it moves.
    void progressShowsWithoutTakingInput() {
        // roster_lo.xls holds 45 candidates, the value the bar ends at below.
        open(copyOf("roster_lo.xls"));
        press(form_->CheckBtn);
        QVERIFY(form_->checkPassed());
        int paints = 0;
        PaintCounter counter(paints);
        form_->ProgressBar1->installEventFilter(&counter);
        bool queuedRan = false;
        // A zero-delay timer is delivered only when the event loop runs, so it shows whether the
        // arrangement processed events.
        QTimer::singleShot(0, form_.get(), [&] { queuedRan = true; });
        // The slot is called directly, not through a click, so no event loop runs around it.
        form_->ExecuteBtnClick(form_->ExecuteBtn);
        const int paintsDuringRun = paints;
        QVERIFY(!queuedRan);
        // The bar painted at least ten times while no events were processed, so it repaints itself
        // during the run.
        QVERIFY2(paintsDuringRun >= 10, qPrintable(QString::number(paintsDuringRun)));
        QCOMPARE(form_->ProgressBar1->value(), 45);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // QTRY_VERIFY runs the event loop, and only then does the queued call run.
        QTRY_VERIFY(queuedRan);
        form_->ProgressBar1->removeEventFilter(&counter);
    }

    // The bar counts candidates up to a full sheet's 1,048,574 (no 16-bit or
    // percentage scaling), is drawn as a small run's bar is, and in a long run
    // moves in at most about 2,000 steps, none longer than 1/1024 of the way.
    void progressRangeHoldsAFullSheet_data() {
        QTest::addColumn<int>("candidates");
        QTest::newRow("40") << 40;
        QTest::newRow("65,534") << 65'534;
        QTest::newRow("65,536") << 65'536;
        QTest::newRow("131,072") << 131'072;
        QTest::newRow("1,048,574") << 1'048'574;
    }
    void progressRangeHoldsAFullSheet() {
        QFETCH(int, candidates);
        QProgressBar* bar = form_->ProgressBar1;
        // A two-candidate run first, so that the range must change, and its
        // pictures at the start, halfway and at the end.
        QImage two[3];
        // Pictures of a two-candidate run at 0, 1 and 2, to compare the large run's pictures with.
        for (int n = 0; n <= 2; ++n) {
            form_->ShowProgress(n, 2);
            two[n] = bar->grab().toImage();
        }
        QVERIFY(two[0] != two[1] && two[1] != two[2]);

        // As the arrangement reports it: the start, then every candidate.
        QList<int> steps;
        const QMetaObject::Connection watch =
            connect(bar, &QProgressBar::valueChanged, this, [&](int value) { steps << value; });
        // The start at 0, then one report per candidate, as the arrangement gives them.
        for (int n = 0; n <= candidates; ++n) form_->ShowProgress(n, candidates);
        disconnect(watch);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), candidates);
        QCOMPARE(bar->value(), candidates);
        // A full bar of any size is drawn exactly as the full two-candidate bar.
        QCOMPARE(bar->grab().toImage(), two[2]);
        QVERIFY(!steps.empty());
        QCOMPARE(steps.front(), 0);
        QCOMPARE(steps.back(), candidates);
        // At most min(candidates, 2048) + 1 value changes: all 41 reports for 40 candidates, but
        // no more than 2049 for 1,048,574.
        QVERIFY2(steps.size() <= std::min(candidates, 2048) + 1, qPrintable(QString::number(steps.size())));
        for (qsizetype i = 1; i < steps.size(); ++i) {
            const int step = steps[i] - steps[i - 1];
            // Each change moves forward by at most max(candidates / 1024, 1): 1 for 40 candidates,
            // 1023 for 1,048,574.
            QVERIFY2(step > 0 && step <= std::max(candidates / 1024, 1), qPrintable(QString::number(step)));
        }

        // Going back to the start, then to halfway, gives the same pictures as the two-candidate
        // run at 0 and 1.
        form_->ShowProgress(0, candidates);
        QCOMPARE(bar->grab().toImage(), two[0]);
        form_->ShowProgress(candidates / 2, candidates);
        QCOMPARE(bar->value(), candidates / 2);
        QCOMPARE(bar->grab().toImage(), two[1]);
    }

    void failedCheckKeepsItsMessage() {
        // The check stops at the first wrong sex, row 7 in this fixture, and shows its rendered
        // message as a warning.
        open(copyOf("wrong_sex.xls"));
        press(form_->CheckBtn);
        QCOMPARE(lastKind(), Kind::Warning);
        QCOMPARE(lastText(),
                 QString::fromStdString(zembrix::render(zembrix::Message(zembrix::MessageId::WrongSex, {7}))));
        QVERIFY(!form_->checkPassed());
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("请先进行格式检测！"));
    }

    void failedCheckAfterAPassedOneKeepsItPassed() {
        open(copyOf("roster_xlwt.xls"));
        press(form_->CheckBtn);
        QVERIFY(form_->checkPassed());
        // A sex of "x" in row 6 makes the next check stop there; only rows 3 to 5 were read before
        // it, so recordCount() is 3.
        form_->workSheet()->writeCell(6, 3, "x");
        press(form_->CheckBtn);
        QCOMPARE(lastText(),
                 QString::fromStdString(zembrix::render(zembrix::Message(zembrix::MessageId::WrongSex, {6}))));
        QCOMPARE(form_->recordCount(), 3);
        // The failed check does not clear the pass of the check before it.
        QVERIFY(form_->checkPassed());
    }

    void openingAgainClearsCheck() {
        open(copyOf("roster_xlwt.xls"));
        press(form_->CheckBtn);
        QVERIFY(form_->checkPassed());
        const QString other = copyOf("roster_lo.xls");
        open(other);
        QCOMPARE(form_->fileName(), other);
        // Opening another file clears the earlier pass, so ③ refuses until ② runs on the new
        // workbook.
        QVERIFY(!form_->checkPassed());
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("请先进行格式检测！"));
        press(form_->CheckBtn);
        QCOMPARE(form_->recordCount(), 45);
    }

    void cancelledDialogKeepsState() {
        const QString path = copyOf("roster_xlwt.xls");
        open(path);
        press(form_->CheckBtn);
        const zembrix::Workbook* book = form_->excelApp();
        press(form_->OpenBtn);  // no answer queued: cancelled
        // Two file dialogs ran, the opening and the cancelled one; the cancelled one changes
        // neither the workbook nor the file name.
        QCOMPARE(dialogs_->fileDialogs, 2);
        QCOMPARE(form_->excelApp(), book);
        QCOMPARE(form_->fileName(), path);
        QVERIFY(form_->checkPassed());
    }

    // ① with several files: one exam, each file written by ③; 名单与学校… joins two files into one school.
    void severalFilesAreOneExam() {
        const QString a = copyOf(QStringLiteral("roster_xlwt.xls"), QStringLiteral("一中.xls"));
        const QString b = copyOf(QStringLiteral("xlsx/roster_openpyxl.xlsx"), QStringLiteral("二中.xlsx"));
        // A list answer makes FakeDialogs::chooseFiles return both files in one opening.
        dialogs_->manyAnswers.push_back({a, b});
        press(form_->OpenBtn);
        QVERIFY(dialogs_->shown.empty());
        // The window's file name is the first file chosen.
        QCOMPARE(form_->fileName(), a);

        bool listed = false;
        dialogs_->onRun = [&](QDialog& dialog) {
            auto* form = qobject_cast<zembrix::TListsForm*>(&dialog);
            if (form == nullptr) return 0;
            // Column 0 of the table is the file name and column 1 its school name.
            listed = form->BooksTable->rowCount() == 2 &&
                     form->BooksTable->item(1, 0)->text() == QStringLiteral("二中.xlsx");
            form->BooksTable->item(0, 1)->setText(QStringLiteral("联合中学"));
            // The spaces around the name are trimmed, so both files count as one school; 40 + 41
            // gives the 81 candidates below.
            form->BooksTable->item(1, 1)->setText(QStringLiteral(" 联合中学 "));
            return static_cast<int>(QDialog::Accepted);
        };
        form_->ListsAction->trigger();
        dialogs_->onRun = nullptr;
        QVERIFY(listed);

        press(form_->CheckBtn);
        QCOMPARE(lastText(), QStringLiteral("格式检测成功！2个名单共81名考生。"));
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // Each file holds its own candidates' numbers; together they are one sound arrangement of one school.
        zembrix::Session read;
        // The files are read back by a separate session, with the same school for each.
        QVERIFY(read.open(std::vector<zembrix::ListFile>{{native(a), "联合中学"}, {native(b), "联合中学"}}).done());
        const zembrix::SeatingCheck check = read.verify();
        QVERIFY2(check.sound, check.message.c_str());
        QCOMPARE(check.seating.candidates.size(), std::size_t{81});
        QCOMPARE(check.seating.schools, 1);
    }

    void failedOpenKeepsWorkbook() {
        const QString good = copyOf("roster_xlwt.xls");
        open(good);
        press(form_->CheckBtn);
        const zembrix::Workbook* book = form_->excelApp();
        zembrix::CellSheet* sheet = form_->workSheet();
        const QString bad = copyOf("not_xls_csv.xls");
        // The refused file's bytes, to show below that nothing wrote to it.
        const std::vector<char> refused = fileBytes(bad);
        open(bad);
        QCOMPARE(lastKind(), Kind::Failure);
        try {
            // The same file opened directly must throw; its message is the text the window showed.
            zembrix::Workbook::open(QFile::encodeName(bad).toStdString());
            QFAIL("a CSV file opened as a workbook");
        } catch (const zembrix::WorkbookError& e) {
            QCOMPARE(lastText(), QString::fromUtf8(e.what()));
        }
        // The workbook, sheet and pass from before the failed opening stay as they were.
        QCOMPARE(form_->excelApp(), book);
        QCOMPARE(form_->workSheet(), sheet);
        QVERIFY(form_->checkPassed());
        // The confirmed name is taken at once, as the dialog confirmed it.
        QCOMPARE(form_->fileName(), bad);
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // ③ wrote the workbook that stayed open, and the refused file is as it was.
        QVERIFY(fileBytes(bad) == refused);
        std::unique_ptr<zembrix::Workbook> saved = zembrix::Workbook::open(QFile::encodeName(good).toStdString());
        QVERIFY(zembrix::CheckSeating(saved->firstSheet()).sound);
    }

    void failedFirstOpenLeavesNothingToCheck() {
        open(copyOf("not_xls_csv.xls"));
        QCOMPARE(lastKind(), Kind::Failure);
        press(form_->CheckBtn);
        QCOMPARE(lastKind(), Kind::Warning);
        QCOMPARE(lastText(), QStringLiteral("请先打开文件！"));
    }

    void failedSaveIsReportedAndCanRunAgain() {
        const QString path = copyOf("roster_xlwt.xls");
        open(path);
        press(form_->CheckBtn);
        // Another program rewrites the file: the save refuses to overwrite it.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(QStringLiteral(ZEMBRIX_FIXTURE_DIR "/roster_lo.xls"), path));
        // The bytes of the replacing file, which the refused save must leave as they are.
        const std::vector<char> other = fileBytes(path);
        press(form_->ExecuteBtn);
        QCOMPARE(lastKind(), Kind::Failure);
        QVERIFY(!lastText().isEmpty());
        QVERIFY(form_->excelApp() != nullptr);
        QVERIFY(form_->checkPassed());
        QCOMPARE(fileBytes(path), other);
        const std::size_t before = dialogs_->shown.size();
        // A second ③ is reported as a failure again, one new message, rather than being refused
        // for want of a check.
        press(form_->ExecuteBtn);
        QCOMPARE(dialogs_->shown.size(), before + 1);
        QCOMPARE(lastKind(), Kind::Failure);
    }

    void closingWithoutOpening() {
        QVERIFY(form_->close());
        QVERIFY(!form_->isVisible());
        QVERIFY(dialogs_->shown.empty());
        QVERIFY(form_->excelApp() == nullptr);
        // Closing with nothing open shows no message and leaves no schools.
        QCOMPARE(form_->schoolList().count(), 0);
    }

    void closingDropsUnsavedChanges() {
        const QString path = copyOf("roster_xlwt.xls");
        open(path);
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        const std::vector<char> arranged = fileBytes(path);
        // The check empties D..F in memory only; closing must not save that.
        press(form_->CheckBtn);
        // Column 4 of the first candidate's row is empty in memory after the second check.
        QCOMPARE(QString::fromStdString(form_->workSheet()->readCell(3, 4)), QString());
        press(form_->CloseBtn);
        QVERIFY(!form_->isVisible());
        QVERIFY(form_->excelApp() == nullptr);
        QVERIFY(form_->workSheet() == nullptr);
        QCOMPARE(form_->schoolList().count(), 0);
        // Closing releases the workbook and empties the school and student lists without saving.
        QCOMPARE(form_->studentList().upperBound(), 0);
        QCOMPARE(fileBytes(path), arranged);
    }

    // A marker of LibreOffice elsewhere stops ③ with the file untouched; once it is gone, ③ saves.
    void arrangeRefusedWhileOpenElsewhere() {
        const QString path = copyOf(QStringLiteral("roster_lo.xls"));
        const std::vector<char> before = fileBytes(path);
        // The marker is a file named ".~lock." plus the workbook's name plus "#" in the same
        // folder; its content is not what the refusal depends on.
        const QString marker = dir_->filePath(QStringLiteral(".~lock.roster_lo.xls#"));
        QFile lock(marker);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("王老师,wang,another-pc,12.12.2026 09:30,file:///home/wang/.config/libreoffice/4;");
        lock.close();
        open(path);
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        QCOMPARE(lastKind(), Kind::Failure);
        QVERIFY2(lastText().startsWith(QStringLiteral(
                     "文件正在被其他程序（如WPS、Excel或LibreOffice）打开，请先关闭该文件后再执行编排。")),
                 qPrintable(lastText()));
        // The message names the marker's full path.
        QVERIFY(lastText().contains(marker));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(form_->excelApp() != nullptr);

        QVERIFY(QFile::remove(marker));
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(path) != before);
        // The seat column holds two characters once the file is saved.
        QCOMPARE(zembrix::Workbook::open(QFile::encodeName(path).toStdString())->firstSheet().readCell(3, 6).size(),
                 std::size_t{2});
    }

    void altAOpensAboutAltCCloses() {
        zembrix::TAboutForm about;
        // The window opens whatever AboutForm points to; it is pointed here at a local form and
        // set back to nullptr before that form is destroyed.
        zembrix::AboutForm = &about;
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // The mnemonic clicks a moment later, and the About window then runs modally:
        // answer it from a timer that runs inside its event loop.
        bool aboutWasShown = false;
        QTimer answer;
        answer.setInterval(10);
        // The about form is the context object, so the connection ends if the form is destroyed
        // first.
        connect(&answer, &QTimer::timeout, &about, [&] {
            if (!about.isVisible()) return;
            // The form is modal when shown, and the click on its OK button closes it.
            aboutWasShown = about.isModal();
            about.BitBtn1->click();
        });
        answer.start();
        QTest::keySequence(form_.get(), QKeySequence(QStringLiteral("Alt+A")));
        QTRY_VERIFY(aboutWasShown);
        QTRY_VERIFY(!about.isVisible());
        answer.stop();
        zembrix::AboutForm = nullptr;
        QVERIFY(form_->isVisible());
        QVERIFY(dialogs_->shown.empty());

        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // Alt+C closes the main window without any message.
        QTest::keySequence(form_.get(), QKeySequence(QStringLiteral("Alt+C")));
        QTRY_VERIFY(!form_->isVisible());
    }

    void failureTextFullStopRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "disk full"
                                << "disk full.";
        QTest::newRow("full stop") << "disk full."
                                   << "disk full.";
        QTest::newRow("exclamation") << "disk full!"
                                     << "disk full!";
        QTest::newRow("space") << "disk full "
                               << "disk full ";
        // ":" comes after "." in code order, so a full stop is added after it.
        QTest::newRow("colon is above the full stop") << "disk:"
                                                      << "disk:.";
        // "。" is several bytes in UTF-8, so the rule adds a full stop after it.
        QTest::newRow("Chinese full stop is not single-byte") << "文件已损坏。"
                                                              << "文件已损坏。.";
        // Empty text becomes just ".".
        QTest::newRow("empty") << ""
                               << ".";
    }
    void failureTextFullStopRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(zembrix::FailureText(message), shown);
    }

    // ② asks before it empties columns whose headings are the user's own; "否"
    // leaves every cell and the check's state as they were.
    void checkAsksBeforeEmptyingTheUsersColumns() {
        open(copyOf(QStringLiteral("roster_xlwt.xls")));
        zembrix::CellSheet& sheet = *form_->workSheet();
        const char* headings[] = {"专业", "班级", "手机号码"};
        for (int i = 0; i < 3; ++i) {
            // Row 2, columns D to F, gets the user's own headings, with data in row 3 below them.
            sheet.writeCell(2, 4 + i, headings[i]);
            sheet.writeCell(3, 4 + i, "'data");
        }
        const QString question = QStringLiteral(
            "第2行D至F列是「专业」「班级」「手机号码」，格式检测将清空这三列中的数据，"
            "编排后保存会覆盖原文件。是否继续？");
        // Emptied so the indices below count from the first dialog of this check.
        dialogs_->shown.clear();
        press(form_->CheckBtn);  // no answer given: the default, 否, then 否 to reading it by its headings
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].kind, Kind::Question);
        QCOMPARE(dialogs_->shown[0].text, question);
        QCOMPARE(lastKind(), Kind::Question);
        QVERIFY(lastText().endsWith(QStringLiteral("是否按表头编排？")));
        QVERIFY(!form_->checkPassed());
        // Refusing the question left row 3's data in place.
        QCOMPARE(QString::fromStdString(sheet.readCell(3, 6)), QStringLiteral("data"));

        // One "是", taken by the first question; the next press shows that question and then the
        // success.
        dialogs_->yesAnswers.push_back(true);
        press(form_->CheckBtn);
        QCOMPARE(dialogs_->shown.size(), std::size_t{4});
        QCOMPARE(dialogs_->shown[2].kind, Kind::Question);
        QCOMPARE(lastText(), QStringLiteral("格式检测成功！"));
        QVERIFY(form_->checkPassed());
        // With "是", the check emptied the column.
        QVERIFY(sheet.readCell(3, 6).empty());
    }

    // A roster with its own headings: the refusal, then the offer; 是 passes the
    // check read by the headings and ③ writes the new columns, nothing else.
    void checkOffersToArrangeByTheHeadings() {
        const QString path = copyOf(QStringLiteral("roster_xlwt.xls"));
        {
            zembrix::Session edit;
            QVERIFY(edit.open(QFile::encodeName(path).toStdString()).done());
            zembrix::CellSheet& sheet = *edit.sheet();
            sheet.writeCell(2, 4, "专业");
            sheet.writeCell(2, 5, "班级");
            sheet.writeCell(2, 6, "手机号码");
            sheet.writeCell(3, 6, "13800000000");
            // "女生" is neither 男 nor 女, so the plain check refuses row 4 before the offer to read
            // by the headings.
            sheet.writeCell(4, 3, "女生");
            QVERIFY(edit.save().done());
        }
        open(path);
        dialogs_->shown.clear();
        // One "是", for the offer to arrange by the headings.
        dialogs_->yesAnswers.push_back(true);
        press(form_->CheckBtn);
        // Three dialogs: the refusal, the offer, and the success.
        QCOMPARE(dialogs_->shown.size(), std::size_t{3});
        QCOMPARE(dialogs_->shown[0].kind, Kind::Warning);
        QCOMPARE(dialogs_->shown[0].text, QStringLiteral("对不起，第4行性别不正确，不能编排！"));
        QCOMPARE(dialogs_->shown[1].kind, Kind::Question);
        QCOMPARE(dialogs_->shown[1].text,
                 QStringLiteral(
                     "第2行是表头：姓名在B列，性别在C列，按「学校代码」（A列）分组；考号、考室、座号写入新增的G至I列，"
                     "第2行加上表头。是否按表头编排？"));
        QCOMPARE(lastText(), QStringLiteral("格式检测成功！"));
        QVERIFY(form_->checkPassed());
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));

        zembrix::Session reread;
        QVERIFY(reread.open(QFile::encodeName(path).toStdString()).done());
        zembrix::CellSheet& sheet = *reread.sheet();
        // The user's own columns, the phone number and "女生", are kept; the new heading "考号" is in
        // column 7, the first added column.
        QCOMPARE(QString::fromStdString(sheet.readCell(3, 6)), QStringLiteral("13800000000"));
        QCOMPARE(QString::fromStdString(sheet.readCell(2, 7)), QStringLiteral("考号"));
        QCOMPARE(QString::fromStdString(sheet.readCell(4, 3)), QStringLiteral("女生"));
        // Read back by the headings, the saved file passes the seating check.
        QVERIFY(reread.useHeadings().done());
        QVERIFY(reread.verify().sound);
    }

    // 考场设置… needs an open workbook.
    void roomSettingsNeedAWorkbook() {
        QCOMPARE(form_->RoomsAction->text(), QStringLiteral("考场设置…"));
        form_->RoomsAction->trigger();
        QCOMPARE(lastText(), QStringLiteral("请先打开文件！"));
        // The refusal comes before any dialog runs.
        QVERIFY(dialogs_->ran.empty());
    }

    // The dialog's texts and choices; the rule is for across the rooms only.
    void roomSettingsDialog() {
        open(copyOf(QStringLiteral("roster_xlwt.xls")));
        QVERIFY(form_->actions().contains(form_->RoomsAction));
        QVERIFY(roomSettings([&](zembrix::TRoomsForm& rooms) {
                    QCOMPARE(rooms.windowTitle(), QStringLiteral("考场设置"));
                    QCOMPARE(rooms.SeparateCombo->count(), 3);
                    QCOMPARE(rooms.SeparateCombo->itemText(0), QStringLiteral("不分开（按编排顺序入座）"));
                    QCOMPARE(rooms.SeparateCombo->itemText(2),
                             QStringLiteral("跨考室分开：把各校考生均匀分到各考室，同校互不相邻，男女交替"));
                    // 8 neighbours unless chosen.
                    QVERIFY(!rooms.RuleCombo->isEnabled());
                    // Index 1 is 8 neighbours; the rule box is enabled only while index 2, across
                    // the rooms, is chosen.
                    QCOMPARE(rooms.RuleCombo->currentIndex(), 1);
                    rooms.SeparateCombo->setCurrentIndex(2);
                    QVERIFY(rooms.RuleCombo->isEnabled());
                    rooms.SeparateCombo->setCurrentIndex(0);
                    QCOMPARE(rooms.Buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
                    QCOMPARE(rooms.Buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
                    // No plan has been read yet, so there is nothing for 不用考场安排表 to drop.
                    QVERIFY(!rooms.NoPlanBtn->isEnabled());
                }).ran);
    }

    // 考场设置…: a plan read for the open workbook and used by ③; a bad plan is
    // refused by its row and the plan before stays; the workbook keeps its plan.
    void roomSettingsChooseAPlan() {
        // Three rooms of 25, 25 and 10 seats: 60 seats, as the message after reading it says.
        const QString plan = write(QStringLiteral("plan.csv"), QByteArray("考室,座位数\n甲,25\n乙,25\n丙,10\n"));
        // A seat count that is not a number, in the plan's second row.
        const QString bad = write(QStringLiteral("bad.csv"), QByteArray("考室,座位数\n甲,abc\n"));
        const QString path = copyOf(QStringLiteral("roster_xlwt.xls"));
        open(path);

        const RoomsShown first = roomSettings([&](zembrix::TRoomsForm& rooms) {
            dialogs_->answers.push_back(plan);
            rooms.ChooseBtn->click();
            // Two file dialogs so far: the opening, and the plan's choice.
            QCOMPARE(dialogs_->fileDialogs, 2);
            QCOMPARE(lastKind(), Kind::Warning);
            QCOMPARE(lastText(),
                     QStringLiteral("已读入考场安排“plan.csv”：3间考室，共60个座位。编排时按它安排考室和座号。"));
            QCOMPARE(rooms.PlanLabel->text(), QStringLiteral("考场安排表：plan.csv"));
            QVERIFY(rooms.NoPlanBtn->isEnabled());
            dialogs_->answers.push_back(bad);
            rooms.ChooseBtn->click();
            QCOMPARE(lastKind(), Kind::Failure);
            QCOMPARE(lastText(),
                     QStringLiteral("考场安排“bad.csv”第2行的座位数「abc」不是1到99之间的整数，请改正后再试。"));
            QCOMPARE(rooms.PlanLabel->text(), QStringLiteral("考场安排表：plan.csv"));
            // A cancelled file dialog changes nothing.
            const std::size_t shown = dialogs_->shown.size();
            rooms.ChooseBtn->click();
            QCOMPARE(dialogs_->shown.size(), shown);
            QCOMPARE(rooms.PlanLabel->text(), QStringLiteral("考场安排表：plan.csv"));
        });
        QVERIFY(first.ran);
        // Recorded as the dialog opened, before the plan was chosen: rooms of 30 and no
        // separation.
        QCOMPARE(first.plan, QStringLiteral("没有考场安排表：每个考室30个座位。"));
        QCOMPARE(first.separation, 0);

        // Opened again, the workbook has its plan back.
        open(path);
        QCOMPARE(roomSettings({}, QDialog::Rejected).plan, QStringLiteral("考场安排表：plan.csv"));
        press(form_->CheckBtn);
        dialogs_->shown.clear();
        // The 40 candidates fill 甲 with 25 and 乙 with 15, so 丙 gets none and the largest seat is
        // 25.
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // Two messages: the note about the empty room, then the success.
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].text, QStringLiteral("考场安排中有1间考室没有考生：丙。"));
        zembrix::CellSheet& sheet = *form_->workSheet();
        int largestSeat = 0;
        for (int row = 3; row < 3 + form_->recordCount(); ++row) {
            largestSeat = std::max(largestSeat, QString::fromStdString(sheet.readCell(row, 6)).toInt());
        }
        QCOMPARE(form_->recordCount(), 40);
        QCOMPARE(largestSeat, 25);
    }

    // The grids leave the separation something to do, so each choice the window
    // passes on shows in the bytes a session saves.
    void separationChoicesSaveDifferentBytes() {
        // Plans with rows and columns, so seats have neighbours and each separation can place
        // candidates differently.
        const QString plan =
            write(QStringLiteral("grid.csv"), QByteArray("考室,座位数,行数,列数\n甲,25,5,5\n乙,25,5,5\n丙,10,2,5\n"));
        const SessionArrangements arranged = sessionArrangements(plan);
        QVERIFY(arranged.complete());
        QVERIFY(arranged.separated != arranged.unseparated);
        QVERIFY(arranged.spread != arranged.separated && arranged.spread != arranged.unseparated);
        // Even unseparated, the plan's rooms give different bytes from rooms of 30.
        QVERIFY(arranged.unseparated != arranged.noPlan);
    }

    // The separation choice and 不用考场安排表: ③ saves what a session told the same
    // writes; each workbook keeps its own choice; cancelling puts back the one before.
    void roomSettingsSeparateAndDropThePlan() {
        const QString plan =
            write(QStringLiteral("grid.csv"), QByteArray("考室,座位数,行数,列数\n甲,25,5,5\n乙,25,5,5\n丙,10,2,5\n"));
        const SessionArrangements arranged = sessionArrangements(plan);
        QVERIFY(arranged.complete());
        const std::vector<char>& separated = arranged.separated;
        const std::vector<char>& spread = arranged.spread;
        const std::vector<char>& unseparated = arranged.unseparated;
        const std::vector<char>& noPlan = arranged.noPlan;
        // A fresh copy each time, so that the saved bytes compare.
        const auto fresh = [this](const QString& name) { return copyOf(QStringLiteral("roster_xlwt.xls"), name); };
        const auto choosePlan = [&](zembrix::TRoomsForm& rooms) {
            dialogs_->answers.push_back(plan);
            rooms.ChooseBtn->click();
        };
        const QString noPlanText = QStringLiteral("没有考场安排表：每个考室30个座位。");

        const QString a = fresh(QStringLiteral("a.xls"));
        open(a);
        QVERIFY(roomSettings([&](zembrix::TRoomsForm& rooms) {
                    choosePlan(rooms);
                    rooms.SeparateCombo->setCurrentIndex(2);
                    // Across the rooms with rule index 0, four neighbours, matching spread's
                    // NeighbourRule::Four.
                    rooms.RuleCombo->setCurrentIndex(0);
                }).ran);
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(a) == spread);

        // Another workbook starts from rooms of 30 seats, unseparated.
        const QString b = fresh(QStringLiteral("b.xls"));
        open(b);
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        // A new workbook arranges as with no plan and no separation.
        QVERIFY(fileBytes(b) == noPlan);
        // A fresh b.xls, so the plan chosen now is this workbook's choice, kept apart from a's.
        open(fresh(QStringLiteral("b.xls")));
        const RoomsShown other = roomSettings(choosePlan);
        QCOMPARE(other.plan, noPlanText);
        QCOMPARE(other.separation, 0);
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(b) == unseparated);
        open(fresh(QStringLiteral("b.xls")));
        // Index 1 is separation within the rooms; b keeps the plan chosen just before.
        QVERIFY(roomSettings([](zembrix::TRoomsForm& rooms) { rooms.SeparateCombo->setCurrentIndex(1); }).ran);
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(b) == separated);

        // a again: its choice is back; cancelled, the choice cleared and the plan dropped return.
        open(fresh(QStringLiteral("a.xls")));
        const RoomsShown kept = roomSettings(
            [&](zembrix::TRoomsForm& rooms) {
                QCOMPARE(rooms.RuleCombo->currentIndex(), 0);
                rooms.SeparateCombo->setCurrentIndex(0);
                rooms.NoPlanBtn->click();
                QCOMPARE(rooms.PlanLabel->text(), noPlanText);
            },
            QDialog::Rejected);
        // The rejected dialog's changes were undone: a still has grid.csv and separation 2, and ③
        // saves spread again.
        QCOMPARE(kept.plan, QStringLiteral("考场安排表：grid.csv"));
        QCOMPARE(kept.separation, 2);
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(a) == spread);

        // b again: back to rooms of 30 seats, kept when it is opened once more.
        open(fresh(QStringLiteral("b.xls")));
        // The plan shown is the one b had as the dialog opened; dropping it and accepting makes ③
        // save with rooms of 30.
        QCOMPARE(roomSettings([](zembrix::TRoomsForm& rooms) {
                     rooms.NoPlanBtn->click();
                     rooms.SeparateCombo->setCurrentIndex(0);
                 }).plan,
                 QStringLiteral("考场安排表：grid.csv"));
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        QVERIFY(fileBytes(b) == noPlan);
        open(b);
        // Opened again, b shows that its plan was dropped.
        QCOMPARE(roomSettings({}, QDialog::Rejected).plan, noPlanText);
    }

    // 核对编排…: the report zembrix::SeatingReport gives for the saved workbook and
    // the plan chosen, read-only in its own dialog.
    void verifyShowsTheReport_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<bool>("separate");
        QTest::newRow("rooms of 30") << QByteArray() << false;
        // A plan without rows and columns, so the report has no neighbour figures.
        QTest::newRow("a plan without grids") << QByteArray("考室,座位数\n甲,25\n乙,25\n") << false;
        QTest::newRow("grids, separated") << QByteArray("考室,座位数,行数,列数\n甲,25,5,5\n乙,15,3,5\n") << true;
    }
    void verifyShowsTheReport() {
        QFETCH(QByteArray, plan);
        QFETCH(bool, separate);
        const QString path = copyOf(QStringLiteral("roster_xlwt.xls"));
        const QString planFile = plan.isEmpty() ? QString() : write(QStringLiteral("plan.csv"), plan);
        QCOMPARE(form_->VerifyAction->text(), QStringLiteral("核对编排…"));
        QVERIFY(form_->actions().contains(form_->VerifyAction));
        open(path);
        roomSettings([&](zembrix::TRoomsForm& rooms) {
            if (!planFile.isEmpty()) {
                dialogs_->answers.push_back(planFile);
                rooms.ChooseBtn->click();
            }
            rooms.SeparateCombo->setCurrentIndex(separate ? 1 : 0);
        });
        QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));

        zembrix::Session session;
        QVERIFY(session.open(native(path)).done());
        if (!planFile.isEmpty()) QVERIFY(session.useRoomPlanFile(native(planFile)).done());
        // The session checks against the plan only when one was chosen, as the window does.
        const std::optional<zembrix::RoomPlan> chosen =
            planFile.isEmpty() ? std::nullopt : std::make_optional(session.roomPlan());
        const zembrix::SeatingCheck check = session.verify(chosen);
        QVERIFY(check.sound);
        const std::string expected = zembrix::SeatingReport(check.seating);
        // The grids' figures are there exactly when the plan has grids.
        QCOMPARE(expected.find("前后左右同校") != std::string::npos, plan.contains("行数"));

        QString shown;
        bool readOnly = false;
        QString close;
        QString title;
        dialogs_->onRun = [&](QDialog& dialog) {
            if (auto* report = qobject_cast<zembrix::TReportForm*>(&dialog)) {
                auto* text = report->findChild<QPlainTextEdit*>(QStringLiteral("ReportText"));
                if (text != nullptr) {
                    shown = text->toPlainText();
                    readOnly = text->isReadOnly();
                }
                close = report->Buttons->button(QDialogButtonBox::Close)->text();
                title = report->windowTitle();
            }
            return int(QDialog::Rejected);
        };
        const std::size_t messages = dialogs_->shown.size();
        form_->VerifyAction->trigger();
        // Two dialogs ran: the room settings and the report; no message box came.
        QCOMPARE(dialogs_->ran.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown.size(), messages);
        QCOMPARE(shown, QString::fromStdString(expected));
        QVERIFY(readOnly);
        QCOMPARE(title, QStringLiteral("核对编排"));
        QCOMPARE(close, QStringLiteral("关闭"));
    }

    // 核对编排… refuses as printing does: before ①, an unarranged sheet, and seats
    // the chosen plan's rooms do not have, each with the session's own words.
    void verifyRefusals_data() {
        QTest::addColumn<bool>("arrange");
        QTest::addColumn<QByteArray>("plan");
        QTest::newRow("unarranged") << false << QByteArray();
        // 40 candidates arranged in rooms of 30 have seats 26 to 30 in the first room, which 甲's
        // 25 seats do not have.
        QTest::newRow("seats beyond the plan's rooms") << true << QByteArray("考室,座位数\n甲,25\n乙,25\n");
    }
    void verifyRefusals() {
        QFETCH(bool, arrange);
        QFETCH(QByteArray, plan);
        form_->VerifyAction->trigger();
        // Before ① only the opening refusal comes.
        QCOMPARE(lastText(), QStringLiteral("请先打开文件！"));
        const QString path = copyOf(QStringLiteral("roster_xlwt.xls"));
        open(path);
        if (arrange) QCOMPARE(checkAndArrange(), QStringLiteral("考号编排成功！"));
        const QString planFile = plan.isEmpty() ? QString() : write(QStringLiteral("plan.csv"), plan);
        if (!planFile.isEmpty()) {
            roomSettings([&](zembrix::TRoomsForm& rooms) {
                dialogs_->answers.push_back(planFile);
                rooms.ChooseBtn->click();
            });
        }
        zembrix::Session session;
        QVERIFY(session.open(native(path)).done());
        if (!planFile.isEmpty()) QVERIFY(session.useRoomPlanFile(native(planFile)).done());
        const zembrix::SeatingCheck check =
            session.verify(planFile.isEmpty() ? std::nullopt : std::make_optional(session.roomPlan()));
        QVERIFY(!check.sound);
        QVERIFY(!check.message.empty());

        const std::size_t dialogsRun = dialogs_->ran.size();
        form_->VerifyAction->trigger();
        // A refusal runs no report dialog; it shows the session's own message as a warning.
        QCOMPARE(dialogs_->ran.size(), dialogsRun);
        QCOMPARE(lastKind(), Kind::Warning);
        QCOMPARE(lastText(), QString::fromStdString(check.message));
    }

    // A candidate in the heading row: a warning before the check's success.
    void checkWarnsOfACandidateInTheHeadingRow() {
        open(copyOf(QStringLiteral("roster_xlwt.xls")));
        zembrix::CellSheet& sheet = *form_->workSheet();
        // Row 2 is filled like a candidate's row: a number, a name and a valid sex.
        sheet.writeCell(2, 1, "1001");
        sheet.writeCell(2, 2, "张三");
        sheet.writeCell(2, 3, "女");
        dialogs_->shown.clear();
        press(form_->CheckBtn);
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].kind, Kind::Warning);
        // The warning about row 2 comes before the success, and the check still passes.
        QVERIFY(dialogs_->shown[0].text.startsWith(QStringLiteral("注意：第2行（1001 张三）像是一名考生")));
        QCOMPARE(lastText(), QStringLiteral("格式检测成功！"));
        QVERIFY(form_->checkPassed());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
