// The frame's side of the cross-thread messages (the path relay and the answer
// to a reading thread's question), and the window's shapes: full screen, the
// width limit, hiding behind the notification-area icon and closing.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "archive/ArchiveQuestion.h"
#include "archive/PasswordList.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/BarState.h"
#include "frame/FrameRules.h"
#include "frame/MainFrame.h"
#include "frame/ProgressStatusBar.h"
#include "frame/TrayIcon.h"
#include "reading/AlarmDlg.h"
#include "reading/ClockDlg.h"
#include "view/CommandIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QStatusTipEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QToolBar>

#include <atomic>
#include <thread>

namespace {

// Drives the real frame from a started reader and checks what it does by its state, its stored
// settings and the boxes it opens. One group of tests has a second thread block on an archive
// question while the GUI thread runs events, with the modal answerers armed beforehand to press
// the buttons. The other group sends keys and commands to an active frame and waits for the window
// system to catch up before comparing geometry. A start and a stop of the reader can be repeated
// inside one test, and settings go through the profile file, so options are stored before the
// start that is to see them.
class MainFrameTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    }
};

// A reading thread that asks one question and keeps the answer.
class Asker {
public:
    // The text is captured by value because the thread can outlive the constructor's parameters.
    // The answer is stored before the done flag, so whoever sees Done() true also reads the final
    // answer and not the initial -1.
    explicit Asker(int kind, std::string text = {}) : m_thread([this, kind, text] {
        m_answer = AskArchiveQuestion(kind, text);
        m_done = true;
    }) {}
    // Destroying a std::thread that is still joinable ends the program, hence the join. It blocks
    // until the question has been answered or given up, so a test waits for Done() before its
    // Asker leaves scope.
    ~Asker() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Done() const { return m_done; }
    int Answer() const { return m_answer; }

private:
    // Starts at -1, which none of the tests expects as an answer, so a thread that never stored
    // one cannot pass for a given-up question (0).
    std::atomic<int> m_answer{-1};
    std::atomic<bool> m_done{false};
    // Has to stay the last member: members are initialised in declaration order, and the thread
    // writes to the two atomics as soon as it starts.
    std::thread m_thread;
};

TEST_F(MainFrameTest, PathsFromThePanesOpenInTheViewAndTheViewsOwnAreNotReopened) {
    const std::string fromPane = m_files.Write("pane.html", "<title>pane</title>");
    const std::string fromView = m_files.Write("view.html", "<title>view</title>");
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();

    // OnPathNotify gives 1 here, for the path it opens and for the one it drops alike, so the
    // result tells nothing about navigation. Only the view's location shows whether the page
    // changed.
    EXPECT_EQ(frame->OnPathNotify(fromView, kPathFromView), 1);
    // Time for a wrongly started navigation to show itself; checking the address at once would
    // pass even if the page were about to change.
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().contains("Tomelark_home.page"));

    EXPECT_EQ(frame->OnPathNotify(fromPane, kPathFromFileList), 1);
    EXPECT_TRUE(WaitForPage(view, "pane.html"));
    EXPECT_FALSE(frame->m_bRelaying);

    // A report that comes while a relay runs is dropped.
    frame->m_bRelaying = true;
    // A pane is named as the source on purpose: a path marked as the view's own would be ignored
    // anyway, and the test could not tell that the flag was what stopped it.
    EXPECT_EQ(frame->OnPathNotify(fromView, kPathFromArchivePane), 1);
    frame->m_bRelaying = false;
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().contains("pane.html"));
}

TEST_F(MainFrameTest, AButtonsPromptLeavesTheStatusBarWithThePointer) {
    ASSERT_TRUE(StartReader());
    CMainFrame* frame = m_app->GetMainWnd();
    QAction* action = frame->ActionFor(ID_GO_HOME);
    ASSERT_TRUE(action);
    QWidget* button = frame->ToolBar()->widgetForAction(action);
    ASSERT_TRUE(button);
    // What hovering a button does: its prompt goes to the status bar.
    QStatusTipEvent tip(action->statusTip());
    QApplication::sendEvent(button, &tip);
    EXPECT_EQ(frame->StatusBar()->currentMessage(), action->statusTip());
    QEvent leave(QEvent::Leave);
    // The leave event goes to the tool bar, not to the button that gave the prompt, so it is the
    // bar's own handling that has to clear the message. sendEvent delivers directly, which is why
    // no waiting is needed around either event.
    QApplication::sendEvent(frame->ToolBar(), &leave);
    EXPECT_TRUE(frame->StatusBar()->currentMessage().isEmpty());
}

