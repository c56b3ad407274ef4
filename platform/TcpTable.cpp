#include "platform/TcpTable.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace webserver {
namespace {

// Splits off the next blank-separated field of `rest`.
std::string_view NextField(std::string_view& rest) {
    size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    size_t end = rest.find_first_of(" \t\r\n", start);
    std::string_view field = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    return field;
}

bool ParseHex(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 8) return false;
    std::uint32_t result = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    value = result;
    return true;
}

// "0100007F:C350" or 32 hex digits, a colon and the port.
bool ParseAddress(std::string_view text, TcpTableAddress& address) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view words = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    if (words.size() != 8 && words.size() != 32) return false;
    address.wordCount = static_cast<int>(words.size() / 8);
    for (int i = 0; i < address.wordCount; ++i) {
        if (!ParseHex(words.substr(static_cast<size_t>(i) * 8, 8), address.words[static_cast<size_t>(i)])) return false;
    }
    std::uint32_t portValue = 0;
    if (port.size() != 4 || !ParseHex(port, portValue)) return false;
    address.port = static_cast<std::uint16_t>(portValue);
    return true;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + static_cast<std::uint64_t>(c - '0');
    }
    value = result;
    return true;
}

}  // namespace

bool ParseTcpTableRow(std::string_view line, TcpTableRow& row) {
    // sl local remote st tx:rx tr:when retrnsmt uid ...
    std::string_view rest = line;
    std::string_view slot = NextField(rest);
    if (slot.size() < 2 || slot.back() != ':') return false;
    TcpTableRow parsed;
    if (!ParseAddress(NextField(rest), parsed.local)) return false;
    if (!ParseAddress(NextField(rest), parsed.remote)) return false;
    if (parsed.local.wordCount != parsed.remote.wordCount) return false;
    std::uint32_t state = 0;
    std::string_view stateText = NextField(rest);
    if (stateText.size() != 2 || !ParseHex(stateText, state)) return false;
    parsed.state = static_cast<int>(state);
    NextField(rest);  // tx_queue:rx_queue
    NextField(rest);  // tr:tm->when
    NextField(rest);  // retrnsmt
    std::uint64_t uid = 0;
    if (!ParseDecimal(NextField(rest), uid) || uid > static_cast<uid_t>(-1)) return false;
    parsed.uid = static_cast<uid_t>(uid);
    row = parsed;
    return true;
}

bool ForEachTcpTableRow(const std::string& path, const std::function<bool(const TcpTableRow&)>& visit) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), &std::fclose);
    if (!file) return false;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    TcpTableRow row;
    while ((length = getline(&buffer, &capacity, file.get())) >= 0) {
        if (ParseTcpTableRow(std::string_view(buffer, static_cast<size_t>(length)), row) && !visit(row)) break;
    }
    std::free(buffer);
    return true;
}

}  // namespace webserver
