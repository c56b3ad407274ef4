// The option dialogs run through the frame's commands of a real reader: what
// each shows for the stored options, what its controls do to each other, and
// the keys OK writes, in their order, into a section emptied before.
#include "tests/gui/DialogTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "browser/EngineOptionKey.h"
#include "browser/ResSchemeHandler.h"
#include "controls/ColourPicker.h"
#include "dialogs/ArchiveHomePagesDlg.h"
#include "dialogs/DisplayWidthDlg.h"
#include "dialogs/DownloadControlDlg.h"
#include "dialogs/EscKeyDlg.h"
#include "dialogs/HomePageDlg.h"
#include "dialogs/HtmlDisplayDlg.h"
#include "dialogs/PageScrollDlg.h"
#include "dialogs/WindowFilterDlg.h"
#include "dialogs/ZoomDlg.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Opens option dialogs by sending their commands to the main frame, works their controls from a
// callback, and then compares what reached the ini file, the filter words or the view. A typical
// case passes through StartCase, Run and Written in that order: options set in memory, the dialog
// used and closed with OK, the section read back. The tests share the global option block, the
// global filter words and the ini file, so a case has to set what it relies on before its dialog
// opens. Message boxes and colour choosers are answered by objects created before the click or
// command that brings them up. The later tests build dialogs directly to walk their focus chain,
// or leave them without OK to show that the ini file stays the same.
class OptionDlgsTest : public ReaderTest {
protected:
    // The base class is set up first because StartReader builds on it. A fatal assertion ends
    // SetUp, so WaitForPage is never handed a null view. Waiting for the home page lets a test
    // begin with the first load finished, not with one that could still change the view under it.
    void SetUp() override {
        ReaderTest::SetUp();
        m_view = StartReader();
        ASSERT_NE(m_view, nullptr);
        ASSERT_TRUE(WaitForPage(m_view, kHomePageResource));
    }

    // The options a case starts from: in memory only, the section emptied, so
    // that what the dialog writes is all the section holds of these keys.
    void StartCase(const std::vector<std::pair<int, int>>& options) {
        // The reset has to come before the loop, or it would wipe out the case's own values.
        // Options a case does not name are thus at their reset values, whatever an earlier round
        // of the same test left behind.
        theParaBlock.Reset(false);
        ASSERT_TRUE(platform::IniDeleteSection(m_ini, "ParaBlock"));
        for (const auto& [index, value] : options) theParaBlock.SetInt(index, value, false);
    }

    template <class Dialog>
    void Run(int command, const std::function<void(Dialog*)>& use, bool pressOk = true) {
        RunDialogCommand<Dialog>(command, use, pressOk);
    }

    // The keys of the section that are in `keys`, in file order, with values.
    KeyValues Written(const std::set<std::string>& keys) const {
        // A vector and not a map, so that comparing it with the expected list checks the order of
        // the keys as well as their values. A key the dialog failed to write is simply absent here
        // and makes the comparison fail.
        KeyValues written;
        for (auto& [key, value] : platform::IniReadSection(m_ini, "ParaBlock")) {
            if (keys.count(key)) written.emplace_back(key, value);
        }
        return written;
    }

    // Turns an expected list into the filter for Written. Keys outside that list are ignored, so a
    // test notices a missing, changed or misplaced key but not an additional one.
    static std::set<std::string> KeysOf(const KeyValues& expected) {
        std::set<std::string> keys;
        for (const auto& [key, value] : expected) keys.insert(key);
        return keys;
    }

    template <class T = QWidget>
    static T* Item(QWidget* dialog, int id) {
        T* item = GetDlgItem<T>(dialog, id);
        // EXPECT and not ASSERT, because the fatal kind can only be used in functions that return
        // void. The id in the message tells which control was looked for.
        EXPECT_NE(item, nullptr) << "no control " << id;
        return item;
    }

