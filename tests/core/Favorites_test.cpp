#include "frame/Favorites.h"

#include "appcore/RegistryKey.h"
#include "platform/DataFolder.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::string Shortcut(const std::string& url) { return InternetShortcutText(url); }

// Entries that must not show up are a hidden shortcut, one ending in .URL, a text file and a
// folder tree without shortcuts. Titles sort without regard to case, so A comes before b.
TEST(FavoritesTest, FoldersFirstThenShortcutsByTitleWithIndicesInTheOrderFound) {
    TempDir dir;
    dir.Write("b.url", Shortcut("http://b/"));
    dir.Write("A.url", Shortcut("http://a/"));
    fs::create_directories(dir.File("Links"));
    dir.Write("Links/x.url", Shortcut("http://x/"));
    fs::create_directories(dir.File("empty/emptier"));
    dir.Write(".hidden.url", Shortcut("http://hidden/"));
    dir.Write("caps.URL", Shortcut("http://caps/"));
    dir.Write("notes.txt", "x");
    fs::create_directories(dir.File(".secret"));
    dir.Write(".secret/s.url", Shortcut("http://s/"));
    dir.Write("noaddress.url", "[Other]\r\n");
    // Following this link would lead back to the top folder again and again.
    fs::create_directory_symlink(dir.path(), dir.File("Links/loop"));  // back to the top

    std::vector<FavoriteItem> menu;
    std::vector<std::string> urls;
    // The return value is the next free index: starting from 0, five shortcuts were numbered.
    const int end = BuildFavoritesMenu(dir.path().string(), 0, menu, urls);
    ASSERT_EQ(end, 5);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].title, ".secret");  // a hidden folder with shortcuts is listed
    EXPECT_EQ(menu[1].title, "Links");
    EXPECT_EQ(menu[2].title, "A");
    EXPECT_EQ(menu[3].title, "b");
    EXPECT_EQ(menu[4].title, "noaddress");
    // Folders are shown first but numbered last: a folder's own shortcuts take 0 to 2 before its
    // sub-folders continue with 3 and 4.
    EXPECT_EQ(menu[2].index, 0);
    EXPECT_EQ(menu[3].index, 1);
    EXPECT_EQ(menu[4].index, 2);
    ASSERT_EQ(menu[1].children.size(), 1u);  // the link back to the top is not entered
    EXPECT_EQ(menu[1].children[0].title, "x");
    // Sub-folders are visited in name order: ".secret" before "Links".
    EXPECT_EQ(menu[0].children[0].index, 3);
    EXPECT_EQ(menu[1].children[0].index, 4);
    // The shortcut without an address keeps its place as an empty text; leaving it out would shift
    // every later index.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a/", "http://b/", "", "http://s/", "http://x/"}));
}

TEST(FavoritesTest, SubFoldersForTheAddDialogEachOnceInNameOrder) {
    TempDir dir;
    fs::create_directories(dir.File("b/deep"));
    fs::create_directories(dir.File("A"));
    dir.Write("notes.url", Shortcut("http://n/"));
    fs::create_directory_symlink(dir.path(), dir.File("b/up"));  // back to the top
    // Paths are relative to the given folder, and a parent comes directly before its sub-folders.
    // Files and the link to the top are left out.
    EXPECT_EQ(FavoriteSubFolders(dir.path().string()), (std::vector<std::string>{"A", "b", "b/deep"}));
    EXPECT_TRUE(FavoriteSubFolders(dir.File("missing")).empty());
}

TEST(FavoritesTest, TheFolderIsTheKeyStoresValueExpandedElseTheProgramsOwn) {
    TempDir dir;
    EnvironmentOverride config("XDG_CONFIG_HOME", dir.File("config"));
    EnvironmentOverride data("XDG_DATA_HOME", dir.File("data"));
    EnvironmentOverride place("TOMELARK_TEST_PLACE", "/shared");
    // Drops any data folder looked up earlier, so that the overrides above take effect.
    platform::ResetDataFolderForTesting();
    EXPECT_EQ(FavoritesFolder(), dir.File("data") + "/tomelark/Favorites");

    CRegistryKey key(HKEY_CURRENT_USER);
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"));
    ASSERT_TRUE(key.SetString("Favorites", "%TOMELARK_TEST_PLACE%/Favorites"));
    EXPECT_EQ(FavoritesFolder(), "/shared/Favorites");
    // An empty value counts as none, and the program's own folder is used again.
    ASSERT_TRUE(key.SetString("Favorites", ""));
    EXPECT_EQ(FavoritesFolder(), dir.File("data") + "/tomelark/Favorites");
    platform::ResetDataFolderForTesting();
}

TEST(FavoritesTest, ShortcutTextAndFolderReferences) {
    // Line breaks are taken out of the address, so "[x]" stays part of the URL line and cannot
    // begin a section.
    EXPECT_EQ(InternetShortcutText("http://a/\r\n[x]"), "[InternetShortcut]\r\nURL=http://a/[x]\r\n");
    setenv("TOMELARK_TEST_HOME", "/home/u", 1);
    EXPECT_EQ(ExpandEnvironmentReferences("%TOMELARK_TEST_HOME%/Fav"), "/home/u/Fav");
    // Both $NAME and ${NAME} are replaced. The slash ends the first name, and the braces keep the
    // x out of the second.
    EXPECT_EQ(ExpandEnvironmentReferences("$TOMELARK_TEST_HOME/${TOMELARK_TEST_HOME}x"), "/home/u//home/ux");
    // A lone percent or dollar sign names nothing and stays as it is.
    EXPECT_EQ(ExpandEnvironmentReferences("100% $"), "100% $");
}

}  // namespace
