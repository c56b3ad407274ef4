/*
 * Keeps a registry-like tree of keys and typed values in an INI file: a key is a section named by
 * its full backslash path, a value is a key line whose text starts with its type. An in-memory
 * table maps handles to paths, and operations on a key first turn its handle into a path. Lookups
 * load the document. Changes do their checks and edits inside one IniUpdateDocument call, so both
 * see the same locked file, and a captured result keeps the reason when an edit refuses.
 */
#include "platform/KeyStore.h"

#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "platform/PercentDecode.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

constexpr std::string_view kDwordPrefix = "dword:";
constexpr std::string_view kStringPrefix = "sz:";
constexpr std::string_view kDefaultValueName = "@";

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
    return true;
}

bool IsEdgeBlank(char c) { return c == ' ' || c == '\t'; }

// %XX for '%', control characters, the characters in `special`, a first
// character in `specialFirst`, and blanks at either end (which the INI form
// would trim away).
std::string Encode(std::string_view text, std::string_view special, std::string_view specialFirst) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged; as negative chars
        // they would count as control characters and index kHex out of range.
        const auto c = static_cast<unsigned char>(text[i]);
        // Inner blanks stay readable: " a b " becomes "%20a b%20".
        const bool edge = i == 0 || i + 1 == text.size();
        if (c == '%' || c < 0x20 || c == 0x7F || special.find(static_cast<char>(c)) != std::string_view::npos ||
            (i == 0 && specialFirst.find(static_cast<char>(c)) != std::string_view::npos) ||
            (edge && IsEdgeBlank(static_cast<char>(c)))) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The unnamed value is stored as "@", and a value really named "@" as "%40", so the two never
// collide. '=' would end the key early, so "a=b" becomes "a%3Db"; a leading '[' or ';' would make
// the line something other than a key line.
std::string ValueKey(std::string_view name) {
    if (name.empty()) return std::string(kDefaultValueName);
    return Encode(name, "=", "[;@");
}

// Null for a handle that is not a predefined root, which callers use as the test for one.
const char* RootName(KeyHandle key) {
    switch (key) {
    case kClassesRoot: return "HKEY_CLASSES_ROOT";
    case kCurrentUser: return "HKEY_CURRENT_USER";
    case kLocalMachine: return "HKEY_LOCAL_MACHINE";
    default: return nullptr;
    }
}

bool IsRootPath(std::string_view path) { return path.find('\\') == std::string_view::npos; }

// Meant for paths below a root; without a backslash the whole path comes back.
std::string ParentPath(std::string_view path) { return std::string(path.substr(0, path.rfind('\\'))); }

// The section name of `subKey` below the key of section `parent`.
std::string JoinKeyPath(std::string path, std::string_view subKey) {
    // Empty parts are skipped, so "\A\\B\" joins like "A\B", and an empty subKey yields the parent
    // path itself. Only the new names are encoded: `path` already is, and encoding it again would
    // turn its '%' into "%25".
    while (!subKey.empty()) {
        const size_t separator = subKey.find('\\');
        const std::string_view name = subKey.substr(0, separator);
        if (!name.empty()) {
            path += '\\';
            path += Encode(name, "", "");
        }
        if (separator == std::string_view::npos) break;
        subKey.remove_prefix(separator + 1);
    }
    return path;
}

struct StoredValue {
    std::uint32_t type = kTypeNone;
    std::string bytes;  // as the query hands them out
};

// "dword:0000001f" gives the number 31 as four bytes. A dword with no digits, more than eight, or
// a non-hex character falls through and reads as text, prefix included.
StoredValue ParseStored(std::string_view text) {
    StoredValue value;
    if (text.substr(0, kDwordPrefix.size()) == kDwordPrefix) {
        const std::string_view digits = text.substr(kDwordPrefix.size());
        std::uint32_t number = 0;
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char c : digits) {
            const int digit = HexDigitValue(c);
            if (digit < 0) ok = false;
            number = number * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
        }
        if (ok) {
            value.type = kTypeDword;
            // The bytes are in the machine's own order, matching the memcpy in SetValue.
            value.bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
            return value;
        }
    }
    // A line edited by hand without a type reads as text.
    const bool typed = text.substr(0, kStringPrefix.size()) == kStringPrefix;
    value.type = kTypeString;
    value.bytes = PercentDecode(typed ? text.substr(kStringPrefix.size()) : text);
    // The terminating zero counts in the size: "sz:abc" yields 4 bytes.
    value.bytes += '\0';
    return value;
}

}  // namespace

