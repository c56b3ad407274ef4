// A most-recently-used list kept in one section of the program's INI file, one
// key per entry ("File1" .. "File8"), most recent first. In path mode its entries
// are file paths; in plain-name mode they are names (bookmark names) kept as given.
//
// The list belongs to one thread (the GUI thread); it has no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CIniRecentList {
public:
    // keyFormat holds one "%d", replaced by the entry's number from 1.
    CIniRecentList(int startIndex, std::string section, std::string keyFormat, int size, int maxDisplayLength);

    // Path mode: the name becomes an absolute path; an entry naming the same path
    // moves to the front, otherwise every entry moves down and the last drops off.
    // Plain-name mode: the name is kept as given and matched without regard to
    // case among all but the last entry.
    void Add(std::string_view name);
    // Removes entry `index`; the later ones move up and the last becomes empty.
    void Remove(int index);
    // The entry at `index` is replaced and the rest emptied (files, names).
    void ReadList();
    // The section is replaced by the non-empty entries, each under its own number.
    bool WriteList() const;

    int GetSize() const { return static_cast<int>(m_arrNames.size()); }
    int GetStartIndex() const { return m_nStart; }
    const std::string& operator[](int index) const { return m_arrNames.at(static_cast<std::size_t>(index)); }
    bool IsEmpty() const;
    // The menu text of an entry without its number: a long path keeps its root
    // and as many trailing components as fit in the display length.
    std::string GetDisplayName(int index) const;
    // The first among all but the last entry equal to the text (case-sensitive),
    // else the last position: the entry a missing file is removed from.
    int FindExact(std::string_view text) const;

    void SetPathMode(bool pathMode) { m_bPathMode = pathMode; }
    bool IsPathMode() const { return m_bPathMode; }
    const std::string& GetSection() const { return m_strSectionName; }
    std::string KeyFor(int index) const;

private:
    std::vector<std::string> m_arrNames;
    std::string m_strSectionName;
    std::string m_strEntryFormat;
    int m_nStart;
    int m_nMaxDisplayLength;
    bool m_bPathMode = true;
};

// A path shortened to at most maxLength characters (UTF-8 aware): the first
// component, "...", and the trailing components that fit; the file name is kept
// whole even when it alone is longer.
std::string AbbreviatePath(std::string_view path, int maxLength);
