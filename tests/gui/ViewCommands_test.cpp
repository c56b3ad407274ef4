// The view's folder and archive commands as a reader meets them: the home page
// of the folder, of its parent and of the book, one directory up inside a book,
// the refusals when there is nowhere to go, and the file pane on the file read.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "frame/DlgFileBrowse.h"
#include "frame/MainFrame.h"
#include "frame/ThreadDlgBar.h"
#include "tests/support/ArchiveTestSupport.h"
#include "view/CommandIds.h"
#include "view/PaneRules.h"

#include <QAction>
#include <QMessageBox>
#include <QUrl>

#include <filesystem>

namespace {

using archive_test::CurPathInZip;
using archive_test::MakeZipWithTool;

std::string Page(const std::string& title) {
    return "<html><head><meta charset='utf-8'><title>" + title + "</title></head><body>" + title + "</body></html>";
}

class ViewCommandsTest : public ReaderTest {
protected:
    CMainFrame* Frame() const { return m_app->GetMainWnd(); }

    // The command's notice, or "<no box>" when it showed none.
    QString NoticeOf(int id) {
        QString text = QStringLiteral("<no box>");
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            text = box->text();
            box->accept();
        });
        Frame()->OnCmdMsg(id);
        HandleEventsFor(300);  // a command the view posts to itself
        return text;
    }

    // Whether the view's update handler enables the command.
    bool IsEnabled(CTomelarkView* view, int id) {
        QAction action;
        action.setEnabled(!view->m_commands.HasCommand(id));
        CCmdUI ui(id, &action);
        EXPECT_TRUE(view->m_commands.DispatchUpdate(ui));
        return action.isEnabled();
    }

    static std::string Url(const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
    }
};

TEST_F(ViewCommandsTest, FolderAndParentFolderOpenTheirHomePagesOrSayThereIsNone) {
    m_files.Write("index.html", Page("top"));
    std::filesystem::create_directories(m_files.File("books/Novel"));
    std::filesystem::create_directories(m_files.File("books/empty"));
    m_files.Write("books/default.htm", Page("books default"));
    m_files.Write("books/INDEX.HTM", Page("books index"));  // names before extensions, any case
    m_files.Write("books/Novel/Novel.html", Page("novel"));  // the folder's own name
    const std::string chapter = m_files.Write("books/Novel/ch1.htm", Page("ch1"));
    const std::string lonely = m_files.Write("books/empty/page.htm", Page("lonely"));
    CTomelarkView* view = StartReader({QString::fromStdString(chapter)});
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));

    EXPECT_EQ(NoticeOf(ID_GO_FOLDER_HOME), "<no box>");
    ASSERT_TRUE(WaitForPage(view, "Novel.html"));
    EXPECT_EQ(NoticeOf(ID_GO_PARENT_FOLDER), "<no box>");
    ASSERT_TRUE(WaitForPage(view, "INDEX.HTM"));
    EXPECT_EQ(view->GetLocationURL().toStdString(), Url(m_files.File("books/INDEX.HTM")));

    view->OpenLocation(lonely);
    ASSERT_TRUE(WaitForPage(view, "page.htm"));
    EXPECT_EQ(NoticeOf(ID_GO_FOLDER_HOME), QStringLiteral("抱歉，在此目录下找不到index.htm。"));
    EXPECT_TRUE(view->GetLocationURL().endsWith("page.htm"));
    EXPECT_EQ(NoticeOf(ID_GO_PARENT_FOLDER), "<no box>");
    ASSERT_TRUE(WaitForPage(view, "INDEX.HTM"));

    // The test's folder holds index.html, but its parent (the temporary folder) none.
    view->OpenLocation(m_files.File("index.html"));
    ASSERT_TRUE(WaitForPage(view, "/index.html"));
    EXPECT_EQ(NoticeOf(ID_GO_PARENT_FOLDER), QStringLiteral("抱歉，在上级目录下找不到index.htm。"));
}

