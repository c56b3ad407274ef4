/*
 * Shows one check box for each download option and writes all of them back on OK. The constructor
 * works with two orders: the table sets how the boxes are laid out, and m_boxes sets how OnOK
 * writes them.
 */
#include "dialogs/DownloadControlDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include <map>

CDownloadControlDlg::CDownloadControlDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("下载控制"), "DownloadControlDlg", parent) {
    struct Control {
        int id;
        const char* name;
        const char* text;
        int option;
    };
    // In the dialog's tab order.
    const Control controls[] = {
        {IDC_NO_SCRIPT, "IDC_NO_SCRIPT", "禁止执行Script", PARA_NO_SCRIPT},
        {IDC_NO_JAVA, "IDC_NO_JAVA", "禁止执行Java Applet", PARA_NO_JAVA},
        {IDC_NO_ACTIVEX, "IDC_NO_ACTIVEX", "禁止执行ActiveX 控件", PARA_NO_ACTIVEX},
        {IDC_NO_IMAGE, "IDC_NO_IMAGE", "禁止下载图片", PARA_NO_IMAGE},
        {IDC_NO_SOUND, "IDC_NO_SOUND", "禁止下载背景音乐", PARA_NO_SOUND},
        {IDC_NO_VIDEO, "IDC_NO_VIDEO", "禁止下载视频", PARA_NO_VIDEO},
    };
    auto* layout = new QVBoxLayout(this);
    std::map<int, QCheckBox*> byOption;
    for (const Control& control : controls) {
        QCheckBox* box = MakeCheckBox(control.id, control.name, QString::fromUtf8(control.text));
        box->setChecked(theParaBlock.GetInt(control.option) != 0);
        layout->addWidget(box);
        byOption[control.option] = box;
    }
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
    // An option has to be both in this list and in the table above: at() throws for one missing
    // from the table, and a box missing here would be shown but not written.
    for (const int option : {PARA_NO_ACTIVEX, PARA_NO_IMAGE, PARA_NO_JAVA, PARA_NO_SCRIPT, PARA_NO_SOUND, PARA_NO_VIDEO}) {
        m_boxes.push_back({option, byOption.at(option)});
    }
}

bool CDownloadControlDlg::OnOK() {
    // Any nonzero stored value shows as checked, so a stored 5 is written back as 1.
    for (const Box& box : m_boxes) WriteOption(box.option, box.box->isChecked() ? 1 : 0);
    return true;
}
