// The frame's own commands that belong to no pane or dialog of their own: the
// restore-at-start switch, the find bar, the archive passwords and the reset of
// every option to its default.
#include "frame/MainFrame.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "browser/EngineOptionKey.h"
#include "browser/EngineOptions.h"
#include "browser/EngineVersion.h"
#include "browser/EngineWindows.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/FindBar.h"
#include "platform/IniFile.h"
#include "view/CommandIds.h"
#include "view/TomelarkView.h"

#include <strings.h>

#include <array>

namespace {

constexpr char kTextExtension[] = ".txt";
// The reading position: what a reset keeps.
constexpr int kKeptStrings[] = {PARA_STR_CURRENT_DIR, PARA_STR_CURRENT_PATH, PARA_STR_CUR_PATH_IN_ZIP};

// Compares only the last four characters, without regard to case; sizeof counts the closing zero,
// hence the minus one. The length test comes first because a shorter path would put the pointer
// before the string's start. "a.TXT" has 5 characters, so the comparison begins at offset 1 and
// matches.
bool IsLocalTextFile(const std::string& location) {
    const std::string local = UrlToLocalPath(location);
    const std::size_t length = sizeof kTextExtension - 1;
    return local.size() >= length && strcasecmp(local.c_str() + local.size() - length, kTextExtension) == 0;
}

}  // namespace

void CMainFrame::BuildFrameCommands() {
    m_commands.OnCommand(ID_SAVE_RESTORE, [] {
        theParaBlock.SetInt(PARA_SAVE_RST, theParaBlock.GetInt(PARA_SAVE_RST) == 0 ? 1 : 0, true);
    });
    m_commands.OnUpdate(ID_SAVE_RESTORE, [](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(theParaBlock.GetInt(PARA_SAVE_RST) != 0);
    });
    m_commands.OnCommand(ID_FIND_IN_PAGE, [this] { OnFindInPage(); });
    m_commands.OnCommand(ID_ARCHIVE_PASSWORDS, [this] { CArchivePasswordsDlg(this).DoModal(); });
    m_commands.OnCommand(ID_RESET_OPTIONS, [this] { OnResetOptions(); });
}

void CMainFrame::OnFindInPage() {
    if (!m_pFindBar) {
        // Made at the first search and kept, so later searches find the bar with its last text;
        // the frame is its parent and deletes it.
        m_pFindBar = new CFindBar(
            [this]() -> QWebEnginePage* { return m_pView ? static_cast<QWebEnginePage*>(m_pView->GetPage()) : nullptr; },
            this);
        addToolBar(Qt::BottomToolBarArea, m_pFindBar);
    }
    m_pFindBar->Activate();
}

void CMainFrame::OnResetOptions() {
    if (!AskYesNo(this, QStringLiteral("您确认您真的想恢复所有选项的默认值吗？"))) return;
    // Read before the reset, which would replace them: the old width limit decides below whether
    // the page is laid out again, the old 800-pixel setting whether the window must be widened.
    const bool widthLimited = theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) != 0;
    const bool width800 = theParaBlock.GetInt(PARA_WIDTH_800) != 0;
    std::array<std::string, std::size(kKeptStrings)> kept;
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = theParaBlock.m_strings.GetString(kKeptStrings[i]);

    theParaBlock.Reset(false);
    platform::IniDeleteSection(theParaBlock.GetIniFile(), theParaBlock.GetSection());
    // Written back only after the section is gone; set earlier, the reading position would be
    // deleted with the rest.
    for (std::size_t i = 0; i < kept.size(); ++i) theParaBlock.m_strings.SetString(kKeptStrings[i], kept[i], true);

    RemoveSystemMetricsHook();
    RemoveSysColorHook();
    int major = 0;
    double fraction = 0.0;
    GetIEVersion(&major, &fraction);
    // The version arrives in two parts that are added for the comparison: major 5 and fraction 0.5
    // count as 5.5.
    theParaBlock.SetInt(RARA_CAN_ZOOM, major + fraction >= kZoomEngineVersion ? 1 : 0, false);

    if (m_pView) {
        m_pView->UpdateDownloadFlags();
        m_pView->NotifyDownloadControlChanged();
        m_pView->ApplyDisplayOptions(true);
        // Only a page shown under the width limit, or a local text file, is loaded again; other
        // pages make do with the display options applied above.
        if (widthLimited) {
            m_pView->update();
            m_pView->LayoutBrowser();
            m_pView->Refresh();
        } else if (IsLocalTextFile(m_pView->GetLocationURL().toStdString())) {
            m_pView->Refresh();
        }
    }
    ShowClock();
    if (width800) {
        // The 800-pixel command switches the limit off again, writes it and
        // re-maximises a maximised window.
        theParaBlock.SetInt(PARA_WIDTH_800, 1, false);
        OnToggleWidth800();
    }
}
