#include "reading/Bookshelves.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/ListText.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

CStringPool g_bookshelves;

int CStringPool::Add(const char* text) {
    if (!text) return 0;
    if (std::strlen(text) >= kMaxLength) return kTooLong;
    m_items.emplace_back(text);
    return static_cast<int>(m_items.size());
}

const char* CStringPool::Get(unsigned index) const {
    if (index == 0 || index > m_items.size()) return nullptr;
    return m_items[index - 1].c_str();
}

std::string BookshelfFilePath() { return platform::DataFilePath(".blb"); }

void LoadBookshelfList() {
    g_bookshelves.Clear();
    std::vector<std::string> lines;
    ReadListFile(lines, BookshelfFilePath());
    for (const std::string& line : lines) g_bookshelves.Add(line.c_str());
}

const char* GetDefaultBookshelf() {
    for (unsigned i = 1; i <= g_bookshelves.Count(); ++i) {
        const char* line = g_bookshelves.Get(i);
        if (line[0] == '*') return line + 1;
    }
    return nullptr;
}

BookshelfFolderFault CheckBookshelfFolder(std::string_view folder) {
    if (HasLineBreakOrZero(folder)) return BookshelfFolderFault::LineBreakOrZero;
    if (TrimListBlanks(folder).size() != folder.size()) return BookshelfFolderFault::OuterBlank;
    // Room for the '*' that marks the default.
    if (folder.size() + 1 >= CStringPool::kMaxLength) return BookshelfFolderFault::TooLong;
    return BookshelfFolderFault::None;
}

std::string BookshelfFolderText(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

std::string BookshelfFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text.append(line).append("\r\n");
    return text;
}

bool SaveBookshelfList(const std::string& path, const std::vector<std::string>& lines) {
    return platform::WriteFileAtomically(path, BookshelfFileText(lines));
}

bool RemoveBookshelfFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }
