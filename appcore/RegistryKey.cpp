/*
 * Wraps one key of the platform's key store: opening or creating puts a handle into the object,
 * the value calls work through that handle, and the destructor closes it. Open, OpenPlain and
 * Create pass their handle through Replace, which lets go of the previous one. Operations that
 * record leave their result code, type and size in the public fields, so a caller can look further
 * than the returned bool.
 */
#include "appcore/RegistryKey.h"

#include <cstring>

namespace {

constexpr std::uint32_t kStringBufferSize = 255;

platform::KeyStore& Store() { return platform::TheKeyStore(); }

}  // namespace

// Takes over the handle: it is closed by the destructor, by Close or when another key replaces it.
CRegistryKey::CRegistryKey(HKEY hKey) : m_hKey(hKey) {}

CRegistryKey::~CRegistryKey() { Close(); }

void CRegistryKey::Record(std::int32_t result, std::uint32_t type, std::uint32_t size) {
    m_lResult = result;
    m_dwType = type;
    m_dwSize = size;
}

void CRegistryKey::Replace(HKEY newKey) {
    // The wrapper holds one key at a time; the platform would leak the old one.
    const HKEY old = m_hKey;
    m_hKey = newKey;
    // If the store hands back the handle already held, closing it would close the key just stored.
    if (old && old != newKey) Store().CloseKey(old);
}

bool CRegistryKey::Open(HKEY hRoot, std::string_view subKey, bool /*b64View*/) {
    // Remembered before the attempt, so the path is there even when the open fails.
    m_strSubKey = std::string(subKey);
    // Starting from 0 means that a failed call which leaves key alone makes Replace empty the
    // wrapper.
    HKEY key = 0;
    const std::int32_t result = Store().OpenKey(hRoot, subKey, key);
    Replace(key);
    Record(result, REG_NONE, 0);
    return result == ERROR_SUCCESS;
}

bool CRegistryKey::OpenPlain(HKEY hRoot, std::string_view subKey) {
    HKEY key = 0;
    const std::int32_t result = Store().OpenKey(hRoot, subKey, key);
    Replace(key);
    // After a success the fields still describe the earlier operation.
    if (result != ERROR_SUCCESS) Record(result, REG_NONE, 0);
    return result == ERROR_SUCCESS;
}

bool CRegistryKey::Create(HKEY hRoot, std::string_view subKey, bool /*b64View*/) {
    HKEY key = 0;
    const std::int32_t result = Store().CreateKey(hRoot, subKey, key);
    Replace(key);
    Record(result, REG_NONE, 0);
    return result == ERROR_SUCCESS;
}

// Clearing the handle makes a second Close, or the destructor after it, do nothing.
void CRegistryKey::Close() {
    if (!m_hKey) return;
    Store().CloseKey(m_hKey);
    m_hKey = 0;
}

std::int32_t CRegistryKey::SetDWORD(std::string_view name, std::uint32_t value) {
    return Store().SetValue(m_hKey, name, REG_DWORD, &value, sizeof value);
}

bool CRegistryKey::SetString(std::string_view name, std::string_view text) {
    // A string_view need not end in a zero, so the copy supplies one. "abc" is stored as 4 bytes.
    const std::string terminated(text);
    const auto size = static_cast<std::uint32_t>(terminated.size() + 1);
    const std::int32_t result = Store().SetValue(m_hKey, name, REG_SZ, terminated.c_str(), size);
    Record(result, REG_SZ, size);
    return result == ERROR_SUCCESS;
}

bool CRegistryKey::GetDWORD(std::string_view name, std::uint32_t& value) {
    std::uint32_t buffer = 0;
    std::uint32_t type = REG_NONE;
    std::uint32_t size = sizeof buffer;
    const std::int32_t result = Store().QueryValue(m_hKey, name, &type, &buffer, &size);
    // Recorded before the result is tested, so the fields also describe a failed read.
    Record(result, type, size);
    if (result != ERROR_SUCCESS) return false;
    value = buffer;
    return true;
}

bool CRegistryKey::GetString(std::string_view name, std::string& text) {
    char buffer[kStringBufferSize] = {};
    std::uint32_t type = REG_NONE;
    std::uint32_t size = kStringBufferSize;
    const std::int32_t result = Store().QueryValue(m_hKey, name, &type, buffer, &size);
    Record(result, type, size);
    if (result != ERROR_SUCCESS) return false;
    // Stops at the first zero or after size bytes, so data stored without a terminator is not read
    // past its end.
    text.assign(buffer, strnlen(buffer, size));
    return true;
}

bool CRegistryKey::DeleteValue(std::string_view name) {
    const std::int32_t result = Store().DeleteValue(m_hKey, name);
    Record(result, REG_NONE, 0);
    return result == ERROR_SUCCESS;
}

bool CRegistryKey::DeleteKey(HKEY hRoot, std::string_view subKey, bool /*b64View*/) {
    const std::int32_t result = Store().DeleteKey(hRoot, subKey);
    Record(result, REG_NONE, 0);
    return result == ERROR_SUCCESS;
}
