// The side panes in the running reader: the file browser and the archive
// contents, shown by their commands, clicked as a reader clicks them, and
// followed as the reader moves between files and books the tests make.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "frame/ArchiveContentsDlg.h"
#include "frame/DlgFileBrowse.h"
#include "frame/MainFrame.h"
#include "frame/ThreadDlgBar.h"
#include "tests/support/ArchiveTestSupport.h"
#include "tests/support/RarTestSupport.h"
#include "view/CommandIds.h"
#include "view/PaneRules.h"
#include "view/TomelarkDoc.h"
#include "webserver/WebServer.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Title and body are the same text, so a test can tell which page is shown by asking the document
// for its title. The text goes in unescaped and must not contain markup.
std::string Page(const std::string& title) {
    return "<html><head><meta charset='utf-8'><title>" + title + "</title></head><body>" + title + "</body></html>";
}

// The helpers come in two kinds. Some make files, folders and books below the test's own folder;
// the others send the pane commands and wait. Listing and selecting finish in the event loop, so
// tests use WaitSelected and WaitListed before they compare, and wait a fixed time where nothing
// is supposed to happen.
class PanesTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
        // The Desktop the file pane falls back to, in a home of the test's own.
        m_home = m_files.File("home");
        std::filesystem::create_directories(m_home + "/Desktop");
        // getenv gives null when HOME is not set, and a std::string cannot be made from null.
        m_savedHome = getenv("HOME") ? getenv("HOME") : "";
        // Set before a test starts the reader, so the reader's search for the Desktop ends in the
        // test's folder and not in the home of whoever runs the tests.
        setenv("HOME", m_home.c_str(), 1);
    }
    void TearDown() override {
        // The base class cleans up first, while HOME still names the test's folder.
        ReaderTest::TearDown();
        setenv("HOME", m_savedHome.c_str(), 1);
    }

    // Takes a name relative to the test's folder, where WriteFile takes a full path. Missing
    // parents are made too, and a folder that already exists is no error.
    std::string Folder(const std::string& name) {
        const std::string path = m_files.File(name);
        std::filesystem::create_directories(path);
        return path;
    }
    std::string WriteFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFileBytes(path, bytes);
        return path;
    }
    // A ZIP of stored entries with the names exactly as given, each a page titled
    // after its name.
    std::string Zip(const std::string& name, const Names& entries) {
        // The names go in unchanged and in the given order, so a test can store a backslash, a '#'
        // or a '%' in a name.
        archive_test::StoredZipWriter writer;
        for (const std::string& entry : entries) writer.Add(entry, Page(entry));
        const std::string path = m_files.File(name);
        writer.Write(path);
        return path;
    }

    CMainFrame* Frame() const { return m_app->GetMainWnd(); }

    // The command is a toggle: sent while the pane is visible, it hides it. Null is returned when
    // the reader made no pane, as happens when it refuses the command during a page load.
    CDlgFileBrowse* ShowFilePane() {
        Frame()->OnCmdMsg(ID_VIEW_FILELIST);
        return Frame()->FileBar() ? Frame()->FileBar()->FileBrowser() : nullptr;
    }
    // The reader started on its home page, with `folder` shown in the file pane.
    CDlgFileBrowse* StartWithFilePaneAt(const std::string& folder) {
        CTomelarkView* view = StartReader();
        // The file pane is refused while a page loads, so the home page has to be complete first.
        if (!view || !WaitUntil([&] { return view->IsDocumentComplete(); })) return nullptr;
        CDlgFileBrowse* pane = ShowFilePane();
        if (pane) Frame()->ShowFolderInFileList(folder);
        return pane;
    }
    // A toggle like the file pane's command. The pane is returned while its listing may still be
    // running, so WaitListed should follow before its lines are used.
    CArchiveContentsDlg* ShowArchivePane() {
        Frame()->OnCmdMsg(ID_VIEW_ARCHIVECONTENTS);
        return Frame()->ArchiveBar() ? Frame()->ArchiveBar()->ArchiveContents() : nullptr;
    }

    static bool WaitSelected(CDlgFileBrowse* pane, const std::string& path) {
        return WaitUntil([&] { return pane->SelectedPath().toStdString() == path; }, 10000);
    }
    // Both conditions are needed: while a new listing runs, the lines alone do not tell whether it
    // has finished.
    static bool WaitListed(CArchiveContentsDlg* pane, const Names& lines) {
        return WaitUntil([&] { return !pane->IsListing() && pane->Lines() == lines; }, 10000);
    }
    static std::string SelectedLine(CArchiveContentsDlg* pane) {
        const QModelIndex current = pane->List()->currentIndex();
        if (!current.isValid() || !pane->List()->selectionModel()->isSelected(current)) return "<none>";
        return pane->Lines()[static_cast<std::size_t>(current.row())];
    }
    static QModelIndex FileIndex(CDlgFileBrowse* pane, const std::string& path) {
        return pane->Model()->index(QString::fromStdString(path));
    }
    // A row outside the visible part has a rectangle outside the viewport, where a click would
    // miss it, so the row is scrolled into view first. Item views take their mouse events on the
    // viewport, and visualRect is in its coordinates.
    static void ClickRow(QAbstractItemView* view, const QModelIndex& index) {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
    static void ClickLine(CArchiveContentsDlg* pane, int line) {
        ClickRow(pane->List(), pane->List()->model()->index(line, 0));
    }

    std::string m_home;
    std::string m_savedHome;
};

