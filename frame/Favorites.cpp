/*
 * Turns a folder tree of ".url" files into a nested menu and a flat list of addresses, and finds
 * the folder to start from. BuildMenu and ListSubFolders both walk the tree through ListFolder and
 * share the same guard: a set of device and inode pairs, so that a folder reached again through a
 * link is not entered twice. A menu item's number is its index in the address list, and a
 * sub-folder has -1, so the two containers must be filled in step.
 */
#include "frame/Favorites.h"

#include "appcore/DesktopEntries.h"
#include "appcore/RegistryKey.h"
#include "platform/IniFile.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kShortcutExtension[] = ".url";
// Counts the characters of the extension without the closing null; the two constants change
// together.
constexpr std::size_t kShortcutExtensionLength = 4;

bool TitleLess(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

using FolderId = std::pair<dev_t, ino_t>;

// Holds bare names without the folder's path; shortcuts keep their extension.
struct Listing {
    std::vector<std::string> shortcuts;
    std::vector<std::string> folders;
};

// Linux lists a folder in no particular order: the names are taken sorted.
Listing ListFolder(const std::string& folder) {
    Listing listing;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return listing;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // stat follows links, so a link to a folder counts as a folder and a broken link is left
        // out. The name is appended directly, so the folder must end in '/'.
        if (stat((folder + name).c_str(), &info) != 0) continue;
        // A folder whose name starts with a dot is kept, a shortcut is not. The extension must
        // match in case and have a title before it: "a.url" passes, ".url" and "a.URL" do not.
        if (S_ISDIR(info.st_mode)) {
            listing.folders.push_back(name);
        } else if (name[0] != '.' && name.size() > kShortcutExtensionLength &&
                   name.compare(name.size() - kShortcutExtensionLength, kShortcutExtensionLength,
                                kShortcutExtension) == 0) {
            listing.shortcuts.push_back(name);
        }
    }
    closedir(dir);
    std::sort(listing.shortcuts.begin(), listing.shortcuts.end());
    std::sort(listing.folders.begin(), listing.folders.end());
    return listing;
}

// Returns the number after the last one used, or `first` when nothing was found. A folder's own
// shortcuts are numbered before those below it, though sub-folders stand first in the menu: with
// `first` 0, shortcuts a and b get 0 and 1, and one in a sub-folder gets 2.
int BuildMenu(const std::string& folderText, int first, std::vector<FavoriteItem>& menu,
              std::vector<std::string>& urls, std::set<FolderId>& visited) {
    std::string folder = folderText;
    if (folder.empty() || folder.back() != '/') folder += '/';
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second) return first;
    const Listing listing = ListFolder(folder);

    // Shortcuts, each placed before the first title greater than its own.
    std::vector<std::string> titles;
    int end = first;
    for (const std::string& name : listing.shortcuts) {
        const std::string title = name.substr(0, name.size() - kShortcutExtensionLength);
        // A file without an address still adds an empty one, which keeps titles, numbers and
        // addresses in step.
        const std::string url =
            platform::IniReadString(folder + name, "InternetShortcut", "URL").value_or(std::string());
        const auto at = std::upper_bound(titles.begin(), titles.end(), title, TitleLess);
        // Taken before the insert below, which invalidates the iterator.
        const int position = static_cast<int>(at - titles.begin());
        titles.insert(at, title);
        urls.insert(urls.begin() + first + position, url);
        ++end;
    }
    for (int i = first; i < end; ++i) menu.push_back({titles[static_cast<std::size_t>(i - first)], i, {}});

    // Sub-folders before the shortcuts, sorted by name, each only when it holds a
    // shortcut somewhere below.
    std::vector<std::string> names;
    for (const std::string& name : listing.folders) {
        FavoriteItem sub{name, -1, {}};
        const int subEnd = BuildMenu(folder + name, end, sub.children, urls, visited);
        // No number was used, so nothing was added to the addresses and the sub-folder can simply
        // be dropped.
        if (subEnd == end) continue;
        const auto at = std::upper_bound(names.begin(), names.end(), name, TitleLess);
        // Sub-folders fill the front of the menu, so a place in `names` is the same place in
        // `menu`. This comes before the insert into `names`, which invalidates `at`.
        menu.insert(menu.begin() + (at - names.begin()), std::move(sub));
        names.insert(at, name);
        end = subEnd;
    }
    return end;
}

