/*
 * Maps bookmark names to sections of one INI file and prepares the names themselves. The file
 * functions share g_bookmarkFile and keep no copy of its contents, so each call sees the file as
 * it is then. The naming functions work on text alone.
 */
#include "reading/Bookmarks.h"

#include "appcore/ParaBlock.h"
#include "platform/DataFolder.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <strings.h>

std::string g_bookmarkFile;

namespace {

// Compares plain characters because isspace depends on the locale and is undefined for the
// negative char values UTF-8 bytes can have.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Expects the leading dot and ignores case, so ".ZIP" matches. Sizes are compared first, which
// rejects ".zipx" and keeps strncasecmp inside the view, which need not end in a zero.
bool IsArchiveExtension(std::string_view extension) {
    for (std::string_view archive : {".rar", ".maff", ".zip"}) {
        if (extension.size() == archive.size() &&
            strncasecmp(extension.data(), archive.data(), archive.size()) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void MakeBookmarkFilePath() { g_bookmarkFile = platform::DataFilePath(".bmk"); }

std::vector<std::string> ReadBookmarkNames() {
    std::vector<std::string> names = platform::IniSectionNames(g_bookmarkFile);
    // Stable, so names differing only in case keep their order in the file.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

void LoadBookmark(std::string_view name, CParaBlock& record) {
    record.SetIniFile(name, g_bookmarkFile);
    record.Load();
}

bool BookmarkExists(std::string_view name) {
    CParaBlock record;
    LoadBookmark(name, record);
    return !record.m_strings.GetString(PARA_STR_CURRENT_PATH).empty();
}

bool DeleteBookmark(std::string_view name) { return platform::IniDeleteSection(g_bookmarkFile, name); }

std::string ProposedBookmarkName(std::string_view currentPath, std::string_view title) {
    std::string name;
    const std::size_t slash = currentPath.find_last_of('/');
    const std::string_view fileName = slash == std::string_view::npos ? currentPath : currentPath.substr(slash + 1);
    const std::size_t dot = currentPath.rfind('.');
    if (dot != std::string_view::npos && IsArchiveExtension(currentPath.substr(dot))) {
        // A dot in a folder name leaves a '/' in the extension, which then matches no archive;
        // here the dot is therefore in fileName. "/books/Tales.zip" gives "Tales", while
        // "/books/.zip" gives nothing and falls back to the title.
        const std::size_t nameDot = fileName.rfind('.');
        name = std::string(fileName.substr(0, nameDot));
    }
    if (name.empty()) name = std::string(title);
    // UTF-8 never puts an ASCII byte inside a character, so the bytes can be
    // replaced one by one.
    std::replace(name.begin(), name.end(), '[', '(');
    std::replace(name.begin(), name.end(), ']', ')');
    std::size_t cut = name.rfind('/');
    // Tried only when there is no '/': "a/b\c" becomes "b\c". A name ending in the separator
    // becomes empty.
    if (cut == std::string::npos) cut = name.rfind('\\');
    if (cut != std::string::npos) name.erase(0, cut + 1);
    return name;
}

std::string TrimBookmarkName(std::string_view name) {
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    return std::string(name);
}
