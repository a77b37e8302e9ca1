#pragma once
// The main window: the three workflow buttons, the sample pictures, the progress
// bar, and all the state of the user's work.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "arrange/tables.h"
#include "messages/message.h"
#include "session/session.h"
#include "sheet/cell_sheet.h"
#include "ui_main.h"
#include "widgets/dialogs.h"
#include "widgets/look.h"
#include "workbook/workbook.h"
#include "zembrix/version.h"

class QAction;
class QFileDialog;

namespace zembrix {

// The caption after the application title, with no separator between them.
inline const QString kCaptionTail = QString::fromStdString(render(Message(MessageId::CaptionTail, {kShortVersion})));

class TMainForm : public QWidget, private Ui::MainForm {
    Q_OBJECT
public:
    // dialogs answers every message box and the file dialog; it must outlive the window.
    explicit TMainForm(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TMainForm() override;

    using Ui::MainForm::AboutBtn;
    using Ui::MainForm::Bevel1;
    using Ui::MainForm::CheckBtn;
    using Ui::MainForm::CloseBtn;
    using Ui::MainForm::ExecuteBtn;
    using Ui::MainForm::GroupBox01;
    using Ui::MainForm::GroupBox02;
    using Ui::MainForm::Image1;
    using Ui::MainForm::Image2;
    using Ui::MainForm::Image3;
    using Ui::MainForm::OpenBtn;
    using Ui::MainForm::Panel1;
    using Ui::MainForm::ProgressBar1;
    QFileDialog* OpenDialog = nullptr;

    void FormCreate(QObject* sender);
    void FormShow(QObject* sender);
    void OpenBtnClick(QObject* sender);
    void CheckBtnClick(QObject* sender);
    void ExecuteBtnClick(QObject* sender);
    void AboutBtnClick(QObject* sender);
    void CloseBtnClick(QObject* sender);
    // Ctrl+P and the context menu: the room documents of the arrangement in the open workbook.
    void PrintActionExecute(QObject* sender);
    QAction* PrintAction = nullptr;
    // The context menu's 考场设置…: a room plan for the open workbook and whether to
    // separate its schools, kept for it while the window is open (without a plan,
    // rooms of 30 seats; without separating, the seats in numbering order).
    void RoomsActionExecute(QObject* sender);
    QAction* RoomsAction = nullptr;
    // The plan file's dialog, run from 考场设置…'s choose button.
    QFileDialog* RoomsDialog = nullptr;
    // The context menu's 核对编排…: the report on the arrangement in the open workbook.
    void VerifyActionExecute(QObject* sender);
    QAction* VerifyAction = nullptr;
    // The context menu's 名单与学校…: the school of each workbook's candidates, given by hand.
    void ListsActionExecute(QObject* sender);
    QAction* ListsAction = nullptr;
    // The arrangement's progress: candidate `position` of `maximum`.
    void ShowProgress(std::int32_t position, std::int32_t maximum);
    // CanClose arrives true and stays true: closing always drops the workbook unsaved.
    void FormCloseQuery(QObject* sender, bool& CanClose);

    // The workflow state, for inspection.
    const QString& fileName() const noexcept { return openDialogFileName_; }
    const Workbook* excelApp() const noexcept { return session_.workbook(); }
    CellSheet* workSheet() const noexcept { return session_.sheet(); }
    std::int32_t recordCount() const noexcept { return session_.recordCount(); }
    bool checkPassed() const noexcept { return session_.checkPassed(); }
    const SchoolTable& schoolList() const noexcept { return session_.roster().SchoolList; }
    const StudentTable& studentList() const noexcept { return session_.roster().StudentList; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What 考场设置… chose for a workbook: its plan file (none for rooms of 30 seats)
    // and how to keep the schools apart.
    struct RoomSettings {
        QString planFile;
        Session::Separation separation = Session::Separation::None;
        NeighbourRule rule = NeighbourRule::Eight;
    };
    // By workbook path.
    std::map<QString, RoomSettings> roomSettings_;
    // Takes what was chosen for the open workbook, or rooms of 30 seats unseparated.
    void applyRoomSettings();
    // The plan chosen for the open workbook, or none for rooms of the largest seat found.
    std::optional<RoomPlan> chosenPlan() const;
    // After one workbook opened: whether to arrange all its sheets that hold lists.
    void offerSheets();
    // A step's message: a failure's in the failure box, the rest as warnings.
    void report(const StepResult& step);

    ShowCentring centring_;
    Dialogs& dialogs_;
    // OpenDialog's file name: the workbook the user last confirmed.
    QString openDialogFileName_;
    // The workbook and the steps taken on it.
    Session session_;
};

}  // namespace zembrix