TEST_F(MainFrameTest, ReadingThreadsGetTheUsersAnswer) {
    StartReader();
    struct Case {
        const char* name;
        int kind;
        bool typePassword;
        int answer;
    };
    // The order matters for the check after the loop: the password is typed in the second case and
    // the third cancels the same question, so the list must still hold just the one typed
    // password. Cancelling neither adds an entry nor drops one.
    const Case cases[] = {
        {"solid archive notice", kQueryNoFirstHeader, false, 0},
        {"password typed", kQueryPasswordsFailed, true, kAnswerTryAgain},
        {"question cancelled", kQueryPasswordsFailed, false, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString notice;
        ModalAnswerer<QMessageBox> noticeAnswer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        // Both answerers are armed in each round although one kind of box is expected. The other
        // one has to stay unused, which shows that a question kind opens its own dialog and
        // nothing else.
        ModalAnswerer<CArchivePasswordsDlg> dialogAnswer([&](CArchivePasswordsDlg* dialog) {
            if (!c.typePassword) {
                dialog->reject();
                return;
            }
            dialog->ComboEdit()->setText("typed");
            // Clicks whichever button is the default, so the test depends on what Enter would do
            // and not on a caption.
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->isDefault()) button->click();
            }
        });
        Asker asker(c.kind);
        // The wait has to run events on this thread: the box is a widget and can only be shown
        // here, while the asking thread is blocked until it gets its answer.
        ASSERT_TRUE(WaitUntil([&] { return asker.Done(); }, 10000));
        EXPECT_EQ(asker.Answer(), c.answer);
        EXPECT_EQ(noticeAnswer.Answered(), c.kind == kQueryNoFirstHeader);
        EXPECT_EQ(dialogAnswer.Answered(), c.kind == kQueryPasswordsFailed);
        if (c.kind == kQueryNoFirstHeader) {
            EXPECT_EQ(notice, QStringLiteral("抱歉，用固实（solid）方式压缩的文件只能从第1卷打开。"));
        }
    }
    EXPECT_EQ(GetPasswordList(), std::vector<std::string>{"typed"});
}

TEST_F(MainFrameTest, MissingVolumeAndRar5QuestionsShowTheirBoxes) {
    StartReader();
    struct Case {
        const char* name;
        int kind;
        QMessageBox::StandardButton click;
        QString text;
        int answer;
    };
    // Giving up a volume yields 0, unlike the cancelled password question, which yields IDCANCEL.
    // The RAR 5.0 notice also yields 0, as there is nothing to try again.
    const Case cases[] = {
        {"volume found", kQueryMissingVolume, QMessageBox::Ok,
         QStringLiteral("请插入包含 /books/set.part2.rar 的盘并点“确定”，或点“放弃”退出。"), kAnswerTryAgain},
        {"volume given up", kQueryMissingVolume, QMessageBox::Cancel,
         QStringLiteral("请插入包含 /books/set.part2.rar 的盘并点“确定”，或点“放弃”退出。"), 0},
        {"RAR 5.0", kQueryRar5, QMessageBox::Ok, QStringLiteral("抱歉，本程序不能读取RAR 5.0格式的压缩文件。"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            shown = box->text();
            box->button(c.click)->click();
        });
        // The same path goes along with each kind. The missing-volume text contains it, the RAR
        // 5.0 text does not.
        Asker asker(c.kind, "/books/set.part2.rar");
        ASSERT_TRUE(WaitUntil([&] { return asker.Done(); }, 10000));
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(asker.Answer(), c.answer);
    }
}

