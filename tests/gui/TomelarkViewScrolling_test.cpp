/*
 * Drives the view's auto-scrolling on a page 20000 pixels tall: smooth mode, page mode with its
 * countdown, and the menu command with its shortcut. Tests that need options store them before
 * OpenTallPage, because that is where the reader starts. Results are read back from the scroll
 * position, the status bar pane and the action's check mark, mostly by polling, since the movement
 * runs on timers.
 */
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "frame/ProgressStatusBar.h"
#include "view/CommandIds.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QWebEngineView>

namespace {

class TomelarkViewScrollingTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        theParaBlock.Reset(false);
    }

    // Returns null when the reader gave no view. The checks here record a failure and go on, so
    // the caller asserts the pointer before using it.
    CTomelarkView* OpenTallPage() {
        const std::string page = m_files.Write("tall.html", "<body style='margin:0'><div style='height:20000px'>x</div></body>");
        CTomelarkView* view = StartReader({QString::fromStdString(page)});
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(WaitForPage(view, "tall.html"));
        }
        return view;
    }

    static int ScrollY(CTomelarkView* view) {
        int x = 0;
        int y = 0;
        view->GetScrollPosition(&x, &y);
        return y;
    }

    QString CountdownPane() const {
        return m_app->GetMainWnd()->StatusBar()->PaneFor(ID_INDICATOR_SCROLLTIME)->text();
    }
};

TEST_F(TomelarkViewScrollingTest, SmoothScrollingMovesOnlyWhileTheWindowIsActive) {
    StoreOption("PARA_SCROLL_TYPE", "0");
    StoreOption("PARA_SCROLL_SMOOTH_SPEED", "5");
    CTomelarkView* view = OpenTallPage();
    ASSERT_NE(view, nullptr);
    view->OnActivateFrame(true);
    view->StartAutoScroll();
    EXPECT_TRUE(view->IsAutoScrolling());
    EXPECT_TRUE(WaitUntil([&] { return ScrollY(view) >= 50; }, 5000));

    view->OnActivateFrame(false);
    // Lets a step already under way land before the resting position is read; otherwise that late
    // step would look like movement while paused.
    HandleEventsFor(200);
    const int paused = ScrollY(view);
    HandleEventsFor(600);
    EXPECT_EQ(ScrollY(view), paused);
    // Inactive means paused, not stopped: the mode stays on, and activation below resumes it
    // without another StartAutoScroll.
    EXPECT_TRUE(view->IsAutoScrolling());

    view->OnActivateFrame(true);
    EXPECT_TRUE(WaitUntil([&] { return ScrollY(view) > paused; }, 5000));
    view->StopAutoScroll();
    EXPECT_FALSE(view->IsAutoScrolling());
}

TEST_F(TomelarkViewScrollingTest, PageModeCountsDownAndTurnsAScreen) {
    StoreOption("PARA_SCROLL_TYPE", "1");
    StoreOption("PARA_SCROLL_PERIOD", "2");
    StoreOption("PARA_SCROLL_PAGE_SPEED", "0");
    CTomelarkView* view = OpenTallPage();
    ASSERT_NE(view, nullptr);
    view->OnActivateFrame(true);
    view->StartAutoScroll();
    EXPECT_TRUE(WaitUntil([&] { return CountdownPane() == "1"; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return CountdownPane() == "0"; }, 3000));
    // One turn is the view's height less 10 pixels, so a view 600 high must come to rest at
    // exactly 590.
    EXPECT_TRUE(WaitUntil([&] { return ScrollY(view) == view->height() - 10; }, 3000)) << ScrollY(view);
    view->StopAutoScroll();
    EXPECT_EQ(CountdownPane(), "");
}

TEST_F(TomelarkViewScrollingTest, CtrlGTogglesScrollingEvenFromInsideThePage) {
    CTomelarkView* view = OpenTallPage();
    ASSERT_NE(view, nullptr);
    CMainFrame* frame = m_app->GetMainWnd();
    QAction* action = frame->ActionFor(ID_AUTO_SCROLL);
    ASSERT_NE(action, nullptr);

    frame->OnCmdMsg(ID_AUTO_SCROLL);
    EXPECT_TRUE(view->IsAutoScrolling());
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->isChecked());

    QWebEngineView* browser = view->GetBrowserWindow();
    // Qt WebEngine takes keyboard input in an inner widget, its focus proxy; a key sent there
    // starts from inside the page.
    QWidget* page = browser->focusProxy() ? browser->focusProxy() : browser;
    frame->activateWindow();
    page->setFocus();
    QTest::keyClick(page, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return !view->IsAutoScrolling(); }, 3000));
    frame->UpdateCommandUI();
    EXPECT_FALSE(action->isChecked());
}

}  // namespace
