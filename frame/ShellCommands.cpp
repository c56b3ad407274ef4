// The frame's commands that put the program into the desktop: the launchers'
// dialog and "open with Tomelark" in the file managers' context menus.
#include "frame/MainFrame.h"

#include "appcore/DesktopEntries.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ShortcutDlg.h"
#include "view/CommandIds.h"

void CMainFrame::BuildShellCommands() {
    m_commands.OnCommand(ID_CREATE_SHORTCUTS, [this] { CShortcutDlg(this).DoModal(); });
    m_commands.OnUpdate(ID_EXPLORER_MENU,
                        [](CCmdUI& ui) {
                            ui.Enable();
                            ui.SetCheck(IsContextMenuRegistered(CurrentDesktopPlaces()));
                        });
    m_commands.OnCommand(ID_EXPLORER_MENU, [] { OnExplorerMenu(); });
}

void CMainFrame::OnExplorerMenu() {
    const DesktopPlaces places = CurrentDesktopPlaces();
    if (places.dataHome.empty()) return;  // no home folder to hold the entries
    if (IsContextMenuRegistered(places)) {
        for (const std::string& path : UnregisterContextMenu(places)) {
            ShowNotice(QStringLiteral("无法从右键菜单中删除：") + QString::fromStdString(path));
        }
        return;
    }
    std::string failed;
    if (!RegisterContextMenu(places, ProgramIconPng(), &failed)) {
        ShowNotice(QStringLiteral("无法加入右键菜单：") + QString::fromStdString(failed));
    }
}