TEST_F(MainFrameTest, QuestionStillPendingAtShutdownIsGivenUp) {
    StartReader();
    // Would reject any dialog that came up, and so records that one did. The test ends by checking
    // that it was never used: the 0 must come from the shutdown and not from a box.
    ModalAnswerer<QDialog> anyDialog([](QDialog* dialog) { dialog->reject(); });
    Asker asker(kQueryPasswordsFailed);
    // The question is queued for the frame, which goes away before it gets to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still unanswered because this thread only slept and handled no events, so the queued
    // question could not be reached.
    EXPECT_FALSE(asker.Done());
    StopReader();
    // The loop below sleeps without running events. The waiting thread therefore has to be
    // released by StopReader itself, not by some event handled later.
    QElapsedTimer clock;
    clock.start();
    while (!asker.Done() && clock.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asker.Done());
    EXPECT_EQ(asker.Answer(), 0);
    EXPECT_FALSE(anyDialog.Answered());
}

// The desktop's notification area as a test drives it.
class FakeTrayIcon : public CTrayIcon {
public:
    // Accepts the icon in every case, unlike the offscreen desktop, which refuses it. The picture
    // is ignored; the tool tip is kept for the test to compare.
    bool Add(const QIcon&, const QString& toolTip) override {
        m_shown = true;
        m_toolTip = toolTip;
        return true;
    }
    void Remove() override { m_shown = false; }
    bool IsShown() const override { return m_shown; }
    // Emits the signal the frame listens to, so a test can send any activation reason without a
    // desktop.
    void Click(QSystemTrayIcon::ActivationReason reason) { emit Activated(reason); }

    QString m_toolTip;

private:
    bool m_shown = false;
};

class FrameWindowTest : public ReaderTest {
protected:
    // The factory is static and would outlast the test. It is emptied so that a later test, such
    // as the one that expects the icon to be refused, does not get the fake.
    void TearDown() override {
        CTrayIcon::SetFactory({});
        ReaderTest::TearDown();
    }

    // Call it before the frame makes its icon, since an icon already made is not replaced by
    // setting a factory.
    static void UseFakeTray() {
        CTrayIcon::SetFactory([] { return std::make_unique<FakeTrayIcon>(); });
    }
    // The unchecked cast holds only after UseFakeTray; with the default factory the icon is of
    // another type.
    static FakeTrayIcon* Tray(CMainFrame* frame) { return static_cast<FakeTrayIcon*>(frame->TrayIcon()); }

    // Starts the reader and waits until its window is active, because Qt matches a window's
    // shortcuts only while that window is active, and the tests press F11 and Esc.
    CMainFrame* StartActive() {
        StartReader();
        CMainFrame* frame = m_app->GetMainWnd();
        frame->activateWindow();
        EXPECT_TRUE(WaitUntil([&] { return frame->isActiveWindow(); }, 5000));
        // As the idle time after start-up does: the commands' states come up to date.
        frame->UpdateCommandUI();
        return frame;
    }

    static void Press(CMainFrame* frame, Qt::Key key) { QTest::keyClick(frame, key); }

    static QWebEngineView* Browser(CMainFrame* frame) { return frame->GetActiveView()->GetBrowserWindow(); }
};

