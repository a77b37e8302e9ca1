/*
 * Shows a report read-only in the system's fixed-pitch font, with a single Close button. Its
 * minimum size is about 100 characters wide and 20 lines tall. Close emits rejected, which ends
 * the dialog through reject.
 */
#include "app/ReportForm.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QVBoxLayout>

#include "messages/message.h"

namespace zembrix {

TReportForm::TReportForm(const QString& report, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(zembrix::render(MessageId::VerifyTitle)));
    auto* layout = new QVBoxLayout(this);
    ReportText = new QPlainTextEdit(this);
    ReportText->setObjectName(QStringLiteral("ReportText"));
    ReportText->setReadOnly(true);
    // The report pads its figures with spaces: unwrapped lines in a fixed-pitch font keep them in columns.
    ReportText->setLineWrapMode(QPlainTextEdit::NoWrap);
    ReportText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ReportText->setPlainText(report);
    const QFontMetrics metrics(ReportText->font());
    ReportText->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * 100, metrics.lineSpacing() * 20);
    layout->addWidget(ReportText);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(Buttons);
    // The Close button has the reject role, so it emits rejected rather than accepted.
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

}  // namespace zembrix
