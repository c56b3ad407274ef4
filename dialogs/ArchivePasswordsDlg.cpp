#include "dialogs/ArchivePasswordsDlg.h"

#include "app/GuiHelpers.h"
#include "archive/PasswordList.h"
#include "frame/CommandIds.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>


namespace {

// The white space that list files lose around every item.
bool IsListSpace(QChar c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

QString TrimListSpace(const QString& text) {
    int begin = 0;
    int end = static_cast<int>(text.size());
    while (begin < end && IsListSpace(text[begin])) ++begin;
    while (end > begin && IsListSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

std::vector<std::string> ReadPasswordFile(const std::string& path) {
    std::vector<std::string> passwords;
    RunOffGuiThread([&] { ReadPasswordFileAt(path, passwords); });
    return passwords;
}

CArchivePasswordsDlg::CArchivePasswordsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("压缩文件密码管理"));
    setObjectName(QStringLiteral("ArchivePasswordsDlg"));

    auto* label = new QLabel(QStringLiteral("密码（前、后空格将被清除）:"));
    // A simple combo box: the edit field above a list that is always shown.
    m_pEdit = new QLineEdit;
    m_pEdit->setObjectName(QStringLiteral("PasswordComboEdit"));
    m_pList = new QListWidget;
    m_pList->setObjectName(QStringLiteral("PasswordComboList"));
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_pList, &QListWidget::currentTextChanged, m_pEdit, &QLineEdit::setText);
    label->setBuddy(m_pEdit);

    m_pAddButton = new QPushButton(QStringLiteral("添加"));
    m_pAddButton->setDefault(true);
    auto* deleteButton = new QPushButton(QStringLiteral("删除"));
    auto* saveButton = new QPushButton(QStringLiteral("保存"));
    auto* cancelButton = new QPushButton(QStringLiteral("放弃"));
    for (QPushButton* button : {deleteButton, saveButton, cancelButton}) button->setAutoDefault(false);
    connect(m_pAddButton, &QPushButton::clicked, this, &CArchivePasswordsDlg::OnAdd);
    connect(deleteButton, &QPushButton::clicked, this, &CArchivePasswordsDlg::OnDelete);
    connect(saveButton, &QPushButton::clicked, this, &CArchivePasswordsDlg::OnSave);
    connect(cancelButton, &QPushButton::clicked, this, &CArchivePasswordsDlg::reject);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_pAddButton, deleteButton, saveButton, cancelButton}) buttons->addWidget(button);
    buttons->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_pEdit, 1, 0);
    layout->addWidget(m_pList, 2, 0);
    layout->addLayout(buttons, 1, 1, 2, 1);

    OnInitDialog();
}

int CArchivePasswordsDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void CArchivePasswordsDlg::OnInitDialog() {
    m_pList->clear();
    if (g_passwordFilePath.empty()) return;
    // The file, not the program's list: what the dialog saves is what the file holds.
    for (const std::string& password : ReadPasswordFile(g_passwordFilePath)) {
        InsertSorted(QString::fromStdString(password));
    }
    m_pEdit->setFocus();
}

std::vector<std::string> CArchivePasswordsDlg::Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < m_pList->count(); ++i) entries.push_back(m_pList->item(i)->text().toStdString());
    return entries;
}

void CArchivePasswordsDlg::InsertSorted(const QString& password) {
    // Sorted as a sorted list box sorts: without regard to case, a new entry
    // after those that compare equal.
    int row = 0;
    while (row < m_pList->count() && QString::compare(m_pList->item(row)->text(), password, Qt::CaseInsensitive) <= 0) {
        ++row;
    }
    m_pList->insertItem(row, password);
}

bool CArchivePasswordsDlg::Contains(const QString& password) const {
    for (int i = m_pList->count() - 1; i >= 0; --i) {
        if (m_pList->item(i)->text() == password) return true;
    }
    return false;
}

void CArchivePasswordsDlg::OnAdd() {
    const QString password = TrimListSpace(m_pEdit->text());
    if (password.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (Contains(password)) {
        ShowNotice(this, QStringLiteral("密码表中已经有此密码。"));
    } else {
        InsertSorted(password);
        m_bChanged = true;
    }
    m_pList->setCurrentRow(-1);
    m_pEdit->clear();
    // Asked because every password failed: whatever the user typed answers
    // "try again", a password already listed too.
    if (m_bAskMode) OnSave();
}

void CArchivePasswordsDlg::OnDelete() {
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        ShowNotice(this, QStringLiteral("请先在列表中选择要删除的密码。"));
        return;
    }
    if (!AskYesNo(this, QStringLiteral("您真的想删除此密码吗？"))) return;
    delete m_pList->takeItem(m_pList->row(selected.front()));
    m_bChanged = true;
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
        saved = SavePasswordList(passwords, unreadable);
        LoadPasswordList();
    });
    m_bChanged = false;
    // The file keeps what it held; the user must know that the change is gone.
    if (!saved) ShowNotice(this, QStringLiteral("密码文件无法保存。"));
    accept();
}

void CArchivePasswordsDlg::reject() {
    if (!m_bChanged) {
        QDialog::reject();
        return;
    }
    if (AskYesNo(this, QStringLiteral("密码已改变，关闭前需要保存更改吗？"))) {
        QTimer::singleShot(0, this, &CArchivePasswordsDlg::OnSave);
    } else {
        QDialog::reject();
    }
}
