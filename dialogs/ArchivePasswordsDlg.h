// The archive password list: one combo box whose edit field takes a new password
// above the always-open, sorted list of the stored ones, with buttons to add,
// delete and save. Saving writes the protected password file and reloads the
// program's list from it.
//
// In ask mode the dialog is the question put to the user when every stored
// password failed: any non-empty text typed and added saves the list and ends
// the dialog with IDOK, which tells the waiting reader to try again.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

class CArchivePasswordsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 134;
    static constexpr int IDC_PASSWORD_COMBO = 1010;
    static constexpr int IDC_DELETE = 1009;
    static constexpr int IDC_SAVE = 1011;

    explicit CArchivePasswordsDlg(QWidget* parent = nullptr);

    // IDOK when the dialog ended by saving, IDCANCEL when it closed without.
    int DoModal();

    // The passwords as the list shows them, in order.
    std::vector<std::string> Entries() const;
    QLineEdit* ComboEdit() const { return m_pEdit; }
    QListWidget* ComboList() const { return m_pList; }

    bool m_bAskMode = false;

public slots:
    // The cancel button, Esc and the close box.
    void reject() override;

private:
    void OnInitDialog();
    void OnAdd();
    void OnDelete();
    void OnSave();
    void InsertSorted(const QString& password);
    bool Contains(const QString& password) const;

    QLineEdit* m_pEdit = nullptr;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pAddButton = nullptr;
    bool m_bChanged = false;
};

// The password file's lines, read as the program's list is read (the protected
// form or plain lines), off the GUI thread; a file that cannot be read gives no
// lines.
std::vector<std::string> ReadPasswordFile(const std::string& path);
