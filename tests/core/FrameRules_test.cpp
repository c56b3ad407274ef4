/*
 * Checks the frame's decisions as plain functions from values to values, with no window involved:
 * progress display, address text, the saved window placement and the width limit. The placement
 * tests go through two layers, a record turned into bytes and bytes turned into letters, and
 * either layer may reject what it is given.
 */
#include "frame/FrameRules.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameRulesTest, ProgressReports) {
    struct Case {
        int progress, maximum;
        ProgressDecision expected;
    };
    // Show carries a whole percentage: 50 of 200 gives 25. A negative progress hides the bar even
    // when the maximum is 0, while 0 or 5 of 0 leaves it alone, so the sign has to be looked at
    // first. Reaching the maximum hides the bar rather than showing 100. In the last case 30000000
    // * 100 is 3000000000, more than a 32-bit int holds.
    const Case cases[] = {
        {5, 0, {ProgressStep::Unchanged, 0}},
        {0, 0, {ProgressStep::Unchanged, 0}},
        {50, 200, {ProgressStep::Show, 25}},
        {0, 100, {ProgressStep::Show, 0}},
        {99, 100, {ProgressStep::Show, 99}},
        {200, 200, {ProgressStep::Hide, 0}},
        {-1, 0, {ProgressStep::Hide, 0}},
        {-1, 100, {ProgressStep::Hide, 0}},
        {30000000, 40000000, {ProgressStep::Show, 75}},  // no overflow in p * 100
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideProgress(c.progress, c.maximum), c.expected) << c.progress << " of " << c.maximum;
    }
}

TEST(FrameRulesTest, AddressTextDropsOnlyALeadingServerAddress) {
    const std::string base = "http://127.0.0.1:50000/";
    EXPECT_EQ(AddressTextFor(base + "dir/page.htm", base), "dir/page.htm");
    EXPECT_EQ(AddressTextFor("file:///home/a.htm", base), "file:///home/a.htm");
    // The server address is dropped only at the very start; further in, it is part of the text.
    EXPECT_EQ(AddressTextFor("see " + base + "a.htm", base), "see " + base + "a.htm");
    EXPECT_EQ(AddressTextFor("", base), std::nullopt);
}

TEST(FrameRulesTest, AddressTextShowsEscapedCharactersAsCharacters) {
    const std::string base = "http://127.0.0.1:50000/";
    EXPECT_EQ(AddressTextFor(base + "%E6%AD%A3%E6%96%87/%E7%AC%AC%E4%B8%80%E7%AB%A0.htm", base), "正文/第一章.htm");
    EXPECT_EQ(AddressTextFor("file:///home/%E4%B9%A6/a%20b.htm", base), "file:///home/书/a b.htm");
    // %20 becomes a blank, but %23 stays escaped, because a bare # in an address would start a
    // fragment.
    EXPECT_EQ(AddressTextFor(base + "blank%20dir/a%20b%23c.html", base), "blank dir/a b%23c.html");
}

TEST(FrameRulesTest, PlacementRoundTripsThroughTheProfileText) {
    WindowPlacement placement;
    placement.flags = WPF_RESTORETOMAXIMIZED;
    placement.showCmd = SW_SHOWMAXIMIZED;
    // A negative edge makes the round trip cover the sign as well.
    placement.left = -8;
    placement.top = 30;
    placement.right = 1208;
    placement.bottom = 830;
    const std::string text = EncodeProfileBinary(PlacementToBytes(placement));
    // Each byte takes two letters, so 88 letters stand for a 44-byte record. A to P are the values
    // 0 to 15, low nibble first: M is 12 and C is 2.
    ASSERT_EQ(text.size(), 88u);
    EXPECT_EQ(text.substr(0, 8), "MCAAAAAA");  // 44 = 0x2C: low nibble C, high nibble 2
    const auto bytes = DecodeProfileBinary(text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PlacementFromBytes(*bytes), placement);
}

TEST(FrameRulesTest, MalformedPlacementCountsAsAbsent) {
    const std::string good = EncodeProfileBinary(PlacementToBytes(WindowPlacement{}));
    EXPECT_FALSE(DecodeProfileBinary(good.substr(0, 87)));           // odd length
    EXPECT_FALSE(DecodeProfileBinary("MCAAAAAZ" + good.substr(8)));  // letter outside A..P
    // Well-formed text of the wrong length, and a record whose length field lies.
    EXPECT_FALSE(PlacementFromBytes(*DecodeProfileBinary(good.substr(0, 80))));
    // Four more letters are two more bytes, 46 in all. Decoding accepts them; the record length is
    // checked only in the second step.
    EXPECT_FALSE(PlacementFromBytes(*DecodeProfileBinary(good + "AAAA")));
    // MD decodes to 0x3C, which is 60 and not the 44 bytes that are there.
    EXPECT_FALSE(PlacementFromBytes(*DecodeProfileBinary("MDAAAAAA" + good.substr(8))));
    EXPECT_FALSE(PlacementFromBytes({}));
}

TEST(FrameRulesTest, MinimisedPlacementOpensRestored) {
    for (std::uint32_t minimised : {SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE, SW_FORCEMINIMIZE}) {
        EXPECT_EQ(ShowCommandAtStart(minimised), SW_RESTORE) << minimised;
    }
    EXPECT_EQ(ShowCommandAtStart(SW_SHOWMAXIMIZED), SW_SHOWMAXIMIZED);
    EXPECT_EQ(ShowCommandAtStart(SW_SHOWNORMAL), SW_SHOWNORMAL);
}

}  // namespace

namespace {

TEST(FrameRulesTest, WidthLimitCapsOnlyWiderWindows) {
    const MinMaxInfo wide{1920, 1080, -8, -8, 1940, 1100};
    const WorkArea work{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        MinMaxInfo proposed;
        bool on;
        WorkArea area;
        MinMaxInfo expected;
    };
    // Only the first field decides whether the cap applies: at exactly 800 the 820 further on is
    // left as it was. When capped, the height is that of the work area and the left edge is half
    // the spare width: (1920 - 800) / 2 = 560. The area beside a panel is 1281 wide, so 481 / 2
    // gives 240, and its top of 30 is not added. For the narrower area, -99 / 2 gives -49.
    const Case cases[] = {
        {"limit off", wide, false, work, wide},
        {"limit on", wide, true, work, {800, 1040, 560, 0, 800, 1040}},
        {"exactly 800 passes", {800, 600, 0, 0, 820, 620}, true, work, {800, 600, 0, 0, 820, 620}},
        {"narrower passes", {640, 480, 0, 0, 660, 500}, true, work, {640, 480, 0, 0, 660, 500}},
        // Centred by the work area's width alone, from the screen's left edge.
        {"work area beside a panel", wide, true, {100, 30, 1381, 1000}, {800, 970, 240, 0, 800, 970}},
        // The division is cut toward zero.
        {"work area narrower", {1000, 700, 0, 0, 1000, 700}, true, {0, 0, 701, 700}, {800, 700, -49, 0, 800, 700}},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyWidthLimit(c.proposed, c.on, c.area), c.expected) << c.name;
}

}  // namespace
