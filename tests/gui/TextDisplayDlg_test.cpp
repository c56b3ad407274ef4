// The text-file display options: what the dialog shows for the stored options,
// the schemes, the switch to the engine's own display, the preview as painted,
// what OK writes in its order, and what the frame does after OK.
#include "tests/gui/DialogTestSupport.h"

#include "appcore/ParaBlock.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextMimeFilter.h"
#include "controls/ColourPicker.h"
#include "controls/EllipsisLabel.h"
#include "controls/ImageFileSel.h"
#include "dialogs/TextDisplayDlg.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QTest>
#include <QWebEngineView>

#include <dlfcn.h>

#include <cstdlib>
#include <set>

namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Fixture for tests that open the text display dialog in a running reader. A test stores its
// options first, then calls Start, then Run. What OK wrote is read back from the ini file, and
// what the user would see is read from the dialog or the page.
class TextDisplayDlgTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // The path has to be in place before Start. Tests that need another library overwrite it
        // after SetUp and before starting the reader.
        SetTextHookDllPathForTesting(TOMELARK_BINARY_DIR "/libtomelark_txt.so");
    }
    void TearDown() override {
        ReaderTest::TearDown();
        // Cleared after the base class has taken the reader down, so that the path does not carry
        // over into tests of another fixture in the same process.
        SetTextHookDllPathForTesting({});
    }

    // A failed start is recorded here but does not end the test, so the caller can still receive
    // null. Arguments are passed on as the command line, for example a text file to open.
    CTomelarkView* Start(const QStringList& arguments = {}) {
        CTomelarkView* view = StartReader(arguments);
        EXPECT_NE(view, nullptr);
        return view;
    }

    // Opens the dialog through its menu command and hands it to the callback. With pressOk false
    // the callback has to close the dialog itself, which is why those tests end with a click on
    // Cancel.
    void Run(const std::function<void(CTextDisplayDlg*)>& use, bool pressOk = true) {
        RunDialogCommand<CTextDisplayDlg>(ID_TEXT_DISPLAY, use, pressOk);
    }

    // As a user picks an entry of a drop-down list.
    static void Choose(QComboBox* list, int index) {
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand. Without it, a handler that listens for a user's pick would not
        // run.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    // Waits until the preview shows this colour at the point.
    static bool PreviewShows(CTextDisplayDlg* dialog, const QPoint& at, const QColor& colour, int tolerance = 0) {
        // Polls for up to ten seconds, because the web view loads and paints in its own time. Each
        // attempt grabs the widget afresh. The tolerance applies to each channel separately: with
        // 2, a wanted red of 100 accepts 98 to 102, and one channel outside its range fails the
        // point.
        return WaitUntil(
            [&] {
                const QColor shown = dialog->Preview()->grab().toImage().pixelColor(at);
                return std::abs(shown.red() - colour.red()) <= tolerance &&
                       std::abs(shown.green() - colour.green()) <= tolerance &&
                       std::abs(shown.blue() - colour.blue()) <= tolerance;
            },
            10000);
    }

    static QString Style(CTomelarkView* view, const char* element, const char* property) {
        // Reads the first element that matches the selector. The engine returns computed colours
        // in its own spelling, such as "rgb(60, 179, 113)" with the spaces, so expected values
        // have to be written the same way.
        return view
            ->RunProgramScript(QStringLiteral("getComputedStyle(document.querySelector('%1')).%2")
                                   .arg(QLatin1String(element), QLatin1String(property)))
            .toString();
    }
};

// Widths below 50 count as the window's width: the field then shows 630 but OK writes 0. Stepping
// the arrows turns that display value into a real limit, 630 to 631, and switches the radio
// button. A stored 5000 is cut to 2000 both in the field and in the file.
TEST_F(TextDisplayDlgTest, AStoredWindowWidthShows630AndTheArrowsChooseALimit) {
    struct Case {
        const char* stored;
        int shownMode;
        int shownWidth;
        bool moveArrows;
        const char* written;
    };
    const Case cases[] = {
        {"0", CTextDisplayDlg::IDC_WINDOW_WIDTH, 630, false, "0"},
        {"0", CTextDisplayDlg::IDC_WINDOW_WIDTH, 630, true, "631"},
        {"49", CTextDisplayDlg::IDC_WINDOW_WIDTH, 630, false, "0"},
        {"50", CTextDisplayDlg::IDC_LIMIT_WIDTH, 50, false, "50"},
        {"5000", CTextDisplayDlg::IDC_LIMIT_WIDTH, 2000, false, "2000"},
    };
    // Each case starts and stops its own reader, because the stored width has to be there before
    // the start for the dialog to show it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.moveArrows ? " moved" : ""));
        StoreOption("PARA_TXT_WIDTH", c.stored);
        Start();
        Run([&](CTextDisplayDlg* d) {
            EXPECT_EQ(d->windowTitle(), "文本文件显示设置");
            EXPECT_EQ(CheckedId(d->WidthMode()), c.shownMode);
            EXPECT_EQ(d->WidthField()->value(), c.shownWidth);
            if (c.moveArrows) {
                d->WidthField()->stepUp();
                EXPECT_EQ(CheckedId(d->WidthMode()), CTextDisplayDlg::IDC_LIMIT_WIDTH);
            }
        });
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_TXT_WIDTH"), c.written);
        StopReader();
    }
}

