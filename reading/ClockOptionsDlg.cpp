/*
 * Carries the clock and alarm settings between theParaBlock and a modal dialog. DoModal first
 * calls OnInitDialog, which loads the stored values into the members and the controls, and then
 * runs the dialog; accept makes the reverse trip. UpdateData is the one exchange between the
 * public members and their controls, while the radius and the transparency live only in their spin
 * boxes. The two alarm handlers react to the user's edits, and m_bExchanging keeps them quiet
 * while the dialog fills its own controls.
 */
#include "reading/ClockOptionsDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "reading/AlarmRules.h"
#include "reading/AlarmText.h"
#include "reading/LocalTime.h"
#include "view/CommandIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The range does the checking: a spin box bounds any value set by code to it, so value() can be
// stored without a further test.
QSpinBox* MakeNumberField(int minimum, int maximum) {
    auto* field = new QSpinBox;
    field->setRange(minimum, maximum);
    field->setAlignment(Qt::AlignRight);
    field->setGroupSeparatorShown(false);
    return field;
}

}  // namespace

CClockOptionsDlg::CClockOptionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ClockOptionsDlg"));
    setWindowTitle(QStringLiteral("时钟/闹钟选项"));

    m_pShowClock = new QCheckBox(QStringLiteral("显示时钟"));
    m_pShowSecond = new QCheckBox(QStringLiteral("显示秒针"));
    m_pRadius = MakeNumberField(kMinRadius, kMaxRadius);
    m_pTransparency = MakeNumberField(0, kMaxTransparency);
    auto* clockBox = new QGroupBox(QStringLiteral("时钟"));
    auto* clockGrid = new QGridLayout(clockBox);
    clockGrid->addWidget(m_pShowClock, 0, 0, 1, 2);
    clockGrid->addWidget(m_pShowSecond, 0, 2, 1, 2);
    clockGrid->addWidget(new QLabel(QStringLiteral("时钟半径:")), 1, 0);
    clockGrid->addWidget(m_pRadius, 1, 1);
    clockGrid->addWidget(new QLabel(QStringLiteral("透明度:")), 1, 2);
    auto* transparency = new QHBoxLayout;
    transparency->addWidget(m_pTransparency);
    transparency->addWidget(new QLabel(QStringLiteral("%")));
    clockGrid->addLayout(transparency, 1, 3);
    clockGrid->addWidget(new QLabel(QStringLiteral("提示：")), 2, 0, 1, 4);
    clockGrid->addWidget(new QLabel(QStringLiteral("1、鼠标左键按住时针、分针可以拖动时钟")), 3, 0, 1, 4);
    clockGrid->addWidget(new QLabel(QStringLiteral("2、在笔记本、液晶屏上最好不显示秒针")), 4, 0, 1, 4);

    m_pAlarmOn = new QCheckBox(QStringLiteral("启动闹钟"));
    m_pAlarmTime = new QTimeEdit;
    m_pAlarmTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_pAlarmText = new QLineEdit;
    m_pAlarmText->setObjectName(QStringLiteral("AlarmTextEdit"));
    auto* alarmBox = new QGroupBox(QStringLiteral("闹钟"));
    auto* alarmGrid = new QGridLayout(alarmBox);
    alarmGrid->addWidget(m_pAlarmOn, 0, 0, 1, 3);
    alarmGrid->addWidget(new QLabel(QStringLiteral("闹钟时间:")), 1, 0);
    alarmGrid->addWidget(m_pAlarmTime, 1, 1);
    alarmGrid->addWidget(new QLabel(QStringLiteral("(24小时制)")), 1, 2);
    alarmGrid->addWidget(new QLabel(QStringLiteral("闹钟提示:")), 2, 0);
    alarmGrid->addWidget(m_pAlarmText, 2, 1, 1, 2);

    auto* ok = new QPushButton(QStringLiteral("确定"));
    auto* cancel = new QPushButton(QStringLiteral("放弃"));
    // Enter presses OK. The cancel button gives up autoDefault, since an auto-default button would
    // take over Enter as soon as it had the focus.
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CClockOptionsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(clockBox);
    layout->addWidget(alarmBox);
    layout->addLayout(buttons);
    UseFixedDialogFrame(this);

    connect(m_pAlarmText, &QLineEdit::textChanged, this, &CClockOptionsDlg::OnAlarmTextChanged);
    // Both signals also fire when code sets the value, not just on typing, so the handlers have to
    // test m_bExchanging.
    connect(m_pAlarmTime, &QTimeEdit::timeChanged, this, &CClockOptionsDlg::OnAlarmTimeChanged);
}