TEST_F(FrameWindowTest, FullScreenHidesBarsAndPanesAndLeavesAsItWas) {
    struct Case {
        const char* name;
        bool maximized;
    };
    // Each case runs a whole reader of its own, stopped at the end of the loop body, so the second
    // does not inherit the first one's window or panes.
    for (const Case& c : {Case{"maximised", true}, Case{"normal", false}}) {
        SCOPED_TRACE(c.name);
        CMainFrame* frame = StartActive();
        // The frame owns both panes as their parent. One is shown and one hidden beforehand, to
        // tell restoring the earlier state from simply showing everything afterwards.
        auto* shownPane = new QDockWidget(QStringLiteral("shown"), frame);
        auto* hiddenPane = new QDockWidget(QStringLiteral("hidden"), frame);
        frame->addDockWidget(Qt::LeftDockWidgetArea, shownPane);
        frame->addDockWidget(Qt::LeftDockWidgetArea, hiddenPane);
        hiddenPane->hide();
        frame->AddressBar()->parentWidget()->hide();
        const QRect normal(40, 30, 600, 500);
        if (c.maximized) {
            ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized(); }));
        } else {
            frame->showNormal();
            frame->setGeometry(normal);
            ASSERT_TRUE(WaitUntil([&] { return !frame->isMaximized() && frame->geometry() == normal; }));
        }
        ASSERT_TRUE(WaitUntil([&] { return shownPane->isVisible(); }));
        // Taken only after the window has settled in its maximised or normal shape, because
        // leaving full screen is compared with exactly this rectangle.
        const QRect before = frame->geometry();

        Press(frame, Qt::Key_F11);
        ASSERT_TRUE(WaitUntil([&] { return frame->isFullScreen(); }));
        EXPECT_TRUE(frame->m_bFullScreen);
        // isHidden looks at the widget's own state, whereas isVisible would also be false when
        // just a parent is not shown.
        EXPECT_TRUE(frame->menuBar()->isHidden());
        EXPECT_TRUE(frame->ToolBar()->isHidden());
        EXPECT_TRUE(frame->ReBar()->isHidden());
        EXPECT_TRUE(frame->StatusBar()->isHidden());
        EXPECT_TRUE(shownPane->isHidden());
        EXPECT_TRUE(WaitUntil([&] { return frame->geometry() == frame->screen()->geometry(); }));
        // The page's scroll bars lie past the view's edges.
        CTomelarkView* view = frame->GetActiveView();
        ASSERT_TRUE(WaitUntil([&] { return view->size() == frame->size(); }));
        // The browser is 15 pixels wider and higher than the view: a view of 1024 by 768 holds a
        // browser of 1039 by 783, whose last 15 columns and rows are clipped.
        EXPECT_EQ(Browser(frame)->geometry(), view->rect().adjusted(0, 0, 15, 15));
        frame->UpdateCommandUI();
        EXPECT_TRUE(frame->ActionFor(ID_FULL_SCREEN)->isChecked());

        // F11 works without its menu.
        Press(frame, Qt::Key_F11);
        EXPECT_TRUE(WaitUntil([&] {
            return !frame->isFullScreen() && frame->isMaximized() == c.maximized && frame->geometry() == before;
        })) << frame->geometry().x() << "," << frame->geometry().y() << " " << frame->width() << "x" << frame->height();
        EXPECT_FALSE(frame->m_bFullScreen);
        EXPECT_FALSE(frame->menuBar()->isHidden());
        EXPECT_FALSE(frame->ToolBar()->isHidden());
        EXPECT_FALSE(frame->StatusBar()->isHidden());
        EXPECT_TRUE(frame->ReBar()->isHidden());  // hidden before, hidden after
        EXPECT_FALSE(shownPane->isHidden());
        EXPECT_TRUE(hiddenPane->isHidden());
        ASSERT_TRUE(WaitUntil([&] { return Browser(frame)->geometry() == view->rect(); }));
        frame->UpdateCommandUI();
        EXPECT_FALSE(frame->ActionFor(ID_FULL_SCREEN)->isChecked());
        StopReader();
    }
}

TEST_F(FrameWindowTest, EscInFullScreenHidesToTheIconAndAClickBringsTheReaderBack) {
    UseFakeTray();
    // "1" makes Esc hide the reader to the icon, "0" makes it quit. It is stored before the start
    // so that the reader begins with it.
    StoreOption("PARA_ESC_KEY", "1");
    CMainFrame* frame = StartActive();
    ASSERT_NE(frame->m_pClockDlg, nullptr);
    Press(frame, Qt::Key_F11);
    ASSERT_TRUE(WaitUntil([&] { return frame->isFullScreen(); }));

    Press(frame, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); }));
    FakeTrayIcon* tray = Tray(frame);
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->IsShown());
    EXPECT_EQ(tray->m_toolTip, QStringLiteral("Tomelark"));
    EXPECT_TRUE(frame->m_bFullScreen);  // Esc is the ESC action, not a way out of full screen
    EXPECT_FALSE(frame->m_pClockDlg->isVisible());

    // Only the left and the right button bring it back.
    tray->Click(QSystemTrayIcon::DoubleClick);
    tray->Click(QSystemTrayIcon::MiddleClick);
    HandleEventsFor(100);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(tray->IsShown());

    for (QSystemTrayIcon::ActivationReason reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context}) {
        SCOPED_TRACE(reason);
        // In the first round the window is still hidden from the Esc above, so nothing is done. In
        // the second the left click has brought it back, and the command hides it again.
        if (frame->isVisible()) frame->OnCmdMsg(ID_ESC_ACTION);
        ASSERT_TRUE(WaitUntil([&] { return !frame->isVisible(); }));
        tray->Click(reason);
        EXPECT_TRUE(WaitUntil([&] { return frame->isVisible() && frame->m_pClockDlg->isVisible(); }));
        EXPECT_FALSE(tray->IsShown());
        EXPECT_TRUE(frame->isFullScreen());
    }
}