TEST_F(PanesTest, FilePaneStartsAtTheCurrentFolderOrTheDesktopAndSelectsTheReadersFile) {
    const std::string shelf = Folder("shelf");
    const std::string other = Folder("other");
    const std::string page = WriteFile(other + "/page.htm", Page("page"));
    struct Case {
        const char* name;
        std::string currentDir;
        std::string currentPath;
        std::string folder;    // shown at the end
        std::string selected;  // "" for nothing
    };
    const Case cases[] = {
        {"no folder", "", "", m_home + "/Desktop", ""},
        {"a folder", shelf, "", shelf, ""},
        {"a folder gone", m_files.File("gone"), "", m_home + "/Desktop", ""},
        {"the reader's file elsewhere", shelf, page, other, page},
        {"a file address", "", "file://" + page, other, page},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored for each case, also when empty, so the path of the case before does not carry
        // over.
        StoreOption("CurrentPath", c.currentPath);
        CTomelarkView* view = StartReader();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
        // Every page that completes sets the folder from itself; a folder of
        // another origin (a bookmark) is set here.
        if (!c.currentDir.empty()) theParaBlock.m_strings.SetString(PARA_STR_CURRENT_DIR, c.currentDir, false);
        CDlgFileBrowse* pane = ShowFilePane();
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->ShownFolder().toStdString(), c.folder);
        if (c.selected.empty()) {
            // A wrong selection could arrive late, so the pane gets some time before it is found
            // to have none.
            HandleEventsFor(300);
            EXPECT_EQ(pane->SelectedPath(), "");
        } else {
            EXPECT_TRUE(WaitSelected(pane, c.selected));
        }
        EXPECT_TRUE(Frame()->IsFileListVisible());
        // Stopped inside the loop so that the next case gets a new frame and a pane not made yet.
        StopReader();
    }
}

TEST_F(PanesTest, PanesDockAtTheirWidths) {
    // The file pane's width depends on the frame's, so it is measured in a wide and a narrow
    // frame; the archive pane has one fixed width in both.
    for (int frameWidth : {1500, 900}) {
        SCOPED_TRACE(frameWidth);
        CTomelarkView* view = StartReader();
        ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
        // A maximized window does not keep a size given to it, so the frame is brought back to
        // normal before it is resized.
        Frame()->showNormal();
        Frame()->resize(frameWidth, 800);
        HandleEventsFor(100);
        ASSERT_NE(ShowFilePane(), nullptr);
        theWebServer.Start("index.htm", g_serverPort, 10000);  // the archive pane's command needs it
        ASSERT_NE(ShowArchivePane(), nullptr);
        HandleEventsFor(200);
        EXPECT_EQ(Frame()->dockWidgetArea(Frame()->FileBar()), Qt::LeftDockWidgetArea);
        EXPECT_EQ(Frame()->dockWidgetArea(Frame()->ArchiveBar()), Qt::RightDockWidgetArea);
        EXPECT_EQ(Frame()->FileBar()->width(), FileBarWidth(frameWidth));
        EXPECT_EQ(Frame()->ArchiveBar()->width(), kArchiveBarWidth);
        EXPECT_EQ(Frame()->FileBar()->windowTitle(), "");
        // The server is stopped before the next pass starts it again.
        theWebServer.Shutdown();
        StopReader();
    }
}

