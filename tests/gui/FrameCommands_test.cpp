// The frame's own commands as a reader meets them: restoring every option to its
// default, the restore-at-start switch, the find bar and the password list.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "archive/PasswordList.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/FindBar.h"
#include "frame/MainFrame.h"
#include "reading/ClockDlg.h"
#include "view/CommandIds.h"

#include <QAction>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWebEngineSettings>

#include <algorithm>

namespace {

// Sends commands to the frame of a running reader, by number or by key press, and checks the
// outcome in the option block in memory, the ini file and the widgets. Options a test needs at
// start-up are stored before StartReader. A command that opens a modal dialog returns only when
// that dialog closes, so its answerer is created beforehand.
class FrameCommandsTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    }

    CMainFrame* Frame() const { return m_app->GetMainWnd(); }

    std::vector<std::string> StoredKeys() const {
        // Sorted so that comparisons do not depend on the order in the file. Expected lists must
        // be in byte order too: "CurPathInZip" precedes "CurrentDir" because a capital P sorts
        // before a small r.
        std::vector<std::string> keys = platform::IniSectionKeys(m_ini, "ParaBlock");
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

TEST_F(FrameCommandsTest, ResetKeepsOnlyTheReadingPositionAndSwitchesThe800PixelLimitOff) {
    StoreOption("PARA_ZOOM_PERSENT", "150");
    StoreOption("PARA_NO_SCRIPT", "1");
    StoreOption("PARA_WIDTH_800", "1");
    StoreOption("PARA_CLOCK_SHOW", "0");
    StoreOption("PARA_SCROLL_PERIOD", "7");
    const std::string page = m_files.Write("page.html", "<title>page</title>text");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "page.html"));
    // Missing because PARA_CLOCK_SHOW was stored as 0; the last check of this test relies on that
    // to show that the reset brought the clock up.
    ASSERT_EQ(Frame()->m_pClockDlg, nullptr);

    // Said no to, the reset changes nothing.
    {
        // Lives only in this block, so `yes` alone is watching when the command runs again.
        ModalAnswerer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        Frame()->OnCmdMsg(ID_RESET_OPTIONS);
        ASSERT_TRUE(no.Answered());
    }
    // The file and the memory are checked separately, since a declined reset must leave both as
    // they were.
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_ZOOM_PERSENT"), "150");
    EXPECT_EQ(theParaBlock.GetInt(PARA_WIDTH_800), 1);

    QString asked;
    ModalAnswerer<QMessageBox> yes([&](QMessageBox* box) {
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    Frame()->OnCmdMsg(ID_RESET_OPTIONS);
    ASSERT_TRUE(yes.Answered());
    EXPECT_EQ(asked, QStringLiteral("您确认您真的想恢复所有选项的默认值吗？"));
    // Options go back to their defaults by losing their keys. Besides the three position keys only
    // PARA_WIDTH_800 remains, written out as 0.
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"CurPathInZip", "CurrentDir", "CurrentPath", "PARA_WIDTH_800"}));
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_WIDTH_800"), "0");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), view->GetLocationURL().toStdString());
    // A newly constructed block supplies the expected values, so a changed default needs no change
    // here.
    const CParaBlock defaults;
    for (int option = 0; option < PARA_OPTION_COUNT; ++option) {
        if (option == RARA_CAN_ZOOM) continue;  // the engine's, not an option
        EXPECT_EQ(theParaBlock.GetInt(option), defaults.GetInt(option)) << ParaOptionKey(option);
    }
    // The defaults take effect: scripts run again, the clock shows.
    EXPECT_TRUE(view->GetPage()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_NE(Frame()->m_pClockDlg, nullptr);
}

TEST_F(FrameCommandsTest, RestoreAtStartIsAStoredSwitchWithItsCheckMark) {
    StoreOption("PARA_SAVE_RST", "1");
    StartReader();
    QAction* item = Frame()->ActionFor(ID_SAVE_RESTORE);
    ASSERT_NE(item, nullptr);
    // Refreshes the item once. After each command below the mark is read without another refresh
    // or a turn of the event loop, so the command itself has to leave it right.
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->isChecked());
    Frame()->OnCmdMsg(ID_SAVE_RESTORE);
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_SAVE_RST"), "0");
    Frame()->OnCmdMsg(ID_SAVE_RESTORE);
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(ReadIni("ParaBlock", "PARA_SAVE_RST"), "1");
}

