// What the two list dialogs share (the archive passwords, the archive home-page
// names): one simple combo box, its edit field taking a new entry above the
// always-open list of the entries, with buttons to add ("添加", the default
// button: Enter adds and does not close), delete, save and cancel. Closing
// after a change asks whether to save.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

class CListEditDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_COMBO = 1010;
    static constexpr int IDC_DELETE = 1009;
    static constexpr int IDC_SAVE = 1011;

    // IDOK when the dialog ended by saving, IDCANCEL when it closed without.
    int DoModal();

    // The entries as the list shows them, in order.
    std::vector<std::string> Entries() const;
    QLineEdit* ComboEdit() const { return m_pEdit; }
    QListWidget* ComboList() const { return m_pList; }

public slots:
    // The cancel button, Esc and the close box.
    void reject() override;

public:
    // The dialog's own words.
    struct Texts {
        const char* caption;
        const char* objectName;
        const char* label;
        const char* duplicate;       // the entry is listed already
        const char* selectToDelete;  // delete without a selection
        const char* confirmDelete;
        const char* saveOnClose;     // closing after a change
    };

protected:
    CListEditDlg(const Texts& texts, QWidget* parent);

    // Buttons between Save and Cancel (the names dialog's moves come before
    // Save): call from the subclass's constructor.
    void AddButtonBeforeSave(QPushButton* button);

    virtual bool IsDuplicate(const QString& entry) const = 0;
    // Puts a new entry where the list keeps it.
    virtual void InsertEntry(const QString& entry) = 0;
    // After an entry was added or found listed already.
    virtual void AfterAdd() {}
    // Writes the list file; ends the dialog with IDOK when it could.
    virtual void OnSave() = 0;

    void OnAdd();
    void OnDelete();

    QLineEdit* m_pEdit = nullptr;
    QListWidget* m_pList = nullptr;
    bool m_bChanged = false;

private:
    Texts m_texts;
    QVBoxLayout* m_pButtons = nullptr;
    QPushButton* m_pSaveButton = nullptr;
};
