// One open key of the program's key store, with the result, value type and
// data size of its last operation. Each use is a short-lived object of one
// operation on one thread; the wrapper shows and throws nothing, callers test
// the results.
#pragma once

#include "platform/KeyStore.h"

#include <cstdint>
#include <string>
#include <string_view>

using HKEY = platform::KeyHandle;

inline constexpr HKEY HKEY_CLASSES_ROOT = platform::kClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = platform::kCurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = platform::kLocalMachine;

inline constexpr std::int32_t ERROR_SUCCESS = platform::kResultSuccess;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = platform::kResultFileNotFound;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = platform::kResultAccessDenied;
inline constexpr std::int32_t ERROR_MORE_DATA = platform::kResultMoreData;

inline constexpr std::uint32_t REG_NONE = platform::kTypeNone;
inline constexpr std::uint32_t REG_SZ = platform::kTypeString;
inline constexpr std::uint32_t REG_DWORD = platform::kTypeDword;

class CRegistryKey {
public:
    // `hKey` stays the current key until an open or create replaces it.
    explicit CRegistryKey(HKEY hKey);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // The 64-bit view flag is accepted for the callers' sake; this store has one view.
    // Remembers the path, records the result; type and size 0.
    bool Open(HKEY hRoot, std::string_view subKey, bool b64View = false);
    // Records the result only on failure; the path is not remembered.
    bool OpenPlain(HKEY hRoot, std::string_view subKey);
    // Creates the key, or opens it when it exists; records the result.
    bool Create(HKEY hRoot, std::string_view subKey, bool b64View = false);
    void Close();

    // Returns the result code itself (ERROR_SUCCESS on success) and records nothing.
    std::int32_t SetDWORD(std::string_view name, std::uint32_t value);
    // A REG_SZ of the text and its terminating zero; records result, type, size.
    bool SetString(std::string_view name, std::string_view text);
    // Reads at most 4 bytes, whatever the type; `value` changes only on success.
    bool GetDWORD(std::string_view name, std::uint32_t& value);
    // Reads at most 255 bytes, whatever the type; `text` changes only on
    // success, to the bytes before the first zero.
    bool GetString(std::string_view name, std::string& text);
    bool DeleteValue(std::string_view name);
    // Deletes a key without subkeys below `hRoot` (not below the current key).
    bool DeleteKey(HKEY hRoot, std::string_view subKey, bool b64View = false);

    std::int32_t m_lResult = ERROR_SUCCESS;  // of the last operation that records one
    std::uint32_t m_dwType = REG_NONE;       // of the last read or write; 0 after open, create, delete
    std::uint32_t m_dwSize = 0;              // in bytes, likewise
    HKEY m_hKey = 0;
    std::string m_strSubKey;                 // the path given to the last Open

private:
    void Record(std::int32_t result, std::uint32_t type, std::uint32_t size);
    // Takes a newly opened key as the current one, letting go of the one held.
    void Replace(HKEY newKey);
};
