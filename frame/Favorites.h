// The user's favorites: Internet shortcuts (".url" files, INI files whose
// section "InternetShortcut" holds "URL") in a favorites folder and its
// sub-folders, turned into a menu. Each shortcut gets the next index in the order
// it is found; a folder's shortcuts come sorted by title, its sub-folders (with
// at least one shortcut somewhere below) before them, sorted by name.
#pragma once

#include <string>
#include <vector>

// The menu's shortcut ids start here; those past kLastFavoriteId stay disabled.
inline constexpr int kFirstFavoriteId = 3328;
inline constexpr int kLastFavoriteId = 4095;

struct FavoriteItem {
    std::string title;
    int index = -1;                       // a shortcut's index; -1 for a folder
    std::vector<FavoriteItem> children;  // a folder's menu
};

// Fills `menu` with the folder's items and `urls` with the address of each
// shortcut at its index, from `first` on; returns the next free index. Names
// beginning with '.' are hidden: such shortcuts are left out, such folders kept.
// A folder reached a second time (through a link) is not entered again.
int BuildFavoritesMenu(const std::string& folder, int first, std::vector<FavoriteItem>& menu,
                       std::vector<std::string>& urls);

// The folder's sub-folders at every depth, as paths relative to it ("Links",
// "Links/Books"), each folder before its own, names sorted; a folder reached a
// second time (through a link) is not entered again.
std::vector<std::string> FavoriteSubFolders(const std::string& folder);

// The favorites folder: the key store's "Favorites" value under the shell
// folders key with environment references expanded, else
// $XDG_DATA_HOME/tomelark/Favorites.
std::string FavoritesFolder();
// %NAME%, $NAME and ${NAME} replaced by the environment's values (unset: empty).
std::string ExpandEnvironmentReferences(const std::string& text);

// The shortcut file's text for an address.
std::string InternetShortcutText(const std::string& url);
