// The clock over the page: its face at a fixed time, where it can be clicked,
// dragging, following the main window, and its options applied.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "reading/ClockDlg.h"
#include "reading/ClockGeometry.h"
#include "reading/LocalTime.h"

#include <QDockWidget>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>

namespace {

class ClockDlgTest : public ReaderTest {
protected:
    void TearDown() override {
        SetTimeSource({});
        ReaderTest::TearDown();
    }

    void SetClockTime(int hour, int minute, int second) {
        const std::time_t at = FromLocalTime({2024, 5, 14, hour, minute, second});
        SetTimeSource([at] { return at; });
    }

    CMainFrame* StartWithClock() {
        StartReader();
        CMainFrame* frame = m_app->GetMainWnd();
        EXPECT_NE(frame->m_pClockDlg, nullptr);
        return frame;
    }

    static QColor Unpremultiplied(const QImage& image, int x, int y) {
        return QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
    }

    static void Drag(QWidget* widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers,
                     Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton, buttons,
                          modifiers);
        QApplication::sendEvent(widget, &press);
        QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, buttons, modifiers);
        QApplication::sendEvent(widget, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            modifiers);
        QApplication::sendEvent(widget, &release);
    }
};

TEST_F(ClockDlgTest, StartUpShowsTheClockBelowTheMenuBarNearTheRightEdge) {
    CMainFrame* frame = StartWithClock();
    CClockDlg* clock = frame->m_pClockDlg;
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isVisible());
    EXPECT_EQ(clock->size(), QSize(120, 120));
    EXPECT_EQ(clock->focusPolicy(), Qt::NoFocus);
    // Placed when shown; a later resize of the frame moves it with the right edge.
    EXPECT_EQ(frame->width() - clock->geometry().right() - 1, 30);
    EXPECT_GE(clock->y(), 100);
    StopReader();

    StoreOption("PARA_CLOCK_SHOW", "0");
    StartReader();
    EXPECT_EQ(m_app->GetMainWnd()->m_pClockDlg, nullptr);
    EXPECT_TRUE(m_app->GetMainWnd()->findChildren<CClockDlg*>().isEmpty());
}

TEST_F(ClockDlgTest, FaceIsTransparentBesideTheHandsAndTheHandsTakeTheMouse) {
    SetClockTime(3, 0, 0);
    CMainFrame* frame = StartWithClock();
    CClockDlg* clock = frame->m_pClockDlg;
    clock->m_clock.Tick();
    const QImage face = clock->m_clock.Face();
    ASSERT_EQ(face.size(), QSize(120, 120));

    // Beside the hands and between the marks: nothing.
    EXPECT_EQ(qAlpha(face.pixel(30, 90)), 0);
    EXPECT_EQ(qAlpha(face.pixel(2, 2)), 0);
    // The hour hand points right at three, in its colour at 40 % transparency.
    const QColor hour = Unpremultiplied(face, 75, 60);
    EXPECT_EQ(hour.alpha(), 153);
    EXPECT_NEAR(hour.red(), 123, 2);
    EXPECT_NEAR(hour.green(), 219, 2);
    EXPECT_NEAR(hour.blue(), 36, 2);
    // The minute hand points up.
    const QColor minute = Unpremultiplied(face, 60, 50);
    EXPECT_NEAR(minute.blue(), 237, 2);
    // A large mark at twelve: red inside its raised frame.
    const ClockPoint twelve = PointAt(LayoutClock(120, 120), 0, kMarkRadius);
    EXPECT_NEAR(Unpremultiplied(face, twelve.x, twelve.y).red(), 255, 2);

    // The mask holds the face's pixels and nothing of the background.
    EXPECT_TRUE(clock->mask().contains(QPoint(75, 60)));
    EXPECT_TRUE(clock->mask().contains(QPoint(twelve.x, twelve.y)));
    EXPECT_FALSE(clock->mask().contains(QPoint(30, 90)));
    EXPECT_FALSE(clock->mask().contains(QPoint(60, 100)));
    // A click beside the hands reaches what lies under the clock.
    EXPECT_EQ(frame->childAt(clock->pos() + QPoint(75, 60)), clock);
    QWidget* under = frame->childAt(clock->pos() + QPoint(30, 90));
    EXPECT_NE(under, clock);
    EXPECT_NE(under, &clock->m_clock);
}

