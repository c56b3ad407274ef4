#include "tests/gui/GuiTestSupport.h"

#include "appcore/IniRecentList.h"
#include "appcore/ParaBlock.h"
#include "browser/EngineOptions.h"
#include "controls/GuiHelpers.h"
#include "frame/BarState.h"
#include "frame/CommandTable.h"
#include "frame/FrameRules.h"
#include "frame/MainFrame.h"
#include "tests/support/EnvironmentOverride.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"

#include <QComboBox>
#include <QHostAddress>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <csignal>
#include <filesystem>
#include <cstdint>
#include <thread>

namespace {

class TomelarkAppTest : public ReaderTest {};

TEST_F(TomelarkAppTest, FreshStartShowsTheBuiltInHomePage) {
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page")) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(view->GetLocationURL().startsWith("res://"));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "Tomelark"; }));

    // The background picture comes through the same scheme: the lower part of
    // the page is the prairie's green, not the page's fallback colour.
    ASSERT_TRUE(WaitUntil([&] {
        const QImage shot = view->grab().toImage();
        const QColor ground = shot.pixelColor(shot.width() / 2, shot.height() - 5);
        return ground.green() > ground.red() + 20 && ground.green() > ground.blue() + 40 && ground != QColor(0xcf, 0xe3, 0xc1);
    }, 10000));
}

// The build puts the help page beside the reader; it speaks of every command
// of the menus.
TEST_F(TomelarkAppTest, TheHelpPageLiesBesideTheReaderAndDescribesEveryCommand) {
    const std::string built = std::string(TOMELARK_BINARY_DIR) + "/tomelark.htm";
    ASSERT_TRUE(std::filesystem::is_regular_file(built)) << built;
    const QString page = QString::fromStdString(TempDir::Read(built));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Tomelark 使用说明</title>")));
    for (const MenuEntry& entry : MainMenu()) {
        if (!entry.text || entry.id == ID_FAVORITE_FIRST) continue;
        // The text as a reader sees it: no mnemonic, no "...", no shortcut.
        QString text = QString::fromUtf8(entry.text).section('\t', 0, 0);
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|\\.\\.\\.")));
        EXPECT_TRUE(page.contains(text)) << text.toStdString();
    }
}

// "使用说明" hands the page beside the executable, named after it, to the
// desktop; without it the user is told that the installation is incomplete.
TEST_F(TomelarkAppTest, HelpHandsThePageBesideTheProgramToTheDesktop) {
    std::filesystem::create_directories(m_files.File("bin"));
    const std::string arguments = m_files.File("opened.txt");
    const std::string opener =
        m_files.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + arguments + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    EnvironmentOverride path("PATH", m_files.File("bin") + ":/usr/bin:/bin");
    // This process is the executable here: the page the build made is put
    // beside it for the length of the test.
    const std::string help = HelpPagePath().toStdString();
    ASSERT_NE(help, std::string(TOMELARK_BINARY_DIR) + "/tomelark.htm");
    std::filesystem::copy_file(std::string(TOMELARK_BINARY_DIR) + "/tomelark.htm", help,
                               std::filesystem::copy_options::overwrite_existing);
    struct Removed {
        std::string file;
        ~Removed() { std::filesystem::remove(file); }
    } removed{help};
    StartReader();

    m_app->GetMainWnd()->OnCmdMsg(ID_HELP);
    EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(arguments) == help + "\n"; }, 10000)) << TempDir::Read(arguments);

    std::filesystem::remove(help);
    QString notice;
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_HELP);
    EXPECT_EQ(notice, QStringLiteral("抱歉，找不到帮助文件。\n请下载完整的ZIP文件。"));
    HandleEventsFor(300);
    EXPECT_EQ(TempDir::Read(arguments), help + "\n") << "nothing more was opened";
}

