/*
 * Runs the main window. Every workflow step goes to session_: opening one or more workbooks,
 * checking, then arranging and saving. The context menu adds actions for room settings, schools
 * per workbook, a verification report and printing. All message boxes, file choices and modal runs
 * go through dialogs_. Room settings are stored in roomSettings_ under the first chosen file's
 * path and are applied again whenever that path opens. Each new showing clears the file name and
 * the progress bar and closes the session, and closing the window closes the session too.
 */
#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QShowEvent>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "about/About.h"
#include "app/ListsForm.h"
#include "app/ReportForm.h"
#include "app/RoomsForm.h"
#include "messages/error.h"
#include "print/PrintForm.h"
#include "report/report.h"
#include "widgets/look.h"

namespace zembrix {

namespace {

// Converts with an explicit length, so the whole UTF-8 string is read.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Busy cursor for as long as a handler works without taking input.
class BusyCursor {
public:
    // Restoring in the destructor also covers exceptions. Copying is deleted so each override is
    // restored exactly once.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TMainForm::TMainForm(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
    setupUi(this);
    setFont(SongFont(12));
    setFixedSize(615, 423);

    AboutBtn->setIcon(GlyphIcon(QStringLiteral(":/pictures/glyph_about.bmp")));
    AboutBtn->setIconSize(QSize(16, 16));
    CloseBtn->setIcon(GlyphIcon(QStringLiteral(":/pictures/glyph_close.bmp")));
    CloseBtn->setIconSize(QSize(18, 18));
    Image2->adjustSize();
    Image3->adjustSize();

    // Built once here and handed to dialogs_ on every Open click.
    OpenDialog = new QFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    // Qt's own dialog everywhere: its filter ignores letter case, GTK's does not.
    OpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // Several files are several schools' lists of one exam.
    OpenDialog->setFileMode(QFileDialog::ExistingFiles);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setNameFilter(kOpenFilter);
    // Already Qt 6.4's default, kept off on purpose: B.XLS and c.Xlsx must pass the patterns.
    OpenDialog->setFilter(OpenDialog->filter() & ~QDir::CaseSensitive);

