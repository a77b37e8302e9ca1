#pragma once
// The context menu's 名单与学校…: the workbooks of the exam, each with the school
// its candidates belong to when given by hand.
#include <QDialog>
#include <QDialogButtonBox>
#include <QStringList>
#include <QTableWidget>

namespace zembrix {

class TListsForm : public QDialog {
    Q_OBJECT
public:
    explicit TListsForm(QWidget* parent = nullptr);

    // One row a workbook: its name, and the school given by hand (empty: found in its list).
    void showBooks(const QStringList& names, const QStringList& schools);
    QStringList schools() const;

    QTableWidget* BooksTable = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

}  // namespace zembrix
