// Bookmarks in the running reader: adding one with the scroll point, the
// organiser, opening from the recent list, and what happens when the file
// cannot be written.
#include "tests/gui/BookFixtures.h"
#include "tests/gui/GuiTestSupport.h"

#include "appcore/IniRecentList.h"
#include "appcore/StartupGlobals.h"
#include "archive/PasswordList.h"
#include "frame/MainFrame.h"
#include "platform/CodePage.h"
#include "reading/BookmarkDlgs.h"
#include "reading/Bookmarks.h"
#include "view/CommandIds.h"
#include "webserver/WebServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QUrl>

#include <filesystem>

namespace {

// Each test starts the reader, drives it through commands or dialog calls, then checks both the
// widgets and the bookmark file. A modal dialog holds up the code that opened it, so the answers
// are set up beforehand as lambdas that run while the dialog is open. They nest: a lambda for the
// add dialog or the organiser can itself answer a message box which that dialog raises.
class BookmarksTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // Runs after the base set-up and before a test body calls StartReader, so the choice is
        // already in place when the reader starts.
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    }

    // Scrolls the page shown and waits until it is there.
    static bool ScrollTo(CTomelarkView* view, int y) {
        // The scroll is only requested here. A bookmark stores the point the view is at, so
        // callers assert the result before they add one.
        view->ScrollToPosition(0, y);
        return WaitForScrollY(view, y);
    }

    // Reads the file itself, not a dialog or list. The fallback text tells a missing key from one
    // stored empty: CurPathInZip of a plain page must give "", not "<absent>".
    static std::string Bookmark(const std::string& name, const char* key) {
        return platform::IniReadString(g_bookmarkFile, name, key).value_or("<absent>");
    }

    // Runs `during` while the add dialog of the frame's command is open.
    void AddBookmark(const std::function<void(CAddBookmarkDlg*)>& during) {
        // The answerer must exist before the command is sent, because the command opens the
        // dialog. Without the Answered check, a dialog that never appeared would skip every
        // expectation in `during` and the test would still pass.
        ModalAnswerer<CAddBookmarkDlg> answer(during);
        m_app->GetMainWnd()->OnCmdMsg(ID_ADD_BOOKMARK);
        EXPECT_TRUE(answer.Answered());
    }

    // Presses the button of the next message box and keeps its text.
    static void PressInNextBox(QMessageBox::StandardButton button, QString* text, const std::function<void()>& action) {
        // The text is taken before the click, since the click closes the box. `text` may be null
        // when the wording does not matter, but the box must have the button named:
        // QMessageBox::button returns null for one it lacks.
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            if (text) *text = box->text();
            box->button(button)->click();
        });
        action();
        EXPECT_TRUE(answer.Answered());
    }
};

