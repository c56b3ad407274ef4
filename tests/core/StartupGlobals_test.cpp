#include "app/StartupGlobals.h"

#include <gtest/gtest.h>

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
    SetServerPort(0x10000 + 50123);  // only the low 16 bits count
    EXPECT_EQ(g_serverPort.load(), 50123);
    EXPECT_EQ(g_serverBaseUrl.Get(), "http://127.0.0.1:50123/");
}

}  // namespace
