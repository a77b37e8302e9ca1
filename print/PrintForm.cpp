#include "print/PrintForm.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include <exception>

#include "widgets/dialogs.h"
#include "widgets/look.h"
#include "workbook/error.h"

namespace zembrix {
namespace {

constexpr std::array kOrder = {documents::Kind::Seating, documents::Kind::SignIn, documents::Kind::Labels,
                               documents::Kind::Summary, documents::Kind::Schools};

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TPrintForm::TPrintForm(const QString& title, const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("打印考场文档"));
    setFont(SongFont(12));
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QGridLayout;
    for (std::size_t i = 0; i < kOrder.size(); ++i) {
        Kinds[i] = new QCheckBox(QString::fromUtf8(documents::kindTitle(kOrder[i])), this);
        Kinds[i]->setChecked(true);
        kinds->addWidget(Kinds[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    layout->addLayout(kinds);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("考试名称："), this));
    TitleEdit = new QLineEdit(title, this);
    TitleEdit->setMinimumWidth(320);
    titleRow->addWidget(TitleEdit);
    layout->addLayout(titleRow);
    if (!names.empty()) {
        QString list;
        for (std::size_t i = 0; i < names.size() && i < 10; ++i) list += QStringLiteral("\n") + fromUtf8(names[i]);
        if (names.size() > 10) list += QStringLiteral("\n……共 %1 人").arg(names.size());
        auto* warning = new QLabel(QStringLiteral("注意：以下考生的姓名中有本机字体无法显示的字，打印出来会是空框，请手工填写：") + list, this);
        warning->setObjectName(QStringLiteral("UndrawableNames"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    PreviewBtn = new QPushButton(QStringLiteral("打印预览…"), this);
    PreviewBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(PreviewBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(PreviewBtn, &QPushButton::clicked, this, [this] {
        // Nothing ticked prints nothing: keep the dialog open instead.
        for (QCheckBox* box : Kinds) {
            if (box->isChecked()) return accept();
        }
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

documents::Options TPrintForm::options() const {
    documents::Options options;
    for (std::size_t i = 0; i < kOrder.size(); ++i) {
        if (Kinds[i]->isChecked()) options.kinds.push_back(kOrder[i]);
    }
    options.title = TitleEdit->text().trimmed().toStdString();
    return options;
}

int PaintForPreview(QPrinter& printer, const Seating& seating, const documents::Options& options) {
    return documents::paint(printer, seating, options);
}

void PrintRoomDocuments(QWidget* parent, CellSheet& sheet, Dialogs& dialogs) {
    SeatingCheck check;
    std::vector<std::string> names;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        check = CheckSeating(sheet);
        if (check.sound) names = documents::undrawableNames(check.seating);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        dialogs.failure(parent, fromUtf8(userMessage(e)));
        return;
    }
    if (!check.sound) {
        dialogs.warning(parent, fromUtf8(check.message));
        return;
    }
    TPrintForm form(fromUtf8(check.seating.title), names, parent);
    if (dialogs.run(form) != QDialog::Accepted) return;
    const documents::Options options = form.options();

    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("考场文档"));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&](QPrinter* target) { PaintForPreview(*target, check.seating, options); });
    dialogs.run(preview);
}

}  // namespace zembrix
