// The alarm: armed only by the options, ringing in its minute with the stored
// message, a reminder five minutes on, and the answer that ends it.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "reading/AlarmDlg.h"
#include "reading/ClockOptionsDlg.h"
#include "reading/LocalTime.h"
#include "view/CommandIds.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class AlarmDlgTest : public ReaderTest {
protected:
    // The time source is set through a free function, not held by the fixture, so the frozen clock
    // of one test would otherwise stay in place for the next.
    void TearDown() override {
        SetTimeSource({});
        ReaderTest::TearDown();
    }

    // Freezes the clock: the lambda returns one time computed here, so time stands still, even
    // while a dialog is open, until the next call. The date is the same in every call and only the
    // time of day moves.
    static void SetNow(int hour, int minute, int second) {
        const std::time_t at = FromLocalTime({2024, 5, 14, hour, minute, second});
        SetTimeSource([at] { return at; });
    }

    // One check of the alarm timer; the alarm dialog, if it comes, is answered.
    // Returns the text it showed, or nothing when it did not ring.
    std::optional<QString> Check(CMainFrame* frame, const std::function<void(CAlarmDlg*)>& answer) {
        // Stays empty unless a dialog comes up, which is how callers tell ringing from silence.
        std::optional<QString> shown;
        ModalAnswerer<CAlarmDlg> answerer([&](CAlarmDlg* dialog) {
            shown = dialog->TextField()->text();
            answer(dialog);
        });
        // The handler is called directly, so no test waits for a real timer. A ringing dialog is
        // modal and runs inside this call, which is why the answerer has to exist already.
        frame->OnTimer(IDT_ALARM);
        return shown;
    }
};