TEST_F(BookmarksTest, AddingAsksBeforeOverwritingAndStoresTheScrollPoint) {
    const std::string page = m_files.Write("long.html", LongTestPage("长篇 [1]/第二卷"));
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "long.html"));
    ASSERT_TRUE(ScrollTo(view, 1200));
    // Puts a section in the file under the very name the dialog will propose, so that accepting
    // the proposal meets an existing bookmark.
    ASSERT_TRUE(platform::IniWriteString(g_bookmarkFile, "第二卷", "CurrentPath", "/old.htm"));
    const std::string before = TempDir::Read(g_bookmarkFile);

    AddBookmark([&](CAddBookmarkDlg* dialog) {
        // The title's text after its last '/' is proposed; the existing names are listed.
        EXPECT_EQ(dialog->NameEdit()->text(), QStringLiteral("第二卷"));
        EXPECT_EQ(dialog->NameList()->count(), 1);
        QString question;
        // Answering No must leave the dialog open and the file the same byte for byte. The same
        // dialog can then be accepted a second time, now with Yes.
        PressInNextBox(QMessageBox::No, &question, [&] { dialog->accept(); });
        EXPECT_EQ(question, QStringLiteral("同名书签已存在，您打算覆盖它吗？"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(TempDir::Read(g_bookmarkFile), before);
        PressInNextBox(QMessageBox::Yes, nullptr, [&] { dialog->accept(); });
    });
    EXPECT_EQ(Bookmark("第二卷", "PARA_STARTPOINT_X"), "0");
    EXPECT_EQ(Bookmark("第二卷", "PARA_STARTPOINT_Y"), "1200");
    // The folder is stored as a plain path, while the page itself is stored as a file URL, which
    // also shows that "/old.htm" was replaced.
    EXPECT_EQ(Bookmark("第二卷", "CurrentDir"), m_files.path().string());
    EXPECT_EQ(Bookmark("第二卷", "CurrentPath"), QUrl::fromLocalFile(QString::fromStdString(page)).toString().toStdString());
    EXPECT_EQ(Bookmark("第二卷", "CurPathInZip"), "");
}

TEST_F(BookmarksTest, ANameIsTrimmedAndMustNotBeEmptyAndALongOneIsCutOnACharacter) {
    const std::string page = m_files.Write("a.html", TestPage("a", "a"));
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "a.html"));
    AddBookmark([&](CAddBookmarkDlg* dialog) {
        // Only blanks and a tab, so nothing is left after trimming. The notice does not close the
        // dialog, and the next name is typed into the same one.
        dialog->NameEdit()->setText(QStringLiteral("  \t "));
        QString notice;
        PressInNextBox(QMessageBox::Ok, &notice, [&] { dialog->accept(); });
        EXPECT_EQ(notice, QStringLiteral("抱歉，名称不能为空，请更正。"));
        // 61 Latin letters then Chinese: byte 63 falls inside the first Chinese character.
        dialog->NameEdit()->setText(QStringLiteral("  ") + QString(61, QLatin1Char('x')) + QStringLiteral("书签名 "));
        dialog->accept();
    });
    const std::vector<std::string> names = ReadBookmarkNames();
    ASSERT_EQ(names.size(), 1u);
    // The first Chinese character takes three bytes in UTF-8, so it would end at byte 64. The
    // whole character is dropped, which leaves 61 bytes instead of 63 with a broken end.
    EXPECT_EQ(names[0], std::string(61, 'x'));
    EXPECT_TRUE(platform::IsValidUtf8(TempDir::Read(g_bookmarkFile)));
    EXPECT_EQ(Bookmark(names[0], "CurrentPath"), QUrl::fromLocalFile(QString::fromStdString(page)).toString().toStdString());
}

// A name pasted with a line break inside is the name's fault, not the disk's.
TEST_F(BookmarksTest, ANameWithALineBreakIsRefusedForWhatItIs) {
    const std::string page = m_files.Write("a.html", TestPage("a", "a"));
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "a.html"));
    AddBookmark([&](CAddBookmarkDlg* dialog) {
        // LF, CR LF, a lone CR and a NUL inside the name all get the same notice. The file must
        // still not exist after each one, so the refusal comes before any write.
        for (const QString& name : {QStringLiteral("第一章\n第二章"), QStringLiteral("第一章\r\n第二章"),
                                    QStringLiteral("a\rb"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
            dialog->NameEdit()->setText(name);
            QString notice;
            PressInNextBox(QMessageBox::Ok, &notice, [&] { dialog->accept(); });
            EXPECT_EQ(notice, QStringLiteral("抱歉，名称不能含有换行符，请更正。"));
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(std::filesystem::exists(g_bookmarkFile));
        }
        // A line break at either end is only a blank around the name.
        dialog->NameEdit()->setText(QStringLiteral("\n第一章\r\n"));
        dialog->accept();
    });
    EXPECT_EQ(ReadBookmarkNames(), (std::vector<std::string>{"第一章"}));
}

TEST_F(BookmarksTest, AFailedSaveSaysSoAndTheDialogStaysOpen) {
    const std::string page = m_files.Write("a.html", TestPage("a", "a"));
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "a.html"));
    // A folder where the file must be: no write can replace it, also as root.
    std::filesystem::create_directories(g_bookmarkFile + "/kept");
    // The proposed name is left as it is, so the name checks pass and only the write can fail.
    AddBookmark([&](CAddBookmarkDlg* dialog) {
        QString notice;
        PressInNextBox(QMessageBox::Ok, &notice, [&] { dialog->accept(); });
        // Where and why, on a second line.
        EXPECT_EQ(notice, QStringLiteral("存盘失败。\n") + QString::fromStdString(g_bookmarkFile) +
                              QStringLiteral("：此处是一个文件夹，不是文件。"));
        EXPECT_TRUE(dialog->isVisible());
        // The failed save left the dialog open, so it has to be closed here for the command to
        // return.
        dialog->reject();
    });
    EXPECT_TRUE(std::filesystem::exists(g_bookmarkFile + "/kept"));
}

