/*
 * Tries the rules that decide about addresses and popups: whether an address holds a filter word,
 * how it is made readable first, when timing blocks a popup and which caught addresses a page may
 * open. The matching, timing and opening checks are handed their input as arguments, so tables of
 * cases suffice. IsUrlFiltered instead depends on the global word list and the PARA_WND_FILTER
 * option, so its case saves both and puts them back.
 */
#include "view/PopupFilter.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PopupFilterTest, WordsMatchWholeTokensOnly) {
    const std::vector<std::string> ad = {"ad"};
    struct Case {
        const char* address;
        bool filtered;
    };
    // An address is split at separators and each token compared whole, ignoring case. "x=ad"
    // splits at '=' and leaves "ad", while "x=ad&x=1" leaves "ad&x", which is another word.
    const Case cases[] = {
        {"http://ad.example.com/index.htm", true},
        {"http://example.com/list?x=ad", true},
        {"http://example.com/list?x=ad&x=1", false},  // '&' separates nothing
        {"http://adserver.example.com/", false},
        {"http://example.com/adsl/", false},
        {"http://example.com/AD/page.htm", true},
        {"http://example.com/a b/Ad", true},
        {"http://example.com/'ad'", true},
        {"http://example.com/\\ad\\x", true},
        {"ad", true},
        {"", false},
        {"::://..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressHasFilterWord(c.address, ad), c.filtered) << c.address;
    // Without words nothing is filtered.
    EXPECT_FALSE(AddressHasFilterWord("http://ad.example.com/", {}));
}

TEST(PopupFilterTest, ChineseAndOtherWordsMatchInTheAddressAsItReads) {
    const std::vector<std::string> words = {"广告", "中国", "РЕКЛАМА", "Straße"};
    struct Case {
        const char* address;
        bool filtered;
    };
    // Case folding goes character by character: "STRAßE" matches "Straße", but "STRASSE" does not,
    // since "ß" is not widened to "ss".
    const Case cases[] = {
        {"http://example.com/%E5%B9%BF%E5%91%8A/page.htm", true},   // UTF-8 escapes
        {"http://example.com/s?q=%B9%E3%B8%E6", true},              // GB18030 escapes
        {"http://example.com/广告/", true},
        {"http://example.com/广告牌/", false},
        {"http://xn--fiqs8s.example/", true},                       // the host 中国
        {"http://XN--FIQS8S.example:8080/", true},
        {"http://user@xn--fiqs8s.example/", false},                 // "@" separates nothing
        {"http://xn--fiqs8s-bad!.example/", false},                 // no valid encoding: left alone
        {"http://example.ru/%D1%80%D0%B5%D0%BA%D0%BB%D0%B0%D0%BC%D0%B0", true},  // реклама, folded
        {"http://example.de/STRASSE", false},
        {"http://example.de/STRAßE", true},
    };
    for (const Case& c : cases) {
        // Matching runs on the display form, where escapes and encoded host labels have already
        // become characters.
        EXPECT_EQ(AddressHasFilterWord(AddressDisplayForm(c.address), words), c.filtered) << c.address;
    }
    EXPECT_EQ(AddressDisplayForm("http://xn--fiqs8s.cn/%E4%B9%A6?a=%41"), "http://中国.cn/书?a=A");
}

TEST(PopupFilterTest, TheWholeAddressIsSearchedAndTheOptionDecides) {
    const bool savedOption = theParaBlock.GetInt(PARA_WND_FILTER);
    const std::vector<std::string> savedWords = g_filterWords;
    g_filterWords = {"casino"};
    std::string longAddress = "http://example.com/";
    while (longAddress.size() < 5000) longAddress += "chapter/";
    // The address grows in steps of 8 from 19 bytes to 5003, so the word begins beyond byte 5000
    // and a search limited to a shorter prefix would miss it.
    longAddress += "casino";

    theParaBlock.SetInt(PARA_WND_FILTER, 1, false);
    EXPECT_TRUE(IsUrlFiltered(longAddress));
    // The added letter makes the last token "casinos", which is not in the list.
    EXPECT_FALSE(IsUrlFiltered(longAddress + "s"));
    theParaBlock.SetInt(PARA_WND_FILTER, 0, false);
    EXPECT_FALSE(IsUrlFiltered(longAddress));

    // Reached even when a check above fails, because EXPECT macros carry on where ASSERT ones
    // would return.
    theParaBlock.SetInt(PARA_WND_FILTER, savedOption, false);
    g_filterWords = savedWords;
}

TEST(PopupFilterTest, APopupIsThePagesOwnUnlessTheReaderJustClicked) {
    struct Case {
        std::int64_t sinceClick;
        std::int64_t sinceComplete;
        bool complete;
        bool blocked;
    };
    // A popup is blocked when the last click is more than 200 ticks old and the page is either
    // still loading or completed less than 700 ticks ago. So 201 with 699 is blocked, while 200
    // with 699 and 201 with 700 are let through.
    const Case cases[] = {
        {5000, 100, true, true},    // right after the page completed
        {5000, 100000, false, true},  // while it loads
        {5000, 2000, true, false},  // a while after
        {150, 100, true, false},    // the reader clicked
        {201, 699, true, true},
        {200, 699, true, false},
        {201, 700, true, false},
    };
    const std::int64_t now = 1000000;
    for (const Case& c : cases) {
        EXPECT_EQ(IsPopupBlocked(now, now - c.sinceClick, now - c.sinceComplete, c.complete), c.blocked)
            << c.sinceClick << " " << c.sinceComplete << " " << c.complete;
    }
    const std::int64_t before = TickCount();
    // Equality is allowed because both calls can fall within the same tick.
    EXPECT_GE(TickCount(), before);
}

TEST(PopupFilterTest, ACaughtPopupOpensOnlyWhatItsPageMayOpen) {
    struct Case {
        const char* address;
        const char* asking;
        bool open;
    };
    // Web addresses may be opened from web and file pages alike, whatever the case of the scheme.
    // A file address needs a file page asking, and a page from the local server does not count as
    // one. A bare path or another scheme is refused even to a file page.
    const Case cases[] = {
        {"http://example.com/a.htm", "http://example.com/", true},
        {"HTTPS://example.com/", "file:///home/u/a.htm", true},
        {"file:///home/u/b.htm", "file:///home/u/a.htm", true},
        {"file:///etc/passwd", "http://example.com/", false},
        {"file:///home/u/b.htm", "http://127.0.0.1:50000/a.htm", false},
        {"/home/u/b.htm", "file:///home/u/a.htm", false},
        {"res:///opt/tomelark/tomelark/dnserror.htm", "http://example.com/", false},
        {"javascript:alert(1)", "file:///home/u/a.htm", false},
        {"data:text/html,hi", "http://example.com/", false},
        {"about:blank#blocked", "http://example.com/", false},
        {"", "http://example.com/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MayOpenCaughtAddress(c.address, c.asking), c.open) << c.address;
}

TEST(PopupFilterTest, TextDocumentsAreTheAddressesEndingInTxt) {
    EXPECT_TRUE(IsTextDocumentAddress("file:///books/A.TXT"));
    EXPECT_TRUE(IsTextDocumentAddress("http://127.0.0.1:50000/a.txt"));
    // The extension alone is enough, but the dot is required, and a query after it means the
    // address no longer ends in ".txt".
    EXPECT_TRUE(IsTextDocumentAddress(".TxT"));
    EXPECT_FALSE(IsTextDocumentAddress("file:///books/a.txt?x"));
    EXPECT_FALSE(IsTextDocumentAddress("txt"));
    EXPECT_FALSE(IsTextDocumentAddress("file:///books/a.htm"));
}

}  // namespace