TEST_F(ViewCommandsTest, InsideABookTheFolderCommandsGoToItsHomePageAndOneDirectoryUp) {
    const std::string book = m_files.File("book.zip");
    ASSERT_TRUE(MakeZipWithTool(m_files.File("book"), book, "",
                                {{"cover.htm", Page("cover")},
                                 {"part/index.htm", Page("part index")},
                                 {"part/one/ch1.htm", Page("ch1")}}));
    std::filesystem::create_directories(m_config.File("tomelark"));
    WriteFileBytes(platform::DataFilePath(".zhp"), "cover\r\n");
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    EXPECT_TRUE(IsEnabled(view, ID_GO_ARCHIVE_HOME));
    EXPECT_TRUE(IsEnabled(view, ID_GO_ARCHIVE_PARENT));
    EXPECT_EQ(NoticeOf(ID_GO_PARENT_FOLDER), QStringLiteral("抱歉，已经没有上级目录可以去了，没事请不要乱跑。"));

    view->OpenLocation(g_serverBaseUrl.Get() + "part/one/ch1.htm");
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));
    // The directory above the page's own: the server answers with its index.htm.
    EXPECT_EQ(NoticeOf(ID_GO_PARENT_FOLDER), "<no box>");
    ASSERT_TRUE(WaitUntil([&] { return view->GetLocationURL().toStdString() == g_serverBaseUrl.Get() + "part/"; }));
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
    EXPECT_EQ(NoticeOf(ID_GO_FOLDER_HOME), "<no box>");
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));

    // The book changed under the reader and has no page any more: the page
    // shown stays the reading position.
    view->OpenLocation(g_serverBaseUrl.Get() + "part/one/ch1.htm");
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));
    const std::string shown = CurPathInZip();
    std::filesystem::remove(book);
    ASSERT_TRUE(MakeZipWithTool(m_files.File("plain"), book, "", {{"notes.dat", "no pages"}}));
    EXPECT_EQ(NoticeOf(ID_GO_FOLDER_HOME), QStringLiteral("抱歉，在压缩文件中，此目录下没有index.htm。"));
    EXPECT_EQ(CurPathInZip(), shown);
    EXPECT_TRUE(view->GetLocationURL().endsWith("ch1.htm"));

    // Out of the book, its commands are off.
    view->OpenLocation(m_files.Write("plain.htm", Page("plain")));
    ASSERT_TRUE(WaitForPage(view, "plain.htm"));
    EXPECT_FALSE(IsEnabled(view, ID_GO_ARCHIVE_HOME));
    EXPECT_FALSE(IsEnabled(view, ID_GO_ARCHIVE_PARENT));
}

TEST_F(ViewCommandsTest, TheBooksHomePageInAFolderNamedWithAnAddressCharacterOpens) {
    std::filesystem::create_directories(m_config.File("tomelark"));
    WriteFileBytes(platform::DataFilePath(".zhp"), "index\r\n");
    const std::string folders[] = {"卷 #2", "卷 ?3", "100% 完"};
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    for (std::size_t i = 0; i < std::size(folders); ++i) {
        const std::string& folder = folders[i];
        const std::string book = m_files.File("book" + std::to_string(i) + ".zip");
        ASSERT_TRUE(MakeZipWithTool(m_files.File("book" + std::to_string(i)), book, "",
                                    {{folder + "/index.htm", Page("home")}, {folder + "/ch1.htm", Page("ch1")}}));
        view->OpenLocation(book);
        ASSERT_TRUE(WaitUntil([&] { return CurPathInZip().find("index.htm") != std::string::npos; })) << folder;
        view->OpenLocation(EntryAddress(g_serverBaseUrl.Get(), folder + "/ch1.htm"));
        ASSERT_TRUE(WaitUntil([&] { return CurPathInZip().find("ch1.htm") != std::string::npos; })) << folder;

        EXPECT_EQ(NoticeOf(ID_GO_FOLDER_HOME), "<no box>");
        ASSERT_TRUE(WaitUntil([&] { return CurPathInZip().find("index.htm") != std::string::npos; })) << folder;
        // The page itself, not the server's "not found", is shown and recorded.
        EXPECT_EQ(EntryOfAddress(CurPathInZip(), g_serverBaseUrl.Get()), folder + "/index.htm");
        EXPECT_EQ(view->GetLocationURL().toStdString(), CurPathInZip());
        EXPECT_TRUE(WaitUntil([&] { return view->RunProgramScript("document.title").toString() == "home"; }))
            << folder << ": " << view->RunProgramScript("document.title").toString().toStdString();
    }
}

TEST_F(ViewCommandsTest, LocateShowsTheFilePaneWithTheFileReadSelected) {
    const std::string page = m_files.Write("located.htm", Page("located"));
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "located.htm"));
    ASSERT_FALSE(Frame()->IsFileListVisible());
    Frame()->OnCmdMsg(ID_VIEW_LOCATE_FILE);
    ASSERT_TRUE(Frame()->IsFileListVisible());
    CDlgFileBrowse* pane = Frame()->FileBar()->FileBrowser();
    EXPECT_TRUE(WaitUntil([&] { return pane->SelectedPath().toStdString() == page; }))
        << pane->SelectedPath().toStdString();
    // Shown already, the pane stays.
    Frame()->OnCmdMsg(ID_VIEW_LOCATE_FILE);
    EXPECT_TRUE(Frame()->IsFileListVisible());
}

}  // namespace
