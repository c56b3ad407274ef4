// The key store: the program's registry values in one file of the data folder
// ("<name>.reg"), with the calls and result codes of the registry functions the
// program uses.
//
// Keys form three trees under the roots kClassesRoot, kCurrentUser and
// kLocalMachine. A key path is a list of names separated by '\' (empty names,
// as in a doubled or leading '\', are skipped); names match without regard to
// ASCII case. A key holds named values, each a text (kTypeString) or a 32-bit
// number (kTypeDword); the empty name is the key's default value.
//
// File form (INI, read and written by the INI layer, so it is replaced
// atomically under the file's lock): one section per key, named by its root
// and path ("HKEY_CURRENT_USER\Software\Quorvane"); one line per value, the
// name ('@' for the default value) then "dword:" and eight hex digits, or
// "sz:" and the text. '%' and characters the INI form cannot hold are written
// as %XX. A key exists when its section does or a key below it does.
//
// Handles are process-wide and may be used from any thread; a handle names a
// key by its path, so a key deleted and created again is the same key to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class IniDocument;

using KeyHandle = std::uintptr_t;

inline constexpr KeyHandle kClassesRoot = 0x80000000u;
inline constexpr KeyHandle kCurrentUser = 0x80000001u;
inline constexpr KeyHandle kLocalMachine = 0x80000002u;

// Result codes, with the registry functions' values.
inline constexpr std::int32_t kResultSuccess = 0;
inline constexpr std::int32_t kResultFileNotFound = 2;
inline constexpr std::int32_t kResultAccessDenied = 5;    // deleting a key that has subkeys
inline constexpr std::int32_t kResultInvalidHandle = 6;
inline constexpr std::int32_t kResultInvalidParameter = 87;
inline constexpr std::int32_t kResultMoreData = 234;
inline constexpr std::int32_t kResultCantWrite = 1013;    // the file could not be written
inline constexpr std::int32_t kResultKeyDeleted = 1018;   // the handle's key no longer exists

inline constexpr std::uint32_t kTypeNone = 0;
inline constexpr std::uint32_t kTypeString = 1;
inline constexpr std::uint32_t kTypeDword = 4;

class KeyStore {
public:
    // `file` empty: the data folder's "<name>.reg", looked up on each call.
    explicit KeyStore(std::string file = {});

    // Opens an existing key below `parent` (an empty path opens `parent`'s own
    // key again); `key` is 0 on failure.
    std::int32_t OpenKey(KeyHandle parent, std::string_view subKey, KeyHandle& key);
    // Opens the key, creating it and its missing parents first.
    std::int32_t CreateKey(KeyHandle parent, std::string_view subKey, KeyHandle& key);
    // Closing a root handle does nothing and succeeds.
    std::int32_t CloseKey(KeyHandle key);
    // Deletes a key below `parent` that has no subkeys; kResultAccessDenied when
    // it has some, kResultFileNotFound when it does not exist. A root cannot be
    // deleted.
    std::int32_t DeleteKey(KeyHandle parent, std::string_view subKey);

    // kTypeString data is the text up to its first zero byte (or `size`);
    // kTypeDword data is exactly 4 bytes, in the machine's byte order.
    std::int32_t SetValue(KeyHandle key, std::string_view name, std::uint32_t type, const void* data,
                          std::uint32_t size);
    // As RegQueryValueEx: `size` holds the buffer's capacity on entry and the
    // value's size on return (a text counts its terminating zero). When the
    // buffer is too small the result is kResultMoreData and nothing is copied;
    // a null `data` asks for type and size alone. `type` and `data` may be null.
    std::int32_t QueryValue(KeyHandle key, std::string_view name, std::uint32_t* type, void* data,
                            std::uint32_t* size);
    std::int32_t DeleteValue(KeyHandle key, std::string_view name);

private:
    std::string File() const;
    // The key's section name, or empty for an unknown handle.
    std::string PathOf(KeyHandle key) const;
    KeyHandle NewHandle(const std::string& path);
    static bool KeyExists(const IniDocument& document, const std::string& path);
    static bool HasSubkeys(const IniDocument& document, const std::string& path);

    const std::string m_file;
    mutable std::mutex m_mutex;                            // guards the two below
    std::unordered_map<KeyHandle, std::string> m_handles;  // open key -> its section name
    KeyHandle m_nextHandle = 0x1000;
};

// The program's own key store, on the data folder's file.
KeyStore& TheKeyStore();

}  // namespace platform