TEST_F(FrameCommandsTest, TheFindBarFindsBothWaysWithOrWithoutCaseAndSaysWhenNothingMatches) {
    // One word stands here in two spellings: two matches without regard to case, one for
    // "tomelark" in its own case.
    const std::string page = m_files.Write(
        "find.html", "<meta charset='utf-8'><title>find</title><p>Tomelark 读书</p><p>tomelark 第二处</p>");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "find.html"));
    // Ctrl+F is a shortcut, and Qt delivers shortcuts to the active window, so the test waits for
    // activation before pressing it.
    Frame()->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Frame()->isActiveWindow(); }));
    Frame()->UpdateCommandUI();  // as the idle pass does
    QTest::keyClick(Frame(), Qt::Key_F, Qt::ControlModifier);
    CFindBar* bar = Frame()->FindBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());

    enum Step { Type, Enter, ShiftEnter, MatchCase };
    struct Case {
        const char* name;
        Step step;
        const char* text;  // what Type types
        const char* status;
    };
    // The order matters, for each step starts from the state the last one left. Typing finds match
    // 1 of 2, Enter goes to 2, Shift+Enter back to 1, and the case box reduces the total to 1. The
    // box then stays checked for the remaining searches.
    const Case cases[] = {
        {"typed, both in any case", Type, "tomelark", "第 1 个，共 2 个"},
        {"Enter: the next", Enter, nullptr, "第 2 个，共 2 个"},
        {"Shift+Enter: back", ShiftEnter, nullptr, "第 1 个，共 2 个"},
        {"only in its case", MatchCase, nullptr, "第 1 个，共 1 个"},
        {"Chinese", Type, "读书", "第 1 个，共 1 个"},
        {"nothing", Type, "没有的字", "找不到“没有的字”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this an old status could satisfy the wait: the "Chinese" step expects the very
        // text that the step before it produced.
        bar->Status()->clear();
        switch (c.step) {
        case Type: {
            // Typed as an input method hands it over, Chinese included.
            bar->Field()->clear();
            // A commit string is inserted at the cursor, so the field has to be empty before this;
            // the whole word arrives in one event.
            QInputMethodEvent typed;
            typed.setCommitString(QString::fromUtf8(c.text));
            QApplication::sendEvent(bar->Field(), &typed);
            break;
        }
        case Enter:
            QTest::keyClick(bar->Field(), Qt::Key_Return);
            break;
        case ShiftEnter:
            QTest::keyClick(bar->Field(), Qt::Key_Return, Qt::ShiftModifier);
            break;
        case MatchCase:
            bar->CaseBox()->click();
            break;
        }
        // The status is polled because the engine reports matches later, through the event loop.
        EXPECT_TRUE(WaitUntil([&] { return bar->Status()->text() == QString::fromUtf8(c.status); }, 5000))
            << bar->Status()->text().toStdString();
    }

    // Esc closes the bar, not the reader.
    QTest::keyClick(bar->Field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // Gives a close that Esc might have set off time to happen; checked at once, the frame could
    // still be visible.
    HandleEventsFor(300);
    EXPECT_TRUE(Frame()->isVisible());
}

TEST_F(FrameCommandsTest, ThePasswordListOpensForEditingNotAsAQuestion) {
    StartReader();
    // Starts as the opposite of what is expected, so only a value read from the dialog can make
    // the last check pass.
    bool askMode = true;
    ModalAnswerer<CArchivePasswordsDlg> user([&](CArchivePasswordsDlg* dialog) {
        askMode = dialog->m_bAskMode;
        dialog->reject();
    });
    Frame()->OnCmdMsg(ID_ARCHIVE_PASSWORDS);
    EXPECT_TRUE(user.Answered());
    EXPECT_FALSE(askMode);
}

}  // namespace
