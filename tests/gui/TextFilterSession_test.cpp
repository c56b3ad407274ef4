/*
 * Starts the reader on text files and checks that its stored colours, column and background reach
 * the page the engine shows, and when they must not. Options and the library path are set before
 * the reader starts; the tests then wait for the page, ask it for computed styles, and grab the
 * window where the painting itself matters. Later navigations and the HTML display dialog show how
 * changed options arrive at a text page. The options in memory and the library path are shared by
 * the whole process, so the fixture sets both for each test. The last test swaps in a recording
 * library to check the order of the calls made to it.
 */
#include "tests/gui/BookFixtures.h"
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "browser/CustomOccManager.h"
#include "browser/TextFilterSession.h"
#include "browser/TextMimeFilter.h"
#include "controls/DlgItem.h"
#include "dialogs/HtmlDisplayDlg.h"
#include "platform/CodePage.h"
#include "view/CommandIds.h"

#include <QAbstractButton>
#include <QImage>
#include <QProcess>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <dlfcn.h>

#include <filesystem>

namespace {

// Compared whole with the page's text, so a wrongly decoded character, a lost line break or a
// missing final newline shows up as a difference.
const std::string kChapter = "第一章 春天\n这是一段中文文字，用来看看阅读器的显示。\n第二行，行与行之间的换行保留。\n";

// Gives each test the same unmistakable options, which a test may override with StoreOption before
// it starts the reader.
class TextFilterSessionTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // Options an earlier test left in memory would outlive its data folder.
        theParaBlock.Reset(false);
        SetTextHookDllPathForTesting(TOMELARK_BINARY_DIR "/libtomelark_txt.so");
        // Colours that cannot be mistaken: red text on blue in a 300-pixel column.
        StoreOption("PARA_TXT_COLOR", std::to_string(0x000000FF));
        // Red is in the low byte of a stored colour: 0x00FF0000 is pure blue and 0x000000FF above
        // is pure red. The page reports them as rgb(0, 0, 255) and rgb(255, 0, 0).
        StoreOption("PARA_TXT_BKCOLOR", std::to_string(0x00FF0000));
        // No pattern, so the plain blue shows unless a test stores a pattern or a picture.
        StoreOption("PARA_TXT_BK_IMAGE", "0");
        StoreOption("PARA_TXT_WIDTH", "300");
        StoreOption("PARA_TXT_LINE_HEIGHT", "200");
    }
    void TearDown() override {
        ReaderTest::TearDown();
        SetTextHookDllPathForTesting({});
    }

    // Takes UTF-8, writes the file in GB18030 and returns its path. The result of the conversion
    // is used unchecked, so the text has to be convertible.
    std::string WriteGb18030(const std::string& name, const std::string& utf8) {
        return m_files.Write(name, *platform::Utf8ToGb18030(utf8));
    }

    CTomelarkView* Open(const std::string& path) {
        CTomelarkView* view = StartReader({QString::fromStdString(path)});
        EXPECT_NE(view, nullptr);
        if (view) {
            // Waits for the file's name, the part after the last slash: "chapter.txt" for
            // "/data/chapter.txt". Without a slash, rfind gives npos, adding 1 wraps to 0, and the
            // whole string is used.
            EXPECT_TRUE(WaitForPage(view, QString::fromStdString(path.substr(path.rfind('/') + 1))));
        }
        return view;
    }

    // The page's corners show a picture, not the plain blue beneath it (nor the
    // engine's white).
    static bool BackgroundPainted(CTomelarkView* view) {
        const QImage shot = view->GetBrowserWindow()->grab().toImage();
        // Looks near the bottom left corner and at the right edge halfway down. Exactly blue or
        // exactly white at either point means not painted yet, so a picture used with this check
        // must have neither colour there.
        for (const QPoint at : {QPoint(5, shot.height() - 5), QPoint(shot.width() - 25, shot.height() / 2)}) {
            const QColor c = shot.pixelColor(at);
            if (c == QColor(0, 0, 255) || c == QColor(Qt::white)) return false;
        }
        return true;
    }

    // Asks the page itself, so the result is what the engine made of all the styles together, in
    // its own notation.
    static QString Style(CTomelarkView* view, const char* element, const char* property) {
        return view
            ->RunProgramScript(QStringLiteral("getComputedStyle(document.querySelector('%1')).%2")
                                   .arg(QLatin1String(element), QLatin1String(property)))
            .toString();
    }
};

