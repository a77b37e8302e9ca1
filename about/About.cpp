/*
 * Shows the About dialog. Fixed texts are set once, when the dialog is built. The icon and the
 * memory figures are refreshed on each showing that Qt did not trigger on its own. A left-button
 * release on either link label becomes a call of the replaceable URL opener. Placement is left to
 * centring_, which is told on every showing and every move. Escape is swallowed, so OK or the
 * title bar's close button ends the dialog.
 */
#include "about/About.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "widgets/look.h"
#include "zembrix/version.h"

namespace zembrix {

// Stays null until something assigns it; the main window's About button does nothing while it is
// null.
TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      openUrl_([](const QUrl& url) { QDesktopServices::openUrl(url); }),
      memorySource_(&QueryMemoryStatus) {
    setupUi(this);
    setFont(SongFont(12));
    // Black text is set on the dialog first; the two link labels then override it with blue on
    // their own palettes.
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);
    setFixedSize(330, 225);
    ProductName->setFont(SongFont(14));
    for (QLabel* link : {LabelEmail, Labelhttp}) {
        QPalette blue = link->palette();
        blue.setColor(QPalette::WindowText, Qt::blue);
        link->setPalette(blue);
        // QLabel has no clicked signal, so the dialog watches each link's events and treats a
        // left-button release in eventFilter as a click.
        link->installEventFilter(this);
    }
    // Covers every QLabel among the dialog's descendants, including the two links.
    for (QLabel* label : findChildren<QLabel*>()) label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BitBtn1->setIcon(GlyphIcon(QStringLiteral(":/pictures/glyph_ok.bmp")));
    BitBtn1->setIconSize(QSize(18, 18));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Runs once, here. Everything it sets depends only on constants and rendered messages.
    FormCreate(this);
}

void TAboutForm::FormCreate(QObject*) {
    ProductName->setText(kApplicationTitle);
    // The version message takes kShortVersion as its one argument and is rendered to UTF-8 before
    // conversion.
    Version->setText(QString::fromStdString(zembrix::render(Message(MessageId::AboutVersion, {kShortVersion}))));
    LabelDH->setText(QString::fromStdString(
        zembrix::render(Message(MessageId::AboutPhone, {zembrix::render(MessageId::ContactPhone)}))));
    LabelDW->setText(QString::fromStdString(
        zembrix::render(Message(MessageId::AboutUnit, {zembrix::render(MessageId::ContactUnit)}))));
    LabelEmail->setText(kContactEmail);
    Labelhttp->setText(kWebAddress);
}

void TAboutForm::FormShow(QObject*) {
    centring_.centre(*this);
    ProgramIcon->setPixmap(MainIcon().pixmap(32, 32));
    ProgramIcon->adjustSize();
    // Total and load come from one query, so both figures describe the same moment.
    const MemoryStatus status = memorySource_();
    PhysMem->setText(PhysMemText(status.totalBytes, QLocale()));
    PhysMem->adjustSize();
    FreeRes->setText(MemoryLoadText(status.loadPercent));
    FreeRes->adjustSize();
    BitBtn1->setFocus();
}

void TAboutForm::LabelEmailClick(QObject*) {
    // The mailto target is built from the label's current text, while the web link always opens
    // kWebAddress, whatever Labelhttp shows.
    openUrl_(QUrl(QStringLiteral("mailto:") + LabelEmail->text()));
}

void TAboutForm::LabelhttpClick(QObject*) {
    openUrl_(QUrl(kWebAddress));
}

void TAboutForm::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // The base class handles the move first, so centring_ sees the dialog's new geometry.
    centring_.frameMayHaveChanged(*this);
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Restoring after minimising is not a new showing.
    if (!event->spontaneous()) FormShow(this);
    QDialog::showEvent(event);
}

void TAboutForm::keyPressEvent(QKeyEvent* event) {
    // No cancel button: Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key here keeps it from QDialog::keyPressEvent, which would reject the
        // dialog on Escape.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    // The static_cast depends on the type test before it. Presses and other buttons are ignored.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == LabelEmail) LabelEmailClick(watched);
        else if (watched == Labelhttp) LabelhttpClick(watched);
    }
    // The event still goes to the base filter, and its result decides whether the label also
    // handles the event.
    return QDialog::eventFilter(watched, event);
}

}  // namespace zembrix