    // Goes through key events, so that the field accepts or refuses the characters one at a time
    // as it would for a user; setValue would skip that. Selecting everything first makes the
    // single Backspace empty the field. Without it the new digits would be added to what is left
    // of the old ones.
    static void TypeInto(QSpinBox* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Set once in SetUp from StartReader and not deleted by the fixture.
    CTomelarkView* m_view = nullptr;
};

// The rows fix how modes and radios match: 0 is the IE colour, 1 the own colour, 2 the page's
// colour. A stored 7 matches none of them, no radio is checked, and OK then writes -1 instead of
// keeping the 7.
TEST_F(OptionDlgsTest, HtmlDisplayShowsAndStoresTheModeAndTheColour) {
    struct Case {
        const char* name;
        int mode;
        int colour;
        int shownRadio;  // 0: none
        std::function<void(CHtmlDisplayDlg*)> change;
        KeyValues written;
    };
    // Colours hold red in the lowest byte, so this red is 0x0000FF and is written as 255. The
    // first row's 0xF1EBE4 reads the same way: blue F1, green EB, red E4, or 15854564 in decimal.
    const COLORREF red = CColourPicker::Palette()[16].colour;
    // The default palette entry stores 0xFF000000. The ini file holds signed numbers, which is why
    // the expected text is -16777216.
    const Case cases[] = {
        {"defaults unchanged", 0, 0xF1EBE4, CHtmlDisplayDlg::IDC_USE_IE_BKCOLOR, nullptr,
         {{"PARA_USE_MY_BKCOLOR", "0"}, {"PARA_MY_BKCOLOR", "15854564"}}},
        {"own colour chosen from the palette", 2, 0x123456, CHtmlDisplayDlg::IDC_USE_PAGE_BKCOLOR,
         [&](CHtmlDisplayDlg* d) {
             Item<QAbstractButton>(d, CHtmlDisplayDlg::IDC_USE_MY_BKCOLOR)->click();
             UsePalette(d->ColourButton(), PaletteIndexOf(red));
         },
         {{"PARA_USE_MY_BKCOLOR", "1"}, {"PARA_MY_BKCOLOR", std::to_string(red)}}},
        {"the default entry stores the default value", 1, 0x123456, CHtmlDisplayDlg::IDC_USE_MY_BKCOLOR,
         [](CHtmlDisplayDlg* d) { UsePalette(d->ColourButton(), CColourPopup::kDefaultEntry); },
         {{"PARA_USE_MY_BKCOLOR", "1"}, {"PARA_MY_BKCOLOR", "-16777216"}}},
        {"a mode matching no radio selects none", 7, 0x10, 0, nullptr,
         {{"PARA_USE_MY_BKCOLOR", "-1"}, {"PARA_MY_BKCOLOR", "16"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both options are set in every round, as the reset in StartCase would otherwise put its
        // own values in place of those of the row.
        StartCase({{PARA_USE_MY_BKCOLOR, c.mode}, {PARA_MY_BKCOLOR, c.colour}});
        Run<CHtmlDisplayDlg>(ID_HTML_DISPLAY, [&](CHtmlDisplayDlg* d) {
            EXPECT_EQ(d->windowTitle(), "HTML文件显示");
            EXPECT_EQ(CheckedId(d->BackgroundMode()), c.shownRadio);
            EXPECT_EQ(d->ColourButton()->GetColour(), static_cast<COLORREF>(c.colour));
            // A row without a change function tests the plain round trip: the dialog is opened,
            // nothing is touched, and OK writes what the controls show.
            if (c.change) c.change(d);
        });
        // Runs after the dialog has closed, since the keys are written by OK and not while the
        // controls are being changed.
        EXPECT_EQ(Written(KeysOf(c.written)), c.written);
    }
}

TEST_F(OptionDlgsTest, TheColourButtonShowsItsFillForTheDefaultValueAndWhileDisabled) {
    // The default value is no colour of its own, so the button has to show a substitute, here red
    // E4, green EB, blue F1.
    StartCase({{PARA_MY_BKCOLOR, static_cast<int>(CLR_DEFAULT)}});
    Run<CHtmlDisplayDlg>(ID_HTML_DISPLAY, [](CHtmlDisplayDlg* d) {
        CColourPicker* picker = d->ColourButton();
        EXPECT_EQ(picker->ShownColour(), QColor(0xE4, 0xEB, 0xF1));
        // With red in the lowest byte, 0x0000FF is pure red and not blue.
        picker->SetColour(0x0000FF);
        EXPECT_EQ(picker->ShownColour(), QColor(Qt::red));
        // What the button shows is what is painted in its middle.
        EXPECT_EQ(picker->grab().toImage().pixelColor(picker->width() / 2 - 6, picker->height() / 2), QColor(Qt::red));
        // A disabled button shows the same substitute although red has just been set, so
        // ShownColour and the colour that was set can differ.
        picker->setEnabled(false);
        EXPECT_EQ(picker->ShownColour(), QColor(0xE4, 0xEB, 0xF1));
    });
}

TEST_F(OptionDlgsTest, ThePaletteTellsOfEveryMoveAndOfTheChoice) {
    StartCase({});
    Run<CDisplayWidthDlg>(ID_WIDTH_OPTIONS, [](CDisplayWidthDlg* d) {
        CColourPicker* picker = d->ColourButton();
        std::vector<std::pair<COLORREF, int>> moves;
        std::vector<std::pair<COLORREF, int>> chosen;
        // Moves and choices are collected apart, because SelChange comes with every step of the
        // arrows while SelEndOk has to wait until an entry is taken.
        QObject::connect(picker, &CColourPicker::SelChange, [&](COLORREF c, int id) { moves.emplace_back(c, id); });
        QObject::connect(picker, &CColourPicker::SelEndOk, [&](COLORREF c, int id) { chosen.emplace_back(c, id); });
        picker->click();
        // The popup is not taken to exist as soon as click returns. Waiting for it keeps the next
        // line from using a null pointer.
        ASSERT_TRUE(WaitUntil([&] { return picker->Popup() != nullptr; }, 5000));
        CColourPopup* popup = picker->Popup();
        // Black (0) is the colour now: the arrows move from it.
        EXPECT_EQ(popup->Selected(), 0);
        // The palette has eight entries to a row. Right goes from 0 to 1, Down from 1 to 9, Up
        // back to 1, and Up from the top row reaches the default entry, which is reported as
        // CLR_DEFAULT.
        QTest::keyClick(popup, Qt::Key_Right);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Up);
        QTest::keyClick(popup, Qt::Key_Up);
        // The signals carry the id of the button, so a receiver can tell which picker is speaking.
        const int id = CDisplayWidthDlg::IDC_COLOUR;
        const auto& palette = CColourPicker::Palette();
        EXPECT_EQ(moves, (std::vector<std::pair<COLORREF, int>>{
                             {palette[1].colour, id}, {palette[9].colour, id}, {palette[1].colour, id}, {CLR_DEFAULT, id}}));
        // Four moves have been reported and still nothing is chosen; moving through the palette is
        // not a choice.
        EXPECT_TRUE(chosen.empty());
        // From the default entry Down leads back to entry 0, which Return then chooses.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        EXPECT_EQ(chosen, (std::vector<std::pair<COLORREF, int>>{{palette[0].colour, id}}));
        EXPECT_EQ(picker->GetColour(), palette[0].colour);
        // Escape leaves the colour as it was.
        picker->click();
        ASSERT_TRUE(WaitUntil([&] { return picker->Popup() != nullptr; }, 5000));
        // The move to another entry comes first, so that Escape has something to give up. The
        // number of choices staying at 1 shows that no SelEndOk was sent for it.
        QTest::keyClick(picker->Popup(), Qt::Key_Right);
        QTest::keyClick(picker->Popup(), Qt::Key_Escape);
        EXPECT_EQ(picker->GetColour(), palette[0].colour);
        EXPECT_EQ(chosen.size(), 1u);
        // "其它..." asks the colour chooser; what it gives is chosen, a cancel keeps the colour.
        for (const bool accept : {true, false}) {
            // Has to exist before UsePalette opens the chooser, as the answer is given from inside
            // that modal dialog. A new one is made for each of the two rounds.
            ModalAnswerer<QColorDialog> chooser([&](QColorDialog* colours) {
                colours->setCurrentColor(QColor(0x12, 0x34, 0x56));
                if (accept) {
                    colours->accept();
                } else {
                    colours->reject();
                }
            });
            UsePalette(picker, CColourPopup::kCustomEntry);
            ASSERT_TRUE(WaitUntil([&] { return chooser.Answered(); }, 5000));
            // The answer is given inside the chooser, so a little event time is left for its
            // closing to reach the picker before the next round or the checks.
            HandleEventsFor(50);
        }
        // Red 12, green 34 and blue 56 become 0x563412, with red in the lowest byte.
        EXPECT_EQ(picker->GetColour(), 0x563412u);
        EXPECT_EQ(chosen.back(), std::make_pair(COLORREF{0x563412}, id));
        // Both rounds offer the same colour, so the colour alone could not tell a refused choice
        // from an accepted one. The count does: black and the accepted colour make 2, and a cancel
        // that chose would make 3.
        EXPECT_EQ(chosen.size(), 2u);
        // Every entry has its name as a tool tip and every name is different.
        std::set<std::string> names;
        // The set drops repeats, so equal sizes mean that no name occurs twice.
        for (const auto& entry : palette) names.insert(entry.name);
        EXPECT_EQ(names.size(), palette.size());
    });
}

TEST_F(OptionDlgsTest, WindowFilterWritesTheWordsAsTypedAndUsesThemTrimmed) {
    StartCase({{PARA_NO_POP_WND, 0}, {PARA_ONE_INSTANCE, 1}, {PARA_WND_FILTER, 1}});
    // Given straight to the memory the dialog is filled from. In the box a line end follows the
    // last word too, so the next word can be typed on a line of its own.
    g_filterWords = {"ads", "popup"};
    Run<CWindowFilterDlg>(ID_WINDOW_FILTER, [](CWindowFilterDlg* d) {
        EXPECT_EQ(d->WordsEdit()->toPlainText(), "ads\npopup\n");
        EXPECT_FALSE(Item<QCheckBox>(d, CWindowFilterDlg::IDC_NO_POP_WND)->isChecked());
        // With the pop-up option at 0 this box keeps its tick but cannot be clicked. Its stored 1
        // must still be written on OK, as the expected list below demands.
        QCheckBox* oneInstance = Item<QCheckBox>(d, CWindowFilterDlg::IDC_ONE_INSTANCE);
        EXPECT_TRUE(oneInstance->isChecked());
        EXPECT_FALSE(oneInstance->isEnabled());
        Item<QCheckBox>(d, CWindowFilterDlg::IDC_NO_POP_WND)->click();
        Item<QCheckBox>(d, CWindowFilterDlg::IDC_WND_FILTER)->click();
        d->WordsEdit()->clear();
        d->WordsEdit()->setFocus();
        // The spaces around the words and the empty line typed next are there to tell the two
        // results apart: the file keeps them, the list in use does not.
        QTest::keyClicks(d->WordsEdit(), "  spaced word  ");
        QTest::keyClick(d->WordsEdit(), Qt::Key_Return);
        QTest::keyClick(d->WordsEdit(), Qt::Key_Return);
        QTest::keyClicks(d->WordsEdit(), "second");
        // Enter in the box makes a new line; the dialog is still open.
        EXPECT_TRUE(d->isVisible());
    });
    // Line ends are written as CR LF, the empty line stays, and no line end is added after the
    // last word. From the same text the filter takes two words, without their outer spaces and
    // without an entry for the empty line.
    EXPECT_EQ(TempDir::Read(g_filterFilePath), "  spaced word  \r\n\r\nsecond");
    EXPECT_EQ(g_filterWords, (std::vector<std::string>{"spaced word", "second"}));
    const KeyValues expected{{"PARA_NO_POP_WND", "1"}, {"PARA_ONE_INSTANCE", "1"}, {"PARA_WND_FILTER", "0"}};
    EXPECT_EQ(Written(KeysOf(expected)), expected);
}

// A word of bytes no code page reads (shown with U+FFFD) is written in its own
// bytes while its line is left as it was; what the user typed is UTF-8.
TEST_F(OptionDlgsTest, AWindowFilterWordNoCodePageReadsIsWrittenInItsOwnBytes) {
    StartCase({});
    // The file has to be written before LoadFilterWords is called, since the words and the bytes
    // behind them come from it.
    WriteFileBytes(g_filterFilePath, "ads\xB0\r\npopup\r\n");
    LoadFilterWords();
    // Two rounds, because the second dialog opens on what the first one saved. The byte B0 has to
    // survive that as well and must not turn into the encoded U+FFFD that the words in memory
    // show.
    for (const char* typed : {"new", "again"}) {
        Run<CWindowFilterDlg>(ID_WINDOW_FILTER, [&](CWindowFilterDlg* d) {
            // The text ends with a line end, so typing at its end starts a new line and leaves the
            // line with the odd byte untouched.
            d->WordsEdit()->moveCursor(QTextCursor::End);
            d->WordsEdit()->setFocus();
            QTest::keyClicks(d->WordsEdit(), QString::fromUtf8(typed));
            QTest::keyClick(d->WordsEdit(), Qt::Key_Return);
        });
    }
    EXPECT_EQ(TempDir::Read(g_filterFilePath), "ads\xB0\r\npopup\r\nnew\r\nagain\r\n");
    EXPECT_EQ(g_filterWords, (std::vector<std::string>{"ads\uFFFD", "popup", "new", "again"}));
}

TEST_F(OptionDlgsTest, AWindowFilterFileThatCannotBeWrittenKeepsTheDialogOpen) {
    StartCase({});
    g_filterWords = {"old"};
    // The file has to go first, because no folder can be created under a name that a file still
    // holds.
    std::filesystem::remove(g_filterFilePath);
    // A folder where the file should be: no file can replace it, not even for root.
    std::filesystem::create_directories(g_filterFilePath);
    // Something inside the folder keeps it from being removed or replaced as an empty one could
    // be. The file is read again at the end to show that the failed save did not touch it.
    WriteFileBytes(g_filterFilePath + "/kept", "kept");
    // Taken after StartCase, which changes the ini file itself by deleting the section.
    const std::string before = TempDir::Read(m_ini);
    QString notice;
    bool stayedOpen = false;
    Run<CWindowFilterDlg>(ID_WINDOW_FILTER, [&](CWindowFilterDlg* d) {
        d->WordsEdit()->setPlainText("new");
        // Created before OK is clicked, because the message box appears during that click and has
        // to be answered before the click returns.
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        // Clicked here and not left to Run, since the state right after the failed save is what
        // matters: the dialog still visible and the typed text still in its box. Cancel then ends
        // the dialog.
        d->OkButton()->click();
        stayedOpen = d->isVisible();
        EXPECT_EQ(d->WordsEdit()->toPlainText(), "new");
        d->CancelButton()->click();
    });
    EXPECT_EQ(notice, "窗口过滤器文件无法保存。");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(TempDir::Read(g_filterFilePath + "/kept"), "kept");
    // A failed save leaves nothing half done: the words in use are still the old ones, and no
    // option key reached the ini file either.
    EXPECT_EQ(g_filterWords, std::vector<std::string>{"old"});
    EXPECT_EQ(TempDir::Read(m_ini), before);
}

TEST_F(OptionDlgsTest, DownloadControlWritesItsSixBoxesInItsOrder) {
    // The boxes not named here start from the reset values, so the image box is expected to be
    // empty at first.
    StartCase({{PARA_NO_SCRIPT, 1}, {PARA_NO_SOUND, 1}});
    Run<CDownloadControlDlg>(ID_DOWNLOAD_CONTROL, [](CDownloadControlDlg* d) {
        EXPECT_TRUE(Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_SCRIPT)->isChecked());
        EXPECT_TRUE(Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_SOUND)->isChecked());
        EXPECT_FALSE(Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_IMAGE)->isChecked());
        Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_SCRIPT)->click();
        Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_IMAGE)->click();
        Item<QCheckBox>(d, CDownloadControlDlg::IDC_NO_VIDEO)->click();
    });
    // The clicks turn script from 1 to 0 and image and video from 0 to 1. Sound keeps its stored
    // 1, and the two untouched boxes are written as 0, so OK writes the whole group and not just
    // the changes.
    const KeyValues expected{{"PARA_NO_ACTIVEX", "0"}, {"PARA_NO_IMAGE", "1"}, {"PARA_NO_JAVA", "0"},
                             {"PARA_NO_SCRIPT", "0"},  {"PARA_NO_SOUND", "1"}, {"PARA_NO_VIDEO", "1"}};
    EXPECT_EQ(Written(KeysOf(expected)), expected);
    // The view asks the engine with the new flags: images off, sounds off, videos off.
    EXPECT_EQ(m_view->DownloadFlags(), 0u);
}

