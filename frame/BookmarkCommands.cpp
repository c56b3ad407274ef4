// The frame's commands of bookmarks and the library.
#include "frame/MainFrame.h"

#include "appcore/ParaBlock.h"
#include "reading/BookmarkDlgs.h"
#include "reading/Bookmarks.h"
#include "reading/Bookshelves.h"
#include "reading/LibraryDlg.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"
#include "view/TomelarkView.h"

#include <QApplication>

void CMainFrame::BuildBookmarkCommands() {
    // These handlers run when a command is sent, long after this method has returned, so they
    // capture the frame and no local.
    m_commands.OnCommand(ID_ADD_BOOKMARK, [this] { OnAddBookmark(); });
    m_commands.OnCommand(ID_ORGANIZE_BOOKMARKS, [this] { COrganizeBookmarksDlg(this).DoModal(); });
    // The library has no parent window: it stands beside the reader, which its
    // open button drives.
    m_commands.OnCommand(ID_LIBRARY, [] { CLibraryDlg().DoModal(); });
    m_commands.OnCommand(ID_DEFAULT_BOOKSHELF, [this] {
        const char* folder = GetDefaultBookshelf();
        // GetDefaultBookshelf may give null, which is passed on as an empty string.
        ShowFolderInFileList(folder ? folder : "");
    });
}

void CMainFrame::OnAddBookmark() {
    // Without a view there is no page to mark, so the command just beeps.
    if (!m_pView) {
        QApplication::beep();
        return;
    }
    CAddBookmarkDlg dialog(this);
    // The dialog works on its own copy of the options, so pointing that copy at the bookmark file
    // below leaves theParaBlock's own file alone.
    dialog.m_block.CopyFrom(theParaBlock);
    // Without a document the name is proposed from the current path and an empty title.
    const QString title = m_pView->GetDocument() ? m_pView->GetDocument()->GetTitle() : QString();
    const std::string name = ProposedBookmarkName(theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH),
                                                  title.toStdString());
    dialog.m_block.SetIniFile(name, g_bookmarkFile);
    dialog.DoModal();
}

