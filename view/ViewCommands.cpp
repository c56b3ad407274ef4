// The view's commands beyond going back and forth: the two fixed addresses, the
// home pages of the current folder, of its parent and of the current archive,
// the directory one level up inside an archive, the file pane on the current
// file, the engine's source view, and the wiring of the save, print and editor
// commands whose handlers live beside this file.
#include "view/TomelarkView.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "controls/GuiHelpers.h"
#include "view/CommandIds.h"
#include "view/FolderHomePages.h"
#include "view/PaneRules.h"

#include <QUrl>
#include <QWebEngineView>

namespace {

constexpr QSize kSourceWindowSize(900, 700);
constexpr char kViewSourceScheme[] = "view-source:";

std::string CurPathInZip() { return theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP); }
std::string CurrentPath() { return theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH); }

void EnableWhileAnArchivePageIsShown(CCmdUI& ui) { ui.Enable(!CurPathInZip().empty()); }

}  // namespace

void CTomelarkView::BuildViewCommands() {
    m_commands.OnCommand(ID_GO_SEARCH, [this] { OpenLocation(kWebSearchPage); });
    m_commands.OnCommand(ID_HELP_CHECK_UPDATES, [this] { OpenLocation(kProductHomePage); });
    m_commands.OnCommand(ID_GO_FOLDER_HOME, [this] { OnFolderHomePage(); });
    m_commands.OnCommand(ID_GO_PARENT_FOLDER, [this] { OnParentFolderHomePage(); });
    m_commands.OnCommand(ID_GO_ARCHIVE_HOME, [this] { OnArchiveHomePage(); });
    m_commands.OnUpdate(ID_GO_ARCHIVE_HOME, EnableWhileAnArchivePageIsShown);
    m_commands.OnCommand(ID_GO_ARCHIVE_PARENT, [this] { OnArchiveParentHomePage(); });
    m_commands.OnUpdate(ID_GO_ARCHIVE_PARENT, EnableWhileAnArchivePageIsShown);
    m_commands.OnCommand(ID_VIEW_LOCATE_FILE, [this] { OnLocateFile(); });
    m_commands.OnCommand(ID_VIEW_SOURCE, [this] { OnViewSource(); });
    m_commands.OnCommand(ID_VIEW_DECODED_SOURCE, [this] { ShowDocumentSourceInNotepad(); });
    m_commands.OnCommand(ID_VIEW_TEXT, [this] { ShowDocumentTextInNotepad(); });
    m_commands.OnCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
    m_commands.OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
    m_commands.OnCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
    m_commands.OnCommand(ID_FILE_PAGE_SETUP, [this] { OnFilePageSetup(); });
}

void CTomelarkView::PostCommand(int id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (m_pFrame) {
                m_pFrame->OnCmdMsg(id);
            } else {
                m_commands.Dispatch(id);
            }
        },
        Qt::QueuedConnection);
}

void CTomelarkView::OnFolderHomePage() {
    if (!CurPathInZip().empty()) {
        PostCommand(ID_GO_ARCHIVE_HOME);
        return;
    }
    const std::string current = CurrentPath();
    const std::string local = UrlToLocalPath(current);
    if (!local.empty()) {
        const std::string home = FindFolderHomePage(FolderOfPath(local));
        if (home.empty()) {
            ShowNotice(QStringLiteral("抱歉，在此目录下找不到index.htm。"));
        } else {
            OpenLocation(home);
        }
        return;
    }
    // The web server decides what a folder's address shows.
    if (!current.empty()) OpenLocation(FolderOfAddress(current));
}

void CTomelarkView::OnParentFolderHomePage() {
    if (!CurPathInZip().empty()) {
        PostCommand(ID_GO_ARCHIVE_PARENT);
        return;
    }
    const std::string current = CurrentPath();
    const std::string local = UrlToLocalPath(current);
    if (!local.empty()) {
        const std::optional<std::string> parent = ParentFolderOfPath(local);
        const std::string home = parent ? FindFolderHomePage(*parent) : std::string();
        if (home.empty()) {
            ShowNotice(QStringLiteral("抱歉，在上级目录下找不到index.htm。"));
        } else {
            OpenLocation(home);
        }
        return;
    }
    if (!current.empty()) OpenLocation(ParentOfAddress(current));
}

void CTomelarkView::OnArchiveHomePage() {
    const std::string shown = CurPathInZip();
    if (shown.empty()) return;
    // Chooses the home page again into "CurPathInZip", as opening the archive
    // did; the current archive itself stays as it is.
    ListArchive([] {
        CArchiveSession session;
        session.Open(theArchiveSession.GetArchivePath());
    });
    const std::string home = CurPathInZip();
    if (!home.empty()) {
        OpenLocation(CurrentArchiveEntryAddress(home));
        return;
    }
    // The page shown is still the reading position: an empty slot would lose it
    // when the reader closes.
    theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, shown, true);
    ShowNotice(QStringLiteral("抱歉，在压缩文件中，此目录下没有index.htm。"));
}

void CTomelarkView::OnArchiveParentHomePage() {
    const std::string shown = CurPathInZip();
    if (shown.empty()) return;
    const std::optional<std::string> parent = ArchiveParentAddress(shown, g_serverBaseUrl.Get());
    if (!parent) {
        ShowNotice(QStringLiteral("抱歉，已经没有上级目录可以去了，没事请不要乱跑。"));
        return;
    }
    // The local server answers a directory with its "index.htm".
    OpenLocation(*parent);
}

void CTomelarkView::OnLocateFile() {
    if (!m_pFrame) return;
    const std::string local = UrlToLocalPath(CurrentPath());
    if (!m_pFrame->IsFileListVisible()) m_pFrame->OnCmdMsg(ID_VIEW_FILELIST);
    if (!local.empty()) m_pFrame->OnPathNotify(local, kPathFromView);
}

void CTomelarkView::OnViewSource() {
    const QString address = GetLocationURL();
    if (address.isEmpty()) return;
    QWebEngineView* window = MakeBrowserWindow(kSourceWindowSize);
    window->setWindowTitle(address);
    window->page()->load(QUrl(QString::fromLatin1(kViewSourceScheme) + address));
    window->show();
}
