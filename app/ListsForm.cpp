/*
 * Builds a dialog that pairs each workbook's name with a school the user can type, above OK and
 * Cancel. showBooks fills one row per name, and only the school column stays editable. After OK,
 * schools reads that column back in row order, so each index matches the book index passed to
 * showBooks.
 */
#include "app/ListsForm.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "messages/message.h"
#include "widgets/look.h"

namespace zembrix {
namespace {

// Passes an explicit length, so the rendered UTF-8 is converted in full.
QString text(const Message& message) {
    const std::string rendered = render(message);
    return QString::fromUtf8(rendered.data(), static_cast<qsizetype>(rendered.size()));
}

}  // namespace

TListsForm::TListsForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(text(MessageId::ListsTitle));
    setFont(SongFont(12));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(text(MessageId::ListsHint), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // The table starts with no rows; showBooks sets the row count.
    BooksTable = new QTableWidget(0, 2, this);
    BooksTable->setObjectName(QStringLiteral("BooksTable"));
    BooksTable->setHorizontalHeaderLabels({text(MessageId::MergedFile), text(MessageId::MergedSchool)});
    BooksTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    BooksTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    BooksTable->verticalHeader()->hide();
    BooksTable->setMinimumWidth(480);
    layout->addWidget(BooksTable);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TListsForm::showBooks(const QStringList& names, const QStringList& schools) {
    // The row count follows names. Missing schools become empty cells, and extra schools are
    // ignored.
    BooksTable->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        auto* name = new QTableWidgetItem(names[row]);
        // Only the name column loses its editable flag; school items keep the default flags.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        BooksTable->setItem(row, 0, name);
        BooksTable->setItem(row, 1, new QTableWidgetItem(row < schools.size() ? schools[row] : QString()));
    }
}

QStringList TListsForm::schools() const {
    QStringList out;
    for (int row = 0; row < BooksTable->rowCount(); ++row) {
        const QTableWidgetItem* item = BooksTable->item(row, 1);
        // A missing item yields an empty string. Trimming makes a cell of only spaces count as
        // empty.
        out.push_back(item ? item->text().trimmed() : QString());
    }
    return out;
}

}  // namespace zembrix