TEST_F(TomelarkAppTest, FirstLocationFollowsTheStoredReadingPosition) {
    const std::string page = m_files.Write("stored.html", "<title>Stored</title><p style='height:5000px'>x</p>");
    struct Case {
        const char* saveRestore;
        bool opensStoredPage;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.saveRestore);
        StoreOption("CurrentPath", page);
        StoreOption("PARA_STARTPOINT_Y", "600");
        StoreOption("PARA_SAVE_RST", c.saveRestore);
        CTomelarkView* view = StartReader();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitForPage(view, c.opensStoredPage ? "stored.html" : "Tomelark_home.page"))
            << view->GetLocationURL().toStdString();
        if (c.opensStoredPage) {
            // The stored point applies once that page completes, and is used up.
            int x = -1;
            int y = -1;
            EXPECT_TRUE(WaitUntil([&] {
                view->GetScrollPosition(&x, &y);
                return y == 600;
            }, 5000));
            EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "0");
        } else {
            // Restoring is off: the stored page is not reopened; the home page's
            // completion is what the file holds now.
            EXPECT_EQ(ReadIni("ParaBlock", "PARA_SAVE_RST"), "0");
            EXPECT_TRUE(WaitUntil([&] {
                return ReadIni("ParaBlock", "CurrentPath").find("Tomelark_home.page") != std::string::npos;
            }));
        }
        StopReader();
    }
}

TEST_F(TomelarkAppTest, CommandLineFileOpensAtTheTopAndComesFirstInTheRecentFiles) {
    const std::string page = m_files.Write("page.html", "<title>测试页面</title><p style='height:3000px'>正文</p>");
    const std::string older = m_files.Write("older.html", "<p>older</p>");
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Recent File List", "File1", older));
    StoreOption("PARA_STARTPOINT_Y", "600");

    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "page.html"));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "测试页面"; }));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetMainWnd()->windowTitle() == "测试页面 - Tomelark"; }));
    // Start-up stores the file itself, its completion the address shown.
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), "file://" + page);
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "0");
    int x = -1;
    int y = -1;
    view->GetScrollPosition(&x, &y);
    EXPECT_EQ(y, 0);

    m_app->m_pRecentBookmarkList->Add("第二章");
    m_app->m_pRecentBookmarkList->Add("第一章");
    StopReader();

    // Shutdown writes both lists, most recent first.
    EXPECT_EQ(platform::IniReadSection(m_ini, "Recent File List"),
              (std::vector<std::pair<std::string, std::string>>{{"File1", page}, {"File2", older}}));
    EXPECT_EQ(platform::IniReadSection(m_ini, "Recent Bookmark List"),
              (std::vector<std::pair<std::string, std::string>>{{"Bmk1", "第一章"}, {"Bmk2", "第二章"}}));
}

// Whatever start-up opens is the browser's first page: no blank page comes
// before it (nothing to go back to); with nothing to open the blank page shows.
TEST_F(TomelarkAppTest, TheFirstLocationIsTheBrowsersFirstPage) {
    const std::string page = m_files.Write("first.html", "<title>first</title><p>first</p>");
    struct Case {
        QStringList arguments;
        const char* shown;
    };
    const Case cases[] = {
        {{QString::fromStdString(page)}, "first.html"},
        {{QStringLiteral("-p"), QString::fromStdString(page)}, "about:blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        CTomelarkView* view = StartReader(c.arguments);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitForPage(view, c.shown)) << view->GetLocationURL().toStdString();
        EXPECT_TRUE(m_app->GetMainWnd()->isVisible());
        EXPECT_EQ(view->GetBrowserWindow()->history()->count(), 1);
        EXPECT_FALSE(view->m_bCanGoBack);
        StopReader();
    }
}

// The display options are on the first page from its first line on: the reader's
// colour is there when the page's own script runs, and the zoom holds, with no
// second load of the page to apply them once it is complete.
TEST_F(TomelarkAppTest, DisplayOptionsAreOnTheFirstPageFromItsStart) {
    StoreOption("PARA_USE_MY_BKCOLOR", "1");
    StoreOption("PARA_MY_BKCOLOR", std::to_string(0x00336699));
    StoreOption("PARA_ZOOM_PERSENT", "150");
    const std::string page = m_files.Write(
        "styled.html",
        "<html><head><title>styled</title><script>"
        "window.name += 'load;';"
        "document.documentElement.dataset.first = getComputedStyle(document.documentElement).backgroundColor;"
        "</script></head><body style='background:#000'><p>styled</p></body></html>");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "styled.html"));
    // The rest of the options (the window colour among them) once the page is complete.
    ASSERT_TRUE(WaitUntil([&] { return IsSysColorHookInstalled(); }, 10000));
    QTest::qWait(500);
    ASSERT_TRUE(WaitForPage(view, "styled.html"));
    // The tab's name outlives a reload: the page's script ran once.
    EXPECT_EQ(view->RunProgramScript("window.name").toString().toStdString(), "load;");
    EXPECT_EQ(view->RunProgramScript("document.documentElement.dataset.first").toString().toStdString(),
              "rgb(153, 102, 51)");
    EXPECT_DOUBLE_EQ(view->GetPage()->zoomFactor(), 1.5);
    EXPECT_EQ(view->GetBrowserWindow()->history()->count(), 1);
}