KeyStore::KeyStore(std::string file) : m_file(std::move(file)) {}

std::string KeyStore::File() const { return m_file.empty() ? DataFilePath(".reg") : m_file; }

// Empty for an unknown or closed handle. The path is returned as a copy, so it stays usable if
// another thread closes the handle meanwhile.
std::string KeyStore::PathOf(KeyHandle key) const {
    if (const char* root = RootName(key)) return root;
    std::lock_guard lock(m_mutex);
    const auto found = m_handles.find(key);
    return found == m_handles.end() ? std::string() : found->second;
}

// Each call makes a separate handle, even for a path already open, and each needs its own
// CloseKey.
KeyHandle KeyStore::NewHandle(const std::string& path) {
    std::lock_guard lock(m_mutex);
    const KeyHandle handle = m_nextHandle;
    m_nextHandle += 4;
    m_handles.emplace(handle, path);
    return handle;
}

// A key also exists through its descendants: a lone section "HKEY_CURRENT_USER\A\B" makes
// "HKEY_CURRENT_USER\A" exist too. Roots exist even without a file.
bool KeyStore::KeyExists(const IniDocument& document, const std::string& path) {
    if (IsRootPath(path)) return true;
    if (document.HasSection(path)) return true;
    return HasSubkeys(document, path);
}

bool KeyStore::HasSubkeys(const IniDocument& document, const std::string& path) {
    // The trailing backslash keeps key "A" from claiming "AB" as its subkey.
    const std::string prefix = path + '\\';
    for (const std::string& section : document.SectionNames())
        if (StartsWithFolded(section, prefix)) return true;
    return false;
}

// The handle records only the path, so the key may be deleted while it is open; value calls then
// return kResultKeyDeleted.
std::int32_t KeyStore::OpenKey(KeyHandle parent, std::string_view subKey, KeyHandle& key) {
    key = 0;
    const std::string parentPath = PathOf(parent);
    if (parentPath.empty()) return kResultInvalidHandle;
    const std::string path = JoinKeyPath(parentPath, subKey);
    if (!KeyExists(IniLoadDocument(File()), path)) return kResultFileNotFound;
    key = NewHandle(path);
    return kResultSuccess;
}

std::int32_t KeyStore::CreateKey(KeyHandle parent, std::string_view subKey, KeyHandle& key) {
    key = 0;
    const std::string parentPath = PathOf(parent);
    if (parentPath.empty()) return kResultInvalidHandle;
    const std::string path = JoinKeyPath(parentPath, subKey);
    const bool stored = IniUpdateDocument(File(), [&](IniDocument& document) {
        // For an existing key nothing is edited, so the file is not written.
        return KeyExists(document, path) || document.AddSection(path);
    });
    if (!stored) return kResultCantWrite;
    key = NewHandle(path);
    return kResultSuccess;
}

std::int32_t KeyStore::CloseKey(KeyHandle key) {
    if (RootName(key)) return kResultSuccess;
    std::lock_guard lock(m_mutex);
    return m_handles.erase(key) ? kResultSuccess : kResultInvalidHandle;
}

std::int32_t KeyStore::DeleteKey(KeyHandle parent, std::string_view subKey) {
    const std::string parentPath = PathOf(parent);
    if (parentPath.empty()) return kResultInvalidHandle;
    const std::string path = JoinKeyPath(parentPath, subKey);
    if (IsRootPath(path)) return kResultAccessDenied;
    std::int32_t result = kResultSuccess;
    const bool stored = IniUpdateDocument(File(), [&](IniDocument& document) {
        if (!KeyExists(document, path)) result = kResultFileNotFound;
        else if (HasSubkeys(document, path)) result = kResultAccessDenied;
        if (result != kResultSuccess) return false;
        // A parent that existed only through this key must outlive it.
        const std::string parentOfKey = ParentPath(path);
        if (!IsRootPath(parentOfKey) && !document.AddSection(parentOfKey)) return false;
        // With no subkeys, the key exists only by its own sections. All of that name must go, or a
        // duplicate would keep it alive.
        document.RemoveSection(path);
        return true;
    });
    // No reason was recorded, so the file could not be read or written, or the parent section was
    // refused.
    if (!stored && result == kResultSuccess) result = kResultCantWrite;
    return result;
}

