/*
 * Runs the password list through real files: saving, loading, damage to the list or its key, and
 * the order in which passwords are tried after failures. SavePasswordList writes the protected
 * list and, with the key-file store, a key beside it; LoadPasswordList fills the shared list and
 * index that CurrentPassword and CPasswordStreak read. Each case starts from a reset archive state
 * with the key-file store, so a keyring matters only where a case picks the other store. What the
 * user would be told arrives through the notice handler and waits in m_notices until TakeNotices
 * empties it.
 */
#include "archive/PasswordList.h"

#include "archive/ArchiveQuestion.h"

#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Items = std::vector<std::string>;

class PasswordListTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive_test::ResetArchiveState();
        // Keeps the results the same on a desktop with a keyring and on a headless machine.
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
        // With no path set, saving and loading settle on the default one; the first case finds
        // PwdFile() here after its load.
        g_passwordFilePath.clear();
        SetPasswordNoticeHandler([this](PasswordNotice notice, const std::string& path) {
            std::lock_guard lock(m_mutex);
            m_notices.emplace_back(notice, path);
        });
    }
    // Both callbacks are cleared because they can hold references to the fixture or to locals of a
    // finished case.
    void TearDown() override {
        SetPasswordNoticeHandler({});
        SetPasswordWaitRunner({});
    }
    std::vector<std::pair<PasswordNotice, std::string>> TakeNotices() {
        std::lock_guard lock(m_mutex);
        // The exchange leaves the member empty, so the next call returns only what was told since
        // this one.
        return std::exchange(m_notices, {});
    }

    std::mutex m_mutex;
    std::vector<std::pair<PasswordNotice, std::string>> m_notices;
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
    // No password may stand in the file as readable bytes.
    for (const std::string& password : passwords) EXPECT_EQ(file.find(password), std::string::npos) << password;

    // The key lies beside it, for the user alone.
    struct stat info {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A key is exactly 32 bytes; a later case shows that a file of 31 is refused.
    EXPECT_EQ(info.st_size, 32);

    LoadPasswordList();
    EXPECT_EQ(g_passwordFilePath, PwdFile());
    EXPECT_EQ(GetPasswordList(), passwords);
}

TEST_F(PasswordListTest, APlainLinesFileIsStillRead) {
    // Five lines give three passwords: line ends and outer blanks are trimmed, the empty line and
    // the one holding only a tab are dropped, and the last line needs no newline.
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
             // One changed bit has to make the whole file unreadable, not yield a garbled
             // password.
             bad[bad.size() / 2] ^= 0x01;
             WriteFile(PwdFile(), bad);
         }},
        {"the key-store byte changed: the key is looked for where it is not",
         [&] {
             std::string bad = good;
             // Byte 8 names the store that holds the key: 1 for the Secret Service, 2 for the key
             // file.
             bad[8] = 1;  // claims the Secret Service
             WriteFile(PwdFile(), bad);
         }},
        {"cut short", [&] { WriteFile(PwdFile(), good.substr(0, 20)); }},
        {"the key is gone: nothing built in can stand in for it",
         [&] {
             // The intact list is put back first, so that the missing key is the only damage. This
             // entry stands last because the forced save after it has to make another key, and
             // copies of the good file would then be unreadable whatever was done to them.
             WriteFile(PwdFile(), good);
             std::filesystem::remove(KeyFile());
         }},
    };
    const std::vector<std::pair<PasswordNotice, std::string>> toldOnce = {{PasswordNotice::FileUnreadable, PwdFile()}};
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        SetPasswordNoticeHandler([this](PasswordNotice notice, const std::string& path) {
            m_notices.emplace_back(notice, path);
        });
        // Gives the load something to clear: if it merely gave up, this password would still be in
        // the list.
        archive_test::SetPasswords({"stale"});
        damage.apply();
        const std::string damaged = TempDir::Read(PwdFile());
        LoadPasswordList();
        EXPECT_TRUE(GetPasswordList().empty());
        // The user hears it once, and the file is not replaced without asking: what it
        // holds may come back with the right key.
        LoadPasswordList();
        EXPECT_FALSE(SavePasswordList({"new"}));
        // Two loads and a refused save together make one notice.
        EXPECT_EQ(TakeNotices(), toldOnce);
        EXPECT_EQ(TempDir::Read(PwdFile()), damaged);
        std::vector<std::string> passwords;
        EXPECT_EQ(ReadPasswordFileAt(PwdFile(), passwords), PasswordFileState::Unreadable);
        // The second argument is the consent to replace a file that could not be read; the same
        // call without it has just failed.
        ASSERT_TRUE(SavePasswordList({"new"}, true));
        EXPECT_EQ(ReadPasswordFileAt(PwdFile(), passwords), PasswordFileState::Read);
        EXPECT_EQ(passwords, Items{"new"});
    }
}