TEST_F(TomelarkAppTest, RecentFileAddedOnAnotherThreadReachesTheList) {
    StartReader();
    const std::string page = m_files.Write("worker.html", "<p>w</p>");
    std::thread worker([&] { theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, page, false); });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return (*m_app->m_pRecentFileList)[0] == page; }, 5000));
}

// The recent-list sub-menu of the File menu titled `title`.
QMenu* RecentMenu(CMainFrame* frame, const QString& title) {
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>()) {
        if (menu->title() == title) return menu;
    }
    return nullptr;
}

QStringList ShownItems(QMenu* menu) {
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isVisible()) items << action->text() + (action->isEnabled() ? "" : " (disabled)");
    }
    return items;
}

TEST_F(TomelarkAppTest, RecentMenusShowTheListsAndDropAMissingFile) {
    const std::string kept = m_files.Write("kept.html", "<title>kept</title>");
    const std::string gone = m_files.File("gone.html");
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Recent File List", "File1", gone));
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Recent File List", "File2", kept));
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();
    // Long paths are shortened to the lists' display length.
    auto item = [](int number, const std::string& path) {
        return QStringLiteral("&%1 ").arg(number) + QString::fromStdString(AbbreviatePath(path, 30));
    };
    QMenu* files = RecentMenu(frame, "最近文件");
    QMenu* bookmarks = RecentMenu(frame, "最近书签");
    ASSERT_TRUE(files && bookmarks);
    EXPECT_EQ(ShownItems(files), (QStringList{item(1, gone), item(2, kept)}));
    EXPECT_EQ(ShownItems(bookmarks), QStringList{"最近书签 (disabled)"});

    // The missing file is dropped without a message and nothing opens.
    EXPECT_FALSE(frame->OnCmdMsg(ID_FILE_MRU_FILE1));
    EXPECT_EQ(ShownItems(files), QStringList{item(1, kept)});
    EXPECT_TRUE(frame->OnCmdMsg(ID_FILE_MRU_FILE1));
    EXPECT_TRUE(WaitForPage(view, "kept.html"));

    m_app->m_pRecentFileList->Remove(0);
    EXPECT_EQ(ShownItems(files), QStringList{"最近文件 (disabled)"});
}

TEST_F(TomelarkAppTest, AddressBarOpensWhatIsTypedAndKeepsEveryEntry) {
    const std::string page = m_files.Write("typed.html", "<title>typed</title>");
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();
    for (int i = 0; i < 2; ++i) {
        frame->AddressBar()->setEditText(QString::fromStdString(page));
        EXPECT_TRUE(frame->OnCmdMsg(IDOK));
    }
    EXPECT_TRUE(WaitForPage(view, "typed.html"));
    EXPECT_EQ(frame->AddressBar()->count(), 2);
    // The completed page is shown in the bar as its address.
    EXPECT_TRUE(WaitUntil([&] { return frame->AddressBar()->currentText() == "file://" + QString::fromStdString(page); }));
}

TEST_F(TomelarkAppTest, LeftClicksInsideThePageAreNoted) {
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();
    // The page's own widget takes the clicks, not the view.
    QWidget* page = view->GetBrowserWindow()->focusProxy();
    ASSERT_NE(page, nullptr);

    QTest::mouseClick(frame->ReBar(), Qt::LeftButton);
    EXPECT_EQ(view->m_dwLastClickTick, 0);
    QTest::mouseClick(page, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(view->m_dwLastClickTick, 0);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_NE(view->m_dwLastClickTick, 0);
}

TEST_F(TomelarkAppTest, ClosingTheWindowSavesItsStateForTheNextStart) {
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    frame->showNormal();
    frame->setGeometry(40, 50, 900, 700);
    HandleEventsFor(100);
    frame->OnCmdMsg(ID_VIEW_ADDRESS_BAR);  // hide the address bar
    EXPECT_TRUE(frame->ReBar()->isHidden());
    frame->close();
    StopReader();

    EXPECT_EQ(ReadIni("ParaBlock", "PARA_SHOW_ADDR"), "0");
    EXPECT_EQ(ReadIni("WindowState", "WindowPlacement").size(), 88u);

    // The next start opens restored at that place, with the address bar hidden.
    StartReader();
    frame = m_app->GetMainWnd();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->geometry().size(), QSize(900, 700));
    EXPECT_TRUE(frame->ReBar()->isHidden());
    frame->OnCmdMsg(ID_VIEW_ADDRESS_BAR);
    EXPECT_FALSE(frame->ReBar()->isHidden());
}

