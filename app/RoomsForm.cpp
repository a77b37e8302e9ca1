/*
 * Builds the room-settings dialog: a label for the room plan, buttons to choose or drop it, a
 * combo for how schools are kept apart, and a combo for the neighbour rule. The rule combo is
 * enabled only while the third separation choice is selected. OK and Cancel accept or reject the
 * dialog, and showPlan keeps the label, its tooltip and the drop button in step with the plan
 * path.
 */
#include "app/RoomsForm.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "messages/message.h"
#include "widgets/look.h"

namespace zembrix {
TRoomsForm::TRoomsForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(CatalogueText(MessageId::RoomsTitle));
    setFont(SongFont(12));
    auto* layout = new QVBoxLayout(this);
    PlanLabel = new QLabel(this);
    PlanLabel->setObjectName(QStringLiteral("PlanLabel"));
    PlanLabel->setMinimumWidth(360);
    layout->addWidget(PlanLabel);
    auto* planButtons = new QHBoxLayout;
    ChooseBtn = new QPushButton(CatalogueText(MessageId::RoomsChoosePlan), this);
    // Without auto-default, pressing Enter does not trigger the focused plan button, so Enter
    // keeps going to OK.
    ChooseBtn->setAutoDefault(false);
    NoPlanBtn = new QPushButton(CatalogueText(MessageId::RoomsDropPlan), this);
    NoPlanBtn->setAutoDefault(false);
    planButtons->addWidget(ChooseBtn);
    planButtons->addWidget(NoPlanBtn);
    planButtons->addStretch();
    layout->addLayout(planButtons);
    auto* separate = new QHBoxLayout;
    separate->addWidget(new QLabel(CatalogueText(MessageId::RoomsSeparateLabel), this));
    SeparateCombo = new QComboBox(this);
    SeparateCombo->setObjectName(QStringLiteral("SeparateCombo"));
    for (const MessageId choice :
         {MessageId::RoomsSeparateNone, MessageId::RoomsSeparateInRooms, MessageId::RoomsSeparateAcrossRooms}) {
        SeparateCombo->addItem(CatalogueText(choice));
    }
    // Stretch factor 1 lets the combo take the width left beside its label.
    separate->addWidget(SeparateCombo, 1);
    layout->addLayout(separate);
    auto* rule = new QHBoxLayout;
    rule->addWidget(new QLabel(CatalogueText(MessageId::RoomsRuleLabel), this));
    RuleCombo = new QComboBox(this);
    RuleCombo->setObjectName(QStringLiteral("RuleCombo"));
    RuleCombo->addItem(CatalogueText(MessageId::RoomsRuleFour));
    RuleCombo->addItem(CatalogueText(MessageId::RoomsRuleEight));
    // Index 1 is the second item, the eight-neighbour rule, so it is the default.
    RuleCombo->setCurrentIndex(1);
    rule->addWidget(RuleCombo, 1);
    layout->addLayout(rule);
    // The rule matters only across the rooms.
    const auto follow = [this](int chosen) { RuleCombo->setEnabled(chosen == 2); };
    connect(SeparateCombo, &QComboBox::currentIndexChanged, this, follow);
    // The signal fires only on changes, so this first call sets the starting state: index 0
    // disables the rule combo.
    follow(SeparateCombo->currentIndex());
    // Qt's own OK and Cancel, in Chinese by its catalogue like the message boxes' 确定.
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty path shows the no-plan text and disables the drop button.
    showPlan({});
}

// Only the file name is shown, while the full path goes into the tooltip. The drop button is
// usable only when there is a plan to drop.
void TRoomsForm::showPlan(const QString& path) {
    PlanLabel->setText(
        path.isEmpty() ? CatalogueText(MessageId::RoomsNoPlan)
                       : CatalogueText(Message(MessageId::RoomsPlanFile, {QFileInfo(path).fileName().toStdString()})));
    PlanLabel->setToolTip(path);
    NoPlanBtn->setEnabled(!path.isEmpty());
}

}  // namespace zembrix
