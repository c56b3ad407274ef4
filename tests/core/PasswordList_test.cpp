#include "archive/PasswordList.h"

#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

class PasswordListTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive_test::ResetArchiveState();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
        g_passwordFilePath.clear();
    }
    static std::string PwdFile() { return platform::DataFilePath(".pwd"); }
    static std::string KeyFile() { return platform::DataFilePath(".pwk"); }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(PasswordListTest, SavedListIsProtectedAndReadsBackTheSame) {
    const Items passwords = {"first", "with inner  spaces", "\xe5\xaf\x86\xe7\xa0\x81"};
    ASSERT_TRUE(SavePasswordList(passwords));

    const std::string file = TempDir::Read(PwdFile());
    EXPECT_TRUE(IsProtectedPasswordText(file));
    for (const std::string& password : passwords) EXPECT_EQ(file.find(password), std::string::npos) << password;

    // The key lies beside it, for the user alone.
    struct stat info {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);

    LoadPasswordList();
    EXPECT_EQ(g_passwordFilePath, PwdFile());
    EXPECT_EQ(GetPasswordList(), passwords);
}

TEST_F(PasswordListTest, APlainLinesFileIsStillRead) {
    WriteFile(PwdFile(), "  p1  \r\nsecret two\n\n\t\r\nlast");
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), (Items{"p1", "secret two", "last"}));
}

TEST_F(PasswordListTest, AProtectedFileThatCannotBeUnprotectedGivesNoPasswords) {
    ASSERT_TRUE(SavePasswordList({"one", "two"}));
    const std::string good = TempDir::Read(PwdFile());

    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const Damage damages[] = {
        {"one ciphertext bit flipped",
         [&] {
             std::string bad = good;
             bad[bad.size() / 2] ^= 0x01;
             WriteFile(PwdFile(), bad);
         }},
        {"the key-store byte changed: the key is looked for where it is not",
         [&] {
             std::string bad = good;
             bad[8] = 1;  // claims the Secret Service
             WriteFile(PwdFile(), bad);
         }},
        {"cut short", [&] { WriteFile(PwdFile(), good.substr(0, 20)); }},
        {"the key is gone: nothing built in can stand in for it",
         [&] {
             WriteFile(PwdFile(), good);
             std::filesystem::remove(KeyFile());
         }},
    };
    for (const Damage& damage : damages) {
        archive_test::SetPasswords({"stale"});
        damage.apply();
        LoadPasswordList();
        EXPECT_TRUE(GetPasswordList().empty()) << damage.what;
    }
}

TEST_F(PasswordListTest, ASecondSaveKeepsTheKeyAndReplacesTheList) {
    ASSERT_TRUE(SavePasswordList({"a", "b", "c"}));
    const std::string key = TempDir::Read(KeyFile());
    ASSERT_TRUE(SavePasswordList({"z"}));
    EXPECT_EQ(TempDir::Read(KeyFile()), key);
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), Items{"z"});
    // No temporary file is left beside the list.
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(platform::DataFolder())) {
        (void)item;
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(PasswordListTest, ReloadingBringsTheIndexBackInsideTheList) {
    archive_test::SetPasswords({"a", "b", "c"}, 2);
    WriteFile(PwdFile(), "only\r\n");
    LoadPasswordList();
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
    EXPECT_EQ(CurrentPassword(), "only");

    archive_test::SetPasswords({"a", "b", "c"}, 2);
    std::filesystem::remove(PwdFile());
    LoadPasswordList();
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
    EXPECT_EQ(CurrentPassword(), "");
    AdvancePasswordIndex();
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
}

TEST_F(PasswordListTest, AFailedSaveSaysSoAndLeavesTheOldFile) {
    WriteFile(PwdFile(), "old\r\n");
    g_passwordFilePath = platform::DataFolder() + "/missing-folder/x.pwd";
    EXPECT_FALSE(SavePasswordList({"new"}));
    g_passwordFilePath = PwdFile();
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), Items{"old"});
}

TEST_F(PasswordListTest, WithoutAReachableSecretServiceTheKeyFileServes) {
    if (std::getenv("TOMELARK_TEST_SECRET_SERVICE")) GTEST_SKIP() << "a Secret Service is meant to answer";
    // No session bus to reach: the state of a headless run.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tomelark-test-bus", 1);
    unsetenv("DISPLAY");
    SetPasswordKeyStore(PasswordKeyStore::SecretServiceOrKeyFile);
    ASSERT_TRUE(SavePasswordList({"headless"}));
    EXPECT_EQ(TempDir::Read(PwdFile())[8], '\x02');
    EXPECT_TRUE(std::filesystem::exists(KeyFile()));
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), Items{"headless"});
}

// Runs only where a Secret Service answers (a desktop session, or a test bus
// with a keyring daemon); the key then never touches the data folder.
TEST_F(PasswordListTest, WithASecretServiceTheKeyStaysOutOfTheDataFolder) {
    if (!std::getenv("TOMELARK_TEST_SECRET_SERVICE")) GTEST_SKIP() << "set TOMELARK_TEST_SECRET_SERVICE=1 on a bus with a Secret Service";
    SetPasswordKeyStore(PasswordKeyStore::SecretServiceOrKeyFile);
    ASSERT_TRUE(SavePasswordList({"kept in the keyring"}));
    EXPECT_FALSE(std::filesystem::exists(KeyFile()));
    EXPECT_EQ(TempDir::Read(PwdFile())[8], '\x01');
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), Items{"kept in the keyring"});
}

}  // namespace
