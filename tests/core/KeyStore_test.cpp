/*
 * Exercises a registry-like store of keys and typed values that is kept in a plain INI file. Keys
 * are opened or created by a backslash path under one of three roots, values are set and queried
 * through the returned handle, and each call answers with a result code. Several tests look at the
 * file itself, or open a second KeyStore on it, to prove that a change reached the disk and not
 * just memory. The rest pin down the result codes for short buffers, deleted keys, stale handles
 * and a file that cannot be written.
 */
#include "platform/KeyStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Gives each test a store on a file in its own temporary folder, so no keys carry over from one
// test to the next.
class KeyStoreTest : public ::testing::Test {
protected:
    // Returns the handle by value, so it can only use EXPECT, not ASSERT; a failed creation is
    // reported but the test runs on with whatever handle came back.
    KeyHandle Create(KeyHandle root, const char* path) {
        KeyHandle key = 0;
        EXPECT_EQ(m_store.CreateKey(root, path, key), kResultSuccess) << path;
        return key;
    }
    std::int32_t Open(KeyHandle root, const char* path, KeyHandle& key) { return m_store.OpenKey(root, path, key); }
    // Takes the store as a parameter so that it also serves a second store on the same file. The
    // size passed includes the closing zero byte.
    static std::int32_t SetText(KeyStore& store, KeyHandle key, std::string_view name, const std::string& text) {
        return store.SetValue(key, name, kTypeString, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    }
    // Leaves text unchanged when the query fails. On success the reported size counts the closing
    // zero byte, which is checked and then dropped; the value must fit in 512 bytes with that
    // zero.
    static std::int32_t GetText(KeyStore& store, KeyHandle key, std::string_view name, std::string& text) {
        char buffer[512];
        std::uint32_t type = 0;
        std::uint32_t size = sizeof buffer;
        const std::int32_t result = store.QueryValue(key, name, &type, buffer, &size);
        if (result == kResultSuccess) {
            EXPECT_EQ(type, kTypeString);
            EXPECT_EQ(buffer[size - 1], '\0');
            text.assign(buffer, size - 1);
        }
        return result;
    }

    TempDir m_dir;
    // Members are initialised in the order of their declaration: the folder must come before the
    // file name made from it, and the name before the store that uses it.
    const std::string m_file = m_dir.File("tomelark.reg");
    KeyStore m_store{m_file};
};

TEST_F(KeyStoreTest, KeysArePathsUnderThreeSeparateRoots) {
    const KeyHandle key = Create(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Main");
    ASSERT_NE(key, 0u);
    ASSERT_EQ(m_store.CloseKey(key), kResultSuccess);

    struct Case {
        KeyHandle root;
        const char* path;
        std::int32_t expected;
    };
    // Names match without regard to case, and leading, doubled and trailing backslashes are
    // ignored. An empty path opens the root itself.
    const std::vector<Case> cases = {
        {kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Main", kResultSuccess},
        {kCurrentUser, "SOFTWARE\\quorvane\\TOMELARK\\ie options\\main", kResultSuccess},
        {kCurrentUser, "\\Software\\\\Quorvane\\Tomelark\\", kResultSuccess},
        {kCurrentUser, "Software\\Quorvane", kResultSuccess},  // parents come with the key
        {kCurrentUser, "", kResultSuccess},
        {kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Styles", kResultFileNotFound},
        {kCurrentUser, "Software\\Quorvane\\Tome", kResultFileNotFound},  // a prefix of a name is no key
        {kLocalMachine, "Software\\Quorvane", kResultFileNotFound},
        {kClassesRoot, "Software", kResultFileNotFound},
    };
    for (const auto& c : cases) {
        // Starts with a value other than 0, so that the check below proves OpenKey clears the
        // handle on failure.
        KeyHandle opened = 12345;
        EXPECT_EQ(Open(c.root, c.path, opened), c.expected) << c.path;
        if (c.expected == kResultSuccess) {
            EXPECT_NE(opened, 0u);
            m_store.CloseKey(opened);
        } else {
            EXPECT_EQ(opened, 0u) << c.path;
        }
    }
}

TEST_F(KeyStoreTest, ValuesOfEveryNameAndTextSurviveTheFile) {
    const KeyHandle key = Create(kClassesRoot, "MIME\\Database\\Content Type\\text/tomelark");
    struct Case {
        std::string name;
        std::string text;
    };
    // These names and texts would be misread if written raw: "=" would split a name, ";" and "["
    // would start a comment or a section, and outer blanks or line breaks would be lost. The
    // percent cases show that the escape sign is itself escaped, or "100%41" would come back as
    // "100A". The empty name and "@" must stay two different values, although the file writes the
    // empty name as "@".
    const std::vector<Case> cases = {
        {"", "default value"},
        {"@", "at sign"},
        {"Content Type", "text/plain"},
        {"a=b", "x=y"},
        {" padded ", "  padded text  "},
        {";comment", "; not a comment"},
        {"[section]", "[not a section]"},
        {"percent%41", "100%41"},
        {"lines", "one\ntwo\r\nthree"},
        {"quoted", "\"in quotes\""},
        {"\xE5\x90\x8D", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"empty", ""},
    };
    for (const auto& c : cases) ASSERT_EQ(SetText(m_store, key, c.name, c.text), kResultSuccess) << c.name;
    // The top bit is set, so the number does not fit a signed 32-bit integer and must be read back
    // as unsigned.
    const std::uint32_t number = 0xFF000000u;
    ASSERT_EQ(m_store.SetValue(key, "Number", kTypeDword, &number, sizeof number), kResultSuccess);

    // A second store on the same file sees only what the file holds.
    KeyStore reopened(m_file);
    KeyHandle again = 0;
    ASSERT_EQ(reopened.OpenKey(kClassesRoot, "mime\\database\\content type\\TEXT/TOMELARK", again), kResultSuccess);
    for (const auto& c : cases) {
        std::string text = "unset";
        ASSERT_EQ(GetText(reopened, again, c.name, text), kResultSuccess) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    // size is input and output: the room in the buffer before the call, the length of the value
    // after it.
    std::uint32_t read = 0, type = 0, size = sizeof read;
    ASSERT_EQ(reopened.QueryValue(again, "NUMBER", &type, &read, &size), kResultSuccess);
    EXPECT_EQ(type, kTypeDword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(read, number);
}

TEST_F(KeyStoreTest, TheFileIsPlainIniOneSectionPerKey) {
    KeyHandle key = Create(kCurrentUser, "Software\\Quorvane");
    const std::uint32_t one = 1;
    ASSERT_EQ(m_store.SetValue(key, "GlobalUserOffline", kTypeDword, &one, sizeof one), kResultSuccess);
    ASSERT_EQ(SetText(m_store, key, "", "x "), kResultSuccess);
    Create(kLocalMachine, "Software");
    // The current user's "Software" has no section of its own, because it exists only through its
    // subkey. Values stand in the order they were set, and the trailing blank of "x " is kept as
    // %20.
    EXPECT_EQ(TempDir::Read(m_file),
              "[HKEY_CURRENT_USER\\Software\\Quorvane]\n"
              "GlobalUserOffline=dword:00000001\n"
              "@=sz:x%20\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n");

    // A value written by hand without a type reads as text.
    m_dir.Write("tomelark.reg", "[HKEY_CURRENT_USER\\Software]\nFavorites = /home/me/Favorites\n");
    // The same store must now see the replaced file, and the blanks around "=" are not part of the
    // name or the value.
    key = 0;
    ASSERT_EQ(Open(kCurrentUser, "Software", key), kResultSuccess);
    std::string text;
    ASSERT_EQ(GetText(m_store, key, "Favorites", text), kResultSuccess);
    EXPECT_EQ(text, "/home/me/Favorites");
}

TEST_F(KeyStoreTest, QueriesReportSizesAndShortBuffers) {
    const KeyHandle key = Create(kCurrentUser, "Software");
    ASSERT_EQ(SetText(m_store, key, "Text", "abcdef"), kResultSuccess);

    std::uint32_t type = 0, size = 0;
    // A null buffer asks for type and size only: six letters and the closing zero make 7.
    EXPECT_EQ(m_store.QueryValue(key, "Text", &type, nullptr, &size), kResultSuccess);
    EXPECT_EQ(type, kTypeString);
    EXPECT_EQ(size, 7u);

    // Four bytes are too few for 7. The call reports the size needed and leaves the buffer as it
    // was, with no partial copy.
    char small[4] = {'k', 'e', 'e', 'p'};
    size = sizeof small;
    EXPECT_EQ(m_store.QueryValue(key, "Text", &type, small, &size), kResultMoreData);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(std::memcmp(small, "keep", 4), 0);

    // The call before set size to 7; it has to be put back to the real size of the buffer before
    // small is passed again.
    size = 4;
    EXPECT_EQ(m_store.QueryValue(key, "Missing", &type, small, &size), kResultFileNotFound);
    EXPECT_EQ(m_store.QueryValue(key, "Text", &type, small, nullptr), kResultInvalidParameter);

    // Only the text before a zero byte is a string's value.
    const char withZero[] = "ab\0cd";
    // Six bytes go in, "ab", a zero, "cd" and the closing zero, but only "ab" is read back.
    ASSERT_EQ(m_store.SetValue(key, "Cut", kTypeString, withZero, sizeof withZero), kResultSuccess);
    std::string text;
    ASSERT_EQ(GetText(m_store, key, "Cut", text), kResultSuccess);
    EXPECT_EQ(text, "ab");

    const std::uint32_t number = 7;
    // A number needs exactly its four bytes, so 2 is refused; the next line has the right size but
    // is refused for its type.
    EXPECT_EQ(m_store.SetValue(key, "Short", kTypeDword, &number, 2), kResultInvalidParameter);
    EXPECT_EQ(m_store.SetValue(key, "Binary", 3, &number, 4), kResultInvalidParameter);
}

TEST_F(KeyStoreTest, DeletesOnlyLeafKeysAndKeepsTheirParents) {
    Create(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Settings");
    Create(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Main");
    KeyHandle key = 0;

    // A key that still has subkeys cannot be deleted, so a tree has to be removed from its leaves
    // upwards.
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options"), kResultAccessDenied);
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, "software\\quorvane\\tomelark\\ie options\\settings"), kResultSuccess);
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Settings"),
              kResultFileNotFound);
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options\\Main"), kResultSuccess);
    // The parent existed only through its subkeys; it stays, now empty.
    EXPECT_EQ(Open(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options", key), kResultSuccess);
    m_store.CloseKey(key);
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options"), kResultSuccess);
    EXPECT_EQ(Open(kCurrentUser, "Software\\Quorvane\\Tomelark\\IE Options", key), kResultFileNotFound);
    EXPECT_EQ(Open(kCurrentUser, "Software\\Quorvane\\Tomelark", key), kResultSuccess);
    m_store.CloseKey(key);

    // An empty path names the root, which cannot be deleted.
    EXPECT_EQ(m_store.DeleteKey(kCurrentUser, ""), kResultAccessDenied);
    EXPECT_EQ(m_store.DeleteKey(kLocalMachine, "Software\\Quorvane"), kResultFileNotFound);
}

TEST_F(KeyStoreTest, HandlesOfDeletedKeysAndUnknownHandlesFail) {
    const KeyHandle key = Create(kCurrentUser, "Software\\Gone");
    ASSERT_EQ(SetText(m_store, key, "v", "1"), kResultSuccess);
    EXPECT_EQ(m_store.DeleteValue(key, "absent"), kResultFileNotFound);
    // Value names also ignore case, so "V" removes "v".
    EXPECT_EQ(m_store.DeleteValue(key, "V"), kResultSuccess);
    std::string text;
    EXPECT_EQ(GetText(m_store, key, "v", text), kResultFileNotFound);

    // The key is deleted while its handle is still open. The handle then answers kResultKeyDeleted
    // until it is closed, and writing through it does not bring the key back.
    ASSERT_EQ(m_store.DeleteKey(kCurrentUser, "Software\\Gone"), kResultSuccess);
    EXPECT_EQ(SetText(m_store, key, "v", "2"), kResultKeyDeleted);
    EXPECT_EQ(GetText(m_store, key, "v", text), kResultKeyDeleted);
    KeyHandle reopened = 0;
    EXPECT_EQ(Open(kCurrentUser, "Software\\Gone", reopened), kResultFileNotFound);

    EXPECT_EQ(m_store.CloseKey(key), kResultSuccess);
    // Once closed, the handle is unknown, and that answer takes the place of kResultKeyDeleted.
    EXPECT_EQ(m_store.CloseKey(key), kResultInvalidHandle);
    EXPECT_EQ(SetText(m_store, key, "v", "3"), kResultInvalidHandle);
    EXPECT_EQ(SetText(m_store, 0, "v", "3"), kResultInvalidHandle);
    // A root can be passed to CloseKey like an opened handle, and this succeeds.
    EXPECT_EQ(m_store.CloseKey(kLocalMachine), kResultSuccess);
}

TEST_F(KeyStoreTest, AFailedWriteIsReported) {
    // The folder does not exist, so the file cannot be created. Constructing the store gives no
    // sign of this; the first change reports it.
    KeyStore nowhere(m_dir.File("missing-folder/tomelark.reg"));
    KeyHandle key = 0;
    EXPECT_EQ(nowhere.CreateKey(kCurrentUser, "Software", key), kResultCantWrite);
    EXPECT_EQ(key, 0u);
    const std::uint32_t one = 1;
    // A root serves directly as a key handle, so a value can be set on it without opening
    // anything.
    EXPECT_EQ(nowhere.SetValue(kCurrentUser, "x", kTypeDword, &one, sizeof one), kResultCantWrite);
}

}  // namespace
