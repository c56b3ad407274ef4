/*
 * Runs CRegistryKey against a key store in a temporary folder and pins down what its calls leave
 * in the public result fields, not just what they return. The fixture points XDG_CONFIG_HOME at
 * that folder and resets the platform's data folder, so keys made by one test do not reach the
 * next. Within a test an object is created or opened on a key, values go through it, and
 * m_lResult, m_dwType and m_dwSize are compared after successes and failures alike.
 */
#include "appcore/RegistryKey.h"

#include "platform/DataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr const char* kOptionKey = "Software\\Quorvane\\Tomelark\\IE Options";

// The wrapper works on the program's own key store, in the data folder; each
// test gets a data folder of its own.
class RegistryKeyTest : public ::testing::Test {
protected:
    // The old value is saved before it is overwritten, and the data folder is reset last so that
    // the next look-up sees the new variable.
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_savedXdg = old;
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        platform::ResetDataFolderForTesting();
    }
    void TearDown() override {
        // An empty optional means the variable was not set at all, which has to be restored by
        // removing it rather than by setting it to an empty string.
        if (m_savedXdg) setenv("XDG_CONFIG_HOME", m_savedXdg->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        platform::ResetDataFolderForTesting();
    }

    TempDir m_dir;
    std::optional<std::string> m_savedXdg;
};

TEST_F(RegistryKeyTest, OpeningAMissingKeyFailsWithNotFound) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(key.m_hKey, HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, kOptionKey, true));
    EXPECT_EQ(key.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.m_strSubKey, kOptionKey);
    // The failed Open also drops the root handle the constructor was given, so the SetDWORD below
    // has no key to write to.
    EXPECT_EQ(key.m_hKey, 0u);
    // Value operations on no key fail without touching the store.
    EXPECT_NE(key.SetDWORD("Main", 1), ERROR_SUCCESS);
    // An empty path would make the exists check below pass without proving anything, so the path
    // is tested first.
    EXPECT_FALSE(platform::DataFilePath(".reg").empty());
    EXPECT_FALSE(std::filesystem::exists(platform::DataFilePath(".reg")));
}

