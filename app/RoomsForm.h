#pragma once
// The context menu's 考场设置…: the room plan in use for the open workbook, the
// buttons that choose one or drop it, and how to keep the schools apart.
#include <QComboBox>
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
    // Not at all, inside each room, or across the rooms (Session::Separation's
    // order); for the last, whether diagonals touch (NeighbourRule's order: 4, 8).
    QComboBox* SeparateCombo = nullptr;
    QComboBox* RuleCombo = nullptr;
    QDialogButtonBox* Buttons = nullptr;
};

}  // namespace zembrix