TEST_F(TextDisplayDlgTest, OkWritesEveryValueInItsOrder) {
    Start();
    // With the section gone, the keys found afterwards stand in the order in which they were
    // written. Keys already in the file could otherwise keep their old places and hide a change of
    // order.
    ASSERT_TRUE(platform::IniDeleteSection(m_ini, "ParaBlock"));
    Run([](CTextDisplayDlg* d) {
        Choose(d->PresetList(), 1);  // CRT: black background, green text
        d->BoldBox()->click();
        Choose(d->SizeList(), 12);
        d->LineHeightField()->stepUp();
        EXPECT_EQ(d->SizeList()->currentText(), "12点");
    });
    // A vector of pairs, so the comparison checks order as well as values. The text colour has red
    // in its low byte: 0x0071B33C is red 0x3C, green 0xB3, blue 0x71. The line height of 151 is
    // one arrow step above 150. The key beginning with PAEA is spelled as it is stored.
    const KeyValues expected{
        {"PARA_TXT_WIDTH", "630"},           {"PARA_TXT_BKCOLOR", "0"},     {"PARA_TXT_COLOR", std::to_string(0x0071B33C)},
        {"PAEA_TXT_USE_IE_DEFAULT", "0"},    {"PARA_TXT_FONT_SIZE", "12"},  {"PARA_TXT_BOLD", "1"},
        {"PARA_TXT_UNDER_LINE", "0"},        {"PARA_TXT_BK_IMAGE", "0"},    {"PARA_TXT_LINE_HEIGHT", "151"},
        {"BkImage", ""},                     {"PARA_TXT_FONT_NAME", ""},
    };
    std::set<std::string> keys;
    for (const auto& [key, value] : expected) keys.insert(key);
    KeyValues written;
    // Other keys in the section are skipped, so an unrelated option does not break the test. The
    // ones kept stay in the order of the file.
    for (auto& [key, value] : platform::IniReadSection(m_ini, "ParaBlock")) {
        if (keys.count(key)) written.emplace_back(key, value);
    }
    EXPECT_EQ(written, expected);
}

// Follows one dialog through a pattern scheme, a colour scheme and the caption entry, so each step
// starts from what the previous one left. The stored colour and picture are there to show what a
// scheme replaces and what it leaves.
TEST_F(TextDisplayDlgTest, SchemesSetColoursAndPatternsAndTheCaptionNothing) {
    StoreOption("PARA_TXT_BKCOLOR", std::to_string(0x123456));
    StoreOption("BkImage", "/somewhere/picture.png");
    Start();
    Run(
        [](CTextDisplayDlg* d) {
            EXPECT_EQ(d->PicturePath(), "/somewhere/picture.png");
            const int summer = d->PresetList()->findText("夏之清凉");
            const int lightBlue = d->PresetList()->findText("淡蓝");
            ASSERT_EQ(d->PresetList()->itemText(0), "(预设配色)");
            // The caption at index 0 and 17 schemes.
            ASSERT_EQ(d->PresetList()->count(), 18);

            Choose(d->PresetList(), summer);
            EXPECT_EQ(d->PatternList()->currentText(), "01");
            EXPECT_EQ(d->PicturePath(), "");
            EXPECT_EQ(d->PictureLabel()->text(), "");
            EXPECT_EQ(d->TextColourButton()->GetColour(), 0xFFFFFFu);
            // A scheme with a pattern sets the text colour and drops the picture, but the stored
            // background colour stays as it was underneath.
            EXPECT_EQ(d->BackgroundButton()->GetColour(), 0x123456u);

            Choose(d->PresetList(), lightBlue);
            // Again red is in the low byte: 0xF1EBE4 is red 0xE4, green 0xEB, blue 0xF1. This
            // scheme has a plain colour, so it also takes the pattern of the previous one away.
            EXPECT_EQ(d->BackgroundButton()->GetColour(), 0xF1EBE4u);
            EXPECT_EQ(d->PatternList()->currentText(), "无");
            EXPECT_EQ(d->TextColourButton()->GetColour(), 0x000000u);

            Choose(d->PresetList(), 0);
            EXPECT_EQ(d->BackgroundButton()->GetColour(), 0xF1EBE4u);
            EXPECT_EQ(d->PatternList()->currentText(), "无");

            // A text colour leaves the background alone; a background colour
            // takes the place of the pattern and the picture.
            Choose(d->PatternList(), 4);
            UsePalette(d->TextColourButton(), 16);
            EXPECT_EQ(d->PatternList()->currentIndex(), 4);
            UsePalette(d->BackgroundButton(), 11);
            EXPECT_EQ(d->PatternList()->currentIndex(), 0);
            EXPECT_EQ(d->BackgroundButton()->GetColour(), CColourPicker::Palette()[11].colour);
            d->CancelButton()->click();
        },
        false);
}

