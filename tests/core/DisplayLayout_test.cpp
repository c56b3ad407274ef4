#include "view/DisplayLayout.h"

#include "appcore/ParaBlock.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayLayoutTest, LimitedSpanIsCentredAndNeverClamped) {
    struct Case {
        HorizontalSpan view;
        int limit;
        HorizontalSpan expected;
    };
    const Case cases[] = {
        {{0, 1000}, 700, {150, 850}},
        {{0, 1001}, 700, {150, 850}},   // centre 500: the odd pixel is lost on the right
        {{0, 500}, 700, {-100, 600}},   // wider than the view: beyond both sides
        {{0, 1000}, 701, {150, 850}},   // half of an odd limit rounds toward zero
        {{20, 1020}, 200, {420, 620}},  // a view that does not start at 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LimitedBrowserSpan(c.view, c.limit), c.expected)
            << c.view.left << ".." << c.view.right << " limit " << c.limit;
    }
}

TEST(DisplayLayoutTest, TopByteSelectsTheWindowColour) {
    EXPECT_TRUE(SelectsSystemWindowColor(kSystemWindowColor));
    EXPECT_TRUE(SelectsSystemWindowColor(0x01000000));
    EXPECT_FALSE(SelectsSystemWindowColor(0x000000FF));
    EXPECT_FALSE(SelectsSystemWindowColor(0x00FFFFFF));
}

TEST(DisplayLayoutTest, DownloadFlagsFollowTheOptions) {
    const int options[] = {PARA_NO_SCRIPT, PARA_NO_JAVA, PARA_NO_ACTIVEX, PARA_NO_IMAGE, PARA_NO_SOUND, PARA_NO_VIDEO};
    CParaBlock block;
    for (int option : options) block.SetInt(option, 0, false);
    EXPECT_EQ(DownloadFlagsFromOptions(block), 0x70u);
    for (int option : options) block.SetInt(option, 1, false);
    EXPECT_EQ(DownloadFlagsFromOptions(block), 0x780u);

    struct Case {
        int option;
        std::uint32_t flags;  // with only this option set
    };
    const Case single[] = {
        {PARA_NO_SCRIPT, 0x70 | 0x80}, {PARA_NO_JAVA, 0x70 | 0x100}, {PARA_NO_ACTIVEX, 0x70 | 0x600},
        {PARA_NO_IMAGE, 0x60},         {PARA_NO_SOUND, 0x30},        {PARA_NO_VIDEO, 0x50},
    };
    for (const Case& c : single) {
        for (int option : options) block.SetInt(option, 0, false);
        block.SetInt(c.option, -1, false);  // any value but 0 counts as set
        EXPECT_EQ(DownloadFlagsFromOptions(block), c.flags) << ParaOptionKey(c.option);
    }
}

TEST(DisplayLayoutTest, StatusTextCutsTheServerAddress) {
    const std::string base = "http://127.0.0.1:50000/";
    struct Case {
        std::string engine;
        std::string shown;
    };
    const Case cases[] = {
        {"", "完成"},
        {base + "a/b.htm", "a/b.htm"},
        {"Link: " + base + "a/b.htm", "Link: a/b.htm"},
        {"http://example.org/", "http://example.org/"},
        {"http://127.0.0.1:50001/a.htm", "http://127.0.0.1:50001/a.htm"},  // another port stays whole
        {base + "x " + base + "y", "x " + base + "y"},                      // only the first occurrence
    };
    for (const Case& c : cases) EXPECT_EQ(StatusTextFor(c.engine, base, "完成"), c.shown) << c.engine;
}

TEST(DisplayLayoutTest, TitleKeepsWhatFollowsTheServerAddress) {
    const std::string base = "http://127.0.0.1:50000/";
    EXPECT_EQ(TitleFor(base + "book/ch1.htm", base), "book/ch1.htm");
    EXPECT_EQ(TitleFor("Chapter 1", base), "Chapter 1");
    EXPECT_EQ(TitleFor("Page " + base + "a.htm", base), "a.htm");
    // A page without a title is named by its address less the scheme.
    EXPECT_EQ(TitleFor("127.0.0.1:50000/正文/index.txt", base), "正文/index.txt");
    EXPECT_EQ(TitleFor("127.0.0.1:50000/", base), "");
    EXPECT_EQ(TitleFor("127.0.0.1:50001/a.txt", base), "127.0.0.1:50001/a.txt");
}

}  // namespace
