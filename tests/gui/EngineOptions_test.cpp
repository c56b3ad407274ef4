/*
 * Runs the reader with background colour and zoom options and checks the result where it shows: in
 * pixels grabbed from the browser window, in values the page's own script computes, and in the
 * page's zoom factor. Each test stores its options before it opens a page, so the reader starts
 * with them. The options in memory are shared by the whole process, so the fixture resets them
 * before each test.
 */
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "browser/EngineOptions.h"
#include "platform/DataFolder.h"

#include <QImage>
#include <QWebEngineView>

#include <filesystem>

namespace {

class EngineOptionsTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // Options an earlier test left in memory would outlive its data folder.
        theParaBlock.Reset(false);
    }


    // Waits until the centre of the browser shows the colour.
    static bool ShowsColour(CTomelarkView* view, const QColor& colour) {
        // Polled, since the page may be painted some time after it has loaded. The match is exact,
        // so the centre must lie on a flat area, not on text.
        return WaitUntil([&] {
            const QImage shot = view->GetBrowserWindow()->grab().toImage();
            return shot.pixelColor(shot.width() / 2, shot.height() / 2) == colour;
        }, 10000);
    }

    // A result that is not a number comes back as 0.
    static double Script(CTomelarkView* view, const char* script) {
        return view->RunProgramScript(QString::fromLatin1(script)).toDouble();
    }
};

TEST_F(EngineOptionsTest, AlwaysMyColourPaintsEveryPageInIt) {
    struct Case {
        int stored;
        QColor painted;
    };
    // A stored colour has red in its lowest byte: 0x00336699 is red 0x99, green 0x66, blue 0x33.
    const Case cases[] = {
        {0x00336699, QColor(0x99, 0x66, 0x33)},
        {kSystemWindowColor, QColor(0xE4, 0xEB, 0xF1)},  // the picker's default: not black
    };
    for (const Case& c : cases) {
        StoreOption("PARA_USE_MY_BKCOLOR", "1");
        StoreOption("PARA_MY_BKCOLOR", std::to_string(c.stored));
        // The div fills the window with a background of its own, so the centre pixel matches only
        // if nested elements are overridden too, not just the body.
        CTomelarkView* view = OpenPage("black.html",
                                       "<body style='background:#000;color:#fff;margin:0'>"
                                       "<div style='height:100vh;background:url(x.png) #101010'>dark</div></body>");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(ShowsColour(view, c.painted)) << std::hex << c.stored;
        EXPECT_TRUE(IsSysColorHookInstalled());
        EXPECT_EQ(view->GetPage()->backgroundColor(), c.painted);
        // The page's own text colour gives way to the default one.
        EXPECT_EQ(view->RunProgramScript("getComputedStyle(document.body).color").toString(), "rgb(0, 0, 0)");
        // The reader ends within the loop so that the next case starts with its own stored colour.
        StopReader();
        EXPECT_FALSE(IsSysColorHookInstalled());
    }
}

TEST_F(EngineOptionsTest, TheWeakerModeLeavesThePagesColours) {
    StoreOption("PARA_USE_MY_BKCOLOR", "2");
    StoreOption("PARA_MY_BKCOLOR", std::to_string(0x00336699));
    CTomelarkView* view = OpenPage("black.html", "<body style='background:#000;margin:0'></body>");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(ShowsColour(view, Qt::black));
    EXPECT_FALSE(IsSysColorHookInstalled());
    EXPECT_EQ(view->GetPage()->backgroundColor(), QColor(Qt::white));
}

TEST_F(EngineOptionsTest, ZoomHoldsOnEveryPageAndKeepsItsStyleSheet) {
    StoreOption("PARA_ZOOM_PERSENT", "150");
    const std::string second = m_files.Write("second.html", "<title>second</title><p>second</p>");
    CTomelarkView* view = OpenPage("first.html", "<title>first</title><p>first</p>");
    ASSERT_NE(view, nullptr);
    const double width = view->GetBrowserWindow()->width();
    EXPECT_DOUBLE_EQ(view->GetPage()->zoomFactor(), 1.5);
    // innerWidth counts CSS pixels: a window 900 wide at 150 % reports 600. The tolerance allows
    // for rounding.
    EXPECT_NEAR(Script(view, "window.innerWidth"), width / 1.5, 1.5);

    view->OpenLocation(second);
    ASSERT_TRUE(WaitForPage(view, "second.html"));
    EXPECT_DOUBLE_EQ(view->GetPage()->zoomFactor(), 1.5);
    EXPECT_NEAR(Script(view, "window.innerWidth"), width / 1.5, 1.5);

    const std::string sheet = platform::DataFilePath(".css");
    EXPECT_EQ(TempDir::Read(sheet), "\r\nbody {zoom: 150%;}\r\n");

    // Back to 100 %: the style sheet goes, the pages are shown at their size.
    theParaBlock.SetInt(PARA_ZOOM_PERSENT, 100, false);
    view->ApplyDisplayOptions(true);
    EXPECT_FALSE(std::filesystem::exists(sheet));
    EXPECT_DOUBLE_EQ(view->GetPage()->zoomFactor(), 1.0);
}

TEST_F(EngineOptionsTest, AZoomBelowTheEnginesSmallestFactorScalesTheBody) {
    StoreOption("PARA_ZOOM_PERSENT", "20");
    CTomelarkView* view = OpenPage("small.html", "<p>small</p>");
    ASSERT_NE(view, nullptr);
    // The engine's factor stops at 0.25, so the body's zoom supplies the rest: 0.25 * 0.8 = 0.20.
    EXPECT_DOUBLE_EQ(view->GetPage()->zoomFactor(), 0.25);
    EXPECT_TRUE(WaitUntil([&] {
        return view->RunProgramScript("getComputedStyle(document.body).zoom").toString() == "0.8";
    }, 5000));
}

}  // namespace
