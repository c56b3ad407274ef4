#include "reading/Bookshelves.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/ListText.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

CStringPool g_bookshelves;

namespace {

constexpr char kDefaultMark = '*';

// The bytes of the folders whose line the library's text does not give back,
// keyed by the folder without the default mark, so that a folder keeps its
// bytes wherever the mark goes.
ListLineBytes g_folderBytes;

}  // namespace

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
    ListLineBytes lineBytes;
    ReadListFile(lines, BookshelfFilePath(), &lineBytes);
    for (const std::string& line : lines) g_bookshelves.Add(line.c_str());
    g_folderBytes.clear();
    for (auto& [line, bytes] : lineBytes) {
        // The mark is ASCII: the line's bytes start with it as its text does.
        const std::size_t mark = line[0] == kDefaultMark ? 1 : 0;
        g_folderBytes.emplace(line.substr(mark), bytes.substr(mark));
    }
}

const char* GetDefaultBookshelf() {
    for (unsigned i = 1; i <= g_bookshelves.Count(); ++i) {
        const char* line = g_bookshelves.Get(i);
        if (line[0] == kDefaultMark) return line + 1;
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
    ListLineBytes unread = g_folderBytes;
    std::string text;
    for (const std::string& line : lines) {
        const bool isDefault = !line.empty() && line[0] == kDefaultMark;
        if (isDefault) text += kDefaultMark;
        text.append(ListLineFor(line.substr(isDefault ? 1 : 0), unread)).append("\r\n");
    }
    return text;
}

bool SaveBookshelfList(const std::string& path, const std::vector<std::string>& lines) {
    return platform::WriteFileAtomically(path, BookshelfFileText(lines));
}

// errno is read only after unlink has failed, when it tells why.
bool RemoveBookshelfFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }
