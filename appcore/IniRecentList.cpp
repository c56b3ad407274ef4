/*
 * Keeps a fixed number of name slots, newest first, and copies them to and from one INI section.
 * An empty string marks a free slot, so adding and removing shift strings and never resize the
 * array. Changes stay in memory until WriteList is called, and ReadList overwrites whatever was
 * there. The mode decides how Add compares names and whether GetDisplayName shortens them, so it
 * should be set before either is used.
 */
#include "appcore/IniRecentList.h"

#include "appcore/StartupGlobals.h"
#include "platform/IniFile.h"

#include <strings.h>

#include <filesystem>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Resolves against the current folder and folds "." and ".." by text alone, without following
// links: "/a/./b/../c" becomes "/a/c". On an error the name is kept as given.
std::string FullPath(std::string_view name) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(name), error);
    if (error) return std::string(name);
    return absolute.lexically_normal().string();
}

// Characters, not bytes, so a Chinese file name is not cut inside a character.
std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a three-byte
        // Chinese character counts once.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

CIniRecentList::CIniRecentList(int startIndex, std::string section, std::string keyFormat, int size,
                               int maxDisplayLength)
    : m_arrNames(static_cast<std::size_t>(size > 0 ? size : 0)),
      m_strSectionName(std::move(section)),
      m_strEntryFormat(std::move(keyFormat)),
      m_nStart(startIndex),
      m_nMaxDisplayLength(maxDisplayLength) {}

std::string CIniRecentList::KeyFor(int index) const {
    std::string key = m_strEntryFormat;
    const std::size_t at = key.find("%d");
    const std::string number = std::to_string(index + 1);
    // A format without "%d" gets the number at its end, so the keys still differ.
    if (at == std::string::npos) return key + number;
    return key.replace(at, 2, number);
}

void CIniRecentList::Add(std::string_view name) {
    if (m_arrNames.empty()) return;
    const int last = GetSize() - 1;
    std::string entry;
    // Without a match the last slot is the one overwritten. That is why the plain-name search can
    // leave it out: a match there would give the same position.
    int position = last;
    if (m_bPathMode) {
        entry = FullPath(name);
        // A path names one file exactly here: file names are case-sensitive.
        for (int i = 0; i < GetSize(); ++i) {
            if (m_arrNames[static_cast<std::size_t>(i)] == entry) {
                position = i;
                break;
            }
        }
    } else {
        entry = std::string(name);
        for (int i = 0; i < last; ++i) {
            if (EqualNoCase(m_arrNames[static_cast<std::size_t>(i)], entry)) {
                position = i;
                break;
            }
        }
    }
    // Closes the gap at position from above, then fills the front. Adding C to A, B, C, D gives C,
    // A, B, D; adding E gives E, A, B, C. The entry is already a copy of its own, so a name
    // viewing one of these slots survives the shift.
    for (int i = position; i > 0; --i) {
        m_arrNames[static_cast<std::size_t>(i)] = std::move(m_arrNames[static_cast<std::size_t>(i - 1)]);
    }
    m_arrNames[0] = std::move(entry);
}

void CIniRecentList::Remove(int index) {
    if (index < 0 || index >= GetSize()) return;
    for (int i = index; i < GetSize() - 1; ++i) {
        m_arrNames[static_cast<std::size_t>(i)] = std::move(m_arrNames[static_cast<std::size_t>(i + 1)]);
    }
    // After the shift the last slot holds a moved-from string, or the removed entry itself when
    // index was the last, so it must be cleared.
    m_arrNames.back().clear();
}

int CIniRecentList::FindExact(std::string_view text) const {
    for (int i = 0; i < GetSize() - 1; ++i) {
        if (m_arrNames[static_cast<std::size_t>(i)] == text) return i;
    }
    // The result does not tell a match in the last slot from no match. An empty list gives -1,
    // which Remove ignores.
    return GetSize() - 1;
}

bool CIniRecentList::IsEmpty() const {
    for (const std::string& name : m_arrNames) {
        if (!name.empty()) return false;
    }
    return true;
}

void CIniRecentList::ReadList() {
    for (int i = 0; i < GetSize(); ++i) {
        m_arrNames[static_cast<std::size_t>(i)] =
            platform::IniReadString(g_iniPath, m_strSectionName, KeyFor(i)).value_or("");
    }
}

bool CIniRecentList::WriteList() const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < GetSize(); ++i) {
        const std::string& name = m_arrNames[static_cast<std::size_t>(i)];
        // A gap keeps its number: with slot 1 empty, slots 0 and 2 are saved as "File1" and
        // "File3" and read back into the same places.
        if (!name.empty()) entries.emplace_back(KeyFor(i), name);
    }
    return platform::IniReplaceSection(g_iniPath, m_strSectionName, entries);
}

std::string CIniRecentList::GetDisplayName(int index) const {
    // The index is checked by at(), so one out of range, negative ones included, throws
    // std::out_of_range.
    const std::string& name = (*this)[index];
    if (!m_bPathMode) return name;
    return AbbreviatePath(name, m_nMaxDisplayLength);
}

std::string AbbreviatePath(std::string_view path, int maxLength) {
    if (maxLength <= 0 || CountCharacters(path) <= static_cast<std::size_t>(maxLength)) return std::string(path);
    const std::size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string_view::npos) return std::string(path);
    // The root and its first component stay, so the reader still sees where it lies.
    const std::size_t firstEnd = path.find('/', path[0] == '/' ? 1 : 0);
    const std::string_view head = path.substr(0, firstEnd + 1);
    const std::string_view fileName = path.substr(lastSlash);
    std::string_view tail = fileName;
    std::size_t cut = lastSlash;
    // Lengthens the tail by one folder at a time while head, dots and tail fit.
    // "/home/user/books/novel.html" has 27 characters: a limit of 26 gives
    // "/home/.../books/novel.html", while 25 leaves "/home/.../novel.html".
    while (cut > firstEnd) {
        const std::size_t previous = path.rfind('/', cut - 1);
        if (previous == std::string_view::npos || previous <= firstEnd) break;
        const std::string_view longer = path.substr(previous);
        if (CountCharacters(head) + 3 + CountCharacters(longer) > static_cast<std::size_t>(maxLength)) break;
        tail = longer;
        cut = previous;
    }
    // Not even the file name fits beside the head, so it is returned alone, without its slash and
    // possibly over the limit. In the example above this happens below 20.
    if (CountCharacters(head) + 3 + CountCharacters(tail) > static_cast<std::size_t>(maxLength)) {
        return std::string(fileName.substr(1));
    }
    std::string text(head);
    text += "...";
    text += tail;
    return text;
}
