#include "appcore/Helpers.h"

#include "appcore/StartupGlobals.h"
#include "platform/PercentDecode.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>

namespace {

bool EndsWithOneOfNoCase(std::string_view text, std::initializer_list<std::string_view> suffixes) {
    for (std::string_view suffix : suffixes) {
        if (text.size() >= suffix.size() &&
            strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The scheme of an address: letters, digits, '+', '-', '.' before the first ':',
// starting with a letter; empty when the text has none.
std::string_view SchemeOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return {};
    }
    return text.substr(0, colon);
}

}  // namespace

int AtoiOrZero(const char* text) {
    if (!text || !*text) return 0;
    // strtoll saturates instead of overflowing; the low 32 bits are kept so that a
    // colour written unsigned (4278190080) reads the same as its signed form.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

std::string UrlToLocalPath(std::string_view text) {
    for (std::string_view remote : {"http:", "https:", "ftp:", "res:"}) {
        if (StartsWith(text, remote)) return {};
    }
    const std::string_view scheme = SchemeOf(text);
    if (scheme.size() == 4 && strncasecmp(scheme.data(), "file", 4) == 0) {
        std::string_view rest = text.substr(5);
        if (!StartsWith(rest, "//")) return {};
        rest.remove_prefix(2);
        // Only this machine's files: an empty host or "localhost".
        if (StartsWith(rest, "localhost/")) rest.remove_prefix(9);
        if (!StartsWith(rest, "/")) return {};
        // A '#' or '?' in a file name is escaped in its address; bare, they end the path.
        rest = rest.substr(0, rest.find_first_of("#?"));
        return platform::PercentDecode(rest);
    }
    if (StartsWith(text, "/")) return std::string(text);
    return {};
}

bool HasArchiveExtension(std::string_view text) { return EndsWithOneOfNoCase(text, {".zip", ".maff", ".rar"}); }

bool HasMhtmlExtension(std::string_view name) { return EndsWithOneOfNoCase(name, {".mht", ".mhtml"}); }

bool IsDocumentExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    for (const std::string& known : g_documentExtensions) {
        if (known.size() == extension.size() &&
            strncasecmp(known.data(), extension.data(), extension.size()) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// The desktop's trash folder ($XDG_DATA_HOME/Trash, or ~/.local/share/Trash).
std::filesystem::path TrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return std::filesystem::path(dataHome) / "Trash";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::filesystem::path(home) / ".local/share/Trash";
}

void MoveToTrash(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::path trash = TrashFolder();
    if (trash.empty()) return;
    std::error_code error;
    fs::create_directories(trash / "files", error);
    fs::create_directories(trash / "info", error);
    const std::string base = path.filename().string();
    for (int n = 0; n < 1000; ++n) {
        const std::string name = n == 0 ? base : base + "." + std::to_string(n);
        const fs::path info = trash / "info" / (name + ".trashinfo");
        // Claim the name through its info file first, as the trash layout asks.
        std::FILE* claim = std::fopen(info.c_str(), "wx");
        if (!claim) continue;
        char when[32];
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        // The path as a URL escapes it, as the trash's info files keep it: file managers
        // read it back that way to restore the file.
        std::fprintf(claim, "[Trash Info]\nPath=%s\nDeletionDate=%s\n",
                     platform::PercentEncodePath(fs::absolute(path).string()).c_str(), when);
        std::fclose(claim);
        fs::rename(path, trash / "files" / name, error);
        // Another file system: leave the file where it is rather than delete what
        // the user meant to keep recoverable.
        if (error) fs::remove(info, error);
        return;
    }
}

}  // namespace

void DeleteFileOrFolder(const std::string& path, bool toTrash) {
    namespace fs = std::filesystem;
    if (path.empty()) return;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return;
    if (toTrash) {
        MoveToTrash(path);
        return;
    }
    fs::remove_all(path, error);
}

std::string FileNameFromTitle(std::string_view title) {
    std::string name(title);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (!name.empty() && name[0] == '.') name[0] = '_';
    if (name.empty()) name = "_";
    return name;
}
