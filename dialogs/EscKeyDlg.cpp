/*
 * Offers two radios for the Esc key, checks the one matching PARA_ESC_KEY and stores the checked
 * one's index on OK.
 */
#include "dialogs/EscKeyDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

CEscKeyDlg::CEscKeyDlg(QWidget* parent) : COptionDlg(IDD, QStringLiteral("ESC键设置"), "EscKeyDlg", parent) {
    m_pAction = new QButtonGroup(this);
    auto* box = new QGroupBox(QStringLiteral("如果用户按下ESC键，则"));
    auto* radios = new QVBoxLayout(box);
    // The indexes 0 and 1 are the stored option values themselves, so reordering the radios on
    // screen must not renumber them.
    radios->addWidget(AddRadio(m_pAction, 0, IDC_ESC_EXIT, "IDC_ESC_EXIT", QStringLiteral("退出程序")));
    radios->addWidget(AddRadio(m_pAction, 1, IDC_ESC_HIDE, "IDC_ESC_HIDE", QStringLiteral("缩小到屏幕右下角")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
    CheckIndex(m_pAction, theParaBlock.GetInt(PARA_ESC_KEY));
}

bool CEscKeyDlg::OnOK() {
    WriteOption(PARA_ESC_KEY, CheckedIndex(m_pAction));
    return true;
}
