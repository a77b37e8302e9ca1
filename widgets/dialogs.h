#pragma once
// Every dialog the windows show goes through here, so that tests can answer them.
#include <QString>
#include <QStringList>

#include "messages/message.h"

#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

namespace zembrix {

// The file-open dialog's one entry: .xls, .xlsx and .xlsm names, in any letter case
// (the workbook's format is decided from its content, not its name).
inline const QString kOpenFilter = QString::fromStdString(render(MessageId::OpenFilter));

// The default failure report's text: a full stop is appended unless the message
// already ends in a single-byte character whose code is at most that of ".".
QString FailureText(const QString& message);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Caption "警告", warning icon, one button "确定" (Qt's OK, named by its Chinese catalogue).
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // Caption "错误", error icon, one button "确定".
    virtual void error(QWidget* parent, const QString& text) = 0;
    // The default failure report: caption "Zembrix", error icon, one button "确定",
    // the text after FailureText.
    virtual void failure(QWidget* parent, const QString& text) = 0;
    // Caption "Zembrix", question icon, buttons "是" and "否" with "否" the default
    // (and Esc); true when the user chose "是".
    virtual bool ask(QWidget* parent, const QString& text) = 0;
    // Runs the file-open dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<QString> chooseFile(QFileDialog& dialog) = 0;
    // The same where several files may be chosen: every path chosen, none when cancelled.
    virtual QStringList chooseFiles(QFileDialog& dialog) {
        const std::optional<QString> chosen = chooseFile(dialog);
        return chosen ? QStringList{*chosen} : QStringList{};
    }
    // Runs any other modal dialog; its result (QDialog::Accepted or Rejected).
    virtual int run(QDialog& dialog) = 0;
};

// Real message boxes and the real file dialog.
class WidgetDialogs final : public Dialogs {
public:
    void warning(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    void failure(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<QString> chooseFile(QFileDialog& dialog) override;
    QStringList chooseFiles(QFileDialog& dialog) override;
    int run(QDialog& dialog) override;
};

}  // namespace zembrix
