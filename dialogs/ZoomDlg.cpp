/*
 * Lets the user set the page zoom as a percentage: the constructor loads the stored value into a
 * spin box, and confirming writes the box's number back through WriteOption.
 */
#include "dialogs/ZoomDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

CZoomDlg::CZoomDlg(QWidget* parent) : COptionDlg(IDD, QStringLiteral("显示比例"), "ZoomDlg", parent) {
    m_pZoom = MakeSpinBox(IDC_ZOOM, "IDC_ZOOM", kMinZoom, kMaxZoom);
    auto* label = new QLabel(QStringLiteral("比例:"));
    label->setBuddy(m_pZoom);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_pZoom);
    row->addWidget(new QLabel(QStringLiteral("% (20% - 300%)")));
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
    m_pZoom->setValue(theParaBlock.GetInt(PARA_ZOOM_PERSENT));
}

bool CZoomDlg::OnOK() {
    // What the arrows hold, never typed text outside the range.
    m_pZoom->interpretText();
    // interpretText has just committed a number still being typed, so value() is the one the box
    // now displays.
    WriteOption(PARA_ZOOM_PERSENT, m_pZoom->value());
    return true;
}