TEST_F(PanesTest, FileChosenInThePaneOpensAndTheReadersMovesFollowInThePane) {
    const std::string shelf = Folder("shelf");
    const std::string first = WriteFile(shelf + "/first.htm", Page("first"));
    const std::string second = WriteFile(shelf + "/second.htm", Page("second"));
    Folder("shelf/sub");
    const std::string elsewhere = WriteFile(m_files.File("elsewhere/far.htm"), Page("far"));
    // The stored path is the page the reader opens when it starts without arguments.
    StoreOption("CurrentPath", first);
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "first.htm"));
    CDlgFileBrowse* pane = ShowFilePane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitSelected(pane, first));
    // Made after the first selection has settled, so it counts only what happens from here on.
    QSignalSpy reports(pane, &CDlgFileBrowse::FileSelected);

    // A file clicked opens in the reader, which records it.
    ClickRow(pane->ListView(), FileIndex(pane, second));
    ASSERT_TRUE(WaitForPage(view, "second.htm"));
    // The path is recorded as a file address, although the pane works with plain paths.
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), "file://" + second);
    // One report for one click. The count stays at 1 through the rest of the test: a report makes
    // the reader open the file, so a selection that merely follows the reader must not send one.
    EXPECT_EQ(reports.count(), 1);
    EXPECT_EQ(pane->SelectedPath().toStdString(), second);

    // A folder clicked opens nothing, and a double click enters it.
    ClickRow(pane->ListView(), FileIndex(pane, shelf + "/sub"));
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().endsWith("second.htm"));
    EXPECT_EQ(reports.count(), 1);

    // The reader opens a file elsewhere: the pane goes there and selects it
    // without reporting it back.
    view->OpenLocation(elsewhere);
    ASSERT_TRUE(WaitForPage(view, "far.htm"));
    EXPECT_TRUE(WaitSelected(pane, elsewhere));
    EXPECT_EQ(pane->ShownFolder().toStdString(), m_files.File("elsewhere"));
    EXPECT_EQ(reports.count(), 1);

    // The folder shown, asked for again, keeps its listing and its selection;
    // another one is shown.
    const QModelIndex root = pane->ListView()->rootIndex();
    // The root index staying the same shows that the listing was not rebuilt.
    Frame()->ShowFolderInFileList(m_files.File("elsewhere"));
    EXPECT_EQ(pane->ListView()->rootIndex(), root);
    EXPECT_EQ(pane->SelectedPath().toStdString(), elsewhere);
    Frame()->ShowFolderInFileList(shelf);
    EXPECT_EQ(pane->ShownFolder().toStdString(), shelf);
    // The selection belonged to the folder left behind; no file of the new one is chosen.
    EXPECT_EQ(pane->SelectedPath(), "");

    // An address the pane cannot map to a file changes nothing.
    pane->OnSelectFile("http://example.invalid/page.htm");
    pane->OnSelectFile(g_serverBaseUrl.Get() + "page.htm");
    EXPECT_EQ(pane->ShownFolder().toStdString(), shelf);
}

TEST_F(PanesTest, FilePaneListsWhatTheTypeBoxChoosesInAnyCaseFoldersFirstWithoutDotFiles) {
    const std::string shelf = Folder("shelf");
    // The names cover the rules together: an extension in capitals, a type only "All Files" lists,
    // a file without an extension, and a hidden file whose extension would otherwise match. The
    // content is not looked at.
    for (const char* name : {"b.htm", "A.HTM", "c.zip", "notes.dat", ".hidden.htm", "README"}) {
        WriteFile(shelf + "/" + name, "x");
    }
    Folder("shelf/zeta");
    Folder("shelf/.dotdir");
    CDlgFileBrowse* pane = StartWithFilePaneAt(shelf);
    ASSERT_NE(pane, nullptr);

    // Reads the rows under the shown folder in the model's order, so the comparison checks the
    // sorting as well as the filter. It is called anew at each poll because the model fills in the
    // background.
    auto listed = [&] {
        QStringList names;
        const QModelIndex root = pane->ListView()->rootIndex();
        for (int row = 0; row < pane->Model()->rowCount(root); ++row) {
            names << pane->Model()->index(row, 0, root).data().toString();
        }
        return names;
    };
    struct Case {
        const char* choice;
        QStringList names;
    };
    // The folder zeta comes first despite its letter. The order of names ignores case: notes.dat
    // stands before README, while a comparison of bytes would put the capital R first.
    const Case cases[] = {
        {"Supported Files", {"zeta", "A.HTM", "b.htm", "c.zip"}},
        {"Archieve Files (*.zip;*.maff;*.rar)", {"zeta", "c.zip"}},
        {"All Files (*)", {"zeta", "A.HTM", "b.htm", "c.zip", "notes.dat", "README"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        // findText compares the whole text exactly and gives -1 when there is no such entry, so
        // the choices must be spelled just as the box shows them.
        const int choice = pane->TypeBox()->findText(c.choice);
        ASSERT_GE(choice, 0);
        pane->TypeBox()->setCurrentIndex(choice);
        EXPECT_TRUE(WaitUntil([&] { return listed() == c.names; }, 10000)) << listed().join(',').toStdString();
    }
    EXPECT_EQ(pane->TypeBox()->count(), 7);
}

TEST_F(PanesTest, EscAndEnterInAPaneDoNothing) {
    const std::string shelf = Folder("shelf");
    const std::string page = WriteFile(shelf + "/page.htm", Page("page"));
    Folder("shelf/sub");
    const std::string book = Zip("book.zip", {"a.htm", "b.htm"});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "a.htm"));
    int escActions = 0;
    // The Esc command gets a handler that only counts, so the test sees whether a key press
    // reached it.
    Frame()->m_commands.OnCommand(ID_ESC_ACTION, [&] { ++escActions; });
    Frame()->UpdateCommandUI();
    // The accelerator works outside the panes.
    Frame()->activateWindow();
    Frame()->setFocus();
    QTest::keyClick(Frame(), Qt::Key_Escape);
    // Shows that the key does reach the command when the frame has the focus. Without this, a
    // count that stays at 1 below would prove nothing.
    ASSERT_EQ(escActions, 1);

    CDlgFileBrowse* files = ShowFilePane();
    CArchiveContentsDlg* contents = ShowArchivePane();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(contents, nullptr);
    ASSERT_TRUE(WaitListed(contents, {"a.htm", "b.htm"}));
    Frame()->ShowFolderInFileList(shelf);
    // The subfolder can be made current only once the model knows it.
    ASSERT_TRUE(WaitUntil([&] { return FileIndex(files, shelf + "/sub").isValid(); }));
    QSignalSpy fileReports(files, &CDlgFileBrowse::FileSelected);
    QSignalSpy entryReports(contents, &CArchiveContentsDlg::EntrySelected);

    // Each list gets a current row on which Enter could have an effect: a folder that could be
    // entered, and the line of a book page that could be opened again.
    files->ListView()->setCurrentIndex(FileIndex(files, shelf + "/sub"));
    contents->List()->setCurrentIndex(contents->List()->model()->index(1, 0));
    ASSERT_TRUE(WaitForPage(view, "b.htm"));
    HandleEventsFor(200);
    // Choosing the line above opened b.htm and reported it. That report is cleared so that only
    // the key presses are counted.
    entryReports.clear();
    // The casts give the three widgets one common type, which the braced list needs.
    for (QWidget* target : {static_cast<QWidget*>(files->ListView()), static_cast<QWidget*>(files->FolderBox()),
                            static_cast<QWidget*>(contents->List())}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(target->objectName().toStdString() + " " + std::to_string(key));
            target->setFocus();
            QTest::keyClick(target, key);
            HandleEventsFor(50);
            EXPECT_EQ(escActions, 1);
            EXPECT_TRUE(Frame()->IsFileListVisible());
            EXPECT_FALSE(Frame()->ArchiveBar()->isHidden());
            EXPECT_EQ(files->ShownFolder().toStdString(), shelf);
        }
    }
    EXPECT_EQ(fileReports.count(), 0);
    EXPECT_EQ(entryReports.count(), 0);
    EXPECT_TRUE(view->GetLocationURL().endsWith("b.htm"));
}