TEST_F(RegistryKeyTest, SettersReportAndRecordAsTheirCallersExpect) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kOptionKey));
    EXPECT_EQ(key.m_lResult, ERROR_SUCCESS);
    EXPECT_TRUE(key.m_strSubKey.empty());  // only Open remembers the path

    EXPECT_TRUE(key.SetString("Content Type", "text/plain"));
    EXPECT_EQ(key.m_dwType, REG_SZ);
    // The size counts the terminating zero: 10 characters of "text/plain" and 1 more give 11.
    EXPECT_EQ(key.m_dwSize, 11u);

    // SetDWORD returns the result code and records nothing.
    key.m_lResult = 99;
    EXPECT_EQ(key.SetDWORD("Background Color", 0xF1EBE4), ERROR_SUCCESS);
    EXPECT_EQ(key.m_lResult, 99);
    EXPECT_EQ(key.m_dwType, REG_SZ);

    std::uint32_t number = 0;
    ASSERT_TRUE(key.GetDWORD("Background Color", number));
    EXPECT_EQ(number, 0xF1EBE4u);
    EXPECT_EQ(key.m_dwType, REG_DWORD);
    EXPECT_EQ(key.m_dwSize, 4u);
    std::string text;
    // The value was written as "Content Type"; finding it in lower case shows that value names are
    // matched without regard to case.
    ASSERT_TRUE(key.GetString("content type", text));
    EXPECT_EQ(text, "text/plain");

    ASSERT_TRUE(key.DeleteValue("Content Type"));
    EXPECT_EQ(key.m_dwType, REG_NONE);
    EXPECT_FALSE(key.GetString("Content Type", text));
    EXPECT_EQ(key.m_lResult, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, FailedReadsLeaveTheirOutputsUnchanged) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, kOptionKey));
    ASSERT_TRUE(key.SetString("Long", std::string(299, 'x')));  // 300 bytes with its zero
    ASSERT_TRUE(key.SetString("Fits", std::string(254, 'y')));  // 255 bytes

    std::string text = "unchanged";
    EXPECT_FALSE(key.GetString("Long", text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(key.m_lResult, ERROR_MORE_DATA);
    EXPECT_EQ(key.m_dwType, REG_SZ);
    // A read that does not fit still reports the type and the full size, 299 characters and the
    // zero, while the caller's string stays as it was.
    EXPECT_EQ(key.m_dwSize, 300u);
    EXPECT_TRUE(key.GetString("Fits", text));
    EXPECT_EQ(text, std::string(254, 'y'));

    std::uint32_t number = 0x5A5A;
    EXPECT_FALSE(key.GetDWORD("GlobalUserOffline", number));
    EXPECT_EQ(number, 0x5A5Au);
    EXPECT_EQ(key.m_lResult, ERROR_FILE_NOT_FOUND);
    // The type is not tested, but a value longer than 4 bytes does not fit.
    EXPECT_FALSE(key.GetDWORD("Fits", number));
    // "Fits" holds 255 bytes, so the refusal comes from its length against the 4 bytes of a
    // number.
    EXPECT_EQ(key.m_lResult, ERROR_MORE_DATA);
    EXPECT_EQ(number, 0x5A5Au);
}

TEST_F(RegistryKeyTest, OpenPlainRecordsOnlyFailures) {
    {
        CRegistryKey creator(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(creator.Create(HKEY_CLASSES_ROOT, ".txt"));
    }
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    // Marker values that a successful OpenPlain must leave alone; the failing call further down
    // replaces them with the error code and 0.
    key.m_lResult = 42;
    key.m_dwSize = 7;
    EXPECT_TRUE(key.OpenPlain(HKEY_CLASSES_ROOT, ".TXT"));
    EXPECT_EQ(key.m_lResult, 42);
    EXPECT_EQ(key.m_dwSize, 7u);
    EXPECT_TRUE(key.m_strSubKey.empty());
    EXPECT_FALSE(key.OpenPlain(HKEY_CLASSES_ROOT, ".htm"));
    EXPECT_EQ(key.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.m_dwSize, 0u);
}

TEST_F(RegistryKeyTest, OneObjectServesSeveralKeysAndDeletesBelowTheGivenRoot) {
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, std::string(kOptionKey) + "\\Settings"));
    ASSERT_EQ(key.SetDWORD("Anchor Color", 0xFF0000), ERROR_SUCCESS);
    key.Close();
    EXPECT_EQ(key.m_hKey, 0u);
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, std::string(kOptionKey) + "\\Main"));
    ASSERT_TRUE(key.SetString("Use_DlgBox_Colors", "no"));

    // Still holding Main, delete a key below the root, not below the current key;
    // the 64-bit view flag deletes in the one view there is.
    EXPECT_FALSE(key.DeleteKey(HKEY_CURRENT_USER, kOptionKey, true));
    // The option key still has Settings and Main below it, and a key with subkeys is refused.
    // Settings has none and can be deleted.
    EXPECT_EQ(key.m_lResult, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(key.DeleteKey(HKEY_CURRENT_USER, std::string(kOptionKey) + "\\Settings", true));
    EXPECT_EQ(key.m_dwType, REG_NONE);
    EXPECT_FALSE(key.Open(HKEY_CURRENT_USER, std::string(kOptionKey) + "\\Settings"));
    // Opening Main in another case and reading its value back shows that deleting its sibling left
    // it intact.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, std::string(kOptionKey) + "\\MAIN"));
    std::string text;
    EXPECT_TRUE(key.GetString("Use_DlgBox_Colors", text));
    EXPECT_EQ(text, "no");
}

}  // namespace
