#pragma once
// The context menu's 考场设置…: the room plan in use for the open workbook, the
// buttons that choose one or drop it, and whether to separate the schools.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace zembrix {

class TRoomsForm : public QDialog {
    Q_OBJECT
public:
    explicit TRoomsForm(QWidget* parent = nullptr);

    // The plan file's name, or rooms of 30 seats when path is empty.
    void showPlan(const QString& path);

    QLabel* PlanLabel = nullptr;
    QPushButton* ChooseBtn = nullptr;
    QPushButton* NoPlanBtn = nullptr;
    QCheckBox* SeparateBox = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

}  // namespace zembrix
