// The frame's commands that run an option dialog, and what the frame does with
// the options once the dialog ends with OK.
#include "frame/MainFrame.h"

#include "appcore/ParaBlock.h"
#include "browser/EngineOptions.h"
#include "browser/EngineWindows.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ArchiveHomePagesDlg.h"
#include "dialogs/DisplayWidthDlg.h"
#include "dialogs/DownloadControlDlg.h"
#include "dialogs/EscKeyDlg.h"
#include "dialogs/HomePageDlg.h"
#include "dialogs/HtmlDisplayDlg.h"
#include "dialogs/PageScrollDlg.h"
#include "dialogs/TextDisplayDlg.h"
#include "dialogs/WindowFilterDlg.h"
#include "dialogs/ZoomDlg.h"
#include "view/CommandIds.h"
#include "view/TomelarkView.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

// Each handler reads the options' effect only after DoModal returns IDOK; a cancelled dialog
// leaves the view alone. The active view is looked up after the dialog, not before, because a
// modal dialog runs its own event loop and the view could have changed by then. A null view means
// there is nothing to update.
void CMainFrame::BuildOptionCommands() {
    m_commands.OnCommand(ID_HTML_DISPLAY, [this] {
        if (CHtmlDisplayDlg(this).DoModal() != IDOK) return;
        RemoveSysColorHook();
        if (CTomelarkView* view = GetActiveView()) view->ApplyDisplayOptions(false);
    });
    m_commands.OnCommand(ID_TEXT_DISPLAY, [this] { OnTextDisplayOptions(); });
    m_commands.OnCommand(ID_HOMEPAGE_OPTIONS, [this] {
        if (CHomePageDlg(this).DoModal() != IDOK) return;
        // Posted: the new home page opens once the dialog is gone.
        if (QPointer<CTomelarkView> view = GetActiveView()) {
            // The view is passed as the timer's context object, so Qt drops the call if the view
            // is destroyed before the timer fires. The captured QPointer becomes null in that case
            // too, where a raw pointer would dangle.
            QTimer::singleShot(0, view, [view] {
                if (view) view->m_commands.Dispatch(ID_GO_HOME);
            });
        }
    });
    m_commands.OnCommand(ID_DOWNLOAD_CONTROL, [this] {
        if (CDownloadControlDlg(this).DoModal() != IDOK) return;
        if (CTomelarkView* view = GetActiveView()) {
            // Refresh comes last, so it starts only after the flags are updated and the change has
            // been announced.
            view->UpdateDownloadFlags();
            view->NotifyDownloadControlChanged();
            view->Refresh();
        }
    });
    m_commands.OnCommand(ID_ARCHIVE_HOMEPAGES, [this] { CArchiveHomePagesDlg(this).DoModal(); });
    m_commands.OnCommand(ID_WINDOW_FILTER, [this] { CWindowFilterDlg(this).DoModal(); });
    m_commands.OnCommand(ID_SCROLL_OPTIONS, [this] {
        if (CPageScrollDlg(this).DoModal() != IDOK) return;
        // Scrolling goes on with the new settings.
        if (CTomelarkView* view = GetActiveView(); view && view->IsAutoScrolling()) view->StartAutoScroll();
    });
    m_commands.OnCommand(ID_ESC_KEY_OPTIONS, [this] { CEscKeyDlg(this).DoModal(); });
    m_commands.OnCommand(ID_ZOOM_OPTIONS, [this] { OnZoomOptions(); });
    m_commands.OnCommand(ID_WIDTH_OPTIONS, [this] {
        if (CDisplayWidthDlg(this).DoModal() != IDOK) return;
        if (CTomelarkView* view = GetActiveView()) {
            view->repaint();
            view->LayoutBrowser();
            view->Refresh();
        }
    });
}

// Loading is stopped before the dialog opens, so it stays stopped even when the user cancels. The
// view is fetched again afterwards, as the one stopped here may no longer be the active one.
void CMainFrame::OnTextDisplayOptions() {
    if (CTomelarkView* view = GetActiveView()) view->Stop();
    if (CTextDisplayDlg(this).DoModal() != IDOK) return;
    // A text document shown now is shown again with the new settings.
    if (CTomelarkView* view = GetActiveView()) {
        view->Stop();
        view->OpenLocation(view->GetLocationURL().toStdString());
    }
}

void CMainFrame::OnZoomOptions() {
    if (theParaBlock.GetInt(RARA_CAN_ZOOM) == 0) {
        int major = 0;
        double fraction = 0.0;
        GetIEVersion(&major, &fraction);
        // Whole and fractional parts are added and printed with two decimals: 5 and 0.5 give
        // "5.50".
        char version[32];
        std::snprintf(version, sizeof version, "%.2f", major + fraction);
        ShowNotice(this, QStringLiteral("抱歉，此功能只能在IE 5.5以上环境下运行。\n您当前使用的是IE %1，请升级您的IE。")
                             .arg(QString::fromLatin1(version)));
        return;
    }
    if (CZoomDlg(this).DoModal() != IDOK) return;
    CTomelarkView* view = GetActiveView();
    if (!view) return;
    // Only this caller checks the result. A false result brings up the notice but undoes nothing
    // the dialog has already done.
    if (!view->ApplyDisplayOptions(true)) ShowNotice(this, QStringLiteral("显示比例样式表无法保存。"));
}