TEST_F(TextDisplayDlgTest, TheFontListNamesEachFaceOnceAndMatchesAStoredFaceWhole) {
    const QStringList families = ScalableFontFamilies();
    ASSERT_FALSE(families.isEmpty());
    // A face whose name is the start of another one, as "Arial" is of "Arial Black".
    QString longer = families.front();
    for (const QString& family : families) {
        if (family.size() > longer.size()) longer = family;
    }
    // The longest name less its last letter, as "Arial Blac" would be from "Arial Black". It is
    // the beginning of an installed face but must not be one itself, which the next line makes
    // sure of. A search by prefix would wrongly select the longer face.
    const QString gone = longer.left(longer.size() - 1);
    ASSERT_FALSE(families.contains(gone, Qt::CaseInsensitive));
    struct Case {
        QString stored;
        QString selected;  // empty: none
        std::string written;
    };
    // An empty name selects the default entry. A name in lower case finds its face, and OK writes
    // it back in the list's spelling. A face that is not installed selects nothing, and OK then
    // writes an empty name.
    const Case cases[] = {
        {"", "(缺省)", ""},
        {longer.toLower(), longer, longer.toStdString()},
        {gone, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        StoreOption("PARA_TXT_FONT_NAME", c.stored.toStdString());
        Start();
        Run([&](CTextDisplayDlg* d) {
            QComboBox* list = d->FontList();
            EXPECT_EQ(list->itemText(0), "(缺省)");
            QStringList names;
            for (int i = 1; i < list->count(); ++i) names << list->itemText(i);
            EXPECT_EQ(names, families);
            QStringList folded;
            for (const QString& name : names) {
                // Qt adds the foundry in square brackets when several foundries supply a family of
                // the same name. The list has to show the bare name.
                EXPECT_FALSE(name.contains('[')) << name.toStdString();
                folded << name.toCaseFolded();
            }
            // Folding the case first means that two entries differing only in capitals count as a
            // duplicate and make the sizes differ.
            folded.removeDuplicates();
            EXPECT_EQ(folded.size(), names.size());
            EXPECT_EQ(list->currentIndex() < 0 ? QString() : list->currentText(), c.selected);
        });
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_TXT_FONT_NAME"), c.written);
        StopReader();
    }
}

TEST_F(TextDisplayDlgTest, TheEngineSwitchDisablesTheControlsAndBlanksThePreview) {
    // With the HTML display's colour in force, the background controls are disabled from the
    // start. That makes the return from the engine's display a real check: enabling everything
    // again would be wrong.
    StoreOption("PARA_USE_MY_BKCOLOR", "1");
    Start();
    Run(
        [](CTextDisplayDlg* d) {
            const std::set<int> background{CTextDisplayDlg::IDC_BKCOLOR, CTextDisplayDlg::IDC_PICTURE,
                                           CTextDisplayDlg::IDC_CLEAR, CTextDisplayDlg::IDC_BROWSE};
            // Collects the ids of the enabled widgets at any depth below the dialog. Those with
            // the static id are left out, so the labels are checked on their own further down.
            // isEnabled is also false for a widget whose parent is disabled.
            const auto enabledIds = [d] {
                std::set<int> ids;
                for (QWidget* w : d->findChildren<QWidget*>()) {
                    if (GetDlgCtrlID(w) != IDC_STATIC && w->isEnabled()) ids.insert(GetDlgCtrlID(w));
                }
                return ids;
            };
            // The HTML display's colour decides the background.
            for (const int id : background) EXPECT_FALSE(GetDlgItem(d, id)->isEnabled()) << id;
            EXPECT_TRUE(d->FontList()->isEnabled());

            d->UseEngineBox()->click();
            EXPECT_EQ(enabledIds(), (std::set<int>{COptionDlg::IDC_OK, COptionDlg::IDC_CANCEL, CTextDisplayDlg::IDC_USE_IE}));
            EXPECT_TRUE(WaitUntil([&] { return d->Preview()->url() == QUrl("about:blank"); }, 5000));
            for (QLabel* label : d->findChildren<QLabel*>()) EXPECT_TRUE(label->isEnabled());

            d->UseEngineBox()->click();
            // Unticking brings back the earlier state, with the background controls still disabled
            // while the font and pattern lists work again.
            for (const int id : background) EXPECT_FALSE(GetDlgItem(d, id)->isEnabled()) << id;
            EXPECT_TRUE(d->FontList()->isEnabled());
            EXPECT_TRUE(d->PatternList()->isEnabled());
            d->CancelButton()->click();
        },
        false);
}

TEST_F(TextDisplayDlgTest, ThePreviewPaintsTheColourThePictureAndThePattern) {
    // A solid picture of the test's own.
    QImage solid(40, 40, QImage::Format_RGB32);
    solid.fill(QColor(255, 0, 255));
    // The space and the "#" matter when the path becomes a URL: an unescaped "#" would start a
    // fragment and cut the file name short.
    const std::string picture = m_files.File("solid pink #1.png");
    ASSERT_TRUE(solid.save(QString::fromStdString(picture)));
    const QImage pattern(BuiltInResourcePath("bkimg01.gif"));
    ASSERT_FALSE(pattern.isNull());
    Start();
    Run(
        [&](CTextDisplayDlg* d) {
            const QPoint corner(3, 3);
            Choose(d->PresetList(), d->PresetList()->findText("淡绿"));
            EXPECT_TRUE(PreviewShows(d, corner, QColor(0xDC, 0xE6, 0xDD)));

            // Browse opens the chooser; its choice shows in the preview.
            ModalAnswerer<CImageFileSel> chooser([&](CImageFileSel* files) {
                ChooseFile(files, QString::fromStdString(picture));
            });
            // The answerer has to exist before this click, because the chooser must have been
            // answered by the time the click returns. The line after it checks that.
            GetDlgItem<QAbstractButton>(d, CTextDisplayDlg::IDC_BROWSE)->click();
            ASSERT_TRUE(chooser.Answered());
            EXPECT_EQ(d->PicturePath().toStdString(), picture);
            EXPECT_TRUE(PreviewShows(d, corner, QColor(255, 0, 255)));

            // A pattern under a picture: the picture wins until it is cleared.
            d->PatternList()->setCurrentIndex(2);  // set as a scheme would, not picked
            // Setting the index above sent no activated signal. This click asks for a refresh, so
            // the preview is built again with both a pattern and a picture set.
            d->BoldBox()->click();
            EXPECT_TRUE(PreviewShows(d, corner, QColor(255, 0, 255)));
            GetDlgItem<QAbstractButton>(d, CTextDisplayDlg::IDC_CLEAR)->click();
            EXPECT_EQ(d->PicturePath(), "");
            EXPECT_TRUE(PreviewShows(d, corner, pattern.pixelColor(corner), 2));
            // A point further in shows that the pattern is tiled from the top left corner. With a
            // pattern 100 wide and 50 high, (130, 61) would have to match its pixel (30, 11).
            const QPoint further(130, 61);
            EXPECT_TRUE(PreviewShows(d, further, pattern.pixelColor(further.x() % pattern.width(),
                                                                    further.y() % pattern.height()), 2));
            d->CancelButton()->click();
        },
        false);
}

TEST_F(TextDisplayDlgTest, RefreshesAreCoalescedAndOneFollowsSetUp) {
    Start();
    Run(
        [](CTextDisplayDlg* d) {
            // Set-up asked many times; one refresh came of it.
            EXPECT_TRUE(WaitUntil([&] { return d->RefreshCount() >= 1; }, 5000));
            // Gives a second refresh, if one were still pending, time to run before the count is
            // checked.
            HandleEventsFor(200);
            EXPECT_EQ(d->RefreshCount(), 1);
            // These three changes are made without returning to the event loop, so they may lead
            // to one refresh between them, taking the count from 1 to 2.
            d->BoldBox()->click();
            d->UnderlineBox()->click();
            Choose(d->SizeList(), 3);
            HandleEventsFor(200);
            EXPECT_EQ(d->RefreshCount(), 2);
            d->CancelButton()->click();
        },
        false);
}

TEST_F(TextDisplayDlgTest, ARefusedPictureChangesNothing) {
    // The file really exists under this name, so the chooser can list it and the test can click
    // it.
    const std::string odd = m_files.Write("what?.png", "");
    const std::string kept = m_files.File("kept.png");
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(kept));
    StoreOption("BkImage", kept);
    Start();
    Run(
        [&](CTextDisplayDlg* d) {
            QString notice;
            // Both answerers are set up before Browse is clicked, since the notice and the chooser
            // each appear during that one click. The text is copied out because the box is gone by
            // the time it is checked.
            ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
                notice = box->text();
                box->accept();
            });
            ModalAnswerer<CImageFileSel> chooser([&](CImageFileSel* files) {
                // Opened at the current picture, which it shows.
                EXPECT_EQ(files->directory().absolutePath().toStdString(), m_files.path().string());
                EXPECT_EQ(files->selectedFiles().value(0).toStdString(), kept);
                EXPECT_TRUE(WaitUntil([&] { return !files->Preview()->Bitmap().isNull(); }, 5000));
                // Typed, "?" would make a pattern of the name.
                ClickFile(files, "what?.png");
            });
            GetDlgItem<QAbstractButton>(d, CTextDisplayDlg::IDC_BROWSE)->click();
            ASSERT_TRUE(chooser.Answered());
            EXPECT_TRUE(notice.startsWith("路径含无效字符")) << notice.toStdString();
            // The refused choice must leave the earlier path in place, neither cleared nor
            // replaced.
            EXPECT_EQ(d->PicturePath().toStdString(), kept);
            d->CancelButton()->click();
        },
        false);
}

