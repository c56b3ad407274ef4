// The archive home-page names: the base names tried in list order as an
// archive's home page, with buttons to add, delete, move up and down, and save.
// Saving writes the name file when the list changed and reloads the program's
// names from it; a file that cannot be written is reported and the dialog stays
// open with the list as the user made it.
#pragma once

#include "dialogs/ListEditDlg.h"

class CArchiveHomePagesDlg : public CListEditDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 158;
    static constexpr int IDC_MOVE_UP = 1027;
    static constexpr int IDC_MOVE_DOWN = 1028;

    explicit CArchiveHomePagesDlg(QWidget* parent = nullptr);

protected:
    bool IsDuplicate(const QString& name) const override;
    void InsertEntry(const QString& name) override;
    void OnSave() override;

private:
    void OnMoveUp();
    void OnMoveDown();
    // The selected row, or -1 after telling the user to select one.
    int SelectedRowToMove();
};
