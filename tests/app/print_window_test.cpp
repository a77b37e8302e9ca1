// Printing from the main window on the offscreen platform: Ctrl+P and the
// context menu, the refusals, the documents dialog and the preview's pages.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/Main.h"
#include "arrange/seating.h"
#include "documents/paint.h"
#include "fake_dialogs.h"
#include "print/PrintForm.h"
#include "session/session.h"
#include "widgets/look.h"
#include "workbook/workbook.h"

using zembrix::test::FakeDialogs;

// Each test slot gets its own fake dialogs, main window and temporary folder from init(), and
// cleanup() drops all three, so no test sees another's files, messages or dialog handlers.
class PrintWindowTest : public QObject {
    Q_OBJECT

private:
    // The window is built on a reference to these fake dialogs, so they must outlive it; cleanup()
    // resets the window first for that reason.
    std::unique_ptr<FakeDialogs> dialogs_;
    std::unique_ptr<zembrix::TMainForm> form_;
    // Holds the writable copies of the fixtures, and the PDFs the tests write.
    std::unique_ptr<QTemporaryDir> dir_;

    // Copies a fixture into the temporary folder under its bare file name, so
    // "xlsx/roster_openpyxl.xlsx" becomes roster_openpyxl.xlsx and
    // "../../examples/class_roster.xlsx" becomes class_roster.xlsx. Any earlier copy is removed
    // first because QFile::copy will not overwrite. The copy is made owner-writable so arranging
    // can save into it. The result is an empty string when the copy fails.
    QString copyOf(const QString& fixture) {
        const QString target = dir_->filePath(QFileInfo(fixture).fileName());
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(ZEMBRIX_FIXTURE_DIR "/") + fixture, target)) return {};
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
    void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The path is queued before the click so that it is waiting when the window asks the fake
    // dialogs which file to open.
    void open(const QString& path) {
        dialogs_->answers.push_back(path);
        press(form_->OpenBtn);
    }
    // Key shortcuts reach only the active window, so the window is activated and awaited before
    // Ctrl+P is sent.
    void ctrlP() {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QTest::keySequence(form_.get(), QKeySequence::Print);
    }
    // An empty text when nothing has been shown, so comparisons fail plainly instead of calling
    // back() on an empty list.
    QString lastText() const { return dialogs_->shown.empty() ? QString() : dialogs_->shown.back().text; }

