/*
 * Edits two separate options, the background mode and the user's own colour, loading them in the
 * constructor and storing them in OnOK. Picking a colour does not move the mode radios here, since
 * no signal connects the two.
 */
#include "dialogs/HtmlDisplayDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

CHtmlDisplayDlg::CHtmlDisplayDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("HTML文件显示"), "HtmlDisplayDlg", parent) {
    m_pMode = new QButtonGroup(this);
    auto* box = new QGroupBox(QStringLiteral("背景色"));
    auto* grid = new QGridLayout(box);
    // The indexes 0, 1 and 2 are stored as PARA_USE_MY_BKCOLOR, so each must keep its meaning.
    grid->addWidget(AddRadio(m_pMode, 0, IDC_USE_IE_BKCOLOR, "IDC_USE_IE_BKCOLOR", QStringLiteral("使用 IE 的背景色设置")),
                    0, 0, 1, 2);
    grid->addWidget(AddRadio(m_pMode, 1, IDC_USE_MY_BKCOLOR, "IDC_USE_MY_BKCOLOR", QStringLiteral("使用我自己的背景色")),
                    1, 0);
    m_pColour = new CColourPicker(IDC_MY_BKCOLOR);
    SetDlgCtrlID(m_pColour, IDC_MY_BKCOLOR, "IDC_MY_BKCOLOR");
    grid->addWidget(m_pColour, 1, 1);
    grid->addWidget(
        AddRadio(m_pMode, 2, IDC_USE_PAGE_BKCOLOR, "IDC_USE_PAGE_BKCOLOR", QStringLiteral("使用网页自己的背景色")), 2, 0,
        1, 2);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);

    m_pColour->SetDefaultText(QStringLiteral("缺省"));
    m_pColour->SetCustomText(QStringLiteral("其它..."));
    m_pColour->SetDefaultFillColour(kDefaultFill);
    // The stored value goes to the picker with all its bits, unmasked, so a picker value that uses
    // the top byte survives loading and saving.
    m_pColour->SetColour(static_cast<COLORREF>(theParaBlock.GetInt(PARA_MY_BKCOLOR)));
    CheckIndex(m_pMode, theParaBlock.GetInt(PARA_USE_MY_BKCOLOR));
}

bool CHtmlDisplayDlg::OnOK() {
    WriteOption(PARA_USE_MY_BKCOLOR, CheckedIndex(m_pMode));
    // Written whatever the mode is, so the user's colour is still there after a spell with another
    // background.
    WriteOption(PARA_MY_BKCOLOR, static_cast<int>(m_pColour->GetColour()));
    return true;
}