TEST_F(TextFilterSessionTest, AGb18030TextShowsInTheReadersColoursAndColumn) {
    CTomelarkView* view = Open(WriteGb18030("chapter.txt", kChapter));
    ASSERT_NE(view, nullptr);
    // Checked first, because without a registered filter the style checks below would fail for a
    // different reason.
    ASSERT_TRUE(TheTextFilterSession().IsFilterRegistered());
    // The engine decoded the text itself, and the filter left it alone.
    EXPECT_EQ(view->RunProgramScript("document.body.innerText").toString().toStdString(), kChapter);
    EXPECT_EQ(view->GetLocationURL().section('/', -1), "chapter.txt");

    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(255, 0, 0)"; }, 5000));
    EXPECT_EQ(Style(view, "pre", "maxWidth"), "300px");
    EXPECT_EQ(Style(view, "pre", "whiteSpace"), "pre-wrap");
    // The column is centred in the width of the page without its scroll bar. With 1000 pixels
    // inside, the left edge would be at (1000 - 300) / 2 = 350; two pixels either way allow for
    // rounding.
    const double left = view->RunProgramScript("document.querySelector('pre').getBoundingClientRect().left").toDouble();
    const double inner = view->RunProgramScript("document.documentElement.clientWidth").toDouble();
    EXPECT_NEAR(left, (inner - 300) / 2, 2);

    // Blue beside and below the column, red text in it, once the engine has painted.
    const auto painted = [&] {
        const QImage shot = view->GetBrowserWindow()->grab().toImage();
        if (shot.pixelColor(5, shot.height() - 5) != QColor(0, 0, 255)) return false;
        for (int y = 0; y < 80; ++y) {
            for (int x = static_cast<int>(left); x < left + 300; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil(painted, 10000));
}

TEST_F(TextFilterSessionTest, APatternIsShownAndChangedOptionsApplyAtTheNextNavigation) {
    StoreOption("PARA_TXT_BK_IMAGE", "2");
    const std::string first = WriteGb18030("first.txt", kChapter);
    // A second name is needed so that the wait for the new page cannot be satisfied by the one
    // already on screen.
    const std::string second = WriteGb18030("second.txt", kChapter);
    CTomelarkView* view = Open(first);
    ASSERT_NE(view, nullptr);
    // The style carries only an address with the text-picture scheme; the picture's data is
    // fetched separately.
    EXPECT_TRUE(Style(view, "html", "backgroundImage").startsWith("url(\"text-picture:"));
    EXPECT_TRUE(WaitUntil([&] { return BackgroundPainted(view); }, 10000));

    // Changes the options in memory while the reader runs. The navigation that follows has to pick
    // them up without a restart.
    theParaBlock.SetInt(PARA_TXT_COLOR, 0x0000FF00, false);  // green
    theParaBlock.SetInt(PARA_TXT_BK_IMAGE, 99, false);       // no such pattern: the colour
    view->OpenLocation(second);
    ASSERT_TRUE(WaitForPage(view, "second.txt"));
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(0, 255, 0)"; }, 5000));
    // Pattern 99 does not exist, so no picture is named at all and the stored blue is left as the
    // background.
    EXPECT_EQ(Style(view, "html", "backgroundImage"), "none");
    EXPECT_EQ(Style(view, "html", "backgroundColor"), "rgb(0, 0, 255)");
}

// The HTML display's colour mode changes a text page on screen at once, as it
// changes an HTML page, both ways: the forced colour on and off again.
TEST_F(TextFilterSessionTest, TheHtmlDisplaysColourModeRestylesTheTextOnScreen) {
    StoreOption("PARA_USE_MY_BKCOLOR", "1");
    // Green in the same byte order, different from the text display's blue, so the background
    // tells which of the two displays is in force.
    StoreOption("PARA_MY_BKCOLOR", std::to_string(0x0000FF00));  // green
    CTomelarkView* view = Open(WriteGb18030("plain.txt", kChapter));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "html", "backgroundColor") == "rgb(0, 255, 0)"; }, 5000));
    // The forced mode replaces the text colour too: black here instead of the stored red.
    EXPECT_EQ(Style(view, "pre", "color"), "rgb(0, 0, 0)");
    // Opens the HTML display dialog and clicks one of its colour mode buttons, as a user would
    // while the text is on screen.
    const auto chooseMode = [&](int radio) {
        RunDialogCommand<CHtmlDisplayDlg>(ID_HTML_DISPLAY,
                                          [&](CHtmlDisplayDlg* d) { GetDlgItem<QAbstractButton>(d, radio)->click(); });
    };

    // Leaving the forced colour has to bring back both of the text display's own colours, blue and
    // red. The change reaches the page after the dialog, hence the waits.
    chooseMode(CHtmlDisplayDlg::IDC_USE_IE_BKCOLOR);
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "html", "backgroundColor") == "rgb(0, 0, 255)"; }, 5000))
        << Style(view, "html", "backgroundColor").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(255, 0, 0)"; }, 5000))
        << Style(view, "pre", "color").toStdString();

    // And back again: a restyle that only worked in one direction would stop here.
    chooseMode(CHtmlDisplayDlg::IDC_USE_MY_BKCOLOR);
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "html", "backgroundColor") == "rgb(0, 255, 0)"; }, 5000))
        << Style(view, "html", "backgroundColor").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(0, 0, 0)"; }, 5000))
        << Style(view, "pre", "color").toStdString();
    // Restyled in place: the text was not loaded again.
    EXPECT_TRUE(view->GetLocationURL().endsWith("plain.txt"));
}

