// The clock and alarm options: what the dialog shows, what switches the alarm
// on, what OK stores, and what the frame does with it.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "reading/AlarmText.h"
#include "reading/ClockDlg.h"
#include "reading/ClockOptionsDlg.h"
#include "reading/LocalTime.h"
#include "view/CommandIds.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

namespace {

// Fixture for tests that open the options dialog through the main window's command and then check
// the fields, the ini file and the frame's clock. The time stands at 14:07:33 for the whole test,
// so a field that falls back to the time of opening has a known value.
class ClockOptionsDlgTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        const std::time_t at = FromLocalTime({2024, 5, 14, 14, 7, 33});
        SetTimeSource([at] { return at; });
    }
    void TearDown() override {
        // The time source is set through a free function and not held by the fixture, so it is
        // taken back here rather than left to outlast the test.
        SetTimeSource({});
        ReaderTest::TearDown();
    }

    // Runs the dialog through the frame's command; `answer` handles it and
    // presses OK unless it closed it.
    void RunOptions(const std::function<void(CClockOptionsDlg*)>& answer) {
        // The answerer has to exist before the command is sent: the check right after the command
        // expects the dialog to have been handled by then.
        ModalAnswerer<CClockOptionsDlg> answerer([&](CClockOptionsDlg* dialog) {
            answer(dialog);
            if (dialog->isVisible()) ClickOk(dialog);
        });
        m_app->GetMainWnd()->OnCmdMsg(ID_CLOCK_OPTIONS);
        ASSERT_TRUE(answerer.Answered());
    }

    static void ClickOk(QDialog* dialog) {
        // The button is found by its label, so a changed or translated label means nothing is
        // clicked and the dialog stays open.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("确定")) button->click();
        }
    }

    // Goes through key events rather than setValue, so the field's own validation sees each
    // character. The old text is removed first; with an empty `text` the field is simply left
    // empty.
    static void TypeInto(QSpinBox* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

TEST_F(ClockOptionsDlgTest, AStoredMidnightIsShownAsSuchWhileTheAlarmIsOn) {
    struct Case {
        const char* name;
        const char* stored;
        const char* alarmOn;
        QTime shown;
    };
    // The time is stored as hour * 100 + minute: 730 is 7:30, and 14:07 is written back as 1407. A
    // stored 0 is ambiguous, so the alarm switch decides: midnight when on, not yet set when off.
    const Case cases[] = {
        {"midnight, alarm on", "0", "1", QTime(0, 0)},
        {"never set, alarm off: the time of opening", "0", "0", QTime(14, 7)},
        {"a set time", "730", "0", QTime(7, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOption("PARA_AlARM_TIME", c.stored);
        StoreOption("PARA_AlARM_SHOW", c.alarmOn);
        StartReader();
        // Copied out while the dialog is open and compared after it has closed.
        QTime shown;
        bool alarmChecked = false;
        RunOptions([&](CClockOptionsDlg* dialog) {
            shown = dialog->AlarmTimeField()->time();
            alarmChecked = dialog->AlarmOnBox()->isChecked();
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(alarmChecked, std::string(c.alarmOn) == "1");
        // Confirmed untouched: what was shown is stored.
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_AlARM_TIME"), std::to_string(c.shown.hour() * 100 + c.shown.minute()));
        StopReader();
    }
}

TEST_F(ClockOptionsDlgTest, EditsSwitchTheAlarmOnAndTheInitialFillDoesNot) {
    // The alarm text has its own section and key, apart from the ParaBlock options.
    ASSERT_TRUE(platform::IniWriteString(m_ini, "Alarm", "Info1", "stored text"));
    StoreOption("PARA_AlARM_SHOW", "0");
    StartReader();
    RunOptions([&](CClockOptionsDlg* dialog) {
        QCheckBox* alarmOn = dialog->AlarmOnBox();
        EXPECT_EQ(dialog->AlarmTextField()->text(), "stored text");
        EXPECT_FALSE(alarmOn->isChecked());

        QTest::keyClicks(dialog->AlarmTextField(), "!");
        EXPECT_TRUE(alarmOn->isChecked());
        // Switched off again after each check, so that the next edit has to switch it on by
        // itself.
        alarmOn->setChecked(false);
        // Emptying the text leaves the switch alone.
        dialog->AlarmTextField()->clear();
        EXPECT_FALSE(alarmOn->isChecked());

        // A time set from code counts as an edit, just like typed text.
        dialog->AlarmTimeField()->setTime(QTime(6, 45));
        EXPECT_TRUE(alarmOn->isChecked());
        // Unchecked after the last change, it stays unchecked.
        alarmOn->setChecked(false);
        // The field cuts the 60 characters to its limit of 50, and those 50 are what OK stores.
        dialog->AlarmTextField()->setText(QString(60, 'x'));
        EXPECT_EQ(dialog->AlarmTextField()->text().size(), CClockOptionsDlg::kAlarmTextLimit);
        EXPECT_TRUE(alarmOn->isChecked());
        alarmOn->setChecked(false);
    });
    // The switch is stored as it was left, off, yet the new time and text are kept.
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_AlARM_SHOW"), "0");
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_AlARM_TIME"), "645");
    EXPECT_EQ(ReadAlarmText(), std::string(50, 'x'));
}

TEST_F(ClockOptionsDlgTest, NumbersTypedOutOfRangeLeaveTheLastValidOne) {
    StoreOption("PARA_CLOCK_RADIUS", "80");
    StoreOption("PARA_CLOCK_TRANSPARENCY", "20");
    StartReader();
    RunOptions([&](CClockOptionsDlg* dialog) {
        EXPECT_EQ(dialog->RadiusField()->value(), 80);
        TypeInto(dialog->RadiusField(), "250");  // refused as typed
        TypeInto(dialog->TransparencyField(), "55");
        // 55 was accepted before the field was emptied, so 55 is stored and not the 20 the dialog
        // opened with.
        TypeInto(dialog->TransparencyField(), "");  // an empty field
    });
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_RADIUS"), "80");
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_TRANSPARENCY"), "55");

    RunOptions([&](CClockOptionsDlg* dialog) {
        // OK is pressed with the 5 still unfinished, and the radius stays at 80.
        TypeInto(dialog->RadiusField(), "5");  // could still become a number in range
        TypeInto(dialog->TransparencyField(), "100");
    });
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_RADIUS"), "80");
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_TRANSPARENCY"), "100");
}

TEST_F(ClockOptionsDlgTest, ConfirmingAppliesTheClockOptions) {
    StartReader();
    CMainFrame* frame = m_app->GetMainWnd();
    ASSERT_NE(frame->m_pClockDlg, nullptr);
    // The clock moves with the window's right edge, so its place is only worth noting once the
    // window has its final size.
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized(); }));
    HandleEventsFor(100);
    // QRect::right() is the last column inside, hence the + 1 below: a clock at x 500 and 120 wide
    // has right() 619, and at 200 wide it starts at 620 - 200 = 420.
    const QRect place = frame->m_pClockDlg->geometry();

    RunOptions([&](CClockOptionsDlg* dialog) {
        EXPECT_TRUE(dialog->ShowClockBox()->isChecked());
        TypeInto(dialog->RadiusField(), "100");
        dialog->ShowSecondBox()->setChecked(true);
    });
    ASSERT_NE(frame->m_pClockDlg, nullptr);
    // Grown leftwards from its right edge, the whole clock stays in the window.
    EXPECT_EQ(frame->m_pClockDlg->geometry(), QRect(place.right() + 1 - 200, place.top(), 200, 200));
    EXPECT_TRUE(frame->rect().contains(frame->m_pClockDlg->geometry()));
    EXPECT_TRUE(frame->m_pClockDlg->m_clock.m_bShowSecondHand);
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_RADIUS"), "100");
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_SHOW_SECOND"), "1");

    // Cancel changes nothing.
    ModalAnswerer<CClockOptionsDlg> cancel([](CClockOptionsDlg* dialog) {
        // Changed before rejecting, so a dialog that stored or applied its fields on Cancel would
        // be noticed.
        dialog->ShowClockBox()->setChecked(false);
        dialog->reject();
    });
    frame->OnCmdMsg(ID_CLOCK_OPTIONS);
    EXPECT_NE(frame->m_pClockDlg, nullptr);
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_SHOW"), "1");

    RunOptions([](CClockOptionsDlg* dialog) { dialog->ShowClockBox()->setChecked(false); });
    EXPECT_EQ(frame->m_pClockDlg, nullptr);
    // Looks among the frame's children too: a clock that was merely hidden, with the pointer
    // cleared, would still be found.
    EXPECT_TRUE(frame->findChildren<CClockDlg*>().isEmpty());
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_SHOW"), "0");
}

TEST_F(ClockOptionsDlgTest, WithoutTranslucentWindowsTheClockBoxIsOff) {
    // Both options start as 1, so the zeros at the end can only come from confirming the dialog.
    StoreOption("PARA_CLOCK_SHOW", "1");
    StoreOption("PARA_CLOCK_SHOW_SECOND", "1");
    StartReader();
    // Cleared after the start and before the dialog opens, which then shows both boxes unchecked
    // whatever is stored.
    m_app->m_pfnSetLayeredWindowAttributes = nullptr;
    RunOptions([](CClockOptionsDlg* dialog) {
        EXPECT_FALSE(dialog->ShowClockBox()->isEnabled());
        EXPECT_FALSE(dialog->ShowClockBox()->isChecked());
        EXPECT_FALSE(dialog->ShowSecondBox()->isChecked());
    });
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_SHOW"), "0");
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_CLOCK_SHOW_SECOND"), "0");
}

}  // namespace
