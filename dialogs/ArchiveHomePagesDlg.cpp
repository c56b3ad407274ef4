#include "dialogs/ArchiveHomePagesDlg.h"

#include "archive/ListFiles.h"
#include "controls/DlgItem.h"
#include "controls/GuiHelpers.h"
#include "platform/AtomicFile.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

namespace {

const CListEditDlg::Texts kTexts{
    "压缩文件首页管理",
    "ArchiveHomePagesDlg",
    "压缩文件首页的主文件名（前、后空格将被清除）:",
    "主页表中已经有此文件名。",
    "请先在列表中选择要删除的项。",
    "您真的想删除此项吗？",
    "关闭前需要保存更改吗？",
};

}  // namespace

CArchiveHomePagesDlg::CArchiveHomePagesDlg(QWidget* parent) : CListEditDlg(kTexts, parent) {
    auto* up = new QPushButton(QStringLiteral("上移"));
    SetDlgCtrlID(up, IDC_MOVE_UP, "IDC_MOVE_UP");
    auto* down = new QPushButton(QStringLiteral("下移"));
    SetDlgCtrlID(down, IDC_MOVE_DOWN, "IDC_MOVE_DOWN");
    AddButtonBeforeSave(up);
    AddButtonBeforeSave(down);
    connect(up, &QPushButton::clicked, this, &CArchiveHomePagesDlg::OnMoveUp);
    connect(down, &QPushButton::clicked, this, &CArchiveHomePagesDlg::OnMoveDown);

    // The names in the order they are tried: what start-up loaded.
    m_pList->clear();
    for (const std::string& name : g_homePageNames) m_pList->addItem(QString::fromStdString(name));
}

bool CArchiveHomePagesDlg::IsDuplicate(const QString& name) const {
    for (int i = 0; i < m_pList->count(); ++i) {
        if (m_pList->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void CArchiveHomePagesDlg::InsertEntry(const QString& name) { m_pList->addItem(name); }

int CArchiveHomePagesDlg::SelectedRowToMove() {
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        ShowNotice(this, QStringLiteral("请先在列表中选择要移动的项。"));
        return -1;
    }
    return m_pList->row(selected.front());
}

void CArchiveHomePagesDlg::OnMoveUp() {
    const int row = SelectedRowToMove();
    if (row < 0) return;
    if (row == 0) {
        QApplication::beep();
        return;
    }
    // The entry above goes below the selection, which so moves one place up.
    m_pList->insertItem(row, m_pList->takeItem(row - 1));
    m_pList->setCurrentRow(row - 1);
    m_bChanged = true;
}

void CArchiveHomePagesDlg::OnMoveDown() {
    const int row = SelectedRowToMove();
    if (row < 0) return;
    if (row == m_pList->count() - 1) {
        QApplication::beep();
        return;
    }
    m_pList->insertItem(row + 1, m_pList->takeItem(row));
    m_pList->setCurrentRow(row + 1);
    m_bChanged = true;
}

void CArchiveHomePagesDlg::OnSave() {
    if (m_bChanged) {
        if (!platform::WriteFileAtomically(g_homePageFilePath, JoinListText(Entries(), g_homePageLineBytes))) {
            // The file and the program's names stay as they were; the dialog keeps
            // the user's list, to save again or to give up.
            ShowNotice(this, QStringLiteral("压缩文件主页表无法保存。"));
            return;
        }
        m_bChanged = false;
        // Read back as every reader reads it: an empty file leaves no names
        // until the next start brings the defaults back.
        ReadListFile(g_homePageNames, g_homePageFilePath, &g_homePageLineBytes);
    }
    accept();
}