// Adds paths relative to `top`, a parent before its children: "a", "a/b", "c". Folders without
// shortcuts are listed too, unlike in the menu.
void ListSubFolders(const std::string& top, const std::string& relative, std::vector<std::string>& out,
                    std::set<FolderId>& visited) {
    std::string folder = top;
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += relative;
    if (!relative.empty()) folder += '/';
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !visited.insert({info.st_dev, info.st_ino}).second) return;
    for (const std::string& name : ListFolder(folder).folders) {
        const std::string sub = relative.empty() ? name : relative + "/" + name;
        struct stat subInfo;
        // The recursive call would return quietly for a visited folder, but its name would already
        // be in the list; so a link back to `top`, for one, is stopped here.
        if (stat((folder + name).c_str(), &subInfo) != 0 || visited.count({subInfo.st_dev, subInfo.st_ino}) != 0) continue;
        out.push_back(sub);
        ListSubFolders(top, sub, out, visited);
    }
}

}  // namespace

std::vector<std::string> FavoriteSubFolders(const std::string& folder) {
    std::vector<std::string> folders;
    std::set<FolderId> visited;
    ListSubFolders(folder, "", folders, visited);
    return folders;
}

// `urls` must already hold at least `first` entries, as new ones are inserted from that index on.
int BuildFavoritesMenu(const std::string& folder, int first, std::vector<FavoriteItem>& menu,
                       std::vector<std::string>& urls) {
    std::set<FolderId> visited;
    return BuildMenu(folder, first, menu, urls, visited);
}

// Replaces %NAME%, ${NAME} and $NAME; an unset variable becomes nothing. With HOME set to /home/u,
// "$HOME/x" gives "/home/u/x". Values are not expanded a second time.
std::string ExpandEnvironmentReferences(const std::string& text) {
    std::string expanded;
    auto value = [](const std::string& name) {
        const char* set = std::getenv(name.c_str());
        return std::string(set ? set : "");
    };
    auto isNameChar = [](char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            const std::size_t close = text.find('%', i + 1);
            // An empty pair is no reference: in "%%" the first sign is copied and the scan goes on
            // at the second.
            if (close != std::string::npos && close > i + 1) {
                expanded += value(text.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
        } else if (text[i] == '$' && i + 1 < text.size()) {
            if (text[i + 1] == '{') {
                const std::size_t close = text.find('}', i + 2);
                if (close != std::string::npos) {
                    expanded += value(text.substr(i + 2, close - i - 2));
                    i = close + 1;
                    continue;
                }
            } else if (isNameChar(text[i + 1])) {
                // Digits count as name characters even at the start, so "$5" is read as a
                // variable.
                std::size_t end = i + 1;
                while (end < text.size() && isNameChar(text[end])) ++end;
                expanded += value(text.substr(i + 1, end - i - 1));
                i = end;
                continue;
            }
        }
        // Also takes a '%' or '$' that opened no complete reference, so "50%" and "${A" stay as
        // they are.
        expanded += text[i++];
    }
    return expanded;
}

std::string FavoritesFolder() {
    CRegistryKey key(HKEY_CURRENT_USER);
    std::string folder;
    // A missing key, a missing value and an empty value all lead to the default below; the result
    // is empty only if the data folder is unknown too or the references expand to nothing.
    if (key.Open(HKEY_CURRENT_USER, kShellFoldersKey) && key.GetString("Favorites", folder) && !folder.empty()) {
        return ExpandEnvironmentReferences(folder);
    }
    const std::string dataHome = DefaultDataHome();
    return dataHome.empty() ? std::string() : dataHome + "/tomelark/Favorites";
}

// Uses the section and key that BuildMenu reads. Line breaks are dropped, not replaced: "ab\nc" is
// written as "URL=abc".
std::string InternetShortcutText(const std::string& url) {
    // An address holds no line break; one that did would add lines to the file.
    std::string line = url;
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
    return "[InternetShortcut]\r\nURL=" + line + "\r\n";
}
