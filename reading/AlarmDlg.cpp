#include "reading/AlarmDlg.h"

#include "controls/FixedDialogFrame.h"
#include "reading/AlarmText.h"
#include "view/CommandIds.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAlarmDlg::CAlarmDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AlarmDlg"));
    setWindowTitle(QStringLiteral("闹钟到点了"));
    m_pText = new QLineEdit;
    m_pText->setObjectName(QStringLiteral("AlarmText"));
    m_pText->setReadOnly(true);
    m_pRemind = new QPushButton(QStringLiteral("5分钟后再提醒我"));
    m_pDone = new QPushButton(QStringLiteral("我知道了，不用再提醒我"));
    m_pRemind->setDefault(true);
    m_pDone->setAutoDefault(false);
    connect(m_pRemind, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pDone, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pRemind);
    buttons->addWidget(m_pDone);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    layout->addLayout(buttons);
    UseFixedDialogFrame(this);
    m_pText->setMinimumWidth(400);
}

int CAlarmDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CAlarmDlg::OnInitDialog() {
    m_strAlarmText = QString::fromStdString(ReadAlarmText());
    m_pText->setText(m_strAlarmText);
    // setText leaves the cursor at the end; a message wider than the field should show its
    // beginning.
    m_pText->setCursorPosition(0);
    m_pRemind->setFocus();
}
