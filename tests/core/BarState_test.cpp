/*
 * Checks the saved layout of the frame's bars: its round trip through an INI file, the refusal of
 * malformed text, and the decision whether a layout fits the bars that exist. A summary section
 * holds the number of records, and numbered sections hold one bar each. Reading gives a whole
 * state or none. Validity is a separate question, answered with a callback that knows the existing
 * ids, so a well-formed state can still be turned down.
 */
#include "frame/BarState.h"

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The ids that count as present in the validity test; 123, used there, is not among them.
const std::set<std::uint32_t> kBarsAtCreation = {AFX_IDW_TOOLBAR, AFX_IDW_STATUS_BAR, AFX_IDW_REBAR};

bool ExistsAtCreation(std::uint32_t id) { return kBarsAtCreation.count(id) != 0; }

BarState StateWith(std::vector<BarRecord> bars) { return BarState{std::move(bars), "AAAA"}; }

TEST(BarStateTest, RoundTripsThroughTheIniFile) {
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    // The docked list ends in 0, so a row break has to survive the round trip too.
    BarState state = StateWith({{AFX_IDW_TOOLBAR, false, false, {}}, {AFX_IDW_REBAR, true, false, {AFX_IDW_TOOLBAR, 0}}});
    ASSERT_TRUE(WriteBarState(ini, "BarSec", state));
    EXPECT_EQ(ReadBarState(ini, "BarSec"), state);

    // A shorter state replaces a longer one completely.
    BarState shorter = StateWith({{AFX_IDW_STATUS_BAR, true, false, {}}});
    ASSERT_TRUE(WriteBarState(ini, "BarSec", shorter));
    EXPECT_EQ(ReadBarState(ini, "BarSec"), shorter);
    // Bar1 belonged to the two-record state. Its section must be gone from the file, not just left
    // unread.
    EXPECT_FALSE(platform::IniReadString(ini, "BarSec-Bar1", "BarID"));
}

TEST(BarStateTest, MalformedStateIsAbsent) {
    TempDir dir;
    const std::string ini = dir.File("t.ini");
    EXPECT_FALSE(ReadBarState(ini, "BarSec"));  // no file

    // Each text breaks one rule. In the fourth, the bar announces two docked entries with Bars=2
    // but lists only Bar#0.
    const char* broken[] = {
        "[BarSec-Summary]\nBars=x\n",
        "[BarSec-Summary]\nBars=2\n[BarSec-Bar0]\nBarID=59392\n",  // second record missing
        "[BarSec-Summary]\nBars=1\n[BarSec-Bar0]\nVisible=1\n",    // no bar id
        "[BarSec-Summary]\nBars=1\n[BarSec-Bar0]\nBarID=59392\nBars=2\nBar#0=1\n",
        "[BarSec-Summary]\nBars=99999999\n",
        "[BarSec-Summary]\nBars=-1\n",
    };
    for (const char* text : broken) {
        dir.Write("t.ini", text);
        EXPECT_FALSE(ReadBarState(ini, "BarSec")) << text;
    }
}

TEST(BarStateTest, StateNamingAbsentBarsIsNotApplied) {
    EXPECT_TRUE(IsBarStateValid(StateWith({{AFX_IDW_TOOLBAR, true, false, {}}, {AFX_IDW_STATUS_BAR, true, false, {}}}),
                                ExistsAtCreation));
    // A state without records names no absent bar, yet it is not valid either.
    EXPECT_FALSE(IsBarStateValid(StateWith({}), ExistsAtCreation));
    // A side pane's bar, saved while it existed.
    EXPECT_FALSE(IsBarStateValid(StateWith({{AFX_IDW_TOOLBAR, true, false, {}}, {123, true, false, {}}}),
                                 ExistsAtCreation));
    // A floating record's own id does not count, its docked bars do.
    EXPECT_TRUE(IsBarStateValid(StateWith({{123, true, true, {AFX_IDW_TOOLBAR}}}), ExistsAtCreation));
    // One unknown docked id is enough to reject the state, though the rebar and its other bar
    // exist.
    EXPECT_FALSE(IsBarStateValid(StateWith({{AFX_IDW_REBAR, true, false, {AFX_IDW_TOOLBAR, 123}}}), ExistsAtCreation));
    // Docked ids count modulo 65536, and 0 (a row break) is skipped.
    EXPECT_TRUE(IsBarStateValid(StateWith({{AFX_IDW_REBAR, true, false, {0x10000 + AFX_IDW_TOOLBAR, 0}}}),
                                ExistsAtCreation));
}

}  // namespace