// The details of the file pane are Chinese like the rest of the reader: sizes,
// dates and the type of a folder, whatever the desktop's language.
TEST_F(PanesTest, FilePaneDetailsAreInChinese) {
    const std::string shelf = Folder("shelf");
    // A size below one kilobyte, so the pane shows the exact number of bytes.
    const std::string page = WriteFile(shelf + "/page.htm", std::string(296, 'x'));
    Folder("shelf/sub");
    CDlgFileBrowse* files = StartWithFilePaneAt(shelf);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return FileIndex(files, shelf + "/sub").isValid(); }));
    QTest::mouseClick(files->findChild<QToolButton*>(QStringLiteral("DetailsButton")), Qt::LeftButton);
    ASSERT_EQ(files->ShownView(), files->DetailsView());

    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // In a file system model the columns are 0 for the name, 1 for the size, 2 for the type and 3
    // for the date. FileIndex gives column 0, and the sibling in the same row holds the detail.
    auto shown = [&](const std::string& path, int column) {
        return FileIndex(files, path).siblingAtColumn(column).data().toString();
    };
    const QModelIndex file = FileIndex(files, page);
    // A row can exist before its details have been read, so the date and the folder's type are
    // waited for.
    ASSERT_TRUE(WaitUntil([&] { return !shown(page, 3).isEmpty() && !shown(shelf + "/sub", 2).isEmpty(); }));
    EXPECT_EQ(shown(page, 1), QStringLiteral("296 字节"));
    // The expected text is made from the model's own time of the file, with the locale fixed to
    // Chinese, so neither the moment of the run nor the system's language matters.
    EXPECT_EQ(shown(page, 3), chinese.toString(files->Model()->lastModified(file), QLocale::ShortFormat));
    EXPECT_EQ(shown(shelf + "/sub", 2), QStringLiteral("文件夹"));
    // The wording of a file's type can differ between systems, so only the English one is ruled
    // out.
    EXPECT_NE(shown(page, 2), QStringLiteral("HTML document"));
    EXPECT_EQ(files->Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("体积"));
    // The name is not squeezed away by the other columns in the narrow pane.
    const QRect name = files->DetailsView()->visualRect(file);
    EXPECT_GE(name.width(), files->DetailsView()->fontMetrics().horizontalAdvance(QStringLiteral("page.htm")));
}