TEST_F(AlarmDlgTest, AnswersOfTheRingingDialog) {
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Alarm", "Info1", "起床"));
    StartReader();
    struct Case {
        const char* name;
        std::function<void(CAlarmDlg*)> answer;
        int result;
    };
    // Only the done button gives IDOK. Every other way out, Enter on the read-only message
    // included, gives IDCANCEL, which the frame takes as a wish to be reminded.
    const Case cases[] = {
        {"remind button", [](CAlarmDlg* d) { d->RemindButton()->click(); }, IDCANCEL},
        {"Enter", [](CAlarmDlg* d) { QTest::keyClick(d, Qt::Key_Return); }, IDCANCEL},
        {"Enter on the message", [](CAlarmDlg* d) { QTest::keyClick(d->TextField(), Qt::Key_Return); }, IDCANCEL},
        {"Esc", [](CAlarmDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](CAlarmDlg* d) { d->close(); }, IDCANCEL},
        {"done button", [](CAlarmDlg* d) { d->DoneButton()->click(); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAlarmDlg dialog(m_app->GetMainWnd());
        QString text;
        ModalAnswerer<CAlarmDlg> answerer([&](CAlarmDlg* d) {
            text = d->TextField()->text();
            c.answer(d);
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(text, QStringLiteral("起床"));
        EXPECT_TRUE(dialog.TextField()->isReadOnly());
    }
}

TEST_F(AlarmDlgTest, RingsInItsMinuteRemindsFiveMinutesLaterAndEnds) {
    // Stored on from an earlier run: start-up arms nothing.
    StoreOption("PARA_AlARM_SHOW", "1");
    // Alarm times are hour * 100 + minute, so 7:30 is 7 * 100 + 30 = 730.
    StoreOption("PARA_AlARM_TIME", "730");
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Alarm", "Info1", "开会"));
    SetNow(7, 30, 20);
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    EXPECT_EQ(frame->m_nAlarmTimer, 0);
    EXPECT_EQ(frame->m_nAlarmTime, kAlarmOff);
    // The clock already stands in the stored minute, so silence here shows that the alarm is not
    // armed, not that the time is wrong. The reject() only keeps an unexpected dialog from
    // blocking the test.
    EXPECT_FALSE(Check(frame, [](CAlarmDlg* d) { d->reject(); }));

    // Confirming the options arms it.
    ModalAnswerer<CClockOptionsDlg> options([](CClockOptionsDlg* dialog) { dialog->accept(); });
    frame->OnCmdMsg(ID_CLOCK_OPTIONS);
    ASSERT_TRUE(options.Answered());
    EXPECT_EQ(frame->m_nAlarmTime, 730);
    EXPECT_EQ(frame->m_nAlarmTimer, IDT_ALARM);

    // Within its minute it rings with the stored message; the reminder is set
    // from the time the dialog was answered.
    SetNow(7, 30, 50);
    EXPECT_EQ(Check(frame, [](CAlarmDlg* d) { d->RemindButton()->click(); }), QStringLiteral("开会"));
    // Answered at 7:30:50, the reminder falls at 7:35:50 and is kept as 735, without the seconds.
    EXPECT_EQ(frame->m_nAlarmTime, 735);
    EXPECT_EQ(frame->m_nAlarmTimer, IDT_ALARM);

    // One second before the reminder's minute begins; the next check, at 7:35:05, is inside it.
    SetNow(7, 34, 59);
    EXPECT_FALSE(Check(frame, [](CAlarmDlg* d) { d->reject(); }));
    SetNow(7, 35, 5);
    EXPECT_TRUE(Check(frame, [](CAlarmDlg* d) { d->DoneButton()->click(); }));
    // Ended: no timer any more, not even for tomorrow.
    EXPECT_EQ(frame->m_nAlarmTimer, 0);
    // The clock still shows 7:35:05, so an alarm left armed would ring again here.
    EXPECT_FALSE(Check(frame, [](CAlarmDlg* d) { d->reject(); }));
    StopReader();
    // The reminder moved the frame's alarm time to 735, but the stored option must keep the time
    // the user chose.
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_AlARM_TIME"), "730");
}

TEST_F(AlarmDlgTest, ReminderAfterMidnightAndAlarmSwitchedOff) {
    StoreOption("PARA_AlARM_SHOW", "1");
    StoreOption("PARA_AlARM_TIME", "2358");
    SetNow(23, 58, 0);
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    ModalAnswerer<CClockOptionsDlg> arm([](CClockOptionsDlg* dialog) { dialog->accept(); });
    frame->OnCmdMsg(ID_CLOCK_OPTIONS);
    EXPECT_TRUE(Check(frame, [](CAlarmDlg* d) { d->reject(); }));
    // 23:58 plus five minutes is 0:03 of the next day, kept as 0 * 100 + 3 = 3. Adding 5 to 2358
    // would give 2363, which is no time of day.
    EXPECT_EQ(frame->m_nAlarmTime, 3);

    ModalAnswerer<CClockOptionsDlg> disarm([](CClockOptionsDlg* dialog) {
        dialog->AlarmOnBox()->setChecked(false);
        dialog->accept();
    });
    frame->OnCmdMsg(ID_CLOCK_OPTIONS);
    ASSERT_TRUE(disarm.Answered());
    // Switching off has to cancel the pending reminder as well as the timer, or the alarm would
    // still ring at 0:03.
    EXPECT_EQ(frame->m_nAlarmTime, kAlarmOff);
    EXPECT_EQ(frame->m_nAlarmTimer, 0);
}

TEST_F(AlarmDlgTest, ClosingTakesTheClockAndTheAlarmDown) {
    StoreOption("PARA_AlARM_SHOW", "1");
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    ModalAnswerer<CClockOptionsDlg> arm([](CClockOptionsDlg* dialog) { dialog->accept(); });
    frame->OnCmdMsg(ID_CLOCK_OPTIONS);
    // Both the timer and the clock window must exist before closing, or the checks below would
    // pass without anything having been taken down.
    ASSERT_EQ(frame->m_nAlarmTimer, IDT_ALARM);
    ASSERT_NE(frame->m_pClockDlg, nullptr);
    // The frame's members are read after this call, so closing must not destroy the frame at once.
    frame->close();
    EXPECT_EQ(frame->m_pClockDlg, nullptr);
    EXPECT_EQ(frame->m_nAlarmTimer, 0);
}

}  // namespace
