#pragma once
// The window's printing: the dialog that chooses the room documents and the
// exam title, and Qt's print preview that prints them or saves them as PDF.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "arrange/seating.h"
#include "documents/paint.h"
#include "messages/message.h"

class QPrinter;

namespace zembrix {

class Dialogs;

inline const QString kPrintMenuText = QString::fromStdString(render(MessageId::PrintMenu));

class TPrintForm : public QDialog {
    Q_OBJECT
public:
    // names: the candidates whose names no installed font can draw, listed as a warning.
    TPrintForm(const QString& title, const std::vector<std::string>& names, QWidget* parent = nullptr);

    // The documents ticked, in their fixed order, and the title typed.
    pages::Options options() const;

    // A box per document, in the order of pages::documentKinds().
    std::vector<QCheckBox*> Kinds;
    QLineEdit* TitleEdit = nullptr;
    QPushButton* PreviewBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// Checks the arrangement (check reads it from the workbook), asks what to print,
// then shows the preview. Refusals and failures go through dialogs, and so does
// what stops the painting (a PDF the print dialog names that cannot be written:
// a warning); nothing in the workbook changes.
void PrintRoomDocuments(QWidget* parent, const std::function<SeatingCheck()>& check, Dialogs& dialogs);

// Paints seating onto the preview's printer; the number of pages painted.
int PaintForPreview(QPrinter& printer, const Seating& seating, const pages::Options& options);

}  // namespace zembrix