TEST_F(BookmarksTest, OrganiserListsSortedDeletesAndOpensWithTheScrollPoint) {
    const std::string pageA = m_files.Write("a.html", LongTestPage("A"));
    const std::string pageB = m_files.Write("b.html", LongTestPage("B"));
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    // The sections are written as beta, Alpha, gamma, so the order expected in the list cannot
    // come from the file. The paths are plain ones here, not URLs, and must open as well.
    ASSERT_TRUE(platform::IniWriteStrings(g_bookmarkFile, "beta", {{"PARA_STARTPOINT_Y", "700"}, {"CurrentPath", pageB}}));
    ASSERT_TRUE(platform::IniWriteStrings(g_bookmarkFile, "Alpha", {{"PARA_STARTPOINT_Y", "300"}, {"CurrentPath", pageA}}));
    // A section with neither a path nor a scroll point is still listed as a bookmark.
    ASSERT_TRUE(platform::IniWriteString(g_bookmarkFile, "gamma", "other", "1"));

    ModalAnswerer<COrganizeBookmarksDlg> answer([&](COrganizeBookmarksDlg* dialog) {
        QListWidget* list = dialog->NameList();
        // An ASSERT inside a lambda leaves only the lambda, not the test.
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(0)->text(), "Alpha");
        EXPECT_EQ(list->item(1)->text(), "beta");
        EXPECT_EQ(list->item(2)->text(), "gamma");
        QString notice;
        // With no row selected, opening gives a notice and the dialog stays, so the steps below go
        // on in it.
        PressInNextBox(QMessageBox::Ok, &notice, [&] { dialog->OnOpen(); });
        EXPECT_EQ(notice, QStringLiteral("请先选择需跳转的书签。"));

        list->item(1)->setSelected(true);
        EXPECT_EQ(dialog->PathDisplay()->text().toStdString(), pageB);
        // Deleting asks first. Afterwards Alpha and gamma remain with neither selected, which is
        // why a row is selected again before OnOpen.
        PressInNextBox(QMessageBox::Yes, nullptr, [&] { dialog->OnDelete(); });
        ASSERT_EQ(list->count(), 2);
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_EQ(dialog->PathDisplay()->text().toStdString(), pageB);  // until another row is chosen

        list->item(0)->setSelected(true);
        dialog->OnOpen();
    });
    // The lambda above runs inside this call. Its last OnOpen has a selection and ends the dialog,
    // and the page is waited for afterwards.
    m_app->GetMainWnd()->OnCmdMsg(ID_ORGANIZE_BOOKMARKS);
    ASSERT_TRUE(answer.Answered());
    // Read back from the file, so the deletion is shown to have reached it and not just the list
    // widget.
    EXPECT_EQ(ReadBookmarkNames(), (std::vector<std::string>{"Alpha", "gamma"}));
    ASSERT_TRUE(WaitForPage(view, "a.html"));
    EXPECT_TRUE(WaitForScrollY(view, 300));
    // Opening a bookmark from the organiser also puts its name at the front of the recent list.
    EXPECT_EQ((*m_app->m_pRecentBookmarkList)[0], "Alpha");
}