// An open drop-down of the file pane takes Esc to close itself, and nothing else
// hears of it: the reader neither quits nor hides.
TEST_F(PanesTest, EscInAnOpenDropDownOfThePaneOnlyClosesIt) {
    const std::string shelf = Folder("shelf");
    WriteFile(shelf + "/page.htm", Page("page"));
    CDlgFileBrowse* files = StartWithFilePaneAt(shelf);
    ASSERT_NE(files, nullptr);
    int escActions = 0;
    Frame()->m_commands.OnCommand(ID_ESC_ACTION, [&] { ++escActions; });
    Frame()->UpdateCommandUI();
    ASSERT_EQ(files->ShownFolder().toStdString(), shelf);
    // Remembered because a key in an open list could also change the choice; the last check shows
    // it did not.
    const int type = files->TypeBox()->currentIndex();

    for (QComboBox* box : {files->FolderBox(), files->TypeBox()}) {
        SCOPED_TRACE(box->objectName().toStdString());
        box->setFocus();
        box->showPopup();
        // The list of a combo box lives in a window of its own, reached through the box's view.
        QWidget* popup = box->view()->window();
        // The key must go to an open list. Sent before the popup is active, it would test the
        // closed box instead.
        ASSERT_TRUE(WaitUntil([&] { return popup->isVisible() && QApplication::activePopupWidget() == popup; }));
        QTest::keyClick(box->view(), Qt::Key_Escape);
        HandleEventsFor(100);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(escActions, 0);
        // Esc once more, now that the list is closed, is a key of the pane again.
        QTest::keyClick(box, Qt::Key_Escape);
        HandleEventsFor(50);
        EXPECT_EQ(escActions, 0);
    }
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_TRUE(Frame()->IsFileListVisible());
    EXPECT_EQ(files->ShownFolder().toStdString(), shelf);
    EXPECT_EQ(files->TypeBox()->currentIndex(), type);
}

// The names a book may hold, each opened from its line and selected again when
// its page comes back from the reader.
TEST_F(PanesTest, ArchivePaneListsTheBookAndOpensEveryKindOfName) {
    // Each name breaks something if passed on as it is: '#' would begin a fragment, "%20" would be
    // decoded to a blank, and the backslash is no separator in an address. index.htm is the page
    // the book opens on, and it stands last so that the final check knows which line was clicked
    // last.
    const Names names = {
        "a b.htm",
        "c#1.htm",
        "p%20q.htm",
        "dir\\stored.htm",
        "\xe6\xad\xa3\xe6\x96\x87/\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.htm",  // 正文/第一章.htm
        "index.htm",
    };
    const std::string book = Zip("book.zip", names);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    // Kept to compare after the pane is shown: selecting the line of the current page must not
    // record the page anew.
    const std::string storedPath = ReadIni("ParaBlock", "CurrentPath");
    const std::string storedPage = ReadIni("ParaBlock", "CurPathInZip");
    EXPECT_FALSE(Frame()->ActionFor(ID_VIEW_ARCHIVECONTENTS)->isChecked());
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(Frame()->ActionFor(ID_VIEW_ARCHIVECONTENTS)->isEnabled());

    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    Names sorted = names;
    // The pane lists by byte order, so plain sorting gives its lines. Here that is a, c, d, i, p
    // and then the Chinese name, whose first byte 0xE6 is above all ASCII letters.
    std::sort(sorted.begin(), sorted.end());
    ASSERT_TRUE(WaitListed(pane, sorted));
    EXPECT_EQ(SelectedLine(pane), "index.htm");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), storedPath);
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), storedPage);
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(Frame()->ActionFor(ID_VIEW_ARCHIVECONTENTS)->isChecked());

    QSignalSpy reports(pane, &CArchiveContentsDlg::EntrySelected);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The names are clicked in the order of the test, while the line number comes from the
        // sorted list.
        const int line = static_cast<int>(std::find(sorted.begin(), sorted.end(), name) - sorted.begin());
        const int before = reports.count();
        ClickLine(pane, line);
        // The page shown is the entry's own: its title is its whole name.
        ASSERT_TRUE(WaitUntil([&] {
            return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle().toStdString() == name;
        })) << view->GetLocationURL().toStdString();
        EXPECT_EQ(reports.count(), before + 1);
        // A folder stored with a backslash is addressed with a slash.
        std::string addressed = name;
        std::replace(addressed.begin(), addressed.end(), '\\', '/');
        EXPECT_EQ(EntryOfAddress(view->GetLocationURL().toStdString(), g_serverBaseUrl.Get()), addressed);
        // Another line selected meanwhile: the page relayed back selects its own.
        pane->List()->selectionModel()->clear();
        Frame()->OnPathNotify(view->GetLocationURL().toStdString(), kPathFromView);
        EXPECT_EQ(SelectedLine(pane), name);
        // The selection made by the notification is not reported. A report would open the page
        // again.
        EXPECT_EQ(reports.count(), before + 1);
    }
    // An address of no entry keeps the selection.
    Frame()->OnPathNotify(g_serverBaseUrl.Get() + "missing.htm", kPathFromView);
    // index.htm was the last name clicked in the loop, so its line is the one that must remain.
    EXPECT_EQ(SelectedLine(pane), "index.htm");
}

