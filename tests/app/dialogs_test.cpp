// The real dialog layer: captions, icons, the one "确定" button, the full-stop
// rule, and the file dialog's answer.
#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "widgets/dialogs.h"
#include "widgets/look.h"

// Each slot drives the real dialog layer; answerModal supplies the user's answer from a timer,
// since the dialogs run modally and block the slot.
class DialogsTest : public QObject {
    Q_OBJECT

private:
    // Runs `show` while a timer answers the modal dialog it opens with `answer`,
    // once. True when that answer closed the dialog; an answer the dialog refused
    // is reported by rejecting the dialog, so the test fails instead of waiting.
    template <typename Dialog>
    bool answerModal(const std::function<void()>& show, const std::function<void(Dialog&)>& answer) {
        // The timer keeps firing while the modal loop runs; answered makes the answer happen once,
        // even if the dialog stays open.
        bool answered = false;
        bool closed = false;
        QTimer poll;
        poll.setInterval(10);
        // show() blocks in the dialog's own event loop, and the timer's timeouts are delivered
        // inside that loop, which is how the answer reaches the dialog.
        connect(&poll, &QTimer::timeout, this, [&] {
            // Between ticks there may be no modal widget yet, or one of another type; such ticks
            // do nothing.
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || answered) return;
            answered = true;
            answer(*dialog);
            closed = !dialog->isVisible();
            // A dialog still visible after the answer is rejected, so show() returns and closed
            // stays false instead of the test hanging.
            if (!closed) static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        });
        poll.start();
        show();
        return closed;
    }

private slots:
    void initTestCase() {
        QVERIFY(zembrix::LoadQtChinese());
        // The application name is what failure() uses as its caption, as the "failure" rows
        // expect.
        QCoreApplication::setApplicationName(QStringLiteral("Zembrix"));
    }

    void messageBoxes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("shown");
        // Kind 0 calls warning(), 1 error() and 2 failure(); only failure() adds a full stop, and
        // not after a "!".
        QTest::newRow("warning") << 0 << "请先打开文件！"
                                 << "警告" << int{QMessageBox::Warning} << "请先打开文件！";
        QTest::newRow("error") << 1 << "无法启动。"
                               << "错误" << int{QMessageBox::Critical} << "无法启动。";
        QTest::newRow("failure") << 2 << "磁盘已满"
                                 << "Zembrix" << int{QMessageBox::Critical} << "磁盘已满.";
        QTest::newRow("failure ending in !") << 2 << "disk full!"
                                             << "Zembrix" << int{QMessageBox::Critical} << "disk full!";
    }
    void messageBoxes() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(QString, shown);
        zembrix::WidgetDialogs dialogs;
        QString seenCaption;
        QString seenText;
        int seenIcon = -1;
        QStringList buttons;
        const bool answered = answerModal<QMessageBox>(
            [&] {
                if (kind == 0) dialogs.warning(nullptr, text);
                else if (kind == 1) dialogs.error(nullptr, text);
                else dialogs.failure(nullptr, text);
            },
            [&](QMessageBox& box) {
                seenCaption = box.windowTitle();
                seenText = box.text();
                seenIcon = int{box.icon()};
                for (QAbstractButton* button : box.buttons()) buttons << button->text();
                // The first button is clicked to close the box; the next checks expect it to be
                // the only one.
                box.buttons().front()->click();
            });
        QVERIFY(answered);
        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenText, shown);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(buttons, QStringList{QStringLiteral("确定")});
    }

    void fileDialogAnswers() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An upper-case extension, to show the filter still lets the file be chosen.
        const QString path = dir.filePath(QStringLiteral("名单.XLS"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        zembrix::WidgetDialogs dialogs;
        QFileDialog dialog;
        // A widget dialog rather than the platform's own, so activeModalWidget() returns it as a
        // QFileDialog the timer can answer.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(zembrix::kOpenFilter);
        dialog.setDirectory(dir.path());

        // Chosen before the dialog runs: once shown, the dialog gives its name field
        // the focus, and selectFile() leaves a focused name field as the user left it.
        dialog.selectFile(path);

        std::optional<QString> chosen;
        QVERIFY(answerModal<QFileDialog>([&] { chosen = dialogs.chooseFile(dialog); },
                                         [](QFileDialog& shown) { static_cast<QDialog&>(shown).accept(); }));
        QVERIFY(chosen.has_value());
        QCOMPARE(*chosen, path);

        // The same dialog run again and rejected; chosen is overwritten with no value, so a
        // cancelled choice is not mistaken for the earlier one.
        QVERIFY(answerModal<QFileDialog>([&] { chosen = dialogs.chooseFile(dialog); },
                                         [](QFileDialog& shown) { shown.reject(); }));
        QVERIFY(!chosen.has_value());
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