// A large picture goes only to the text documents that show it, whatever their
// origin: the script that every document and frame runs names it by its address
// and stays small. With pictures off the engine loads it no more than any other
// picture: the colour beneath shows.
TEST_F(TextFilterSessionTest, ALargePictureReachesOnlyTheTextDocumentsByItsAddress) {
    // Noise hardly compresses. The pixels hold 1100 x 1100 x 3 = 3,630,000 bytes of colour, and
    // the saved file has to stay above 2,000,000; a regular picture of this size would shrink far
    // below that.
    QImage noise(1100, 1100, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        // Unsigned arithmetic wraps, so the products are well defined however large they get. The
        // top byte is forced to 0xFF, and only the three colour bytes vary.
        for (int x = 0; x < noise.width(); ++x) line[x] = 0xFF000000u | ((x * 2654435761u) ^ (y * 40503u * 97u));
    }
    const std::string picture = m_files.File("noise.png");
    ASSERT_TRUE(noise.save(QString::fromStdString(picture)));
    ASSERT_GT(std::filesystem::file_size(picture), 2'000'000u);
    StoreOption("BkImage", picture);
    const std::string book = MakeTestZip(m_files, "book.zip", {{"index.htm", TestPage("book", "")},
                                                               {"正文/a.txt", *platform::Utf8ToGb18030(kChapter)}});
    const std::string text = WriteGb18030("plain.txt", kChapter);
    struct Case {
        const char* name;
        bool noImages;
        bool inBook;
    };
    // Each case runs in a reader of its own, because the option for pictures is stored before the
    // start. It is written as "1" or "0" each time, so nothing carries over from the case before.
    for (const Case& c : {Case{"a file", false, false}, Case{"a book's entry", false, true},
                          Case{"pictures off", true, false}}) {
        SCOPED_TRACE(c.name);
        StoreOption("PARA_NO_IMAGE", c.noImages ? "1" : "0");
        CTomelarkView* view = StartReader({QString::fromStdString(c.inBook ? book : text)});
        ASSERT_NE(view, nullptr);
        if (c.inBook) {
            ASSERT_TRUE(WaitForPage(view, "index.htm"));
            // The folder's name is percent-encoded as UTF-8, three bytes for each of its two
            // characters. The book opens at its index page, so the text entry has to be navigated
            // to.
            view->OpenLocation(g_serverBaseUrl.Get() + "%E6%AD%A3%E6%96%87/a.txt");
        }
        // Matches the text in either place, "plain.txt" as a file and "a.txt" in the book.
        ASSERT_TRUE(WaitForPage(view, ".txt"));
        EXPECT_TRUE(Style(view, "html", "backgroundImage").startsWith("url(\"text-picture:"))
            << Style(view, "html", "backgroundImage").left(80).toStdString();
        if (c.noImages) {
            // That a picture does not appear cannot be waited for, so it is given half a second in
            // which it could have been painted. The corner must then still be the plain blue.
            HandleEventsFor(500);
            const QImage shot = view->GetBrowserWindow()->grab().toImage();
            EXPECT_EQ(shot.pixelColor(5, shot.height() - 5), QColor(0, 0, 255));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return BackgroundPainted(view); }, 10000));
        }

        // Adds up the source of every script installed in the profile. If the picture were
        // embedded in base64, its more than 2,000,000 bytes would take over 2.6 million
        // characters, far beyond the 65,536 allowed here.
        qsizetype scripts = 0;
        for (const QWebEngineScript& script : GetControlContainerManager()->Profile()->scripts()->toList()) {
            scripts += script.sourceCode().size();
        }
        EXPECT_LT(scripts, 64 * 1024);
        StopReader();
    }
}

TEST_F(TextFilterSessionTest, APictureThatIsNoPictureShowsTheColour) {
    // The name ends like a picture's but the contents cannot be decoded. The page must then be
    // styled as if no picture had been chosen, with the text colour unaffected.
    StoreOption("BkImage", m_files.Write("fake.png", "not a picture"));
    CTomelarkView* view = Open(WriteGb18030("plain.txt", kChapter));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(255, 0, 0)"; }, 5000));
    EXPECT_EQ(Style(view, "html", "backgroundImage"), "none");
    EXPECT_EQ(Style(view, "html", "backgroundColor"), "rgb(0, 0, 255)");
}

