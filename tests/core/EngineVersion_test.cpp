/*
 * Checks how a version is read from the text after a marker, as a whole number and a separate
 * fraction that Sum adds up.
 */
#include "browser/EngineVersion.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(EngineVersionTest, ReadsMajorAndFraction) {
    struct Case {
        const char* text;
        const char* marker;
        int major;
        double fraction;
    };
    // A missing marker gives version 4, while a marker without digits after it gives 0. An empty
    // marker reads from the start, and reading ends at the second point, so 102.0.5005.177 is 102
    // and 0.
    const Case cases[] = {
        {"4.0 (compatible; MSIE 7.0; Windows NT 5.1)", "MSIE ", 7, 0.0},
        {"4.0 (compatible; MSIE 5.5; Windows 98)", "MSIE ", 5, 0.5},
        {"4.0 (compatible; MSIE 5.01; Windows NT)", "MSIE ", 5, 0.01},
        {"5.0 (X11; Linux x86_64) AppleWebKit/537.36", "MSIE ", 4, 0.0},
        {"", "MSIE ", 4, 0.0},
        {"102.0.5005.177", "", 102, 0.0},
        {"MSIE x", "MSIE ", 0, 0.0},
    };
    for (const Case& c : cases) {
        const EngineVersion version = ParseEngineVersion(c.text, c.marker);
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_DOUBLE_EQ(version.fraction, c.fraction) << c.text;
    }
}

TEST(EngineVersionTest, FractionIgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    // Where no comma locale is installed the test still checks the "C" reading.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(ParseEngineVersion("MSIE 5.5", "MSIE ").Sum(), 5.5);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
