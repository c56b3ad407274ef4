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
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view TrimListBlanks(std::string_view line) {
    while (!line.empty() && IsListBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsListBlank(line.back())) line.remove_suffix(1);
    return line;
}

std::string JoinListText(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (item.empty()) continue;
        text += item;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> SplitListText(std::string_view text) {
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    const std::string utf8 = platform::LinesToUtf8FromLegacy(text);
    std::vector<std::string> items;
    std::string_view rest = utf8;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = TrimListBlanks(rest.substr(0, end));
        if (!line.empty()) items.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return items;
}

void ReadListFile(std::vector<std::string>& list, const std::string& path) {
    list.clear();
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
    if (failed) {
        // Only the lines read whole before the error count.
        const std::size_t lastBreak = text.rfind('\n');
        text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    list = SplitListText(text);
}
