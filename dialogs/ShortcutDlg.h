// "创建快捷方式": keeps or removes the program's two launchers, one on the desktop
// and one in the applications menu. A box is ticked when its launcher exists; OK
// writes every ticked launcher anew and deletes every unticked one for good.
#pragma once

#include "appcore/DesktopEntries.h"

#include <QDialog>

class QCheckBox;

class CShortcutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 152;
    static constexpr int IDC_DESKTOP_SHORTCUT = 1088;
    static constexpr int IDC_MENU_SHORTCUT = 1089;

    explicit CShortcutDlg(QWidget* parent = nullptr);

    // IDOK after the launchers were made or removed (a failure told the user),
    // IDCANCEL without any change.
    int DoModal();

    QCheckBox* DesktopBox() const { return m_pDesktopBox; }
    QCheckBox* MenuBox() const { return m_pMenuBox; }

public slots:
    void accept() override;

private:
    DesktopPlaces m_places;
    QCheckBox* m_pDesktopBox = nullptr;
    QCheckBox* m_pMenuBox = nullptr;
};

// The running program's places: the desktop folder as the user's XDG folders
// name it and $XDG_DATA_HOME.
DesktopPlaces CurrentDesktopPlaces();
// The program's icon as a PNG for the entries that name it.
std::string ProgramIconPng();