private slots:
    // Runs once before every test slot; the whole run stops if it fails, since the expected texts
    // below depend on it.
    void initTestCase() { QVERIFY(zembrix::LoadQtChinese()); }
    // The application name is set before the window is constructed, so anything the constructor
    // reads from it sees the title.
    void init() {
        QCoreApplication::setApplicationName(zembrix::kApplicationTitle);
        dialogs_ = std::make_unique<FakeDialogs>();
        form_ = std::make_unique<zembrix::TMainForm>(*dialogs_);
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The window is shown and exposed before any test sends it clicks or keys.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    // Order matters: the window goes before the dialogs it refers to, and the temporary folder
    // goes last, after nothing holds its files.
    void cleanup() {
        form_.reset();
        dialogs_.reset();
        dir_.reset();
    }

    // With ActionsContextMenu the right-click menu lists the widget's actions, so the print action
    // is reached both there and through the standard Print shortcut. The execute button's tooltip
    // advertises that shortcut.
    void offeredBesideTheSteps() {
        QCOMPARE(form_->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(form_->actions().contains(form_->PrintAction));
        QCOMPARE(form_->PrintAction->text(), QStringLiteral("打印考场文档…"));
        QCOMPARE(form_->PrintAction->shortcut(), QKeySequence(QKeySequence::Print));
        QVERIFY(form_->ExecuteBtn->toolTip().contains(QStringLiteral("Ctrl+P")));
        QCOMPARE(form_->ExecuteBtn->text(), QStringLiteral("③执行编排"));
    }

    // Two refusals in turn: first with no file open, then with a roster that was never arranged,
    // where the message names row 3 as its first candidate row.
    void refusedBeforeAnArrangement() {
        ctrlP();
        QCOMPARE(lastText(), QStringLiteral("请先打开文件！"));
        // A roster never arranged: its first candidate row has no exam number.
        open(copyOf(QStringLiteral("roster_lo.xls")));
        ctrlP();
        QCOMPARE(lastText(), QStringLiteral("第3行的考号、考室或座号是空的，请重新编排。"));
        // No dialog was run at all, so neither the documents dialog nor the preview appeared for
        // either refusal.
        QVERIFY(dialogs_->ran.empty());
    }

    // The same path is run over both workbook formats.
    void ctrlPAfterArrangingPreviewsEveryPage_data() {
        QTest::addColumn<QString>("fixture");
        QTest::newRow(".xls") << "roster_lo.xls";
        QTest::newRow(".xlsx") << "xlsx/roster_openpyxl.xlsx";
    }
    // Opens, checks and arranges a roster, then prints it. The preview must hold exactly the pages
    // the chosen options call for.
    void ctrlPAfterArrangingPreviewsEveryPage() {
        QFETCH(QString, fixture);
        const QString path = copyOf(fixture);
        open(path);
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));

        // The saved file is read back on its own to get the seating the pages are counted from;
        // check.sound must hold, or the counts below mean nothing.
        std::unique_ptr<zembrix::Workbook> saved = zembrix::Workbook::open(QFile::encodeName(path).toStdString());
        const zembrix::SeatingCheck check = zembrix::CheckSeating(saved->firstSheet());
        QVERIFY(check.sound);

        // Stays -1 if no preview widget is found, so the check that it is greater than 0 fails.
        int previewPages = -1;
        zembrix::pages::Options chosen;
        // Called for each dialog the window runs, in order: the documents form, then the preview.
        // Each call returns the result that dialog's exec would have given.
        dialogs_->onRun = [&](QDialog& dialog) {
            if (auto* form = qobject_cast<zembrix::TPrintForm*>(&dialog)) {
                // QCOMPARE and QVERIFY expand to a bare return, which cannot compile inside a
                // lambda returning int. The checks therefore sit in an inner void lambda, and a
                // failure leaves only that lambda.
                [&] {
                    QCOMPARE(form->TitleEdit->text(), QString::fromStdString(check.seating.title));
                    for (QCheckBox* box : form->Kinds) QVERIFY(box->isChecked());
                    QVERIFY(form->findChild<QLabel*>(QStringLiteral("UndrawableNames")) == nullptr);
                }();
                // Dropping one kind is why chosen.kinds must come out one shorter than
                // documentKinds().
                form->Kinds[2]->setChecked(false);  // no desk labels
                // The padded title must come back trimmed in the options.
                form->TitleEdit->setText(QStringLiteral("  期末联考 "));
                // The options are taken while the form still exists, before Accepted hands control
                // back to the window.
                chosen = form->options();
                return int(QDialog::Accepted);
            }
            // The preview is shown so its widget lays out the pages, and updatePreview() makes it
            // paint them before the count is read. Rejecting the preview afterwards prints
            // nothing.
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
                preview->show();
                auto* pages = preview->findChild<QPrintPreviewWidget*>();
                if (pages) {
                    pages->updatePreview();
                    previewPages = pages->pageCount();
                }
                preview->hide();
            }
            return int(QDialog::Rejected);
        };
        ctrlP();
        // Exactly two dialogs ran: the documents form and the preview.
        QCOMPARE(dialogs_->ran.size(), std::size_t{2});
        QCOMPARE(chosen.kinds.size(), zembrix::pages::documentKinds().size() - 1);
        QCOMPARE(QString::fromStdString(chosen.title), QStringLiteral("期末联考"));
        QVERIFY(previewPages > 0);
        QCOMPARE(previewPages, zembrix::pages::pageCount(check.seating, chosen));
        // Printing changes nothing: no message, and the workbook stays open for more.
        QCOMPARE(lastText(), QStringLiteral("考号编排成功！"));
        // The workbook stays open after printing, so another print or arrangement can follow.
        QVERIFY(form_->excelApp() != nullptr);
    }

    // A user's own roster arranged by its headings, opened afresh: the layout
    // cannot read it, its headings can, and the documents are made from them.
    void ctrlPReadsARosterArrangedByItsHeadings() {
        // The example roster sits two folders above the fixture folder; copyOf still places it
        // directly in the temporary folder.
        const QString path = copyOf(QStringLiteral("../../examples/class_roster.xlsx"));
        {
            // The session is kept in its own scope, so it is gone before the window opens the same
            // file.
            zembrix::Session session;
            QVERIFY(session.open(QFile::encodeName(path).toStdString()).done());
            QVERIFY(session.useHeadings().done());
            QVERIFY(session.check().done());
            QVERIFY(session.arrange().done());
            QVERIFY(session.save().done());
        }
        open(path);
        // A sentinel that tells a form never run apart from one whose title field was empty.
        QString title = QStringLiteral("unset");
        dialogs_->onRun = [&](QDialog& dialog) {
            // Rejecting the form stops before the preview, which is why only one dialog is
            // counted.
            if (auto* form = qobject_cast<zembrix::TPrintForm*>(&dialog)) title = form->TitleEdit->text();
            return int(QDialog::Rejected);
        };
        ctrlP();
        QCOMPARE(dialogs_->ran.size(), std::size_t{1});
        QCOMPARE(title, QString());  // row 1 holds the headings, not a title
    }

    // Qt's preview and printers hold one page shape for a whole job: the landscape door signs
    // come out painted turned on portrait pages, whole and readable, between portrait lists.
    void doorSignsPrintTurnedOnAPrintersPages() {
        const QString path = copyOf(QStringLiteral("roster_lo.xls"));
        open(path);
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        std::unique_ptr<zembrix::Workbook> saved = zembrix::Workbook::open(QFile::encodeName(path).toStdString());
        const zembrix::SeatingCheck check = zembrix::CheckSeating(saved->firstSheet());
        QVERIFY(check.sound);
        using zembrix::pages::Kind;
        // Two kinds of document are chosen: the summary first, then the door signs.
        const zembrix::pages::Options options{{Kind::Summary, Kind::DoorSign}, "期末联考"};
        const QString pdf = dir_->filePath(QStringLiteral("printed.pdf"));
        int painted = 0;
        {
            // The printer lives only in this scope, so it is destroyed and the PDF written out
            // before pdfinfo and pdftotext read it.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            painted = zembrix::PaintForPreview(printer, check.seating, options);
        }
        QCOMPARE(painted, zembrix::pages::pageCount(check.seating, options));
        // Runs a tool and returns its standard output after waiting up to 60 seconds. If the tool
        // is missing, the output is empty and the checks fail.
        const auto run = [](const QStringList& args) {
            QProcess p;
            p.start(args.front(), args.mid(1));
            p.waitForFinished(60000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        // pdfinfo prints one size line per page from 1 to the painted count. Every one of those
        // pages must have the portrait size 595 x 842.
        const QString info = run({QStringLiteral("pdfinfo"), QStringLiteral("-f"), QStringLiteral("1"),
                                  QStringLiteral("-l"), QString::number(painted), pdf});
        QCOMPARE(info.count(QStringLiteral("595 x 842")), painted);
        // The first door sign: every line of it present, read along the turned baseline.
        const QString text = run({QStringLiteral("pdftotext"), QStringLiteral("-f"), QStringLiteral("2"),
                                  QStringLiteral("-l"), QStringLiteral("2"), pdf, QStringLiteral("-")})
                                 .remove(QLatin1Char(' '))
                                 .remove(QLatin1Char('\n'));
        // A door sign is expected to show the room and the exam numbers of its first and last
        // candidates. The room's first and count fields locate them among the candidates.
        const zembrix::ExamRoom& room = check.seating.rooms.front();
        const zembrix::SeatedCandidate& first = check.seating.candidates[room.first];
        const zembrix::SeatedCandidate& last = check.seating.candidates[room.first + room.count - 1];
        QVERIFY2(text.contains(QStringLiteral("期末联考")), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString("第" + first.roomText() + "考室")), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString("考号：" + first.examNumber() + "—" + last.examNumber())),
                 qPrintable(text));
    }

    // A PDF that the print dialog names and that cannot be written stops the painting inside the
    // preview's signal: the exception stays there, and the warning names the path as the command line does.
    void aPdfThatCannotBeWrittenIsWarnedOf_data() {
        QTest::addColumn<QString>("target");  // in the temporary folder
        QTest::addColumn<QString>("why");     // %1: the temporary folder
        QTest::newRow("missing folder") << "no-such-folder/x.pdf"
                                        << "文件夹“%1/no-such-folder”不存在";
        QTest::newRow("a file for its folder") << "plain.txt/x.pdf"
                                               << "“%1/plain.txt”不是文件夹";
        QTest::newRow("a folder in its place") << "folder"
                                               << "这是一个文件夹";
    }
    // Each data row names a target in the temporary folder that cannot be written as a PDF.
    void aPdfThatCannotBeWrittenIsWarnedOf() {
        QFETCH(QString, target);
        QFETCH(QString, why);
        open(copyOf(QStringLiteral("roster_lo.xls")));
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        // plain.txt is made a file, so "plain.txt/x.pdf" has a file where its folder should be.
        QFile plain(dir_->filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
        plain.close();
        // An existing folder named "folder" makes that row's target itself a directory.
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
        const QString path = dir_->filePath(target);
        // Taken before printing, so the final check shows the failed write neither created nor
        // removed anything.
        const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        bool painted = false;
        dialogs_->onRun = [&](QDialog& dialog) {
            // Accepting the form lets the window go on to the preview.
            if (qobject_cast<zembrix::TPrintForm*>(&dialog)) return int(QDialog::Accepted);
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog)) {
                // What the print dialog's printing to a file hands the preview's handler.
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(path);
                // Emitting the signal directly runs the window's paint handler with a file-bound
                // printer. painted turns true only if control comes back from the emit.
                emit preview->paintRequested(&printer);
                painted = true;
            }
            return int(QDialog::Rejected);
        };
        ctrlP();
        QVERIFY(painted);
        QCOMPARE(dialogs_->shown.back().kind, zembrix::test::ShownDialog::Kind::Warning);
        // replace() is used rather than arg() because the last row has no %1, and QString::arg
        // warns when it finds no placeholder.
        const QString expected =
            QStringLiteral("无法写入 PDF 文件“%1”：").arg(path) + why.replace(QStringLiteral("%1"), dir_->path());
        QCOMPARE(lastText(), expected);
        QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    // Cancelling from inside the documents form: its result is Rejected, so onRun hands that back
    // and no preview follows.
    void cancellingTheDialogShowsNoPreview() {
        const QString path = copyOf(QStringLiteral("roster_lo.xls"));
        open(path);
        press(form_->CheckBtn);
        press(form_->ExecuteBtn);
        dialogs_->onRun = [](QDialog& dialog) {
            auto* form = qobject_cast<zembrix::TPrintForm*>(&dialog);
            if (form) form->CancelBtn->click();
            return dialog.result();
        };
        // Triggering the action directly needs no active window, unlike the shortcut.
        form_->PrintAction->trigger();
        QCOMPARE(dialogs_->ran.size(), std::size_t{1});
    }
};

// Builds the application object that the widgets need, then runs every private slot.
QTEST_MAIN(PrintWindowTest)
#include "print_window_test.moc"