// The address bar names an entry one way, whether a link reached it or the pane
// chose it: Chinese as characters, a blank as a blank, and an escape that names
// another address ('#', '%') still escaped.
TEST_F(PanesTest, TheAddressBarShowsAnEntryAlikeReachedByALinkOrChosenInThePane) {
    struct Shown {
        std::string entry;
        std::string text;
    };
    // For "c#1 d.htm" the blank is shown as it is and '#' as %23. For "p%20q.htm" the percent sign
    // belongs to the name and becomes %25, giving p%2520q.htm; shown as p%20q.htm it would mean a
    // name with a blank.
    const Shown cases[] = {
        {"blank dir/a b.html", "blank dir/a b.html"},
        {"第一章/页1.html", "第一章/页1.html"},
        {"c#1 d.htm", "c%231 d.htm"},
        {"p%20q.htm", "p%2520q.htm"},
    };
    // The writer is used directly because index.htm needs a body with links, while Zip gives each
    // entry a plain page.
    archive_test::StoredZipWriter writer;
    std::string links;
    for (const Shown& c : cases) {
        writer.Add(c.entry, Page(c.entry));
        // The slash is left out of the encoding so that it still separates the folder from the
        // page. The links follow the order of the cases, so link number i leads to case i.
        links += "<a href='" + QUrl::toPercentEncoding(QString::fromStdString(c.entry), "/").toStdString() + "'>x</a>";
    }
    writer.Add("index.htm", "<html><head><title>index.htm</title></head><body>" + links + "</body></html>");
    const std::string book = m_files.File("book.zip");
    writer.Write(book);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm")) << view->GetLocationURL().toStdString();
    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    // The four cases and index.htm make five lines.
    ASSERT_TRUE(WaitUntil([&] { return !pane->IsListing() && pane->Lines().size() == std::size(cases) + 1; }));
    const auto shows = [&](const std::string& title) {
        return WaitUntil([&] {
            return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle().toStdString() == title;
        });
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Shown& c = cases[i];
        SCOPED_TRACE(c.entry);
        // Each way starts from index.htm, and its title is waited for. Otherwise the title check
        // after the pane's click could pass on the page the link had already opened.
        view->OpenLocation(g_serverBaseUrl.Get() + "index.htm");
        ASSERT_TRUE(shows("index.htm"));
        view->RunProgramScript(QStringLiteral("document.links[%1].click()").arg(i));
        ASSERT_TRUE(shows(c.entry)) << view->GetLocationURL().toStdString();
        EXPECT_EQ(Frame()->AddressBar()->currentText().toStdString(), c.text);

        view->OpenLocation(g_serverBaseUrl.Get() + "index.htm");
        ASSERT_TRUE(shows("index.htm"));
        const auto& lines = pane->Lines();
        // The line is looked up in the pane's own list, so this test does not depend on how the
        // pane sorts.
        ClickLine(pane, static_cast<int>(std::find(lines.begin(), lines.end(), c.entry) - lines.begin()));
        ASSERT_TRUE(shows(c.entry)) << view->GetLocationURL().toStdString();
        EXPECT_EQ(Frame()->AddressBar()->currentText().toStdString(), c.text);
    }
    // What is stored is the address itself.
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/p%2520q.htm");
}

// A RAR book stores its folders with backslashes: a line chosen in the pane opens
// its page at an address whose links stay in the page's folder, and the page
// reached by such a link selects its own line.
TEST_F(PanesTest, ARarPageChosenInThePaneKeepsItsLinksInItsFolder) {
    rar_test::StoredRarWriter writer;
    writer.Add("index.htm", Page("index"));
    // The link has no folder, so it depends on the address of its page. From 书/一.htm it leads to
    // 书/二.htm; if the backslash stayed in the address, the page would have no folder there and the
    // link would lead to 二.htm at the top of the book.
    writer.Add("书\\一.htm", "<html><head><meta charset='utf-8'><title>一</title></head>"
                            "<body><a href='二.htm'>二</a></body></html>");
    writer.Add("书\\二.htm", Page("二"));
    const std::string book = m_files.Write("书.rar", writer.Build());
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitListed(pane, {"index.htm", "书\\一.htm", "书\\二.htm"}));

    ClickLine(pane, 1);
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "一"; }))
        << view->GetLocationURL().toStdString();
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "二"; }))
        << view->GetLocationURL().toStdString();
    // The page was reached at an address with a slash, yet the selected line has the stored name
    // with its backslash, so the pane must match the two forms.
    EXPECT_TRUE(WaitUntil([&] { return SelectedLine(pane) == "书\\二.htm"; }));
}