TEST_F(TextDisplayDlgTest, TheFilterIsWithdrawnOrRegisteredOnlyWhenTheSwitchChanged) {
    SetTextHookDllPathForTesting(TOMELARK_RECORDER_LIBRARY);
    // Opening a library that is already loaded in the process gives the same object, so the log
    // read here is the one that the reader's calls write to. The handle is kept until the reader
    // has stopped, which keeps the log and the two functions loaded.
    void* recorder = dlopen(TOMELARK_RECORDER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(recorder, nullptr);
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(recorder, "RecordedTextHookCalls"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(recorder, "ClearRecordedTextHookCalls"));
    Start();
    struct Case {
        const char* name;
        bool tick;
        const char* registration;  // what of the library's registration was called
    };
    // All cases run in one reader, and the switch keeps its state from one to the next, so their
    // order matters. A tick toggles the switch; a case without one presses OK on an unchanged
    // dialog and must cause no registration call.
    const Case cases[] = {
        {"to the engine's display", true, "DllUnregisterServer"},
        {"unchanged", false, ""},
        {"back to the program's", true, "DllRegisterServer"},
        {"unchanged again", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what start-up or the previous case recorded, so only calls from this dialog are
        // looked at.
        clear();
        Run([&](CTextDisplayDlg* d) {
            if (c.tick) d->UseEngineBox()->click();
        });
        std::string registration;
        const std::string recorded = calls();
        // Neither name is contained in the other, because the "r" in "Unregister" is small. If
        // both had been called, the joined string would match none of the cases.
        for (const char* call : {"DllUnregisterServer", "DllRegisterServer"}) {
            if (recorded.find(call) != std::string::npos) registration += call;
        }
        EXPECT_EQ(registration, c.registration) << recorded;
    }
    // The last switch was back to the program's display, so a filter factory has to be in place
    // again.
    EXPECT_NE(g_textFilterFactory, nullptr);
    StopReader();
    dlclose(recorder);
}

TEST_F(TextDisplayDlgTest, AfterOkTheTextShownIsOpenedAgainInTheNewColours) {
    const std::string text = m_files.Write("chapter.txt", "第一章\n正文。\n");
    CTomelarkView* view = Start({QString::fromStdString(text)});
    ASSERT_TRUE(WaitForPage(view, "chapter.txt"));
    // This scheme's text colour, 0x0071B33C, is what the page reports as rgb(60, 179, 113). The
    // page is opened again after OK, so the new colour has to be waited for.
    Run([](CTextDisplayDlg* d) { Choose(d->PresetList(), d->PresetList()->findText("CRT")); });
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(60, 179, 113)"; }, 10000))
        << Style(view, "pre", "color").toStdString();
    EXPECT_EQ(view->GetLocationURL().section('/', -1), "chapter.txt");
}

}  // namespace
