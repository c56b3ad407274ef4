#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "platform/DataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(StartupGlobals, ExtensionListsFollowTheOpenFilter) {
    BuildExtensionLists();
    const std::vector<std::string> documents = {"htm", "html", "shtml", "mht", "asp", "aspx",
                                                "jsp", "txt", "doc",  "rtf", "pdf"};
    const std::vector<std::string> pages = {"htm", "html", "shtml", "mht", "asp", "aspx", "jsp"};
    EXPECT_EQ(g_documentExtensions, documents);
    EXPECT_EQ(g_pageExtensions, pages);
    BuildExtensionLists();  // built anew, not appended
    EXPECT_EQ(g_documentExtensions.size(), 11u);
}

TEST(StartupGlobals, ServerBaseUrlFollowsThePort) {
    SetServerPort(50000);
    EXPECT_EQ(g_serverBaseUrl.Get(), "http://127.0.0.1:50000/");
    // 0x10000 + 50123 is 115659; cut to 16 bits it is 50123 again, and the address must be built
    // from the cut value.
    SetServerPort(0x10000 + 50123);  // only the low 16 bits count
    EXPECT_EQ(g_serverPort.load(), 50123);
    EXPECT_EQ(g_serverBaseUrl.Get(), "http://127.0.0.1:50123/");
}

// The base address ends in a slash, and that slash is part of the comparison. It rejects port
// 500001, which has a 1 where the slash should be, and also the bare address without a path. The
// comparison is case-sensitive and starts at the first character.
TEST(StartupGlobals, LocalServerAddressesBeginWithTheBaseAddress) {
    SetServerPort(50000);
    EXPECT_TRUE(IsOnLocalServer("http://127.0.0.1:50000/a/b.htm"));
    EXPECT_TRUE(IsOnLocalServer("http://127.0.0.1:50000/"));
    EXPECT_FALSE(IsOnLocalServer("http://127.0.0.1:50000"));
    EXPECT_FALSE(IsOnLocalServer("http://127.0.0.1:500001/a.htm"));
    EXPECT_FALSE(IsOnLocalServer("HTTP://127.0.0.1:50000/a.htm"));
    EXPECT_FALSE(IsOnLocalServer("see http://127.0.0.1:50000/a.htm"));
    // An empty prefix would begin any string, so an unset base address has to be handled as
    // matching nothing.
    g_serverBaseUrl.Set("");
    EXPECT_FALSE(IsOnLocalServer(""));
    EXPECT_FALSE(IsOnLocalServer("http://127.0.0.1:50000/a.htm"));
}

// The data files of a start-up in a fresh data folder.
class StartupDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Stays empty when the variable was not set, which tells TearDown to unset it instead of
        // restoring a value.
        if (old) m_oldConfigHome = old;
        setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        // The reset comes after the variable is changed, so that the next lookup of the data
        // folder works from the new value.
        platform::ResetDataFolderForTesting();
    }
    void TearDown() override {
        if (m_oldConfigHome.empty()) unsetenv("XDG_CONFIG_HOME");
        else setenv("XDG_CONFIG_HOME", m_oldConfigHome.c_str(), 1);
        platform::ResetDataFolderForTesting();
        // The option block is global and may still be bound to an ini file in this test's
        // temporary folder.
        theParaBlock.SetIniFile("", "");
    }
    TempDir m_dir;
    std::string m_oldConfigHome;
};

TEST_F(StartupDataTest, FilterWordsAreTrimmedAndBlankLinesSkipped) {
    LoadFilterWords();
    EXPECT_TRUE(g_filterWords.empty());  // no file: no words
    EXPECT_EQ(g_filterFilePath, platform::DataFilePath(".flt"));
    // The file name comes from g_filterFilePath, which the load above has set. Spaces, tabs and
    // the carriage return go from both ends of a line, while the tab inside "popup\tbanner" stays.
    m_dir.Write("config/tomelark/" + std::filesystem::path(g_filterFilePath).filename().string(),
                "  casino\n\n\t \nad-server \r\n  popup\tbanner  \n");
    LoadFilterWords();
    const std::vector<std::string> expected = {"casino", "ad-server", "popup\tbanner"};
    EXPECT_EQ(g_filterWords, expected);
}

TEST_F(StartupDataTest, FilterWordsAreReadLineByLineAsUtf8ElseAsGb18030) {
    LoadFilterWords();
    const std::string name = "config/tomelark/" + std::filesystem::path(g_filterFilePath).filename().string();
    struct Case {
        std::string bytes;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF广告\r\nad\r\n", {"广告", "ad"}},   // UTF-8 with a byte-order mark
        {"\xB9\xE3\xB8\xE6\r\nad\r\n", {"广告", "ad"}},  // the same words in GB18030
        // One word in GB18030 among UTF-8 ones: each line in its own code page.
        {"赌场\r\n\xB9\xE3\xB8\xE6\r\n弹窗\r\n", {"赌场", "广告", "弹窗"}},
    };
    for (const Case& c : cases) {
        m_dir.Write(name, c.bytes);
        LoadFilterWords();
        EXPECT_EQ(g_filterWords, c.words);
    }
}

TEST_F(StartupDataTest, GlobalSettingsBindTheOptionBlockToTheIniFile) {
    InitGlobalSettings();
    EXPECT_EQ(g_iniPath, platform::DataFilePath(".ini"));
    EXPECT_EQ(theParaBlock.GetSection(), "ParaBlock");
    EXPECT_EQ(theParaBlock.GetIniFile(), g_iniPath);
    // The port is not fixed in advance, so only its lower bound is checked and the expected
    // address is built from the port actually chosen.
    EXPECT_GE(g_serverPort.load(), 50000);
    EXPECT_EQ(g_serverBaseUrl.Get(), "http://127.0.0.1:" + std::to_string(g_serverPort.load()) + "/");
    EXPECT_EQ(g_idleStatusText, "完成");
}

TEST_F(StartupDataTest, StartRemovesStaleTemporariesOfTheDataFiles) {
    const std::filesystem::path ini = platform::DataFilePath(".ini");
    // A temporary's name is a dot, the data file's name, ".tmp-" and a suffix. The second path has
    // the same form but belongs to .notes.txt, which is not a data file, so it must survive.
    const std::string stale = (ini.parent_path() / ("." + ini.filename().string() + ".tmp-q1W2e3")).string();
    const std::string foreign = (ini.parent_path() / ".notes.txt.tmp-q1W2e3").string();
    for (const std::string& path : {stale, foreign}) {
        m_dir.Write(std::filesystem::relative(path, m_dir.path()).string(), "half a file");
        // A file just written would carry the current time; access and modification times are both
        // set back 3600 seconds to make it old.
        const timespec hourAgo{time(nullptr) - 3600, 0};
        const timespec times[2] = {hourAgo, hourAgo};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    InitGlobalSettings();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(foreign));
}

}  // namespace
