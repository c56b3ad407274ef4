/*
 * Builds small folders on disk and checks which page is picked as a folder's home page, then
 * checks the pure text rules that cut a path or address down to its folder or parent. The first
 * part depends on global name and extension lists, which the fixture fills before each test; the
 * cutting rules need no set-up.
 */
#include "view/FolderHomePages.h"

#include "appcore/StartupGlobals.h"
#include "archive/ListFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class FolderHomePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildExtensionLists();
        // The order matters: index is tried before default. The list is global, so TearDown
        // empties it again.
        g_homePageNames = {"index", "default"};
    }
    void TearDown() override { g_homePageNames.clear(); }

    // Makes the folder even when the file list is empty, and returns its path without a trailing
    // slash.
    std::string Folder(const std::string& name, std::initializer_list<const char*> files) {
        const std::string folder = m_dir.File(name);
        std::filesystem::create_directories(folder);
        for (const char* file : files) m_dir.Write(name + "/" + file, "x");
        return folder;
    }

    TempDir m_dir;
};

TEST_F(FolderHomePagesTest, NamesComeBeforeExtensionsThenTheFoldersOwnName) {
    // index.html wins over default.htm although .htm is the other page's extension: the name
    // decides before the extension does.
    EXPECT_EQ(FindFolderHomePage(Folder("a", {"default.htm", "index.html"})), m_dir.File("a/index.html"));
    EXPECT_EQ(FindFolderHomePage(Folder("Novel", {"Novel.html", "notes.txt"}) + "/"), m_dir.File("Novel/Novel.html"));
    // Pages made on Windows are found whatever their letter case.
    EXPECT_EQ(FindFolderHomePage(Folder("w", {"INDEX.HTM"})), m_dir.File("w/INDEX.HTM"));
    // a.htm has a page extension but no home page name, and index.txt the reverse, so neither
    // counts.
    EXPECT_EQ(FindFolderHomePage(Folder("none", {"a.htm", "index.txt"})), "");
    EXPECT_EQ(FindFolderHomePage(m_dir.File("missing")), "");
    EXPECT_EQ(FindFolderHomePage("/"), FindFolderHomePage("/"));  // the root has no own name, and no crash
}

TEST(FolderCutRulesTest, LocalPathsAndAddresses) {
    EXPECT_EQ(FolderOfPath("/books/a.htm"), "/books/");
    EXPECT_EQ(FolderOfPath("/a.htm"), "/");
    EXPECT_EQ(ParentFolderOfPath("/books/novel/a.htm"), "/books/");
    EXPECT_EQ(ParentFolderOfPath("/books/a.htm"), "/");
    EXPECT_EQ(ParentFolderOfPath("/a.htm"), std::nullopt);
    EXPECT_EQ(FolderOfAddress("http://example.org/a/b.htm"), "http://example.org/a/");
    EXPECT_EQ(ParentOfAddress("http://example.org/a/b.htm"), "http://example.org/");
    // Without a slash there is nothing to cut and the text comes back whole.
    EXPECT_EQ(ParentOfAddress("nothing"), "nothing");
    EXPECT_EQ(ParentOfAddress("a/b"), "a");
}

TEST(FolderCutRulesTest, OneDirectoryUpInsideAnArchive) {
    const std::string base = "http://127.0.0.1:50000/";
    // The page's folder is a/b/, so one step up gives a/.
    EXPECT_EQ(ArchiveParentAddress(base + "a/b/c.htm", base), base + "a/");
    EXPECT_EQ(ArchiveParentAddress(base + "a/c.htm", base), std::nullopt);  // the page's folder is the root
    EXPECT_EQ(ArchiveParentAddress(base + "c.htm", base), std::nullopt);
    EXPECT_EQ(ArchiveParentAddress("c.htm", base), std::nullopt);
}

}  // namespace
