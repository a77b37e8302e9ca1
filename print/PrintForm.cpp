/*
 * Runs the print flow for room documents. PrintRoomDocuments first checks the seating under a wait
 * cursor. It then shows TPrintForm to choose document kinds and a title, and finally opens Qt's
 * print preview, whose paint requests go through PaintForPreview. TPrintForm creates its check
 * boxes in the order of pages::documentKinds(), and options() relies on that same order to map
 * ticked boxes back to kinds. Errors from checking and from painting are caught here and shown
 * through Dialogs instead of propagating.
 */
#include "print/PrintForm.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QVBoxLayout>

#include <exception>

#include "messages/error.h"
#include "widgets/dialogs.h"
#include "widgets/look.h"
#include "workbook/error.h"

namespace zembrix {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString text(const Message& message) {
    return fromUtf8(render(message));
}

// What stopped the painting, for the user to mend: a PDF the print dialog named that cannot be
// written is said as the command line says it.
Message paintFailure(const QPrinter& printer, const UserError& e) {
    // When the target is a named PDF file, the message shown is CannotWritePdf for that file, with
    // its name in the file system's encoding, in place of e's own message.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        return documents::CannotWritePdf(QFile::encodeName(printer.outputFileName()).toStdString(), 0);
    }
    return e.message();
}

}  // namespace

TPrintForm::TPrintForm(const QString& title, const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(text(MessageId::PrintDialogTitle));
    setFont(SongFont(12));
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QGridLayout;
    // Boxes fill a three-wide grid row by row, so the fifth kind (at 4) lands in row 1, column 1.
    // Every box starts ticked.
    for (const pages::DocumentKind& kind : pages::documentKinds()) {
        auto* box = new QCheckBox(text(kind.title), this);
        box->setChecked(true);
        const int at = static_cast<int>(Kinds.size());
        kinds->addWidget(box, at / 3, at % 3);
        Kinds.push_back(box);
    }
    layout->addLayout(kinds);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(text(MessageId::PrintExamTitle), this));
    TitleEdit = new QLineEdit(title, this);
    TitleEdit->setMinimumWidth(320);
    titleRow->addWidget(TitleEdit);
    layout->addLayout(titleRow);
    // The warning appears only when some names cannot be drawn. Its object name lets it be found
    // by that name.
    if (!names.empty()) {
        auto* warning = new QLabel(fromUtf8(zembrix::pages::undrawableNotice(names)), this);
        warning->setObjectName(QStringLiteral("UndrawableNames"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    PreviewBtn = new QPushButton(text(MessageId::PrintPreviewButton), this);
    // As the default button it is what Enter in the title field triggers.
    PreviewBtn->setDefault(true);
    CancelBtn = new QPushButton(text(MessageId::PrintCancel), this);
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

// Kinds[i] is read against kinds[i], so Kinds must hold one box per document kind in the same
// order, as the constructor builds it. The title loses its leading and trailing spaces.
pages::Options TPrintForm::options() const {
    pages::Options options;
    const std::span<const pages::DocumentKind> kinds = pages::documentKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (Kinds[i]->isChecked()) options.kinds.push_back(kinds[i].kind);
    }
    options.title = TitleEdit->text().trimmed().toStdString();
    return options;
}

int PaintForPreview(QPrinter& printer, const Seating& seating, const pages::Options& options) {
    return documents::paint(printer, seating, options);
}

void PrintRoomDocuments(QWidget* parent, const std::function<SeatingCheck()>& checkSeating, Dialogs& dialogs) {
    SeatingCheck check;
    std::vector<std::string> names;
    try {
        // The wait cursor is restored on both the normal and the exception path, so it never stays
        // set after this call.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        check = checkSeating();
        // Undrawable names are only looked up for a sound arrangement, since an unsound one stops
        // just below.
        if (check.sound) names = documents::namesWithoutFont(check.seating);
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        dialogs.failure(parent, fromUtf8(userMessage(e)));
        return;
    }
    // An unsound arrangement is a refusal shown as a warning with its own message, not a failure.
    if (!check.sound) {
        dialogs.warning(parent, fromUtf8(check.message));
        return;
    }
    TPrintForm form(fromUtf8(check.seating.title), names, parent);
    if (dialogs.run(form) != QDialog::Accepted) return;
    const pages::Options options = form.options();

    // A4 portrait at high resolution is only the starting setup; the preview's own controls can
    // change it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(text(MessageId::PrintDocName));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(text(MessageId::PrintPreviewTitle));
    // No exception may leave a Qt signal's handler: what stops the painting is said here.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        try {
            PaintForPreview(*target, check.seating, options);
        } catch (const UserError& e) {
            dialogs.warning(&preview, text(paintFailure(*target, e)));
        } catch (const std::exception& e) {
            dialogs.failure(&preview, fromUtf8(userMessage(e)));
        }
    });
    dialogs.run(preview);
}

}  // namespace zembrix
