// The archive password list: the stored passwords sorted in the list, with
// buttons to add, delete and save. Saving writes the protected password file
// and reloads the program's list from it; a file that cannot be written is
// reported and the dialog stays open with the list as the user made it.
//
// In ask mode the dialog is the question put to the user when every stored
// password failed: any non-empty text typed and added saves the list and ends
// the dialog with IDOK, which tells the waiting reader to try again.
#pragma once

#include "dialogs/ListEditDlg.h"
#include "platform/ListText.h"

class CArchivePasswordsDlg : public CListEditDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 134;
    static constexpr int IDC_PASSWORD_COMBO = IDC_COMBO;

    explicit CArchivePasswordsDlg(QWidget* parent = nullptr);

    bool m_bAskMode = false;

protected:
    bool IsDuplicate(const QString& password) const override;
    void InsertEntry(const QString& password) override;
    void AfterAdd() override;
    void OnSave() override;

private:
    void OnInitDialog();

    // Of the file's lines as the dialog read them: saved as they were read.
    ListLineBytes m_lineBytes;
};

// The password file's lines, read as the program's list is read (the protected
// form or plain lines), off the GUI thread; a file that cannot be read gives no
// lines. With `lineBytes`, also the bytes of the lines their passwords do not
// give back.
std::vector<std::string> ReadPasswordFile(const std::string& path, ListLineBytes* lineBytes = nullptr);