TEST_F(TextFilterSessionTest, WithTheEnginesOwnDisplayTextIsLeftAlone) {
    // The switch is stored before the start, so the filter is not registered in the first place.
    // Black is the engine's own text colour, not the stored red.
    StoreOption("PAEA_TXT_USE_IE_DEFAULT", "1");
    CTomelarkView* view = Open(WriteGb18030("plain.txt", kChapter));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(TheTextFilterSession().IsFilterRegistered());
    EXPECT_EQ(Style(view, "pre", "color"), "rgb(0, 0, 0)");
    EXPECT_EQ(view->RunProgramScript("document.body.innerText").toString().toStdString(), kChapter);
}

TEST_F(TextFilterSessionTest, WithoutTheLibraryTextIsShownAsTheEngineShowsIt) {
    // Replaces the path from SetUp with one that cannot be loaded. The reader still has to start
    // and show the text, only without its own colours.
    SetTextHookDllPathForTesting("/nonexistent/libnothing_txt.so");
    CTomelarkView* view = Open(WriteGb18030("plain.txt", kChapter));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(TheTextFilterSession().IsFilterRegistered());
    EXPECT_EQ(Style(view, "pre", "color"), "rgb(0, 0, 0)");
}

TEST_F(TextFilterSessionTest, AnArchivesTextEntryIsStyledToo) {
    const std::filesystem::path source = m_files.path() / "book";
    std::filesystem::create_directories(source);
    // The start page of the book. Its title and its link are enough for the reader to open it and
    // for the text entry to belong to it.
    WriteFileBytes((source / "index.htm").string(), "<title>book</title><a href='a.txt'>text</a>");
    WriteFileBytes((source / "a.txt").string(), *platform::Utf8ToGb18030(kChapter));
    QProcess zip;
    // Running in the source folder lets the entries be named without a path, so the text sits at
    // the top of the archive and "a.txt" follows the base address directly.
    zip.setWorkingDirectory(QString::fromStdString(source.string()));
    zip.start("zip", {"-q", QString::fromStdString(m_files.File("book.zip")), "index.htm", "a.txt"});
    // Needs the zip command on the machine; the wait also returns false when the program could not
    // be started.
    ASSERT_TRUE(zip.waitForFinished(30000));
    CTomelarkView* view = StartReader({QString::fromStdString(m_files.File("book.zip"))});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    // Here the text comes from the reader's own address for the book, not from a file, and must be
    // styled and decoded in the same way.
    view->OpenLocation(g_serverBaseUrl.Get() + "a.txt");
    ASSERT_TRUE(WaitForPage(view, "a.txt"));
    EXPECT_TRUE(WaitUntil([&] { return Style(view, "pre", "color") == "rgb(255, 0, 0)"; }, 5000));
    EXPECT_EQ(view->RunProgramScript("document.body.innerText").toString().toStdString(), kChapter);
}

TEST_F(TextFilterSessionTest, TheLibraryHearsOfEveryNavigationThatGoesAhead) {
    SetTextHookDllPathForTesting(TOMELARK_RECORDER_LIBRARY);
    // Opened before the reader starts and closed after it has stopped. The reader's calls go to
    // the same loaded object, so its log outlives the reader and still holds the calls made on
    // exit.
    void* recorder = dlopen(TOMELARK_RECORDER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(recorder, nullptr);
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(recorder, "RecordedTextHookCalls"));
    // The log has to be empty at this point, because the sequence checked below starts with the
    // very first call.
    reinterpret_cast<void (*)()>(dlsym(recorder, "ClearRecordedTextHookCalls"))();

    // The extension in capitals has to count as text as well: the check below expects HookText(1)
    // for this file and HookText(0) for the page after it.
    const std::string text = m_files.Write("A.TXT", "text");
    const std::string page = m_files.Write("b.htm", "<p>page</p>");
    CTomelarkView* view = Open(text);
    ASSERT_NE(view, nullptr);
    view->OpenLocation(page);
    ASSERT_TRUE(WaitForPage(view, "b.htm"));
    StopReader();
    // Copied into a string of its own, since the returned characters belong to the library that is
    // closed on the next line. The search below uses " HookText" with its leading space, as
    // "IntiHookText" also contains the word and would otherwise cut the log off at once.
    const std::string recorded = calls();
    dlclose(recorder);
    // Start-up, the blank page, the text, the page; the exit.
    EXPECT_EQ(recorded.substr(0, recorded.find(" HookText")),
              "IntiHookText DLLFunc(1024,768) DllRegisterServer DllGetClassObject CreateInstance");
    // The two calls have to follow each other directly: one call for each navigation, with nothing
    // recorded in between.
    EXPECT_NE(recorded.find("HookText(1) HookText(0)"), std::string::npos) << recorded;
    // Takes the word after the last space, so any call made after the closing one would show up
    // here.
    EXPECT_EQ(recorded.substr(recorded.rfind(' ') + 1), "UnIntiHookText") << recorded;
}

}  // namespace
