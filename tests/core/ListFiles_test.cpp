/*
 * Checks that the home page names come from the .zhp data file, one trimmed name to a line, and
 * that the built-in names stand in when the file is missing or has only blank lines.
 */
#include "archive/ListFiles.h"

#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

const Items kDefaults = {"start", "index", "default", "content", "contents"};

class HomePageNamesTest : public ::testing::Test {
protected:
    void SetUp() override { archive_test::ResetArchiveState(); }
    std::string ZhpFile() const { return platform::DataFilePath(".zhp"); }
};

TEST_F(HomePageNamesTest, NamesFromTheFileReplaceTheDefaults) {
    std::ofstream(ZhpFile(), std::ios::binary) << "  index  \r\n\r\nreadme\r\n";
    LoadHomePageNames();
    EXPECT_EQ(g_homePageFilePath, ZhpFile());
    EXPECT_EQ(g_homePageNames, (Items{"index", "readme"}));
}

TEST_F(HomePageNamesTest, AMissingOrBlankFileGivesTheDefaultsInOrder) {
    // A value left from before must not survive the load, even with no file to read.
    g_homePageNames = {"stale"};
    LoadHomePageNames();
    EXPECT_EQ(g_homePageNames, kDefaults);

    std::ofstream(ZhpFile(), std::ios::binary) << " \r\n\r\n";
    LoadHomePageNames();
    EXPECT_EQ(g_homePageNames, kDefaults);
}

}  // namespace
