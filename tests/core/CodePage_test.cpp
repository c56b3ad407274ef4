/*
 * Checks the conversions between UTF-8 and GB18030 and the byte tests that go with them: validity,
 * pure ASCII and cutting at a character's end. Most tests walk a table of byte strings written as
 * hex escapes, so the expected bytes do not depend on this source's encoding. The last one repeats
 * both conversions on several threads at once.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Utf8Case {
    const char* name;
    // A std::string rather than a char pointer, so that a case can hold a zero byte; that case
    // passes its length, 3, or the text would end at the zero.
    std::string bytes;
    bool valid;
};

// Well-formed lead and trail bytes are not enough. C0 AF and E0 80 AF both spell '/', which has a
// one-byte form, ED A0 80 spells the surrogate U+D800, and F4 90 80 80 is U+110000, one past the
// highest code point.
TEST(CodePage, IsValidUtf8) {
    const std::vector<Utf8Case> cases = {
        {"empty", "", true},
        {"ascii", "index.htm", true},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"embedded zero", std::string("a\0b", 3), true},
        {"lone trail byte", "\x80", false},
        {"overlong slash, two bytes", "\xC0\xAF", false},
        {"overlong slash, three bytes", "\xE0\x80\xAF", false},
        {"overlong, four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"truncated at end", "ab\xE4\xB8", false},
        {"trail replaced by ascii", "\xE4\x41\xAD", false},
        {"GBK bytes", "\xD6\xD0\xCE\xC4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::IsValidUtf8(c.bytes), c.valid) << c.name;
}

struct ConvertCase {
    const char* name;
    std::string gb;
    std::string utf8;
};

// Checked in words of eight bytes: a high byte counts wherever it lies.
TEST(CodePage, IsAsciiAtEveryPlace) {
    EXPECT_TRUE(platform::IsAscii(""));
    // Sizes at and beside multiples of eight: 7 never fills a word, 8 fills one exactly, and 9
    // leaves a single byte over.
    for (std::size_t size : {1u, 7u, 8u, 9u, 16u, 63u, 64u, 65u}) {
        // 7F is the highest ASCII byte and 80 the lowest that is not, so the pair pins the exact
        // border.
        const std::string ascii(size, '\x7f');
        EXPECT_TRUE(platform::IsAscii(ascii)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string high = ascii;
            high[at] = '\x80';
            EXPECT_FALSE(platform::IsAscii(high)) << size << " at " << at;
        }
    }
}

// The limit counts bytes, and a character that does not fit whole is dropped. "a" and two
// three-byte characters take 7 bytes; a limit of 6 would split the second one, so the prefix falls
// back to 4 bytes.
TEST(CodePage, Utf8PrefixEndsWhereACharacterEnds) {
    const std::string zhong = "\xE4\xB8\xAD";     // 中, three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string prefix;
    } cases[] = {
        {"abc", 63, "abc"},
        {"abc", 2, "ab"},
        {"a" + zhong + zhong, 7, "a" + zhong + zhong},
        {"a" + zhong + zhong, 6, "a" + zhong},
        {"a" + zhong + zhong, 5, "a" + zhong},
        {"a" + zhong + zhong, 4, "a" + zhong},
        {"a" + zhong + zhong, 3, "a"},
        {zhong, 2, ""},
        {smile + "b", 4, smile},
        {smile + "b", 3, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::Utf8Prefix(c.text, c.maxBytes), c.prefix) << c.text << " at " << c.maxBytes;
}

// Invalid input does not fail in this direction: a broken sequence becomes U+FFFD (EF BF BD) and
// conversion goes on after it.
TEST(CodePage, Gb18030ToUtf8) {
    const std::vector<ConvertCase> cases = {
        {"ascii", "a/b.htm", "a/b.htm"},
        {"two-byte", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"euro", "\xA2\xE3", "\xE2\x82\xAC"},
        {"four-byte BMP", "\x81\x30\x81\x30", "\xC2\x80"},
        {"four-byte supplementary", "\x94\x39\xFC\x36", "\xF0\x9F\x98\x80"},
        {"mixed with ascii", "ch\xD6\xD0/1.htm", "ch\xE4\xB8\xAD/1.htm"},
        {"invalid byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"truncated lead at end", "a\xD6", "a\xEF\xBF\xBD"},
        // The broken pair's second byte is an ASCII character and must survive.
        {"lead then ascii", "\x81 x", "\xEF\xBF\xBD x"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Gb18030ToUtf8(c.gb), c.utf8) << c.name;
}

TEST(CodePage, Utf8ToGb18030RoundTripsAndRefusesInvalidInput) {
    const std::vector<std::string> texts = {
        "", "plain", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xC2\x80",
        "\xE2\x82\xAC x \xE4\xB8\xAD"};
    for (const auto& text : texts) {
        const auto gb = platform::Utf8ToGb18030(text);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(gb.has_value()) << text;
        EXPECT_EQ(platform::Gb18030ToUtf8(*gb), text);
    }
    EXPECT_EQ(platform::Utf8ToGb18030("\xE4\xB8\xAD"), std::string("\xD6\xD0"));
    // Unlike the other direction, one bad byte refuses the whole text, even after a good start.
    EXPECT_FALSE(platform::Utf8ToGb18030("ok\xFF").has_value());
    EXPECT_FALSE(platform::Utf8ToGb18030("\xED\xA0\x80").has_value());
}

TEST(CodePage, ToUtf8FromLegacyPrefersUtf8) {
    // These UTF-8 bytes also happen to be valid GBK; they must stay as they are.
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    EXPECT_EQ(platform::ToUtf8FromLegacy(utf8), utf8);
    // D6 opens a two-byte UTF-8 sequence but D0 is no trail byte, so the text is not UTF-8 and is
    // converted from GB18030.
    EXPECT_EQ(platform::ToUtf8FromLegacy("\xD6\xD0\xCE\xC4.txt"), utf8 + ".txt");
}

TEST(CodePage, ConvertsCorrectlyOnManyThreadsAtOnce) {
    const std::string gb = "\xD6\xD0\xCE\xC4\x94\x39\xFC\x36" "abc\xFF";
    const std::string expected = "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80" "abc\xEF\xBF\xBD";
    // Atomic because the eight workers all count their mismatches here; the total is checked once
    // they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (platform::Gb18030ToUtf8(gb) != expected) ++wrong;
                // Only the valid part makes the round trip: 3 + 3 + 4 bytes of UTF-8 against 2 + 2
                // + 4 of GB18030. The final FF became U+FFFD and cannot be turned back.
                if (platform::Utf8ToGb18030(expected.substr(0, 10)) != gb.substr(0, 8)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