std::int32_t KeyStore::SetValue(KeyHandle key, std::string_view name, std::uint32_t type, const void* data,
                                std::uint32_t size) {
    const std::string path = PathOf(key);
    if (path.empty()) return kResultInvalidHandle;
    std::string stored;
    if (type == kTypeString) {
        const char* text = static_cast<const char*>(data);
        // Text ends at the first zero or at `size`, so it need not be terminated; null data stores
        // an empty string.
        const size_t length = text ? strnlen(text, size) : 0;
        // The prefix also protects quotes: the value "a" with its quotes is stored as sz:"a",
        // which no longer begins with a quote, so reading does not strip them.
        stored = std::string(kStringPrefix) + Encode(std::string_view(text ? text : "", length), "", "");
    } else if (type == kTypeDword && data && size == sizeof(std::uint32_t)) {
        std::uint32_t number;
        std::memcpy(&number, data, sizeof number);
        // Eight digits and the terminator; 31 becomes "0000001f".
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", number);
        stored = std::string(kDwordPrefix) + digits;
    } else {
        return kResultInvalidParameter;
    }
    std::int32_t result = kResultSuccess;
    const bool written = IniUpdateDocument(File(), [&](IniDocument& document) {
        // Set would create a missing section, bringing a deleted key back to life.
        if (!KeyExists(document, path)) {
            result = kResultKeyDeleted;
            return false;
        }
        if (!document.Set(path, ValueKey(name), stored)) {
            result = kResultInvalidParameter;
            return false;
        }
        return true;
    });
    if (!written && result == kResultSuccess) result = kResultCantWrite;
    return result;
}

// Null `data` asks for type and size only.
std::int32_t KeyStore::QueryValue(KeyHandle key, std::string_view name, std::uint32_t* type, void* data,
                                  std::uint32_t* size) {
    const std::string path = PathOf(key);
    if (path.empty()) return kResultInvalidHandle;
    if (data && !size) return kResultInvalidParameter;
    const IniDocument document = IniLoadDocument(File());
    if (!KeyExists(document, path)) return kResultKeyDeleted;
    const std::optional<std::string> text = document.Get(path, ValueKey(name));
    if (!text) return kResultFileNotFound;
    const StoredValue value = ParseStored(*text);
    if (type) *type = value.type;
    const auto needed = static_cast<std::uint32_t>(value.bytes.size());
    std::int32_t result = kResultSuccess;
    if (data) {
        // A short buffer is left untouched while type and needed size are still reported: "abc"
        // with room for 3 gives kResultMoreData and a size of 4.
        if (*size < needed) result = kResultMoreData;
        else std::memcpy(data, value.bytes.data(), needed);
    }
    if (size) *size = needed;
    return result;
}

std::int32_t KeyStore::DeleteValue(KeyHandle key, std::string_view name) {
    const std::string path = PathOf(key);
    if (path.empty()) return kResultInvalidHandle;
    std::int32_t result = kResultSuccess;
    const bool written = IniUpdateDocument(File(), [&](IniDocument& document) {
        if (!KeyExists(document, path)) result = kResultKeyDeleted;
        else if (!document.Get(path, ValueKey(name))) result = kResultFileNotFound;
        if (result != kResultSuccess) return false;
        document.RemoveKey(path, ValueKey(name));
        return true;
    });
    if (!written && result == kResultSuccess) result = kResultCantWrite;
    return result;
}

KeyStore& TheKeyStore() {
    // Built on the first call, once even when threads race; callers share its handle table.
    static KeyStore store;
    return store;
}

}  // namespace platform
