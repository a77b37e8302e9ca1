#pragma once
// The context menu's 核对编排…: the report on a sound arrangement, read-only, in
// a fixed-pitch font so that its columns line up.
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>

namespace zembrix {

class TReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TReportForm(const QString& report, QWidget* parent = nullptr);

    QPlainTextEdit* ReportText = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

}  // namespace zembrix
