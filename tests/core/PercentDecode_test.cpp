#include "platform/PercentDecode.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentDecodeTest, CharacterEscapesAndBlanksBecomeCharactersAndNothingElseChanges) {
    struct Case {
        const char* encoded;
        const char* shown;
    };
    const Case cases[] = {
        {"%E4%B9%A6/%E7%AC%AC%E4%B8%80%E7%AB%A0.htm", "书/第一章.htm"},
        {"%e4%b9%a6.htm", "书.htm"},                        // either case of hex digits
        {"a%20b%25c%2Fd%3F%23.htm", "a b%25c%2Fd%3F%23.htm"},  // a blank; other ASCII escapes keep the address
        {"%20%2520", " %2520"},                                 // an escaped '%' before "20" is no blank
        {"100%.htm", "100%.htm"},                          // a bare '%'
        {"%E4%B9", "%E4%B9"},                              // a character cut short at the end
        {"%E4%B9x%A6", "%E4%B9x%A6"},                      // ... or in the middle
        {"%B9%A6%E4%B9%A6", "%B9%A6书"},                    // continuation bytes without a lead
        {"%C0%AF", "%C0%AF"},                              // an overlong '/'
        {"%ED%A0%80", "%ED%A0%80"},                        // a surrogate
        {"%F0%9F%93%96", "\xF0\x9F\x93\x96"},              // four bytes
        {"%D6%D0%CE%C4", "%D6%D0%CE%C4"},                  // GB18030 bytes are no UTF-8
        {"%", "%"},
        {"%E", "%E"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::DecodeCharacterEscapes(c.encoded), c.shown) << c.encoded;
}

}  // namespace