TEST_F(PasswordListTest, AKeyFileOfTheWrongSizeLeavesTheFileUnreadable) {
    ASSERT_TRUE(SavePasswordList({"one"}));
    // One byte short of a whole key.
    WriteFile(KeyFile(), std::string(31, 'k'));
    std::vector<std::string> passwords;
    EXPECT_EQ(ReadPasswordFileAt(PwdFile(), passwords), PasswordFileState::Unreadable);
    EXPECT_TRUE(passwords.empty());
    EXPECT_EQ(TakeNotices().size(), 1u);
}

TEST_F(PasswordListTest, MissingAndPlainFilesNeedNoConsent) {
    // Filled beforehand to show that the output is emptied even when there is no file to read.
    std::vector<std::string> passwords{"left over"};
    EXPECT_EQ(ReadPasswordFileAt(PwdFile(), passwords), PasswordFileState::Missing);
    EXPECT_TRUE(passwords.empty());
    ASSERT_TRUE(SavePasswordList({"a"}));
    WriteFile(PwdFile(), "plain\r\n");
    // A plain file can be read, so replacing it needs no consent and the result is a protected
    // one.
    ASSERT_TRUE(SavePasswordList({"b"}));
    LoadPasswordList();
    EXPECT_EQ(GetPasswordList(), Items{"b"});
    EXPECT_TRUE(TakeNotices().empty());
}

// The README promises a key file only the user can read: one open to others is
// closed, and the user hears it once.
TEST_F(PasswordListTest, AKeyFileOpenToOthersIsMadeTheUsersAlone) {
    ASSERT_TRUE(SavePasswordList({"kept"}));
    // 0644 opens the key to everyone and 0640 to the group alone; either is enough to have the
    // mode set back to 0600.
    for (mode_t open : {0644, 0640}) {
        ASSERT_EQ(::chmod(KeyFile().c_str(), open), 0);
        LoadPasswordList();
        EXPECT_EQ(GetPasswordList(), Items{"kept"});
        struct stat info {};
        ASSERT_EQ(::stat(KeyFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << open;
    }
    const std::vector<std::pair<PasswordNotice, std::string>> toldOnce = {
        {PasswordNotice::KeyFileWasReadableByOthers, KeyFile()}};
    // The key was found open twice, yet only the first time is reported.
    EXPECT_EQ(TakeNotices(), toldOnce);
}

// Start-up leaves the list (and the keyring) alone; the first encrypted entry reads
// it, through the wait runner, once.
TEST_F(PasswordListTest, StartUpDefersTheReadToTheFirstNeed) {
    ASSERT_TRUE(SavePasswordList({"at start"}));
    int runs = 0;
    // The read happens inside work, so a runner has to call it before returning, or the caller
    // would find no list.
    SetPasswordWaitRunner([&runs](const std::function<void()>& work) {
        ++runs;
        work();
    });
    DeferPasswordListLoad();
    EXPECT_EQ(g_passwordFilePath, PwdFile());
    {
        // Looks at the global under its lock, so that the check does not go through a reader that
        // could count as the first need.
        std::lock_guard lock(g_passwordLock);
        EXPECT_TRUE(g_passwordList.empty());
    }
    // Saved after the deferral: had the list been read earlier, the streak below would start with
    // "at start". Saving does not set off the read either, as runs stays 0.
    ASSERT_TRUE(SavePasswordList({"when first needed", "second"}));
    EXPECT_EQ(runs, 0);
    CPasswordStreak streak;
    EXPECT_EQ(streak.Current(), "when first needed");
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(streak.OnPasswordFailure());
    EXPECT_EQ(streak.Current(), "second");
    // Moving to the next password uses the list already in memory.
    EXPECT_EQ(runs, 1);
}

// Readers that need the list at once all wait for it: none sees the empty list of a
// read still running.
TEST_F(PasswordListTest, ReadersNeedingTheListAtOnceAllGetIt) {
    ASSERT_TRUE(SavePasswordList({"shared"}));
    // Atomic because the runner can be called from any of the reader threads.
    std::atomic<int> runs{0};
    SetPasswordWaitRunner([&runs](const std::function<void()>& work) {
        ++runs;
        work();
    });
    DeferPasswordListLoad();
    std::vector<std::thread> readers;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&right] {
            if (CurrentPassword() == "shared") ++right;
        });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(right.load(), 8);
    // Only the result is fixed, not how many readers go through the runner, so this is a lower
    // bound.
    EXPECT_GE(runs.load(), 1);
}