TEST_F(PanesTest, ArchivePaneFollowsTheReaderFromBookToBook) {
    const std::string first = Zip("first.zip", {"a.htm", "b.htm"});
    const std::string second = Zip("second.zip", {"x.htm", "y.htm"});
    const std::string third = Zip("third.maff", {"index.htm"});
    const std::string plain = m_files.Write("plain.html", Page("plain"));
    CTomelarkView* view = StartReader({QString::fromStdString(first)});
    ASSERT_TRUE(WaitForPage(view, "a.htm"));
    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitListed(pane, {"a.htm", "b.htm"}));
    // The same bar is used to the end: leaving a book hides it and does not destroy it.
    CThreadDlgBar* bar = Frame()->ArchiveBar();

    // Leaving the book for a plain file hides and empties the pane.
    view->OpenLocation(plain);
    ASSERT_TRUE(WaitForPage(view, "plain.html"));
    EXPECT_TRUE(bar->isHidden());
    // The lines and the rows of the list are both checked, so that the pane does not keep showing
    // entries of a book no longer open.
    EXPECT_TRUE(pane->Lines().empty());
    EXPECT_EQ(pane->List()->model()->rowCount(), 0);
    Frame()->UpdateCommandUI();
    EXPECT_FALSE(Frame()->ActionFor(ID_VIEW_ARCHIVECONTENTS)->isEnabled());

    // The next book shows it again, listing that book with its page selected.
    view->OpenLocation(second);
    ASSERT_TRUE(WaitForPage(view, "x.htm"));
    EXPECT_TRUE(WaitUntil([&] { return !bar->isHidden(); }));
    ASSERT_TRUE(WaitListed(pane, {"x.htm", "y.htm"}));
    EXPECT_TRUE(WaitUntil([&] { return SelectedLine(pane) == "x.htm"; }));

    // Opened from the book to another, the pane stays and lists the new one.
    view->OpenLocation(third);
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    ASSERT_TRUE(WaitListed(pane, {"index.htm"}));
    EXPECT_FALSE(bar->isHidden());

    // Hidden by the user, with its close button or the command, it stays hidden.
    for (bool closeButton : {true, false}) {
        SCOPED_TRACE(closeButton ? "close button" : "command");
        if (closeButton) {
            bar->close();
        } else {
            Frame()->OnCmdMsg(ID_VIEW_ARCHIVECONTENTS);
        }
        ASSERT_TRUE(bar->isHidden());
        // The book differs in the two passes, so each opens one other than third.maff, which is
        // read when the pass begins.
        view->OpenLocation(closeButton ? first : second);
        ASSERT_TRUE(WaitForPage(view, closeButton ? "a.htm" : "x.htm"));
        HandleEventsFor(300);
        EXPECT_TRUE(bar->isHidden());
        // The way over a plain file matters: there the reader hides the pane by itself, and this
        // must not make it forget that the user had hidden it before.
        view->OpenLocation(plain);
        ASSERT_TRUE(WaitForPage(view, "plain.html"));
        view->OpenLocation(third);
        ASSERT_TRUE(WaitForPage(view, "index.htm"));
        HandleEventsFor(300);
        EXPECT_TRUE(bar->isHidden());
        // Shown again by the command, it lists the book read now.
        Frame()->OnCmdMsg(ID_VIEW_ARCHIVECONTENTS);
        EXPECT_FALSE(bar->isHidden());
        EXPECT_TRUE(WaitListed(pane, {"index.htm"}));
    }
}

