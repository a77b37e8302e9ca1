/*
 * Implements the real dialogs behind the Dialogs interface: each message box is built on the stack
 * and run modally with exec(), so every call blocks until the user answers. The caption comes from
 * the message catalogue or the application title, and FailureText shapes the failure report's
 * text.
 */
#include "widgets/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "messages/message.h"
#include "widgets/look.h"

namespace zembrix {

// Examples: "Saved" ends in 'd' (above '.') and becomes "Saved."; "Done." and "Failed!" ('!' is
// below '.') stay as they are; the empty message becomes ".".
QString FailureText(const QString& message) {
    if (!message.isEmpty()) {
        const char16_t last = message.back().unicode();
        if (last < 0x80 && last <= u'.') return message;
    }
    return message + QLatin1Char('.');
}

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // With OK as the escape button, Esc and the window's close button both just close the box.
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

}  // namespace

void WidgetDialogs::warning(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Warning, QString::fromStdString(render(MessageId::WarningCaption)), text);
}

void WidgetDialogs::error(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, QString::fromStdString(render(MessageId::ErrorCaption)), text);
}

void WidgetDialogs::failure(QWidget* parent, const QString& text) {
    showBox(parent, QMessageBox::Critical, kApplicationTitle, FailureText(text));
}

bool WidgetDialogs::ask(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, kApplicationTitle, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> WidgetDialogs::chooseFile(QFileDialog& dialog) {
    // A cancelled dialog and an accepted one with nothing selected both give nothing; otherwise
    // the first selected path is the result.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

// Overrides the base version, which would keep only one path, so a multi-selection dialog returns
// all of them.
QStringList WidgetDialogs::chooseFiles(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

int WidgetDialogs::run(QDialog& dialog) {
    return dialog.exec();
}

}  // namespace zembrix