TEST_F(BookmarksTest, ARecentBookmarkOpensItsArchivePageOnTheServerOfALaterRun) {
    const std::string book = MakeTestZip(m_files, "book.zip",
                                         {{"index.htm", TestPage("Cover", "c")}, {"text/ch1.htm", LongTestPage("Ch 1")}});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    const std::string chapter = g_serverBaseUrl.Get() + "text/ch1.htm";
    view->OpenLocation(chapter);
    ASSERT_TRUE(WaitForPage(view, "text/ch1.htm"));
    ASSERT_TRUE(ScrollTo(view, 900));
    // Kept now because g_serverPort will hold another value once the reader has been started
    // again.
    const int savedPort = g_serverPort;
    AddBookmark([&](CAddBookmarkDlg* dialog) {
        dialog->NameEdit()->setText(QStringLiteral("书"));
        dialog->accept();
    });
    // The place in the book is stored with "*" where the server address would stand, and the
    // archive's own path goes in CurrentPath. Neither holds the port, so the bookmark can be
    // opened in a run with another one.
    EXPECT_EQ(Bookmark("书", "CurPathInZip"), "*/text/ch1.htm");
    EXPECT_EQ(Bookmark("书", "CurrentPath"), book);
    // The newest name goes first, so the list becomes 书, then other. No section named other is
    // ever written, which the last step relies on.
    m_app->m_pRecentBookmarkList->Add("other");
    m_app->m_pRecentBookmarkList->Add("书");
    StopReader();

    // The next run's server cannot have the port the bookmark was saved on.
    QTcpServer squatter;
    // This must come after StopReader, as the first run's server holds the port until then. The
    // socket is a local of the test, so it keeps the port through the whole second run.
    squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(savedPort));
    StoreOption("PARA_SAVE_RST", "0");  // the home page first, not the last position
    view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    EXPECT_TRUE(m_app->GetMainWnd()->OnCmdMsg(ID_FILE_MRU_BOOKMARK1));
    ASSERT_TRUE(WaitForPage(view, "text/ch1.htm")) << view->GetLocationURL().toStdString();
    EXPECT_NE(g_serverPort, savedPort);
    // The base address is read anew; `chapter` still has the first run's port and would not match.
    EXPECT_EQ(view->GetLocationURL().toStdString(), g_serverBaseUrl.Get() + "text/ch1.htm");
    EXPECT_TRUE(WaitForScrollY(view, 900));

    // A name whose section is gone shows the home page and still moves up the list.
    m_app->GetMainWnd()->OnCmdMsg(ID_FILE_MRU_BOOKMARK1 + 1);
    // The second entry, other, is opened here. The home page has to replace the chapter, so a
    // command that did nothing would fail the wait.
    EXPECT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    EXPECT_EQ((*m_app->m_pRecentBookmarkList)[0], "other");
}

TEST_F(BookmarksTest, TheOrganiserGrowsItsListAndKeepsItsButtonsAtTheRight) {
    StartReader();
    // Shown with show() instead of through the command, so the test keeps control and can resize
    // it without an answerer.
    COrganizeBookmarksDlg dialog(m_app->GetMainWnd());
    dialog.show();
    const QSize first = dialog.size();
    QWidget* list = dialog.Control(COrganizeBookmarksDlg::IDC_NAMES);
    QWidget* open = dialog.Control(COrganizeBookmarksDlg::IDC_OPEN);
    QWidget* path = dialog.Control(COrganizeBookmarksDlg::IDC_PATH);
    const QRect listBefore = list->geometry();
    const QRect openBefore = open->geometry();
    const QRect pathBefore = path->geometry();
    dialog.resize(first + QSize(120, 80));
    // Events are handled before any geometry is read, so that the controls have followed the new
    // size.
    HandleEventsFor(50);
    // The list takes the whole growth of 120 by 80. The open button only shifts right by 120, and
    // the path display moves down by 80 and widens by 120.
    EXPECT_EQ(list->geometry().size(), listBefore.size() + QSize(120, 80));
    EXPECT_EQ(open->geometry(), openBefore.translated(120, 0));
    EXPECT_EQ(path->geometry().topLeft(), pathBefore.topLeft() + QPoint(0, 80));
    EXPECT_EQ(path->width(), pathBefore.width() + 120);
    // Never smaller than it first was.
    EXPECT_EQ(dialog.minimumSize(), first);
    dialog.resize(first);
    HandleEventsFor(50);
    // Going back to the first size must restore the exact rectangle, so no offset may build up
    // over repeated resizing.
    EXPECT_EQ(list->geometry(), listBefore);
}

}  // namespace
