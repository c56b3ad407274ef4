/*
 * Loads the display width and margin fill from the option block in the constructor and writes them
 * back in OnOK. The fill choice and its colour share one stored integer, which the two free
 * functions pack and test. The change handlers move the radios by themselves, so the order in
 * which the constructor loads the values decides which choices are shown at the end.
 */
#include "dialogs/DisplayWidthDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Ids of the radios in their groups. A LimitChoice is also the value stored in
// PARA_WIDTH_LIMIT_IT, so renumbering it would change what saved settings mean; a FillChoice is
// stored only as the flag in the colour's top byte.
enum LimitChoice { kUnlimited = 0, kLimited = 1 };
enum FillChoice { kChosenColour = 0, kWindowColour = 1 };
constexpr std::uint32_t kColourMask = 0xFFFFFF;
constexpr std::uint32_t kWindowColourFlag = 0xFF000000;

}  // namespace

// The colour is kept even when the window colour is chosen, so the picker can show it again next
// time. 0x123456 packs to 0x00123456, or with windowColour to 0xFF123456, which is negative as an
// int.
int PackWidthLimitColour(COLORREF colour, bool windowColour) {
    return static_cast<int>((colour & kColourMask) | (windowColour ? kWindowColourFlag : 0));
}

bool IsWindowColourFill(int stored) { return (static_cast<std::uint32_t>(stored) & kWindowColourFlag) != 0; }

CDisplayWidthDlg::CDisplayWidthDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("显示区宽度"), "DisplayWidthDlg", parent) {
    m_pLimit = new QButtonGroup(this);
    auto* widthBox = new QGroupBox(QStringLiteral("宽度"));
    auto* widthGrid = new QGridLayout(widthBox);
    widthGrid->addWidget(AddRadio(m_pLimit, kUnlimited, IDC_NO_LIMIT, "IDC_NO_LIMIT", QStringLiteral("不限制")), 0, 0);
    widthGrid->addWidget(AddRadio(m_pLimit, kLimited, IDC_LIMIT, "IDC_LIMIT", QStringLiteral("限制为")), 1, 0);
    m_pWidth = MakeSpinBox(IDC_WIDTH, "IDC_WIDTH", kMinWidth, kMaxWidth);
    widthGrid->addWidget(m_pWidth, 1, 1);
    widthGrid->addWidget(new QLabel(QStringLiteral("象素（200～1000）")), 1, 2);
    widthGrid->setColumnStretch(3, 1);

    m_pFill = new QButtonGroup(this);
    auto* fillBox = new QGroupBox(QStringLiteral("多余部分颜色"));
    auto* fillGrid = new QGridLayout(fillBox);
    fillGrid->addWidget(
        AddRadio(m_pFill, kChosenColour, IDC_FILL_COLOUR, "IDC_FILL_COLOUR", QStringLiteral("使用指定颜色填充:")), 0, 0);
    fillGrid->addWidget(
        AddRadio(m_pFill, kWindowColour, IDC_FILL_WINDOW, "IDC_FILL_WINDOW", QStringLiteral("使用Windows背景色")), 1, 0,
        1, 2);
    m_pColour = new CColourPicker(IDC_COLOUR);
    SetDlgCtrlID(m_pColour, IDC_COLOUR, "IDC_COLOUR");
    fillGrid->addWidget(m_pColour, 0, 1);
    fillGrid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(widthBox);
    layout->addWidget(fillBox);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);

    // Moving through the palette chooses the colour fill at once, also while the
    // dialog is still being set up.
    connect(m_pColour, &CColourPicker::SelChange, this, &CDisplayWidthDlg::OnColourSelChange);
    connect(m_pWidth, &QSpinBox::textChanged, this, &CDisplayWidthDlg::OnWidthChange);

    m_pColour->SetDefaultText(QStringLiteral("缺省"));
    m_pColour->SetCustomText(QStringLiteral("其它..."));
    m_pColour->SetDefaultFillColour(kDefaultFill);
    const int stored = theParaBlock.GetInt(PARA_WIDTH_LIMITED_BG_COLOR);
    m_pColour->SetColour(static_cast<COLORREF>(stored) & kColourMask);
    // Comes after SetColour, so that a selection signal during setup cannot override a stored
    // window-colour fill.
    CheckIndex(m_pFill, IsWindowColourFill(stored) ? kWindowColour : kChosenColour);
    CheckIndex(m_pLimit, theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT));
    // A changed value fires textChanged, but m_bInitFinished is still false, so OnWidthChange
    // leaves the stored limit mode alone. The spin box clamps to its range: a stored 1500 shows as
    // 1000.
    m_pWidth->setValue(theParaBlock.GetInt(PARA_WIDTH_LIMITED));
    m_bInitFinished = true;
}

void CDisplayWidthDlg::OnColourSelChange() { CheckIndex(m_pFill, kChosenColour); }

void CDisplayWidthDlg::OnWidthChange() {
    if (m_bInitFinished) CheckIndex(m_pLimit, kLimited);
}

bool CDisplayWidthDlg::OnOK() {
    // Turns text still being typed into a value within the range. This can fire OnWidthChange and
    // check kLimited, so it has to come before the limit group is read.
    m_pWidth->interpretText();
    WriteOption(PARA_WIDTH_LIMITED, m_pWidth->value());
    WriteOption(PARA_WIDTH_LIMIT_IT, CheckedIndex(m_pLimit));
    WriteOption(PARA_WIDTH_LIMITED_BG_COLOR,
                PackWidthLimitColour(m_pColour->GetColour(), CheckedIndex(m_pFill) == kWindowColour));
    return true;
}
