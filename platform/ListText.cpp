/*
 * Turns list text, one item per line, into UTF-8 strings and back. Reading a file collects its
 * bytes and hands them to the splitter, which trims lines, drops blank ones and decodes each line
 * that is not valid UTF-8 as GB18030. Where that decoding cannot be reversed exactly, the original
 * bytes go into a side table keyed by the item, and joining writes them back in place of the item.
 */
#include "platform/ListText.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsListBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

bool HasLineBreakOrZero(std::string_view text) {
    // The length 3 is given because a view made from the bare literal would end at its zero byte
    // and miss it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view TrimListBlanks(std::string_view line) {
    while (!line.empty() && IsListBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsListBlank(line.back())) line.remove_suffix(1);
    return line;
}

// Each stored entry is spent once: a further equal item takes the next entry, or is written as it
// stands when none is left.
std::string ListLineFor(const std::string& item, ListLineBytes& unread) {
    const auto found = unread.lower_bound(item);
    if (found == unread.end() || found->first != item) return item;
    std::string bytes = std::move(found->second);
    unread.erase(found);
    return bytes;
}

// The table is taken by value, since writing uses up its entries.
std::string JoinListText(const std::vector<std::string>& items, ListLineBytes lineBytes) {
    std::string text;
    for (const std::string& item : items) {
        if (item.empty()) continue;
        text += ListLineFor(item, lineBytes);
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> SplitListText(std::string_view text, ListLineBytes* lineBytes) {
    if (lineBytes) lineBytes->clear();
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    const bool allUtf8 = platform::IsValidUtf8(text);
    std::vector<std::string> items;
    // No GB18030 character holds the byte '\n', so a line ends where UTF-8 and
    // GB18030 both end it.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimListBlanks(text.substr(0, end));
        if (allUtf8 || platform::IsValidUtf8(line)) {
            if (!line.empty()) items.emplace_back(line);
        } else {
            std::string item(TrimListBlanks(platform::Gb18030ToUtf8(line)));
            // Bytes are kept only when encoding the item again would give different ones.
            if (lineBytes && platform::Utf8ToGb18030(item) != line) lineBytes->emplace(item, line);
            items.push_back(std::move(item));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return items;
}

void ReadListFile(std::vector<std::string>& list, const std::string& path, ListLineBytes* lineBytes) {
    list.clear();
    if (lineBytes) lineBytes->clear();
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    std::string text;
    char buffer[8192];
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failed = true;
            break;
        }
    }
    ::close(fd);
    // If "ab\ncd" arrived before the error, the break is at 2 and 3 bytes stay.
    if (failed) {
        // Only the lines read whole before the error count.
        const std::size_t lastBreak = text.rfind('\n');
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    list = SplitListText(text, lineBytes);
}