TEST_F(ClockDlgTest, SecondHandInvertsWhatLiesUnderIt) {
    StoreOption("PARA_CLOCK_SHOW_SECOND", "1");
    StoreOption("PARA_CLOCK_TRANSPARENCY", "0");
    SetClockTime(3, 0, 15);
    CMainFrame* frame = StartWithClock();
    CClockCtrl& clock = frame->m_pClockDlg->m_clock;
    clock.Tick();
    const QImage face = clock.Face();
    // Past the hour hand's tip the line inverts the black background's XOR with
    // cyan: red, opaque at no transparency.
    EXPECT_EQ(Unpremultiplied(face, 100, 60), QColor(255, 0, 0, 255));
    // On the hour hand it inverts the hand's colour XOR cyan.
    EXPECT_EQ(Unpremultiplied(face, 75, 60), QColor(132, 219, 36, 255));

    frame->m_pClockDlg->m_clock.SetShowSecondHand(false);
    EXPECT_EQ(qAlpha(clock.Face().pixel(100, 60)), 0);
}

TEST_F(ClockDlgTest, FullyTransparentClockCanNeitherBeSeenNorClicked) {
    StoreOption("PARA_CLOCK_TRANSPARENCY", "100");
    SetClockTime(3, 0, 0);
    CMainFrame* frame = StartWithClock();
    CClockDlg* clock = frame->m_pClockDlg;
    clock->m_clock.Tick();
    const QImage face = clock->m_clock.Face();
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) ASSERT_EQ(qAlpha(face.pixel(x, y)), 0) << x << "," << y;
    }
    EXPECT_NE(frame->childAt(clock->pos() + QPoint(75, 60)), clock);
}

TEST_F(ClockDlgTest, OnlyTheLeftButtonAloneDragsAndTheClockStaysInside) {
    SetClockTime(3, 0, 0);
    CMainFrame* frame = StartWithClock();
    frame->showNormal();
    frame->setGeometry(50, 50, 700, 500);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 700; }));
    CClockDlg* clock = frame->m_pClockDlg;
    clock->move(300, 200);
    const QPoint grip(75, 60);

    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButtons buttons;
        bool moves;
    };
    const Case cases[] = {
        {"shift held", Qt::ShiftModifier, Qt::LeftButton, false},
        {"ctrl held", Qt::ControlModifier, Qt::LeftButton, false},
        {"right button too", Qt::NoModifier, Qt::LeftButton | Qt::RightButton, false},
        {"left button alone", Qt::NoModifier, Qt::LeftButton, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->move(300, 200);
        Drag(clock, grip, grip + QPoint(-40, 25), c.modifiers, c.buttons);
        EXPECT_EQ(clock->pos(), c.moves ? QPoint(260, 225) : QPoint(300, 200));
    }
    // Dragged far past the right and bottom edges: it stops at them.
    clock->move(300, 200);
    Drag(clock, grip, grip + QPoint(2000, 2000), Qt::NoModifier);
    EXPECT_EQ(clock->pos(), QPoint(frame->width() - 120, frame->height() - 120));
}

TEST_F(ClockDlgTest, ClockKeepsItsDistanceToTheRightEdge) {
    CMainFrame* frame = StartWithClock();
    frame->showNormal();
    frame->setGeometry(50, 50, 700, 500);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 700 && frame->height() == 500; }));
    CClockDlg* clock = frame->m_pClockDlg;
    clock->move(500, 150);
    const int gap = frame->width() - clock->x();

    frame->resize(760, 500);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 760; }));
    EXPECT_EQ(frame->width() - clock->x(), gap);
    EXPECT_EQ(clock->y(), 150);

    frame->resize(760, 420);  // the height alone does not move it
    ASSERT_TRUE(WaitUntil([&] { return frame->height() == 420; }));
    EXPECT_EQ(clock->pos(), QPoint(560, 150));

    frame->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && frame->width() != 760; }));
    EXPECT_EQ(frame->width() - clock->x(), gap);
}