    // Each lambda passes its own button as the sender argument.
    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(OpenBtn); });
    connect(CheckBtn, &QPushButton::clicked, this, [this] { CheckBtnClick(CheckBtn); });
    connect(ExecuteBtn, &QPushButton::clicked, this, [this] { ExecuteBtnClick(ExecuteBtn); });
    connect(AboutBtn, &QPushButton::clicked, this, [this] { AboutBtnClick(AboutBtn); });
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(CloseBtn); });
    // Printing sits beside the three steps: a shortcut and a context menu, no new button.
    PrintAction = new QAction(kPrintMenuText, this);
    PrintAction->setObjectName(QStringLiteral("PrintAction"));
    PrintAction->setShortcut(QKeySequence::Print);
    // With WindowShortcut, the shortcut works wherever focus is inside this window.
    PrintAction->setShortcutContext(Qt::WindowShortcut);
    connect(PrintAction, &QAction::triggered, this, [this] { PrintActionExecute(PrintAction); });
    // ActionsContextMenu lists the window's actions in the order they were added: print, rooms,
    // verify, lists.
    addAction(PrintAction);
    RoomsAction = new QAction(fromUtf8(zembrix::render(MessageId::RoomsMenu)), this);
    RoomsAction->setObjectName(QStringLiteral("RoomsAction"));
    connect(RoomsAction, &QAction::triggered, this, [this] { RoomsActionExecute(RoomsAction); });
    addAction(RoomsAction);
    RoomsDialog = new QFileDialog(this);
    RoomsDialog->setObjectName(QStringLiteral("RoomsDialog"));
    RoomsDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    // A single plan file, unlike the open dialog's several workbooks.
    RoomsDialog->setFileMode(QFileDialog::ExistingFile);
    RoomsDialog->setAcceptMode(QFileDialog::AcceptOpen);
    RoomsDialog->setNameFilter(fromUtf8(zembrix::render(MessageId::RoomsFilter)));
    RoomsDialog->setFilter(RoomsDialog->filter() & ~QDir::CaseSensitive);
    VerifyAction = new QAction(fromUtf8(zembrix::render(MessageId::VerifyMenu)), this);
    VerifyAction->setObjectName(QStringLiteral("VerifyAction"));
    connect(VerifyAction, &QAction::triggered, this, [this] { VerifyActionExecute(VerifyAction); });
    addAction(VerifyAction);
    ListsAction = new QAction(fromUtf8(zembrix::render(MessageId::ListsMenu)), this);
    ListsAction->setObjectName(QStringLiteral("ListsAction"));
    connect(ListsAction, &QAction::triggered, this, [this] { ListsActionExecute(ListsAction); });
    addAction(ListsAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    ExecuteBtn->setToolTip(fromUtf8(zembrix::render(MessageId::ExecuteTip)));
    FormCreate(this);
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate(QObject*) {
    // The application name and kCaptionTail are joined with nothing between them.
    setWindowTitle(QCoreApplication::applicationName() + kCaptionTail);
}

void TMainForm::FormShow(QObject*) {
    centring_.centre(*this);
    // Clearing the file name detaches the room settings until a workbook is opened again.
    openDialogFileName_.clear();
    ProgressBar1->setValue(0);
    session_.close();
    OpenBtn->setFocus();
}

void TMainForm::OpenBtnClick(QObject*) {
    const QStringList chosen = dialogs_.chooseFiles(*OpenDialog);
    // An empty list means the user cancelled, and nothing changes.
    if (chosen.isEmpty()) return;
    // The first chosen path is the key into roomSettings_, so with several files the settings
    // belong to the first.
    openDialogFileName_ = chosen.front();
    // Only workbooks that all opened replace the ones before.
    std::vector<ListFile> files;
    for (const QString& name : chosen)
        files.push_back({std::filesystem::path(QFile::encodeName(name).toStdString()), {}});
    // One file uses the single-path overload and several files the list overload.
    const StepResult opened = files.size() == 1 ? session_.open(files.front().path) : session_.open(files);
    if (!opened.done()) {
        dialogs_.failure(this, fromUtf8(opened.message));
        return;
    }
    // Applied only after a successful open, so the settings bind to the new workbook.
    applyRoomSettings();
    if (files.size() == 1) offerSheets();
}

void TMainForm::offerSheets() {
    std::optional<StepResult> question = session_.sheetsOffer();
    if (!question) return;
    // The user's yes or no goes straight back to the session as the answer.
    const StepResult chosen = session_.answer(dialogs_.ask(this, fromUtf8(question->message)));
    for (const std::string& warning : chosen.warnings) dialogs_.warning(this, fromUtf8(warning));
    // Done and Declined stay silent; any other status goes through report.
    if (chosen.status != StepResult::Status::Done && chosen.status != StepResult::Status::Declined) report(chosen);
}

void TMainForm::ListsActionExecute(QObject*) {
    if (!session_.hasWorkbook()) {
        dialogs_.warning(this, fromUtf8(zembrix::render(MessageId::AskOpenFirst)));
        return;
    }
    QStringList names, schools;
    // A book's school comes from the last list that names that book, or is empty if none does.
    for (std::size_t book = 0; book < session_.bookCount(); ++book) {
        names.push_back(fromUtf8(session_.bookName(book)));
        QString school;
        for (const ExamList& list : session_.lists()) {
            if (list.book == book) school = fromUtf8(list.school);
        }
        schools.push_back(school);
    }
    TListsForm form(this);
    form.showBooks(names, schools);
    // Cancel leaves every book's school as it was.
    if (dialogs_.run(form) != QDialog::Accepted) return;
    const QStringList given = form.schools();
    // Rows follow book order, so row n sets book n, including empty entries.
    for (qsizetype book = 0; book < given.size(); ++book)
        session_.setBookSchool(static_cast<std::size_t>(book), given[book].toStdString());
}

void TMainForm::applyRoomSettings() {
    // Resetting first gives a workbook with no stored settings the defaults instead of the
    // previous workbook's.
    session_.setRoomPlan(zembrix::RoomPlan());
    session_.setSeparation(Session::Separation::None);
    const auto it = roomSettings_.find(openDialogFileName_);
    if (it == roomSettings_.end()) return;
    // Separation is set even when no plan file is stored.
    session_.setSeparation(it->second.separation, it->second.rule);
    if (it->second.planFile.isEmpty()) return;
    // Read again: the user may have corrected the plan since.
    const StepResult read =
        session_.useRoomPlanFile(std::filesystem::path(QFile::encodeName(it->second.planFile).toStdString()));
    // If the plan cannot be read, the failure is shown and the reset plan stays in force.
    if (!read.done()) dialogs_.failure(this, fromUtf8(read.message));
}

std::optional<RoomPlan> TMainForm::chosenPlan() const {
    // A plan with no rooms counts as no plan.
    return session_.roomPlan().roomCount() ? std::make_optional(session_.roomPlan()) : std::nullopt;
}

void TMainForm::RoomsActionExecute(QObject*) {
    if (!session_.hasWorkbook()) {
        dialogs_.warning(this, fromUtf8(zembrix::render(MessageId::AskOpenFirst)));
        return;
    }
    // A plan is read as soon as it is chosen, so that a bad one is named at once;
    // cancelling puts back the plan and the settings from before.
    const RoomPlan planBefore = session_.roomPlan();
    const auto found = roomSettings_.find(openDialogFileName_);
    // A local copy, written back to roomSettings_ only after OK.
    RoomSettings settings = found != roomSettings_.end() ? found->second : RoomSettings{};
    TRoomsForm form(this);
    form.showPlan(settings.planFile);
    form.SeparateCombo->setCurrentIndex(static_cast<int>(settings.separation));
    // Four is item 0 and Eight is item 1, matching how the result is read after OK.
    form.RuleCombo->setCurrentIndex(settings.rule == NeighbourRule::Four ? 0 : 1);
    // The lambdas capture locals by reference. They can run only during the dialogs_.run call
    // below, while those locals still exist.
    connect(form.ChooseBtn, &QPushButton::clicked, &form, [&] {
        const std::optional<QString> chosen = dialogs_.chooseFile(*RoomsDialog);
        if (!chosen) return;
        const StepResult read =
            session_.useRoomPlanFile(std::filesystem::path(QFile::encodeName(*chosen).toStdString()));
        if (!read.done()) {
            dialogs_.failure(&form, fromUtf8(read.message));
            return;
        }
        settings.planFile = *chosen;
        form.showPlan(settings.planFile);
        // On success the session's message is also shown, as a warning box.
        dialogs_.warning(&form, fromUtf8(read.message));
    });
    connect(form.NoPlanBtn, &QPushButton::clicked, &form, [&] {
        // The session's plan changes at once; Cancel restores planBefore.
        session_.setRoomPlan(zembrix::RoomPlan());
        settings.planFile.clear();
        form.showPlan(settings.planFile);
    });
    if (dialogs_.run(form) != QDialog::Accepted) {
        // Separation is not touched while the dialog runs, so only the plan needs restoring.
        session_.setRoomPlan(planBefore);
        return;
    }
    // The combo's index is cast straight to the enum, just as the enum was cast to an index when
    // the combo was set.
    settings.separation = static_cast<Session::Separation>(form.SeparateCombo->currentIndex());
    settings.rule = form.RuleCombo->currentIndex() == 0 ? NeighbourRule::Four : NeighbourRule::Eight;
    session_.setSeparation(settings.separation, settings.rule);
    // Stored under the workbook's path, so applyRoomSettings finds it the next time that path
    // opens.
    roomSettings_[openDialogFileName_] = settings;
}

void TMainForm::report(const StepResult& step) {
    using Status = StepResult::Status;
    // Failed and Unarranged go to the failure box; every other status, success included, is shown
    // as a warning.
    if (step.status == Status::Failed || step.status == Status::Unarranged)
        dialogs_.failure(this, fromUtf8(step.message));
    else dialogs_.warning(this, fromUtf8(step.message));
}

void TMainForm::CheckBtnClick(QObject*) {
    // A chosen file that never opened counts as none: the session says so.
    StepResult step = session_.check(Session::Overwrite::Ask, Session::Offer::ByHeadings);
    // An answer can lead to another question. Each step's warnings are shown before its question
    // is asked.
    for (;;) {
        for (const std::string& warning : step.warnings) dialogs_.warning(this, fromUtf8(warning));
        if (step.status != StepResult::Status::Question) break;
        step = session_.answer(dialogs_.ask(this, fromUtf8(step.message)));
    }
    // Declined ends silently.
    if (step.status != StepResult::Status::Declined) report(step);
}

void TMainForm::ExecuteBtnClick(QObject*) {
    StepResult step;
    {
        // The busy cursor appears only when the check has passed. It is destroyed at the end of
        // the block, before any message box.
        const std::optional<BusyCursor> busy = session_.checkPassed() ? std::make_optional<BusyCursor>() : std::nullopt;
        step =
            session_.arrange([this](std::int32_t position, std::int32_t maximum) { ShowProgress(position, maximum); });
        if (step.done()) {
            // Arrange's warnings are moved onto save's result, so they are shown only if the save
            // also succeeds.
            std::vector<std::string> warnings = std::move(step.warnings);
            step = session_.save();
            step.warnings = std::move(warnings);
        }
    }
    if (step.done()) {
        for (const std::string& warning : step.warnings) dialogs_.warning(this, fromUtf8(warning));
        // On success the saved step's message is replaced with the Arranged text, which report
        // shows as a warning box.
        step.message = zembrix::render(MessageId::Arranged);
    }
    report(step);
}

void TMainForm::ShowProgress(std::int32_t position, std::int32_t maximum) {
    // The bar counts the candidates themselves: QProgressBar's int range holds a
    // full 1,048,576-row sheet, so no scaling to 16 bits or to a percentage.
    if (maximum > 0 && ProgressBar1->maximum() != maximum) ProgressBar1->setRange(0, maximum);
    // ProgressWorthShowing decides whether this position is worth a repaint; otherwise the call
    // returns without touching the bar.
    if (!ProgressWorthShowing(ProgressBar1->value(), position, maximum)) return;
    // QProgressBar repaints at once when the bar visibly moves; the
    // event loop does not run, so the window takes no input meanwhile.
    ProgressBar1->setValue(position);
}

void TMainForm::AboutBtnClick(QObject*) {
    // Runs the About dialog modally, and only when it exists.
    if (AboutForm != nullptr) AboutForm->exec();
}

void TMainForm::PrintActionExecute(QObject*) {
    if (!session_.hasWorkbook()) {
        dialogs_.warning(this, fromUtf8(zembrix::render(MessageId::AskOpenFirst)));
        return;
    }
    // The plan chosen in 考场设置…, else rooms of the largest seat found.
    const std::optional<RoomPlan> plan = chosenPlan();
    PrintRoomDocuments(
        this, [this, plan] { return session_.verify(plan, Session::Offer::ByHeadings); }, dialogs_);
}

void TMainForm::VerifyActionExecute(QObject*) {
    if (!session_.hasWorkbook()) {
        dialogs_.warning(this, fromUtf8(zembrix::render(MessageId::AskOpenFirst)));
        return;
    }
    // Read back as printing reads it: the plan chosen, the sheet's own headings when the layout cannot.
    SeatingCheck check;
    // The report is built inside the try block, so an exception while formatting it is caught as
    // well.
    std::string report;
    try {
        // The cursor's scope ends at the try block, so it is restored before the failure box
        // appears.
        const BusyCursor busy;
        check = session_.verify(chosenPlan(), Session::Offer::ByHeadings);
        if (check.sound) report = SeatingReport(check.seating);
    } catch (const std::exception& e) {
        dialogs_.failure(this, fromUtf8(userMessage(e)));
        return;
    }
    // An unsound check shows its own message, and no report window opens.
    if (!check.sound) {
        dialogs_.warning(this, fromUtf8(check.message));
        return;
    }
    TReportForm form(fromUtf8(report), this);
    dialogs_.run(form);
}

void TMainForm::CloseBtnClick(QObject*) {
    // close() leads to closeEvent, which calls FormCloseQuery.
    close();
}

void TMainForm::FormCloseQuery(QObject*, bool&) {
    // Dropping the workbook drops its unsaved changes; only the arrangement saves.
    session_.close();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    centring_.frameMayHaveChanged(*this);
}

void TMainForm::showEvent(QShowEvent* event) {
    // Restoring after minimising is not a new showing.
    if (!event->spontaneous()) FormShow(this);
    QWidget::showEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // FormCloseQuery never clears this flag, so every close is accepted.
    bool CanClose = true;
    FormCloseQuery(this, CanClose);
    if (CanClose) event->accept();
    else event->ignore();
}

}  // namespace zembrix