TEST_F(FrameWindowTest, EscWithoutANotificationAreaLeavesTheWindow) {
    // The offscreen desktop has no notification area: the icon is refused.
    StoreOption("PARA_ESC_KEY", "1");
    CMainFrame* frame = StartActive();
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Press(frame, Qt::Key_Escape);
    HandleEventsFor(200);
    // With no icon to click, a hidden window could not be brought back, so it has to stay on the
    // screen.
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(CTomelarkApp::IsShuttingDown());
}

TEST_F(FrameWindowTest, EscQuitsWhenSetToQuit) {
    StoreOption("PARA_ESC_KEY", "0");
    CMainFrame* frame = StartActive();
    Press(frame, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return CTomelarkApp::IsShuttingDown() && !frame->isVisible(); }, 5000));
}

TEST_F(FrameWindowTest, ADialogClosingWhileTheReaderIsHiddenDoesNotEndTheProgram) {
    UseFakeTray();
    StoreOption("PARA_ESC_KEY", "1");
    CMainFrame* frame = StartActive();
    bool closedByTest = false;
    bool hiddenWhenDialogClosed = false;
    // The timers tell the ways the loop can end apart. The question closes after about 200 ms; if
    // that ended the program, exec would return before the close at 1000 ms and closedByTest would
    // stay false. If closing the frame did not end it, the guard would quit at 15000 ms and the
    // limit of 10000 ms would fail.
    QTimer::singleShot(0, frame, [&] {
        frame->OnCmdMsg(ID_ESC_ACTION);
        // A question without parent, as a reading thread's password question is.
        auto* question = new QDialog;
        question->show();
        // The pointer is captured by value since the local variable is gone when the timer fires.
        QTimer::singleShot(200, question, [&, question] {
            hiddenWhenDialogClosed = !frame->isVisible();
            question->close();
            question->deleteLater();
        });
    });
    QTimer::singleShot(1000, frame, [&] {
        closedByTest = true;
        frame->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, &QCoreApplication::quit);
    guard.start(15000);
    QElapsedTimer clock;
    clock.start();
    QApplication::exec();
    EXPECT_TRUE(hiddenWhenDialogClosed);
    // The loop ended with the main window, and soon after it.
    EXPECT_TRUE(closedByTest);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(CTomelarkApp::IsShuttingDown());
}

TEST_F(FrameWindowTest, ClosingInFullScreenSavesItsPlacementAndTheBarsAsBefore) {
    CMainFrame* frame = StartActive();
    frame->ReBar()->hide();
    // The window system's frame around the window: the caption and the borders.
    const QMargins decoration(frame->geometry().left() - frame->frameGeometry().left(),
                              frame->geometry().top() - frame->frameGeometry().top(),
                              frame->frameGeometry().right() - frame->geometry().right(),
                              frame->frameGeometry().bottom() - frame->geometry().bottom());
    Press(frame, Qt::Key_F11);
    ASSERT_TRUE(WaitUntil([&] { return frame->isFullScreen(); }));
    const QRect screen = frame->screen()->geometry();
    frame->close();

    const auto bytes = DecodeProfileBinary(ReadIni("WindowState", "WindowPlacement"));
    ASSERT_TRUE(bytes);
    // The stored right and bottom lie one past the last pixel, while QRect's corners are
    // inclusive, hence the - 1 below. On a screen of 800 by 600 at the origin with margins 4, 24,
    // 4, 4, the placement is left 4, top 24, right 796, bottom 596.
    const auto placement = PlacementFromBytes(*bytes);
    ASSERT_TRUE(placement);
    // Neither full screen nor maximised is stored, so the next start gives a normal window.
    EXPECT_EQ(placement->showCmd, SW_SHOWNORMAL);
    // The window with its frame covers the screen, so that its caption is on it.
    EXPECT_EQ(QRect(QPoint(placement->left, placement->top), QPoint(placement->right - 1, placement->bottom - 1)),
              screen.marginsRemoved(decoration))
        << decoration.left() << " " << decoration.top();
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_SHOW_ADDR"), "0");
    const std::optional<BarState> bars = ReadBarState(m_ini, kBarStateProfile);
    ASSERT_TRUE(bars);
    for (const BarRecord& record : bars->bars) {
        // Full screen had hidden all the bars when the window closed, yet the records show them as
        // they were before it: only the bar hidden by the test is stored as hidden.
        EXPECT_EQ(record.visible, record.barId != AFX_IDW_REBAR) << record.barId;
    }
    StopReader();

    // The next start: a window of the screen's size with its bars.
    frame = StartActive();
    EXPECT_FALSE(frame->isFullScreen());
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_FALSE(frame->ToolBar()->isHidden());
    EXPECT_FALSE(frame->StatusBar()->isHidden());
    EXPECT_FALSE(frame->menuBar()->isHidden());
}

TEST_F(FrameWindowTest, WidthLimitToggleIsStoredAndReMaximises) {
    StoreOption("PARA_WIDTH_800", "1");
    CMainFrame* frame = StartActive();
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized(); }));
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->ActionFor(ID_WIDTH_800)->isChecked());

    frame->OnCmdMsg(ID_WIDTH_800);
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_WIDTH_800"), "0");
    // No UpdateCommandUI call comes before this check: the command has to bring its own check mark
    // up to date.
    EXPECT_FALSE(frame->ActionFor(ID_WIDTH_800)->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return frame->isMaximized(); }));
    EXPECT_EQ(frame->maximumWidth(), QWIDGETSIZE_MAX);

    frame->OnCmdMsg(ID_WIDTH_800);
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_WIDTH_800"), "1");
    EXPECT_TRUE(frame->ActionFor(ID_WIDTH_800)->isChecked());
    EXPECT_TRUE(WaitUntil([&] { return frame->isMaximized(); }));
    // Only a desktop wider than 800 pixels is capped.
    const int workWidth = frame->screen()->availableGeometry().width();
    // With a work area 1280 wide the maximum is 800; with one exactly 800 wide there is no cap, as
    // the comparison is strict.
    EXPECT_EQ(frame->maximumWidth(), workWidth > kWindowWidthLimit ? kWindowWidthLimit : QWIDGETSIZE_MAX);
}