// A new size keeps the clock's right edge and top, as it hangs from the window's
// right edge, and the whole clock inside the window.
TEST_F(ClockDlgTest, ShowingAgainResizesFromTheRightEdgeAndKeepsTheClockInside) {
    CMainFrame* frame = StartWithClock();
    frame->showNormal();
    frame->setGeometry(50, 50, 700, 500);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 700 && frame->height() == 500; }));
    CClockDlg* clock = frame->m_pClockDlg;
    struct Case {
        const char* name;
        QPoint at;  // with radius 60
        int radius;
        QRect after;
    };
    const Case cases[] = {
        {"grows leftwards", {200, 150}, 100, {120, 150, 200, 200}},
        {"shrinks to the right", {200, 150}, 30, {260, 150, 60, 60}},
        {"at the right edge", {580, 150}, 100, {500, 150, 200, 200}},
        {"at the left edge", {0, 150}, 100, {0, 150, 200, 200}},
        {"at the bottom", {300, 380}, 100, {220, 300, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theParaBlock.SetInt(PARA_CLOCK_RADIUS, 60, false);
        frame->ShowClock();
        clock->move(c.at);
        theParaBlock.SetInt(PARA_CLOCK_RADIUS, c.radius, false);
        frame->ShowClock();
        EXPECT_EQ(frame->m_pClockDlg, clock);
        EXPECT_EQ(clock->geometry(), c.after);
        EXPECT_TRUE(frame->rect().contains(clock->geometry()));
        EXPECT_EQ(clock->m_clock.size(), c.after.size());
        EXPECT_EQ(clock->m_clock.m_layout, LayoutClock(c.after.width(), c.after.height()));
    }
}

// A window made smaller than where the clock is keeps all of the clock.
TEST_F(ClockDlgTest, AWindowMadeSmallerKeepsTheWholeClock) {
    CMainFrame* frame = StartWithClock();
    frame->showNormal();
    frame->setGeometry(50, 50, 700, 500);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 700 && frame->height() == 500; }));
    CClockDlg* clock = frame->m_pClockDlg;
    clock->move(20, 350);  // near the left and the bottom edge
    frame->resize(600, 400);
    ASSERT_TRUE(WaitUntil([&] { return frame->width() == 600 && frame->height() == 400; }));
    EXPECT_EQ(clock->pos(), QPoint(0, 280));
}

TEST_F(ClockDlgTest, NoClockWithoutTranslucentWindows) {
    StoreOption("PARA_CLOCK_SHOW", "0");
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    m_app->m_pfnSetLayeredWindowAttributes = nullptr;
    frame->ShowClock();
    EXPECT_EQ(frame->m_pClockDlg, nullptr);
}

}  // namespace

// Where the second hand was a second ago a pane shows its own pixels again: the
// window's picture (what the screen gets, not a fresh rendering) holds no trail.
TEST_F(ClockDlgTest, TheSecondHandLeavesNoTrailOnAPane) {
    StoreOption("PARA_CLOCK_SHOW_SECOND", "1");
    StoreOption("PARA_CLOCK_TRANSPARENCY", "0");
    SetClockTime(3, 0, 15);
    CMainFrame* frame = StartWithClock();
    auto* pane = new QDockWidget(frame);
    pane->setWidget(new QListView(pane));
    frame->addDockWidget(Qt::RightDockWidgetArea, pane);
    pane->show();
    HandleEventsFor(200);
    CClockDlg* clock = frame->m_pClockDlg;
    clock->move(pane->geometry().topLeft() + QPoint(10, 40));
    clock->raise();
    auto shownAt = [&](QPoint at) {
        HandleEventsFor(200);
        return QColor(frame->screen()->grabWindow(frame->winId()).toImage().pixel(at));
    };
    // Past the hour hand's tip at a quarter past: the second hand, red.
    const QPoint hand = clock->geometry().topLeft() + QPoint(100, 60);
    clock->m_clock.Tick();
    ASSERT_EQ(shownAt(hand), QColor(255, 0, 0));
    SetClockTime(3, 0, 30);
    clock->m_clock.Tick();
    EXPECT_EQ(shownAt(hand), shownAt(hand + QPoint(0, 40)));
}