TEST_F(PanesTest, ASmallBooksListingAskedRightAfterALargeOnesStays) {
    Names many;
    // Entry 12345 becomes d12/f12345.htm, so the names fall into 40 folders of 1000 each. The
    // number is large so that the listing is still running when the next book is asked for.
    for (int i = 0; i < 40000; ++i) many.push_back("d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".htm");
    const std::string large = Zip("large.zip", many);
    const std::string small = Zip("small.zip", {"only.htm"});
    const std::string start = Zip("start.zip", {"start.htm"});
    CTomelarkView* view = StartReader({QString::fromStdString(start)});
    ASSERT_TRUE(WaitForPage(view, "start.htm"));
    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(WaitListed(pane, {"start.htm"}));

    // The pane is notified directly, without opening the book in the view, so the two requests
    // follow each other with no page load between them.
    Frame()->OnPathNotify(large, kPathFromFileList);
    EXPECT_TRUE(pane->IsListing());
    Frame()->OnPathNotify(small, kPathFromFileList);
    ASSERT_TRUE(WaitListed(pane, {"only.htm"}));
    // A result of the large book that arrived now would replace the lines, so the wait gives it
    // the chance to show up before the lines are compared again.
    HandleEventsFor(500);
    EXPECT_EQ(pane->Lines(), Names{"only.htm"});
}

TEST_F(PanesTest, ClosingDuringALargeListingEndsPromptly) {
    Names many;
    for (int i = 0; i < 60000; ++i) many.push_back("d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".htm");
    const std::string large = Zip("large.zip", many);
    CTomelarkView* view = StartReader({QString::fromStdString(large)});
    // Only completion is waited for, since the first page of this book does not matter here.
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
    CArchiveContentsDlg* pane = ShowArchivePane();
    ASSERT_NE(pane, nullptr);
    // If the listing had already finished, the close below would have nothing to interrupt and the
    // test would prove nothing.
    ASSERT_TRUE(pane->IsListing());
    QElapsedTimer clock;
    clock.start();
    Frame()->close();
    // The stop is part of the measured time, so an end that waited for the whole listing would
    // count against the limit.
    StopReader();
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(PanesTest, FilePaneRefusesWhileThePageLoadsAndTheLibrarysFolderWins) {
    const std::string shelf = Folder("shelf");
    const std::string library = Folder("library");
    const std::string page = WriteFile(shelf + "/page.htm", Page("page"));
    StoreOption("CurrentPath", page);
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "page.htm"));

    // Asked while a page loads: refused with the notice, no pane made.
    QString notice;
    {
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        // The load has only begun when the command follows, because no events are handled between
        // the two calls. The document is therefore not complete and the command is refused.
        view->OpenLocation(page);
        Frame()->OnCmdMsg(ID_VIEW_FILELIST);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(notice, QStringLiteral("请等到页面显示完成再选择此功能。"));
    // No pane exists yet, so the call to ShowFolderInFileList further down is the one that makes
    // it.
    EXPECT_EQ(Frame()->FileBar(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));

    // The library's folder, asked for as the pane is made, is not undone by the
    // pane's own selection of the reader's file.
    EXPECT_TRUE(Frame()->ShowFolderInFileList(library));
    CDlgFileBrowse* pane = Frame()->FileBar()->FileBrowser();
    // The reader's page lies in shelf. A selection of it still under way would take the pane back
    // there, so it gets time to do so before the folder is checked.
    HandleEventsFor(500);
    EXPECT_EQ(pane->ShownFolder().toStdString(), library);
    EXPECT_FALSE(pane->IsSelectionPending());

    // No folder, or one that is not there: the pane only shows.
    Frame()->OnCmdMsg(ID_VIEW_FILELIST);
    // The command has hidden the pane, so the next call has to show it again while leaving its
    // folder alone.
    ASSERT_FALSE(Frame()->IsFileListVisible());
    EXPECT_TRUE(Frame()->ShowFolderInFileList(m_files.File("missing")));
    EXPECT_EQ(pane->ShownFolder().toStdString(), library);
    Frame()->FileBar()->close();
    EXPECT_TRUE(Frame()->ShowFolderInFileList(""));
    EXPECT_EQ(pane->ShownFolder().toStdString(), library);
}

TEST_F(PanesTest, AFileNotListedInItsFolderLeavesNothingSelected) {
    const std::string shelf = Folder("shelf");
    const std::string listed = WriteFile(shelf + "/listed.htm", Page("listed"));
    // This file exists but is not of the chosen type, while the next one does not exist at all.
    // Both must end in the same way.
    const std::string other = WriteFile(shelf + "/other.dat", "not of the chosen type");
    const std::string gone = shelf + "/gone.htm";
    StoreOption("CurrentPath", listed);
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "listed.htm"));
    CDlgFileBrowse* pane = ShowFilePane();
    ASSERT_TRUE(WaitSelected(pane, listed));

    for (const std::string& file : {other, gone}) {
        SCOPED_TRACE(file);
        // The listed file is selected first, so the empty selection that follows is the work of
        // the second call.
        pane->OnSelectFile(listed);
        ASSERT_TRUE(WaitSelected(pane, listed));
        pane->OnSelectFile(file);
        HandleEventsFor(300);
        EXPECT_EQ(pane->SelectedPath().toStdString(), "");
        EXPECT_FALSE(pane->IsSelectionPending());
        // Asking for it did not bring it into the listing either.
        EXPECT_EQ(pane->Model()->rowCount(pane->ListView()->rootIndex()), 1);
    }
}

TEST_F(PanesTest, AnUnreadableFolderListsEmpty) {
    // Permission bits do not stop root, so the folder would be listed and the check would fail for
    // no fault of the pane.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const std::string locked = Folder("locked");
    WriteFile(locked + "/inside.htm", "x");
    // The file is written first, because with no permissions left nothing can be put into the
    // folder.
    chmod(locked.c_str(), 0);
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
    CDlgFileBrowse* pane = ShowFilePane();
    ASSERT_NE(pane, nullptr);
    Frame()->ShowFolderInFileList(locked);
    HandleEventsFor(500);
    // The pane still goes to the folder; the lack of access shows only in its empty list.
    EXPECT_EQ(pane->ShownFolder().toStdString(), locked);
    EXPECT_EQ(pane->Model()->rowCount(pane->ListView()->rootIndex()), 0);
    // The permissions are given back so that the test's folder can be emptied and removed
    // afterwards.
    chmod(locked.c_str(), 0700);
}

}  // namespace
