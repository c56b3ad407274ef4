#include "dialogs/ArchivePasswordsDlg.h"

#include "archive/PasswordList.h"
#include "controls/GuiHelpers.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

const CListEditDlg::Texts kTexts{
    "压缩文件密码管理",
    "ArchivePasswordsDlg",
    "密码（前、后空格将被清除）:",
    "密码表中已经有此密码。",
    "请先在列表中选择要删除的密码。",
    "您真的想删除此密码吗？",
    "密码已改变，关闭前需要保存更改吗？",
};

}  // namespace

std::vector<std::string> ReadPasswordFile(const std::string& path, ListLineBytes* lineBytes) {
    std::vector<std::string> passwords;
    RunOffGuiThread([&] { ReadPasswordFileAt(path, passwords, lineBytes); });
    return passwords;
}

CArchivePasswordsDlg::CArchivePasswordsDlg(QWidget* parent) : CListEditDlg(kTexts, parent) {
    m_pEdit->setObjectName(QStringLiteral("PasswordComboEdit"));
    m_pList->setObjectName(QStringLiteral("PasswordComboList"));
    OnInitDialog();
}

void CArchivePasswordsDlg::OnInitDialog() {
    m_pList->clear();
    if (g_passwordFilePath.empty()) return;
    // The file, not the program's list: what the dialog saves is what the file holds.
    for (const std::string& password : ReadPasswordFile(g_passwordFilePath, &m_lineBytes)) {
        InsertEntry(QString::fromStdString(password));
    }
}

void CArchivePasswordsDlg::InsertEntry(const QString& password) {
    // Sorted as a sorted list box sorts: without regard to case, a new entry
    // after those that compare equal.
    int row = 0;
    while (row < m_pList->count() && QString::compare(m_pList->item(row)->text(), password, Qt::CaseInsensitive) <= 0) {
        ++row;
    }
    m_pList->insertItem(row, password);
}

bool CArchivePasswordsDlg::IsDuplicate(const QString& password) const {
    for (int i = m_pList->count() - 1; i >= 0; --i) {
        if (m_pList->item(i)->text() == password) return true;
    }
    return false;
}

void CArchivePasswordsDlg::AfterAdd() {
    // Asked because every password failed: whatever the user typed answers
    // "try again", a password already listed too.
    if (m_bAskMode) OnSave();
}

void CArchivePasswordsDlg::OnSave() {
    std::vector<std::string> passwords;
    for (std::string& password : Entries()) {
        if (!password.empty()) passwords.push_back(std::move(password));
    }
    // A file that cannot be read may still hold passwords the user wants back (the
    // keyring unlocked again, the right key file restored): it goes only with consent.
    bool unreadable = false;
    RunOffGuiThread([&] {
        std::vector<std::string> old;
        unreadable = ReadPasswordFileAt(g_passwordFilePath, old) == PasswordFileState::Unreadable;
    });
    if (unreadable && !AskYesNo(this, QStringLiteral("密码文件无法读取或解密。保存会用现在的密码表替换它，"
                                                     "文件中原有的密码将无法找回。要替换吗？"))) {
        ShowNotice(this, QStringLiteral("密码表没有保存，密码文件保持原样。"));
        return;
    }
    bool saved = false;
    RunOffGuiThread([&] {
        saved = SavePasswordList(passwords, unreadable, m_lineBytes);
        if (saved) LoadPasswordList();
    });
    if (!saved) {
        // The file and the program's list keep what they held; the dialog keeps
        // what the user made of the list, to save again or to give up.
        ShowNotice(this, QStringLiteral("密码文件无法保存。"));
        return;
    }
    m_bChanged = false;
    accept();
}