TEST_F(TomelarkAppTest, MalformedWindowStateCountsAsAbsent) {
    // A placement cut short and a bar state naming a bar that does not exist yet.
    ASSERT_TRUE(platform::IniWriteString(m_ini, "WindowState", "WindowPlacement", "MCAAAAAAAAAA"));
    ASSERT_TRUE(platform::IniWriteString(m_ini, "BarSec-Summary", "Bars", "1"));
    ASSERT_TRUE(platform::IniWriteString(m_ini, "BarSec-Bar0", "BarID", "123"));
    StoreOption("PARA_SHOW_ADDR", "0");
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_FALSE(frame->ReBar()->isHidden());
}

}  // namespace

namespace {

// The view waits for the engine in nested event loops (a scroll script, a page
// to complete); the window closed meanwhile must leave the view to the caller
// until the program ends.
TEST_F(TomelarkAppTest, ClosingTheWindowDuringAViewWaitKeepsTheViewAlive) {
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    QPointer<CTomelarkView> alive(view);
    CMainFrame* frame = m_app->GetMainWnd();
    QTimer::singleShot(0, frame, [frame] { frame->close(); });
    view->ScrollToPosition(0, 10);
    ASSERT_TRUE(alive);
    HandleEventsFor(100);
    EXPECT_TRUE(alive);
    view->ScrollToPosition(0, 0);
    StopReader();
    EXPECT_FALSE(alive);
}

}  // namespace

namespace {

// Window state as a hand edit or another version may leave it: the frame still
// comes up at a size it can draw, and the stored layout bytes do not bring it down.
TEST_F(TomelarkAppTest, HostileWindowStateStillGivesADrawableWindow) {
    auto placement = [](std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
        WindowPlacement p;
        p.showCmd = SW_SHOWNORMAL;
        p.left = left;
        p.top = top;
        p.right = right;
        p.bottom = bottom;
        return EncodeProfileBinary(PlacementToBytes(p));
    };
    struct Case {
        const char* name;
        std::string placement;
        std::string layout;
    };
    const Case cases[] = {
        {"widest span", placement(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), ""},
        {"huge", placement(0, 0, 2000000000, 2000000000), ""},
        {"garbage layout", placement(10, 10, 810, 610), "ABCDEFGHIJKLMNOP"},
        {"layout header only", placement(10, 10, 810, 610), "AAAAAAAA"},
        {"on a screen that is gone", placement(40000, 30000, 40800, 30600), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::IniWriteString(m_ini, "WindowState", "WindowPlacement", c.placement));
        ASSERT_TRUE(platform::IniWriteString(m_ini, "BarSec-Summary", "Bars", "1"));
        ASSERT_TRUE(platform::IniWriteString(m_ini, "BarSec-Summary", "Layout", c.layout));
        ASSERT_TRUE(platform::IniWriteString(m_ini, "BarSec-Bar0", "BarID", std::to_string(AFX_IDW_TOOLBAR)));
        CTomelarkView* view = StartReader();
        ASSERT_NE(view, nullptr);
        CMainFrame* frame = m_app->GetMainWnd();
        EXPECT_LE(frame->width(), 100000);
        EXPECT_LE(frame->height(), 100000);
        EXPECT_GT(frame->width(), 0);
        EXPECT_TRUE(frame->geometry().intersects(QGuiApplication::primaryScreen()->availableGeometry()))
            << frame->geometry().x() << "," << frame->geometry().y();
        EXPECT_TRUE(WaitForPage(view, "Tomelark_home.page"));
        StopReader();
    }
}

}  // namespace

