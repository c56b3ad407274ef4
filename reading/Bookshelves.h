// The library: the user's bookshelf folders, one of which may be the default.
// They live in the data folder's ".blb" file, one folder a line ended by CR LF,
// the default marked by a leading '*'; start-up reads them into g_bookshelves,
// and the library dialog edits them.
//
// Main thread only: g_bookshelves has no lock.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

// An append-only list of texts addressed from 1. A text from Get stays valid
// until the pool is cleared.
class CStringPool {
public:
    // Texts this long or longer are refused.
    static constexpr std::size_t kMaxLength = 4095;
    static constexpr int kTooLong = -2;

    CStringPool() = default;
    virtual ~CStringPool() = default;

    // 0 for a null text (nothing stored), kTooLong for a text of kMaxLength
    // characters or more, else the new count: the 1-based index of the copy.
    int Add(const char* text);
    // The text at a 1-based index; null for 0 and past the count.
    const char* Get(unsigned index) const;
    void Clear() { m_items.clear(); }
    unsigned Count() const { return static_cast<unsigned>(m_items.size()); }

private:
    std::deque<std::string> m_items;  // a deque never moves what it holds
};

extern CStringPool g_bookshelves;

std::string BookshelfFilePath();
// Re-reads the bookshelf file into g_bookshelves: lines trimmed, empty ones and
// those the pool refuses left out, UTF-8 or else GB18030. A missing or
// unreadable file gives an empty library. The bytes of a folder that its text
// does not give back (U+FFFD for bytes of neither code page) are kept for
// BookshelfFileText.
void LoadBookshelfList();
// The default bookshelf's folder (its line after the '*'), or null when no line
// is marked. Valid until the list is loaded again.
const char* GetDefaultBookshelf();

// Why a folder cannot be a bookshelf: its line in the file would not read back
// as the same folder (the file holds one trimmed line per folder), or would be
// too long for the library to keep, also with the default mark.
enum class BookshelfFolderFault { None, LineBreakOrZero, OuterBlank, TooLong };
BookshelfFolderFault CheckBookshelfFolder(std::string_view folder);
// The folder as the library keeps it: without a trailing '/' ("/" aside), so
// that one folder always reads the same.
std::string BookshelfFolderText(std::string_view folder);

// The file's bytes for these lines, in UTF-8, except that a folder read by the
// last LoadBookshelfList gets its bytes back, with or without the default mark.
std::string BookshelfFileText(const std::vector<std::string>& lines);
// Replaces the file with the lines; false (the old file untouched, errno telling
// why) on failure.
bool SaveBookshelfList(const std::string& path, const std::vector<std::string>& lines);
// Deletes the file (only a file: never a folder standing in its place); a
// missing file is no failure; errno tells why it failed.
bool RemoveBookshelfFile(const std::string& path);
