/*
 * Looks for a folder's home page by reading the folder's names once into a lower-cased table and
 * probing candidate names against it, so that a hit comes back in the spelling on disk. The other
 * functions are cuts on text at the last one or two slashes and never touch the disk. They differ
 * in their answer when a slash is missing: some give the text back, others give none.
 */
#include "view/FolderHomePages.h"

#include "appcore/StartupGlobals.h"
#include "archive/ListFiles.h"

#include <dirent.h>
#include <strings.h>

#include <unordered_map>

namespace {

constexpr const char* kOwnNameExtensions[] = {".htm", ".html", ".shtml", ".mht", ".asp", ".aspx", ".jsp"};

// Folds ASCII letters only; the bytes of a UTF-8 name pass unchanged, so an accented letter must
// match in its own case.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The folder's names by their lower-case form; the first of equal forms wins.
std::unordered_map<std::string, std::string> NamesOf(const std::string& folder) {
    std::unordered_map<std::string, std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty table, which the search takes as no home page.
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) names.emplace(Lower(entry->d_name), entry->d_name);
    closedir(dir);
    return names;
}

}  // namespace

std::string FindFolderHomePage(std::string_view folderText) {
    std::string folder(folderText);
    if (folder.empty() || folder.back() != '/') folder += '/';
    const auto names = NamesOf(folder);
    if (names.empty()) return {};
    auto found = [&](const std::string& candidate) -> std::string {
        const auto it = names.find(Lower(candidate));
        return it == names.end() ? std::string() : folder + it->second;
    };
    // All extensions of one name are tried before the next name. The dot is added here, whereas
    // kOwnNameExtensions carry theirs.
    for (const std::string& name : g_homePageNames) {
        for (const std::string& extension : g_pageExtensions) {
            const std::string page = found(name + "." + extension);
            if (!page.empty()) return page;
        }
    }
    // The folder's own name; the root has none.
    const std::size_t end = folder.size() - 1;
    // For "/books/tea/" end is 10, the search from 9 finds the slash at 6, and the name is the 3
    // characters from 7, "tea". For "/" end is 0, and nothing is subtracted from it.
    const std::size_t slash = folder.rfind('/', end - (end > 0 ? 1 : 0));
    if (end == 0 || slash == std::string::npos) return {};
    const std::string own = folder.substr(slash + 1, end - slash - 1);
    for (const char* extension : kOwnNameExtensions) {
        const std::string page = found(own + extension);
        if (!page.empty()) return page;
    }
    return {};
}

std::string FolderOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(path.substr(0, slash + 1));
}

std::optional<std::string> ParentFolderOfPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/a.htm" stops here; "/a/b.htm" is cut to "/a" and then gives "/".
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    const std::string_view folder = path.substr(0, slash);
    const std::size_t before = folder.rfind('/');
    if (before == std::string_view::npos) return std::nullopt;
    return std::string(folder.substr(0, before + 1));
}

std::string FolderOfAddress(std::string_view address) { return FolderOfPath(address); }

std::string ParentOfAddress(std::string_view address) {
    std::string_view cut = address;
    const std::size_t slash = cut.rfind('/');
    if (slash == std::string_view::npos) return std::string(cut);
    cut = cut.substr(0, slash);
    const std::size_t before = cut.rfind('/');
    if (before == std::string_view::npos) return std::string(cut);
    return std::string(cut.substr(0, before + 1));
}

std::optional<std::string> ArchiveParentAddress(std::string_view pageAddress, std::string_view baseAddress) {
    // Against a non-empty base this default fails the length test below, so an address with fewer
    // than two slashes gives none.
    std::string parent = "/";
    const std::size_t slash = pageAddress.rfind('/');
    if (slash != std::string_view::npos) {
        const std::string_view folder = pageAddress.substr(0, slash);
        const std::size_t before = folder.rfind('/');
        if (before != std::string_view::npos) parent = std::string(folder.substr(0, before + 1));
    }
    // Only lengths are compared, so the page address must begin with the base. With base "s/",
    // "s/a/b/c.htm" gives "s/a/", but "s/a/c.htm" gives "s/", no longer than the base, and so
    // none.
    if (parent.size() <= baseAddress.size()) return std::nullopt;
    return parent;
}