namespace {

// A page that is still loading when the window closes: the point it was to be
// restored to is what the next start needs.
TEST_F(TomelarkAppTest, ClosingBeforeTheRestoredPageCompletesKeepsItsScrollPoint) {
    QTcpServer silent;  // accepts and never answers, so the page stays loading
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const std::string page = "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/slow.html";
    StoreOption("CurrentPath", page);
    StoreOption("PARA_STARTPOINT_Y", "600");
    StoreOption("PARA_SAVE_RST", "1");
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return silent.hasPendingConnections(); }, 10000));
    EXPECT_FALSE(view->IsDocumentComplete());
    m_app->GetMainWnd()->close();
    StopReader();
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "600");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), page);
}

}  // namespace

namespace {

// A logout's SIGTERM, Ctrl+C and a closed terminal end the reader as File > Exit
// does: what the next start needs is saved.
TEST_F(TomelarkAppTest, EndSignalsSaveTheReadingStateAsExitDoes) {
    const std::string page = m_files.Write("long.html", "<title>long</title><div style='height:8000px'>x</div>");
    struct Case {
        const char* name;
        int signal;  // 0: the Exit command
    };
    for (const Case& c : {Case{"File > Exit", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGINT", SIGINT},
                          Case{"SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(c.name);
        StoreOption("PARA_SAVE_RST", "1");
        CTomelarkView* view = StartReader({QString::fromStdString(page)});
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(WaitForPage(view, "long.html"));
        m_app->AddToRecentFileList(m_files.File("other.html"));
        view->ScrollToPosition(0, 1200);
        CMainFrame* frame = m_app->GetMainWnd();
        if (c.signal == 0) {
            frame->OnCmdMsg(ID_APP_EXIT);
        } else {
            raise(c.signal);
        }
        ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); }, 5000));
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "1200");
        EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), "file://" + page);
        EXPECT_EQ(ReadIni("WindowState", "WindowPlacement").size(), 88u);
        StopReader();
        EXPECT_EQ(ReadIni("Recent File List", "File1"), m_files.File("other.html"));
    }
}

// The session manager asks for the state before the session ends; the window
// stays open meanwhile.
TEST_F(TomelarkAppTest, SessionEndRequestSavesWithoutClosing) {
    const std::string page = m_files.Write("long.html", "<title>long</title><div style='height:8000px'>x</div>");
    StoreOption("PARA_SAVE_RST", "1");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "long.html"));
    m_app->AddToRecentFileList(m_files.File("other.html"));
    view->ScrollToPosition(0, 900);
    m_app->SaveForSessionEnd();
    EXPECT_TRUE(m_app->GetMainWnd()->isVisible());
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "900");
    EXPECT_EQ(ReadIni("Recent File List", "File1"), m_files.File("other.html"));
    EXPECT_EQ(ReadIni("WindowState", "WindowPlacement").size(), 88u);
}

}  // namespace

namespace {

// Qt's own texts are Chinese like the program's, whatever the desktop's language.
TEST_F(TomelarkAppTest, StandardButtonsSpeakChinese) {
    StartReader();
    QStringList shown;
    {
        ModalAnswerer<QMessageBox> reader([&](QMessageBox* box) {
            shown << box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        });
        ShowNotice(QStringLiteral("通知"));
    }
    {
        ModalAnswerer<QMessageBox> reader([&](QMessageBox* box) {
            shown << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
            // Questions carry paths too: never read as markup.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::No)->click();
        });
        EXPECT_FALSE(AskYesNo(QStringLiteral("问题")));
    }
    EXPECT_EQ(shown, (QStringList{"确定", "是(&Y)", "否(&N)"}));
}

TEST_F(TomelarkAppTest, TheEnginesOwnPagesSpeakChinese) {
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();
    frame->AddressBar()->setEditText(QString::fromStdString(m_files.File("missing.htm")));
    EXPECT_TRUE(frame->OnCmdMsg(IDOK));
    // The text comes back later than asked for: it is kept where it outlives the test.
    auto text = std::make_shared<QString>();
    EXPECT_TRUE(WaitUntil([&] {
        view->GetBrowserWindow()->page()->toPlainText([text](const QString& plain) { *text = plain; });
        return text->contains(QStringLiteral("无法"));
    })) << text->toStdString();
}

}  // namespace
