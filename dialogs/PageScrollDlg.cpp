/*
 * Edits the scroll type and the settings belonging to each type. Touching a setting selects the
 * type it belongs to through ChooseType, which works only once the constructor has finished
 * loading. OnOK stores the settings of both types, whichever is selected. The two speed lists
 * store their choice differently: the smooth one starts at 1, the page one at 0.
 */
#include "dialogs/PageScrollDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Both the radio ids and the values stored in PARA_SCROLL_TYPE.
enum ScrollType { kSmooth = 0, kByPage = 1 };

}  // namespace

CPageScrollDlg::CPageScrollDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("页面滚动选项"), "PageScrollDlg", parent) {
    m_pType = new QButtonGroup(this);
    QRadioButton* smooth = AddRadio(m_pType, kSmooth, IDC_SMOOTH, "IDC_SMOOTH", QStringLiteral("平滑滚动"));
    QRadioButton* byPage = AddRadio(m_pType, kByPage, IDC_PAGE, "IDC_PAGE", QStringLiteral("整屏滚动"));
    m_pSmoothSpeed = MakeDropList(IDC_SMOOTH_SPEED, "IDC_SMOOTH_SPEED", {"1", "2", "3", "4", "5"});
    m_pPeriod = MakeSpinBox(IDC_PERIOD, "IDC_PERIOD", kMinPeriod, kMaxPeriod);
    m_pPageSpeed = MakeDropList(IDC_PAGE_SPEED, "IDC_PAGE_SPEED", {"0", "1", "2", "3", "4", "5"});
    m_pShowTime = MakeCheckBox(IDC_SHOW_TIME, "IDC_SHOW_TIME", QStringLiteral("在状态条上显示剩余时间"));

    auto* grid = new QGridLayout;
    // The radios start in column 0 and their settings in column 1, so this width indents the
    // settings under their radio.
    grid->setColumnMinimumWidth(0, 20);
    grid->addWidget(smooth, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("滚动速度:")), 1, 1);
    grid->addWidget(m_pSmoothSpeed, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("(1最慢，5最快)")), 1, 3);
    grid->addWidget(byPage, 2, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("滚动间隔:")), 3, 1);
    grid->addWidget(m_pPeriod, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("秒")), 3, 3);
    grid->addWidget(new QLabel(QStringLiteral("滚动速度:")), 4, 1);
    grid->addWidget(m_pPageSpeed, 4, 2);
    grid->addWidget(new QLabel(QStringLiteral("(1最慢，5最快，0直接滚屏)")), 4, 3);
    grid->addWidget(m_pShowTime, 5, 1, 1, 3);
    grid->setColumnStretch(4, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
    // The tab order of the controls as laid out: both radios first, so that
    // arrow keys move between them.
    setTabOrder(smooth, byPage);
    // Each call places its second widget right after its first, so the chain has to run from front
    // to back. It also follows the layout set-up, because setTabOrder needs the widgets to be in
    // the same window.
    setTabOrder(byPage, m_pSmoothSpeed);
    setTabOrder(m_pSmoothSpeed, m_pPeriod);
    setTabOrder(m_pPeriod, m_pPageSpeed);
    setTabOrder(m_pPageSpeed, m_pShowTime);
    setTabOrder(m_pShowTime, OkButton());
    setTabOrder(OkButton(), CancelButton());

    connect(m_pSmoothSpeed, &QComboBox::currentIndexChanged, this, [this] { ChooseType(kSmooth); });
    connect(m_pPageSpeed, &QComboBox::currentIndexChanged, this, [this] { ChooseType(kByPage); });
    // clicked comes only from the user, not from setChecked, unlike the change signals of the
    // lists and the period field.
    connect(m_pShowTime, &QCheckBox::clicked, this, [this] { ChooseType(kByPage); });
    connect(m_pPeriod, &QSpinBox::textChanged, this, [this] { ChooseType(kByPage); });

    // The loading below can fire the signals just connected; ChooseType ignores them because
    // m_bInitFinished is set only at the end, so the stored type stays checked.
    m_pPeriod->setValue(theParaBlock.GetInt(PARA_SCROLL_PERIOD));
    CheckIndex(m_pType, theParaBlock.GetInt(PARA_SCROLL_TYPE));
    // The list begins at "1", so a stored speed of 3 selects index 2 and OnOK writes 2 + 1 = 3. A
    // stored 0 becomes -1 and selects nothing.
    SelectIndex(m_pSmoothSpeed, theParaBlock.GetInt(PARA_SCROLL_SMOOTH_SPEED) - 1);
    // This list begins at "0", so index and stored speed are equal and need no shift.
    SelectIndex(m_pPageSpeed, theParaBlock.GetInt(PARA_SCROLL_PAGE_SPEED));
    m_pShowTime->setChecked(theParaBlock.GetInt(PARA_SCROLL_SHOW_TIME) != 0);
    m_bInitFinished = true;
}

void CPageScrollDlg::ChooseType(int type) {
    if (m_bInitFinished) CheckIndex(m_pType, type);
}

bool CPageScrollDlg::OnOK() {
    // Turns text still being typed into a value within the range. This can fire textChanged and
    // select kByPage, so it must come before the type is read.
    m_pPeriod->interpretText();
    WriteOption(PARA_SCROLL_PERIOD, m_pPeriod->value());
    WriteOption(PARA_SCROLL_TYPE, CheckedIndex(m_pType));
    WriteOption(PARA_SCROLL_SMOOTH_SPEED, m_pSmoothSpeed->currentIndex() + 1);
    WriteOption(PARA_SCROLL_PAGE_SPEED, m_pPageSpeed->currentIndex());
    WriteOption(PARA_SCROLL_SHOW_TIME, m_pShowTime->isChecked() ? 1 : 0);
    return true;
}