int CClockOptionsDlg::DoModal() {
    // The values are loaded again on each call, so a dialog object shown a second time starts from
    // what is stored and not from abandoned edits.
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CClockOptionsDlg::OnInitDialog() {
    // Gives every exchanged member its control's state first, because the branch without layered
    // windows below leaves m_bShowSecond unset.
    UpdateData(true);
    if (g_pfnSetLayeredWindowAttributes) {
        m_bShowClock = theParaBlock.GetInt(PARA_CLOCK_SHOW) != 0;
        m_bShowSecond = theParaBlock.GetInt(PARA_CLOCK_SHOW_SECOND) != 0;
    } else {
        // Without the layered window function the clock cannot be chosen: the box is greyed here
        // and unticked by UpdateData(false).
        m_pShowClock->setEnabled(false);
        m_bShowClock = false;
    }
    m_bExchanging = true;
    // Only the low 16 bits count, and the spin box then bounds them: a stored 0 shows as 30, a
    // stored 500 as 200.
    m_pRadius->setValue(theParaBlock.GetInt(PARA_CLOCK_RADIUS) & 0xFFFF);
    m_pTransparency->setValue(theParaBlock.GetInt(PARA_CLOCK_TRANSPARENCY) & 0xFFFF);
    m_bExchanging = false;
    m_strAlarmText = QString::fromStdString(ReadAlarmText());
    m_bAlarmOn = theParaBlock.GetInt(PARA_AlARM_SHOW) != 0;
    // A stored 730 shows as 07:30. A stored 0 is midnight if the alarm is on; with the alarm off
    // it means no time was set, and the current time is offered.
    const HourMinute shown =
        AlarmDialogTime(theParaBlock.GetInt(PARA_AlARM_TIME), m_bAlarmOn, CurrentLocalTime());
    m_timeAlarm = QTime(shown.hour, shown.minute);
    UpdateData(false);
    m_pAlarmText->setMaxLength(kAlarmTextLimit);
}

void CClockOptionsDlg::UpdateData(bool save) {
    // setText and setTime emit their change signals at once. Without the flag a handler would run
    // in the middle of the exchange and read back controls that are not filled yet, overwriting
    // members still to be shown.
    m_bExchanging = true;
    if (save) {
        m_bShowClock = m_pShowClock->isChecked();
        m_strAlarmText = m_pAlarmText->text();
        m_bAlarmOn = m_pAlarmOn->isChecked();
        m_timeAlarm = m_pAlarmTime->time();
        m_bShowSecond = m_pShowSecond->isChecked();
    } else {
        m_pShowClock->setChecked(m_bShowClock);
        m_pAlarmText->setText(m_strAlarmText);
        m_pAlarmOn->setChecked(m_bAlarmOn);
        m_pAlarmTime->setTime(m_timeAlarm);
        m_pShowSecond->setChecked(m_bShowSecond);
    }
    m_bExchanging = false;
}

void CClockOptionsDlg::OnAlarmTextChanged() {
    if (m_bExchanging) return;
    UpdateData(true);
    // Emptying the message leaves the alarm's switch as it is; only a message with text turns it
    // on.
    if (!m_strAlarmText.isEmpty() && !m_bAlarmOn) {
        m_bAlarmOn = true;
        UpdateData(false);
    }
}

void CClockOptionsDlg::OnAlarmTimeChanged() {
    if (m_bExchanging) return;
    UpdateData(true);
    if (!m_bAlarmOn) {
        m_bAlarmOn = true;
        UpdateData(false);
    }
}

void CClockOptionsDlg::accept() {
    // Ticking a box calls no handler, so the members may be out of date until this exchange.
    UpdateData(true);
    theParaBlock.SetInt(PARA_CLOCK_SHOW, m_bShowClock ? 1 : 0, true);
    theParaBlock.SetInt(PARA_CLOCK_SHOW_SECOND, m_bShowSecond ? 1 : 0, true);
    // A number typed outside the field's range is refused: the last valid one counts.
    theParaBlock.SetInt(PARA_CLOCK_RADIUS, m_pRadius->value(), true);
    theParaBlock.SetInt(PARA_CLOCK_TRANSPARENCY, m_pTransparency->value(), true);
    WriteAlarmText(m_strAlarmText.toStdString());
    theParaBlock.SetInt(PARA_AlARM_SHOW, m_bAlarmOn ? 1 : 0, true);
    // Hour and minute go into one number, the form in which OnInitDialog reads them back.
    theParaBlock.SetInt(PARA_AlARM_TIME, AlarmTimeOf(m_timeAlarm.hour(), m_timeAlarm.minute()), true);
    // Comes last because it ends exec(): when DoModal returns IDOK, the values are already stored.
    QDialog::accept();
}