TEST_F(OptionDlgsTest, HomePageRecognisesTheStoredPageAndStoresTheChoice) {
    struct Case {
        const char* stored;
        int shownRadio;  // 0: none
        int choose;      // 0: no change
        const char* written;
    };
    // The star has to match exactly, so a leading space leaves the radios empty, whereas
    // about:blank is found in any case and written back in small letters. When no radio is
    // checked, as for a web address, OK writes an empty value and the stored text is gone.
    const Case cases[] = {
        {"", CHomePageDlg::IDC_OWN_HOMEPAGE, 0, ""},
        {"*", CHomePageDlg::IDC_IE_HOMEPAGE, 0, "*"},
        {" *", 0, 0, ""},
        {"ABOUT:Blank", CHomePageDlg::IDC_BLANK_HOMEPAGE, 0, "about:blank"},
        {"http://example.com/", 0, 0, ""},
        {"", CHomePageDlg::IDC_OWN_HOMEPAGE, CHomePageDlg::IDC_IE_HOMEPAGE, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StartCase({});
        // StartCase takes numbers only, so the text is set separately, and after it because of the
        // reset.
        theParaBlock.m_strings.SetString(PARA_STR_HOMEPAGE, c.stored, false);
        Run<CHomePageDlg>(ID_HOMEPAGE_OPTIONS, [&](CHomePageDlg* d) {
            EXPECT_EQ(CheckedId(d->Choice()), c.shownRadio);
            if (c.choose) Item<QAbstractButton>(d, c.choose)->click();
        });
        EXPECT_EQ(ReadIni("ParaBlock", "Homepage"), c.written);
    }
}

TEST_F(OptionDlgsTest, TheCurrentPageBecomesTheHomePageAndOpensAfterOk) {
    // The space in the name matters: the view reports the page with %20, so the test can tell the
    // address of the page from the path that was opened.
    const std::string page = m_files.path().string() + "/start here.htm";
    WriteFileBytes(page, "<html><body>mine</body></html>");
    m_view->OpenLocation(page);
    ASSERT_TRUE(WaitForPage(m_view, "start%20here.htm"));
    const QString location = m_view->GetLocationURL();
    StartCase({});
    Run<CHomePageDlg>(ID_HOMEPAGE_OPTIONS, [](CHomePageDlg* d) {
        Item<QAbstractButton>(d, CHomePageDlg::IDC_CURRENT_HOMEPAGE)->click();
    });
    // What is stored is the location as the view reports it, taken before the dialog was opened.
    EXPECT_EQ(ReadIni("ParaBlock", "Homepage"), location.toStdString());

    // Another choice, and the view goes to the new home page once the dialog is gone.
    Run<CHomePageDlg>(ID_HOMEPAGE_OPTIONS, [](CHomePageDlg* d) {
        Item<QAbstractButton>(d, CHomePageDlg::IDC_BLANK_HOMEPAGE)->click();
    });
    // The page is waited for and not checked at once, because the move to it takes place after the
    // dialog has closed.
    EXPECT_TRUE(WaitForPage(m_view, "about:blank"));
}

TEST_F(OptionDlgsTest, EscKeyStoresTheChosenAction) {
    struct Case {
        int stored;
        int shownRadio;
        int choose;
        const char* written;
    };
    // A stored 2 fits neither radio and comes back as -1, the same rule as for the background
    // mode. The other rows store 0 for exit and 1 for hide.
    const Case cases[] = {
        {0, CEscKeyDlg::IDC_ESC_EXIT, 0, "0"},
        {1, CEscKeyDlg::IDC_ESC_HIDE, CEscKeyDlg::IDC_ESC_EXIT, "0"},
        {2, 0, 0, "-1"},
        {0, CEscKeyDlg::IDC_ESC_EXIT, CEscKeyDlg::IDC_ESC_HIDE, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StartCase({{PARA_ESC_KEY, c.stored}});
        Run<CEscKeyDlg>(ID_ESC_KEY_OPTIONS, [&](CEscKeyDlg* d) {
            EXPECT_EQ(d->windowTitle(), "ESC键设置");
            EXPECT_EQ(CheckedId(d->Action()), c.shownRadio);
            if (c.choose) Item<QAbstractButton>(d, c.choose)->click();
        });
        EXPECT_EQ(Written({"PARA_ESC_KEY"}), (KeyValues{{"PARA_ESC_KEY", c.written}}));
    }
}

TEST_F(OptionDlgsTest, ZoomStoresAValueInsideItsRangeWhateverIsTyped) {
    struct Case {
        int stored;
        const char* typed;
        int written;
    };
    // Typing stops where the arrows' range ends: "500" is refused, so "50" stays;
    // "7" is below the range and leaves the arrows where they were.
    const Case cases[] = {{150, nullptr, 150}, {100, "5000", 50}, {100, "7", 100}, {100, "300", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "unchanged");
        // The capability has to be set again in each round because of the reset; without it the
        // command shows a notice and opens no dialog.
        StartCase({{PARA_ZOOM_PERSENT, c.stored}, {RARA_CAN_ZOOM, 1}});
        Run<CZoomDlg>(ID_ZOOM_OPTIONS, [&](CZoomDlg* d) {
            EXPECT_EQ(d->ZoomField()->value(), c.stored);
            if (c.typed) TypeInto(d->ZoomField(), QString::fromLatin1(c.typed));
        });
        const int written = std::stoi(ReadIni("ParaBlock", "PARA_ZOOM_PERSENT"));
        EXPECT_EQ(written, c.written);
        // The two bounds tie the table to the dialog's own constants, so a changed range shows up
        // here even if the table is changed along with it.
        EXPECT_GE(written, CZoomDlg::kMinZoom);
        EXPECT_LE(written, CZoomDlg::kMaxZoom);
    }
}

TEST_F(OptionDlgsTest, ZoomWithoutTheEngineCapabilitySaysSoAndOpensNoDialog) {
    StartCase({{RARA_CAN_ZOOM, 0}});
    QString notice;
    // Waits for a message box and not for the zoom dialog, which is why the command is sent
    // directly here and not through Run.
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_ZOOM_OPTIONS);
    // The engine version stands between the two checked parts and is left open, so the test does
    // not depend on it.
    EXPECT_TRUE(notice.startsWith("抱歉，此功能只能在IE 5.5以上环境下运行。\n您当前使用的是IE ")) << notice.toStdString();
    EXPECT_TRUE(notice.endsWith("，请升级您的IE。"));
    EXPECT_TRUE(Written({"PARA_ZOOM_PERSENT"}).empty());
}

TEST_F(OptionDlgsTest, AZoomStyleSheetThatCannotBeWrittenIsReported) {
    StartCase({{RARA_CAN_ZOOM, 1}});
    // A folder where the style sheet should be: not even root can replace it.
    const std::string sheet = GetZoomStyleSheetPath();
    std::filesystem::remove(sheet);
    std::filesystem::create_directories(sheet);
    struct Case {
        int zoom;
        const char* notice;  // empty: none
    };
    // At 100 no sheet is due, so none is missed.
    const Case cases[] = {{150, "显示比例样式表无法保存。"}, {100, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        QString notice;
        // Also created for the row at 100, where no box is due. The notice then stays empty, and
        // that is what the row expects.
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        Run<CZoomDlg>(ID_ZOOM_OPTIONS, [&](CZoomDlg* d) { d->ZoomField()->setValue(c.zoom); });
        EXPECT_EQ(notice, QString::fromUtf8(c.notice));
        // Unlike the filter words, the zoom is stored even though its file could not be written.
        // The factor of the view follows it as well: 150 gives 1.5.
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_ZOOM_PERSENT"), std::to_string(c.zoom));
        // The zoom applies all the same.
        EXPECT_DOUBLE_EQ(m_view->GetBrowserWindow()->zoomFactor(), c.zoom / 100.0);
    }
}

TEST_F(OptionDlgsTest, ScrollingGoesOnWithTheNewSettingsAndDoesNotStartOfItself) {
    for (const bool scrolling : {false, true}) {
        SCOPED_TRACE(scrolling ? "scrolling" : "still");
        StartCase({{PARA_SCROLL_TYPE, 0}});
        // Started after StartCase, so that it begins with smooth scrolling, type 0, and the dialog
        // changes the type while the view is moving.
        if (scrolling) m_view->StartAutoScroll();
        Run<CPageScrollDlg>(ID_SCROLL_OPTIONS, [](CPageScrollDlg* d) {
            d->PageSpeedList()->setCurrentIndex(2);  // page turns from now on
        });
        EXPECT_EQ(theParaBlock.GetInt(PARA_SCROLL_TYPE), 1);
        // One check for both rounds: a view that scrolled has to go on, and one that stood still
        // must not be set going by OK.
        EXPECT_EQ(m_view->IsAutoScrolling(), scrolling);
        // Keeps the scrolling from running on into what follows the round.
        m_view->StopAutoScroll();
    }
}

TEST_F(OptionDlgsTest, DisplayWidthPacksTheFillIntoTheColourAndFollowsTheControls) {
    struct Case {
        const char* name;
        int limitIt;
        int width;
        int colour;
        int shownLimit;
        int shownFill;
        COLORREF shownColour;
        std::function<void(CDisplayWidthDlg*)> change;
        KeyValues written;
    };
    const COLORREF green = CColourPicker::Palette()[11].colour;
    // The top byte FF means the window colour as fill, and the lower three bytes keep the chosen
    // colour. 0xFF0000FF is thus window fill with red remembered, written as -16776961; choosing
    // the colour fill drops the top byte and leaves 255.
    const Case cases[] = {
        {"window colour kept with the low bits", 0, 700, static_cast<int>(0xFF0000FFu), CDisplayWidthDlg::IDC_NO_LIMIT,
         CDisplayWidthDlg::IDC_FILL_WINDOW, 0x0000FF, nullptr,
         {{"PARA_WIDTH_LIMITED", "700"}, {"PARA_WIDTH_LIMIT_IT", "0"}, {"PARA_WIDTH_LIMITED_BG_COLOR", "-16776961"}}},
        {"the chosen fill stores the low bits alone", 0, 700, static_cast<int>(0xFF0000FFu),
         CDisplayWidthDlg::IDC_NO_LIMIT, CDisplayWidthDlg::IDC_FILL_WINDOW, 0x0000FF,
         [](CDisplayWidthDlg* d) { Item<QAbstractButton>(d, CDisplayWidthDlg::IDC_FILL_COLOUR)->click(); },
         {{"PARA_WIDTH_LIMITED", "700"}, {"PARA_WIDTH_LIMIT_IT", "0"}, {"PARA_WIDTH_LIMITED_BG_COLOR", "255"}}},
        {"a move of the arrows chooses the limit", 0, 700, 0, CDisplayWidthDlg::IDC_NO_LIMIT,
         CDisplayWidthDlg::IDC_FILL_COLOUR, 0,
         [](CDisplayWidthDlg* d) {
             // One step takes 700 to 701. The radio is checked while the dialog is open, so the
             // switch to the limit has to come from the step itself and not from OK.
             d->WidthField()->stepUp();
             EXPECT_EQ(CheckedId(d->LimitMode()), CDisplayWidthDlg::IDC_LIMIT);
         },
         {{"PARA_WIDTH_LIMITED", "701"}, {"PARA_WIDTH_LIMIT_IT", "1"}, {"PARA_WIDTH_LIMITED_BG_COLOR", "0"}}},
        {"moving through the palette chooses the colour fill at once", 1, 1000, static_cast<int>(0xFF000000u),
         CDisplayWidthDlg::IDC_LIMIT, CDisplayWidthDlg::IDC_FILL_WINDOW, 0,
         [&](CDisplayWidthDlg* d) {
             // The false makes this a move through the palette without a choice, and the fill
             // radio must have changed already. The second call then really chooses the colour, so
             // that green is what gets written.
             UsePalette(d->ColourButton(), PaletteIndexOf(green), false);
             EXPECT_EQ(CheckedId(d->FillMode()), CDisplayWidthDlg::IDC_FILL_COLOUR);
             UsePalette(d->ColourButton(), PaletteIndexOf(green));
         },
         {{"PARA_WIDTH_LIMITED", "1000"}, {"PARA_WIDTH_LIMIT_IT", "1"},
          {"PARA_WIDTH_LIMITED_BG_COLOR", std::to_string(green)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase({{PARA_WIDTH_LIMIT_IT, c.limitIt}, {PARA_WIDTH_LIMITED, c.width},
                   {PARA_WIDTH_LIMITED_BG_COLOR, c.colour}});
        Run<CDisplayWidthDlg>(ID_WIDTH_OPTIONS, [&](CDisplayWidthDlg* d) {
            EXPECT_EQ(CheckedId(d->LimitMode()), c.shownLimit);
            EXPECT_EQ(CheckedId(d->FillMode()), c.shownFill);
            // The button gets the colour without the top byte, so a stored 0xFF000000 shows as 0
            // here and not as the default value.
            EXPECT_EQ(d->ColourButton()->GetColour(), c.shownColour);
            EXPECT_EQ(d->WidthField()->value(), c.width);
            if (c.change) c.change(d);
        });
        EXPECT_EQ(Written(KeysOf(c.written)), c.written);
    }
}

TEST_F(OptionDlgsTest, AfterTheDisplayWidthDialogTheViewShowsTheBands) {
    // The window has to be clearly wider than the limit of 400 set below, or no room would be left
    // for bands at the sides.
    m_app->GetMainWnd()->resize(1000, 700);
    StartCase({});
    const COLORREF red = CColourPicker::Palette()[16].colour;
    Run<CDisplayWidthDlg>(ID_WIDTH_OPTIONS, [&](CDisplayWidthDlg* d) {
        Item<QAbstractButton>(d, CDisplayWidthDlg::IDC_LIMIT)->click();
        d->WidthField()->setValue(400);
        UsePalette(d->ColourButton(), PaletteIndexOf(red));
    });
    ASSERT_TRUE(WaitForPage(m_view, kHomePageResource));
    QWebEngineView* browser = m_view->GetBrowserWindow();
    // The width is waited for because the new layout may come after the dialog has closed. On
    // failure the width reached is printed.
    ASSERT_TRUE(WaitUntil([&] { return browser->width() == 400; }, 5000)) << browser->width();
    // A picture of the whole view and not of the browser, since the bands lie outside the browser.
    // Points 5 pixels in from the left and right edges fall inside them.
    const QImage shot = m_view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, m_view->height() / 2), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(m_view->width() - 5, m_view->height() / 2), QColor(Qt::red));
}

TEST_F(OptionDlgsTest, PageScrollChoosesItsTypeFromTheControlsOnceSetUp) {
    struct Case {
        const char* name;
        int type;
        std::function<void(CPageScrollDlg*)> change;
        KeyValues written;
    };
    // The two lists count differently: entry 4 of the smooth speeds is stored as 5, while entry 0
    // of the page speeds is stored as 0. Type 0 is smooth scrolling and type 1 page turns, and a
    // row's change has to move it to the type its control belongs to.
    const Case cases[] = {
        {"values as stored", 0, nullptr,
         {{"PARA_SCROLL_PERIOD", "60"}, {"PARA_SCROLL_TYPE", "0"}, {"PARA_SCROLL_SMOOTH_SPEED", "3"},
          {"PARA_SCROLL_PAGE_SPEED", "5"}, {"PARA_SCROLL_SHOW_TIME", "1"}}},
        {"a page speed chooses page turns", 0, [](CPageScrollDlg* d) { d->PageSpeedList()->setCurrentIndex(0); },
         {{"PARA_SCROLL_PERIOD", "60"}, {"PARA_SCROLL_TYPE", "1"}, {"PARA_SCROLL_SMOOTH_SPEED", "3"},
          {"PARA_SCROLL_PAGE_SPEED", "0"}, {"PARA_SCROLL_SHOW_TIME", "1"}}},
        {"the status-bar box chooses page turns", 0, [](CPageScrollDlg* d) { d->ShowTimeBox()->click(); },
         {{"PARA_SCROLL_PERIOD", "60"}, {"PARA_SCROLL_TYPE", "1"}, {"PARA_SCROLL_SMOOTH_SPEED", "3"},
          {"PARA_SCROLL_PAGE_SPEED", "5"}, {"PARA_SCROLL_SHOW_TIME", "0"}}},
        {"the interval chooses page turns", 0, [](CPageScrollDlg* d) { TypeInto(d->PeriodField(), "90"); },
         {{"PARA_SCROLL_PERIOD", "90"}, {"PARA_SCROLL_TYPE", "1"}, {"PARA_SCROLL_SMOOTH_SPEED", "3"},
          {"PARA_SCROLL_PAGE_SPEED", "5"}, {"PARA_SCROLL_SHOW_TIME", "1"}}},
        {"a smooth speed chooses smooth scrolling", 1, [](CPageScrollDlg* d) { d->SmoothSpeedList()->setCurrentIndex(4); },
         {{"PARA_SCROLL_PERIOD", "60"}, {"PARA_SCROLL_TYPE", "0"}, {"PARA_SCROLL_SMOOTH_SPEED", "5"},
          {"PARA_SCROLL_PAGE_SPEED", "5"}, {"PARA_SCROLL_SHOW_TIME", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored speeds and the interval differ from one another, so a value landing in the
        // wrong control would show up.
        StartCase({{PARA_SCROLL_TYPE, c.type}, {PARA_SCROLL_SMOOTH_SPEED, 3}, {PARA_SCROLL_PERIOD, 60},
                   {PARA_SCROLL_PAGE_SPEED, 5}, {PARA_SCROLL_SHOW_TIME, 1}});
        Run<CPageScrollDlg>(ID_SCROLL_OPTIONS, [&](CPageScrollDlg* d) {
            EXPECT_EQ(d->parentWidget(), m_app->GetMainWnd());
            // Setting the controls up moved no radio.
            EXPECT_EQ(CheckedId(d->ScrollType()), c.type == 0 ? CPageScrollDlg::IDC_SMOOTH : CPageScrollDlg::IDC_PAGE);
            // The texts are compared and not the positions, because the same number stands at a
            // different position in the two lists.
            EXPECT_EQ(d->SmoothSpeedList()->currentText(), "3");
            EXPECT_EQ(d->PageSpeedList()->currentText(), "5");
            EXPECT_EQ(d->PeriodField()->value(), 60);
            if (c.change) c.change(d);
        });
        EXPECT_EQ(Written(KeysOf(c.written)), c.written);
    }
}

// The ids Tab reaches, in order, from the dialog itself.
std::vector<int> TabOrder(QWidget* dialog) {
    std::vector<int> ids;
    // The focus chain is a ring, so the walk ends when it is back at the dialog. It reads the
    // chain instead of pressing Tab, and so works on a dialog that was never shown.
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        // Leaves out widgets that Tab passes over, disabled ones, and labels or inner parts that
        // carry the static id. The result therefore depends on which controls are enabled when the
        // dialog is built.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && GetDlgCtrlID(w) != IDC_STATIC) {
            ids.push_back(GetDlgCtrlID(w));
        }
    }
    return ids;
}

TEST_F(OptionDlgsTest, TabGoesThroughTheControlsInTheDialogsOrder) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        std::vector<int> order;
    };
    // The ids are compared as a sequence with repeats kept: in the last row two neighbouring
    // widgets both answer to 1010. The numbers are written out, so a changed id shows up here too.
    const Case cases[] = {
        {"html display", [] { return std::make_unique<CHtmlDisplayDlg>(); }, {1002, 1001, 1003, 1029, 1, 2}},
        {"window filter", [] { return std::make_unique<CWindowFilterDlg>(); }, {1004, 1006, 1007, 1, 2}},
        {"download control", [] { return std::make_unique<CDownloadControlDlg>(); },
         {1018, 1020, 1019, 1021, 1022, 1023, 1, 2}},
        {"home page", [] { return std::make_unique<CHomePageDlg>(); }, {1028, 1002, 1001, 1029, 1, 2}},
        {"esc key", [] { return std::make_unique<CEscKeyDlg>(); }, {1058, 1001, 1, 2}},
        {"zoom", [] { return std::make_unique<CZoomDlg>(); }, {1039, 1, 2}},
        {"display width", [] { return std::make_unique<CDisplayWidthDlg>(); }, {1013, 1001, 1042, 1044, 1037, 1005, 1, 2}},
        {"page scroll", [] { return std::make_unique<CPageScrollDlg>(); }, {1048, 1001, 1025, 1045, 1026, 1047, 1, 2}},
        {"home-page names", [] { return std::make_unique<CArchiveHomePagesDlg>(); },
         {1010, 1010, 1, 1009, 1027, 1028, 1011, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owned by the loop body, so one dialog is destroyed before the next is built.
        const std::unique_ptr<QDialog> dialog = c.make();
        EXPECT_EQ(TabOrder(dialog.get()), c.order);
    }
}

// Cancel, Esc and the close box write nothing, in every dialog.
TEST_F(OptionDlgsTest, EveryWayOutButOkWritesNothing) {
    const std::function<void(QDialog*)> ways[] = {
        [](QDialog* d) { GetDlgItem<QAbstractButton>(d, COptionDlg::IDC_CANCEL)->click(); },
        [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](QDialog* d) { d->close(); },
    };
    const int commands[] = {ID_HTML_DISPLAY,  ID_WINDOW_FILTER, ID_DOWNLOAD_CONTROL, ID_HOMEPAGE_OPTIONS,
                            ID_ESC_KEY_OPTIONS, ID_ZOOM_OPTIONS, ID_WIDTH_OPTIONS,  ID_SCROLL_OPTIONS};
    for (const int command : commands) {
        for (const auto& way : ways) {
            SCOPED_TRACE(command);
            // The zoom command opens its dialog only with this capability, and the other commands
            // run with it too.
            StartCase({{RARA_CAN_ZOOM, 1}});
            const std::string before = TempDir::Read(m_ini);
            // Waits for the common base class, so one answerer serves all the commands in the
            // list.
            ModalAnswerer<COptionDlg> answerer([&](COptionDlg* d) {
                // Something changed first, so that a write would show.
                for (QAbstractButton* button : d->findChildren<QAbstractButton*>()) {
                    // Buttons that cannot be checked, such as Cancel, are passed over, as pressing
                    // them would close the dialog too early. Disabled ones are left alone as well.
                    if (button->isCheckable() && button->isEnabled()) button->click();
                }
                way(d);
            });
            // Sent directly and not through Run, which would press OK after the callback.
            m_app->GetMainWnd()->OnCmdMsg(command);
            // Makes sure that a dialog really came up. Without this an ignored command would leave
            // the file unchanged and pass the check below.
            ASSERT_TRUE(answerer.Answered());
            EXPECT_EQ(TempDir::Read(m_ini), before);
        }
    }
}

}  // namespace