// Reads of one archive run side by side: two that fail on the same password
// both go on with the next one, which neither has tried. Moving the index once
// for each failure would bring both back to the failed password and ask the user
// while the right one was never tried.
TEST_F(PasswordListTest, ReadsFailingSideBySideGoOnToTheNextPasswordTogether) {
    int questions = 0;
    // Counts the questions and answers 0, which the lone streak below takes as nothing new to try,
    // so its OnPasswordFailure returns false.
    const auto ask = [&questions] {
        ++questions;
        return 0;
    };
    // Two lengths catch a double step in different ways. From index 0, two steps in a list of two
    // wrap back to "wrong"; in a list of three they reach "other" and pass over "secret".
    for (const int passwords : {2, 3}) {
        SCOPED_TRACE(passwords);
        std::vector<std::string> list = {"wrong", "secret", "other"};
        list.resize(static_cast<std::size_t>(passwords));
        archive_test::SetPasswords(list);
        CPasswordStreak first(ask), second(ask);
        EXPECT_EQ(first.Current(), "wrong");
        EXPECT_EQ(second.Current(), "wrong");
        EXPECT_TRUE(first.OnPasswordFailure());
        // The shared index has already left the password this streak tried, so the failure only
        // makes it follow to index 1.
        EXPECT_TRUE(second.OnPasswordFailure());
        EXPECT_EQ(archive_test::PasswordIndex(), 1);
        EXPECT_EQ(first.Current(), "secret");
        EXPECT_EQ(second.Current(), "secret");
    }
    // One reader alone moves on at each failure and asks after a whole round.
    archive_test::SetPasswords({"a", "b"});
    CPasswordStreak alone(ask);
    EXPECT_EQ(alone.Current(), "a");
    EXPECT_TRUE(alone.OnPasswordFailure());
    EXPECT_EQ(alone.Current(), "b");
    EXPECT_FALSE(alone.OnPasswordFailure());
    // The second failure wraps the index from 1 to 0, which ends the round and leads to the single
    // question.
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
    EXPECT_EQ(questions, 1);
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
    // The list and its key, both dot files, which directory_iterator does list.
    EXPECT_EQ(files, 2);
}

TEST_F(PasswordListTest, ReloadingBringsTheIndexBackInsideTheList) {
    archive_test::SetPasswords({"a", "b", "c"}, 2);
    WriteFile(PwdFile(), "only\r\n");
    LoadPasswordList();
    // Index 2 would lie outside a list of one, so loading has to bring it back to 0.
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
    EXPECT_EQ(CurrentPassword(), "only");

    archive_test::SetPasswords({"a", "b", "c"}, 2);
    std::filesystem::remove(PwdFile());
    LoadPasswordList();
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
    EXPECT_EQ(CurrentPassword(), "");
    // With an empty list there is nothing to wrap around; a remainder by the size would divide by
    // zero.
    AdvancePasswordIndex();
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
}

TEST_F(PasswordListTest, AFailedSaveSaysSoAndLeavesTheOldFile) {
    WriteFile(PwdFile(), "old\r\n");
    // The folder does not exist, so the write fails. The path is set back before loading to show
    // that the old list is still there.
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
    // The file records that its key is in the key file, so a later load knows where to look even
    // if a Secret Service answers by then.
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