// The dialogs of a fixed size (all but the library, the bookmark list and the
// file and folder choosers) ask the window manager for a dialog's title bar: a
// dialog transient for the reader, with neither a minimise nor a maximise
// button, of a size the user cannot change.
TEST_F(FrameWindowTest, FixedSizeDialogsAskForADialogsTitleBar) {
    CMainFrame* frame = StartActive();
    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"时钟/闹钟选项", [&] { frame->OnCmdMsg(ID_CLOCK_OPTIONS); }},
        {"闹钟到点了", [&] { CAlarmDlg(frame).DoModal(); }},
        {"ESC键设置", [&] { frame->OnCmdMsg(ID_ESC_KEY_OPTIONS); }},
        {"HTML文件显示", [&] { frame->OnCmdMsg(ID_HTML_DISPLAY); }},
        {"页面滚动", [&] { frame->OnCmdMsg(ID_SCROLL_OPTIONS); }},
        {"下载控制", [&] { frame->OnCmdMsg(ID_DOWNLOAD_CONTROL); }},
        {"显示比例", [&] { frame->OnCmdMsg(ID_ZOOM_OPTIONS); }},
        {"显示宽度", [&] { frame->OnCmdMsg(ID_WIDTH_OPTIONS); }},
        {"主页", [&] { frame->OnCmdMsg(ID_HOMEPAGE_OPTIONS); }},
        {"文本文件显示设置", [&] { frame->OnCmdMsg(ID_TEXT_DISPLAY); }},
        {"窗口过滤器", [&] { frame->OnCmdMsg(ID_WINDOW_FILTER); }},
        {"压缩文件密码管理", [&] { frame->OnCmdMsg(ID_ARCHIVE_PASSWORDS); }},
        {"压缩文件首页管理", [&] { frame->OnCmdMsg(ID_ARCHIVE_HOMEPAGES); }},
        {"创建快捷方式", [&] { frame->OnCmdMsg(ID_CREATE_SHORTCUTS); }},
        {"关于Tomelark", [&] { frame->OnCmdMsg(ID_APP_ABOUT); }},
        {"加入书签", [&] { frame->OnCmdMsg(ID_ADD_BOOKMARK); }},
        {"添加到收藏夹", [&] { frame->OnCmdMsg(ID_ADD_FAVORITE); }},
        {"a notice", [&] { ShowNotice(frame, QStringLiteral("请先选择需要删除的项。")); }},
        {"a question", [&] { AskYesNo(frame, QStringLiteral("您真的想清空列表吗？")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString title;
        // QMessageBox derives from QDialog, so this one answerer also catches the notice and the
        // question at the end of the table. Its reject() is what lets the modal call in open()
        // return.
        ModalAnswerer<QDialog> look([&](QDialog* dialog) {
            title = dialog->windowTitle();
            EXPECT_EQ(dialog->windowType(), Qt::Dialog);
            const Qt::WindowFlags flags = dialog->windowFlags();
            EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
            EXPECT_TRUE(flags & Qt::WindowTitleHint);
            // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
            EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
            EXPECT_EQ(dialog->size(), dialog->minimumSize());
            ASSERT_NE(dialog->windowHandle(), nullptr);
            EXPECT_EQ(dialog->windowHandle()->transientParent(), frame->windowHandle());
            dialog->reject();
        });
        c.open();
        EXPECT_TRUE(look.Answered());
        EXPECT_FALSE(title.isEmpty());
    }
}

// On a desktop wider than the limit (these tests run on a wide screen of their
// own; on a narrower one they have nothing to show): a maximised window stays
// maximised when the limit comes and goes, 800 pixels wide with it and as wide
// as the work area without it.
using WideScreenFrameTest = FrameWindowTest;

TEST_F(WideScreenFrameTest, WidthLimitWhileMaximisedKeepsTheWindowMaximised) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    if (work.width() <= kWindowWidthLimit) GTEST_SKIP() << "the screen is no wider than the limit";
    CMainFrame* frame = StartActive();
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && frame->frameGeometry().width() == work.width(); }));

    for (bool limited : {true, false, true, false}) {
        SCOPED_TRACE(limited ? "limit on" : "limit off");
        frame->OnCmdMsg(ID_WIDTH_800);
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_WIDTH_800"), limited ? "1" : "0");
        // The cap applies to the width without the window system's borders, so the limited case
        // compares width(). Without it the window fills the work area borders included, so
        // frameGeometry() is compared.
        EXPECT_TRUE(WaitUntil([&] {
            return frame->isMaximized() &&
                   (limited ? frame->width() == kWindowWidthLimit : frame->frameGeometry().width() == work.width());
        })) << frame->isMaximized() << " " << frame->width();
        EXPECT_TRUE(frame->isMaximized());
        EXPECT_EQ(frame->maximumWidth(), limited ? kWindowWidthLimit : QWIDGETSIZE_MAX);
    }

    // A window shown normally stays so, and is only capped.
    frame->showNormal();
    // Makes the window wider than the limit first, so that the cap has something to cut: a work
    // area of 1280 gives 1240, which the command then brings down to 800. The loop above ended
    // with the limit off, so this toggle turns it on.
    frame->setGeometry(work.left() + 20, work.top() + 20, work.width() - 40, 500);
    ASSERT_TRUE(WaitUntil([&] { return !frame->isMaximized() && frame->width() > kWindowWidthLimit; }));
    frame->OnCmdMsg(ID_WIDTH_800);
    EXPECT_TRUE(WaitUntil([&] { return frame->width() == kWindowWidthLimit; }));
    EXPECT_FALSE(frame->isMaximized());
}

}  // namespace
