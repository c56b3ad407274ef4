/*
 * Opens RAR archives with CRarManager and checks which documents it lists, which bytes it returns
 * for a name and which questions it puts to the user. The archives are sample files, or are built
 * by StoredRarWriter where a test needs a certain cipher, damage or split into volumes. Passwords
 * and the current path live outside the manager, so a test sets the passwords and creates its
 * ScriptedAnswerer before Open. Extract follows Open and returns nothing rather than partial or
 * wrong bytes. The last test goes through CArchiveSession instead of using the manager directly.
 */
#include "archive/RarManager.h"

#include "archive/ArchiveQuestion.h"
#include "archive/ArchiveSession.h"
#include "platform/CodePage.h"
#include "support/ArchiveTestSupport.h"
#include "support/RarTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using archive_test::CurPathInZip;
using archive_test::CurrentPath;
using archive_test::ScriptedAnswerer;
using archive_test::SetPasswords;
using rar_test::Md5Hex;
using rar_test::Sample;
using rar_test::StoredRarWriter;
using Names = std::vector<std::string>;

// Several samples hold the same page, compressed or split over volumes, so one sum serves for
// them.
const char kHtmlMd5[] = "78943e839b05c89a973845de122285a2";

class RarManagerTest : public ::testing::Test {
protected:
    // The password list and the paths are global, so without the reset one test would see what the
    // one before it set.
    void SetUp() override { archive_test::ResetArchiveState(); }

    static Names Paths(const CZipManager& manager) { return archive_test::EntryPaths(manager); }
    static std::string Text(const std::optional<std::vector<char>>& data) { return archive_test::TextOf(data); }
    // Keeps the kinds in the order asked. Comparing the result with a whole vector therefore also
    // fails on a question too many.
    static std::vector<int> Kinds(const ScriptedAnswerer& answerer) {
        std::vector<int> kinds;
        for (const auto& q : answerer.Questions()) kinds.push_back(q.kind);
        return kinds;
    }
    std::string Write(const StoredRarWriter& writer, const std::string& name = "w.rar") {
        return m_dir.Write(name, writer.Build());
    }

    // Each test gets a fixture, and so a directory, of its own. Managers are locals of the test
    // bodies and are destroyed before the fixture is.
    TempDir m_dir;
};

TEST_F(RarManagerTest, SamplesListTheirDocumentsAndReadEachEntryWhole) {
    struct Case {
        const char* sample;
        Names listed;  // sorted by depth, then name
        // Counts files that are no documents as well, so it can exceed the number listed, as 3
        // against 2 in the first sample.
        int files;
        std::map<std::string, std::string> md5;  // request name -> MD5 of the bytes
    };
    const Case cases[] = {
        {"test_read_format_rar.rar",
         {"test.txt", "testdir\\test.txt"},
         3,
         {{"test.txt", "f03f566a28784ddb31d216e6a5056e83"}, {"testdir/test.txt", "f03f566a28784ddb31d216e6a5056e83"}}},
        {"test_read_format_rar_windows.rar",
         {"test.txt", "testdir\\test.txt"},
         3,
         {{"testdir/test.txt", "22bdcca706d19e6d73da148dc2d65c31"}}},
        {"test_rar_multivolume_single_file.part1.rar", {"LibarchiveAddingTest.html"}, 1,
         {{"LibarchiveAddingTest.html", kHtmlMd5}}},
        {"test_rar_multivolume_multiple_files.part1.rar",
         {"LibarchiveAddingTest.html", "LibarchiveAddingTest2.html"},
         2,
         {{"LibarchiveAddingTest.html", kHtmlMd5}, {"LibarchiveAddingTest2.html", kHtmlMd5}}},
        // From a later part: what begins there and after.
        {"test_rar_multivolume_multiple_files.part3.rar", {"LibarchiveAddingTest.html"}, 1,
         {{"LibarchiveAddingTest.html", kHtmlMd5}}},
        // The old naming: .rar, .r00, .r01.
        {"rar3-old.rar", {"vols\\bigfile.txt", "vols\\smallfile.txt"}, 2, {}},
        {"test_read_format_rar_unicode.rar",
         {"abcdefghijklmnopqrsテスト.txt", "表だよ\\漢字長いファイル名long-filename-in-漢字.txt",
          "表だよ\\新しいフォルダ\\新規テキスト ドキュメント.txt"},
         4,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        ScriptedAnswerer answerer({});
        CRarManager manager;
        manager.Open(Sample(c.sample));
        EXPECT_EQ(Paths(manager), c.listed);
        EXPECT_EQ(manager.ListedCount(), static_cast<int>(c.listed.size()));
        EXPECT_EQ(manager.FileCount(), c.files);
        EXPECT_EQ(CurrentPath(), Sample(c.sample));
        // Names are listed with backslashes but asked for with slashes here; both forms must find
        // the entry.
        for (const auto& [name, md5] : c.md5) {
            const std::optional<std::vector<char>> data = manager.Extract(name);
            ASSERT_TRUE(data) << name;
            EXPECT_EQ(Md5Hex(*data), md5) << name;
        }
        EXPECT_TRUE(answerer.Questions().empty());
    }

    CRarManager old;
    old.Open(Sample("rar3-old.rar"));
    // The volumes in the old naming are checked by CRC-32, one name with a slash and one with a
    // backslash.
    EXPECT_EQ(rar_test::Crc32(Text(old.Extract("vols/bigfile.txt"))), 0x509ad74cu);
    EXPECT_EQ(rar_test::Crc32(Text(old.Extract("vols\\smallfile.txt"))), 0xd08a1f86u);
}

TEST_F(RarManagerTest, CompressedAndEncryptedSamplesDecodeToTheirChecksums) {
    struct Case {
        const char* sample;
        std::vector<std::string> passwords;
        int listed;
        int files;
        std::map<std::string, std::string> sums;  // request name -> MD5, or "crc:" and CRC-32
    };
    const Case cases[] = {
        {"test_read_format_rar_compress_best.rar", {}, 3, 4,
         {{"LibarchiveAddingTest.html", kHtmlMd5},
          {"testdir/LibarchiveAddingTest.html", kHtmlMd5},
          {"testdir/test.txt", "f03f566a28784ddb31d216e6a5056e83"}}},
        {"test_read_format_rar4_encrypted.rar", {"password", "password2"}, 4, 4,
         {{"a.txt", "8bd263c23ec4275eeb8ba22a9ea63b19"},
          {"b.txt", "60ca2af41680507096e2a102234eb214"},
          {"c.txt", "632285983b967cf1f180941e22ba29d0"},
          {"d.txt", "8949f3b8c08442663448dc93bb74f4da"}}},
        {"test_read_format_rar4_solid_encrypted.rar", {"password"}, 4, 4,
         {{"d.txt", "8949f3b8c08442663448dc93bb74f4da"}, {"b.txt", "60ca2af41680507096e2a102234eb214"}}},
        {"test_read_format_rar4_encrypted_filenames.rar", {"password"}, 4, 4,
         {{"c.txt", "632285983b967cf1f180941e22ba29d0"}}},
        {"test_read_format_rar_unicode.rar", {}, 3, 4,
         {{"abcdefghijklmnopqrsテスト.txt", "45226aa24b72ce0ccc4ff73eefe2e26f"}}},
        // No document: the manager lists nothing (and counts nothing), yet reads by name.
        {"test_read_format_rar_filter.rar", {}, 0, 0, {{"bsdcat.exe", "7d54981977466253a35e26ec5943f8cc"}}},
        {"rar15-comment.rar", {}, 2, 2, {{"FILE1.TXT", "crc:e27f07a9"}, {"FILE2.TXT", "crc:3c4306f7"}}},
        {"rar202-comment-psw.rar", {"password"}, 2, 2, {{"FILE1.TXT", "crc:7a197dba"}, {"FILE2.TXT", "crc:785fc3e3"}}},
        {"rar3-solid.rar", {}, 2, 2, {{"stest2.txt", "crc:c5b7e6a2"}, {"stest1.txt", "crc:c5b7e6a2"}}},
        {"test_read_format_rar_multi_lzss_blocks.rar", {}, 1, 1, {{"multi_lzss_blocks_test.txt", "crc:6ba21570"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // Must come before Open: with encrypted file names even the listing needs a password. An
        // empty list also clears what the case before had set.
        SetPasswords(c.passwords);
        ScriptedAnswerer answerer({});
        CRarManager manager;
        manager.Open(Sample(c.sample));
        EXPECT_EQ(manager.ListedCount(), c.listed);
        EXPECT_EQ(manager.FileCount(), c.files);
        // The map yields names in sorted order whatever the table says, so in the solid encrypted
        // sample b.txt is read before d.txt.
        for (const auto& [name, sum] : c.sums) {
            const std::optional<std::vector<char>> data = manager.Extract(name);
            ASSERT_TRUE(data) << name;
            // True when the sum starts with the prefix; "crc:e27f07a9" is then compared as the
            // number 0xe27f07a9.
            if (sum.rfind("crc:", 0) == 0) {
                EXPECT_EQ(rar_test::Crc32(std::string_view(data->data(), data->size())),
                          std::stoul(sum.substr(4), nullptr, 16))
                    << name;
            } else {
                EXPECT_EQ(Md5Hex(*data), sum) << name;
            }
        }
        EXPECT_TRUE(answerer.Questions().empty());
    }
}

TEST_F(RarManagerTest, ALargeEntryIsOneBlockSharedByEveryReadOfIt) {
    // Decoded (or unstored) into one block reserved to the entry's size, which the
    // reply and what the manager keeps then share: never grown, never copied.
    StoredRarWriter writer;
    writer.Add("stored.htm", std::string(3 << 20, 's'));
    const std::string stored = Write(writer, "stored.rar");
    struct Case {
        std::string archive;
        const char* entry;
        // Expected bytes, which also bound the capacity. A vector grown by doubling would end at
        // 33554432 for 20131111 bytes, far above the 1024 bytes of slack allowed.
        std::size_t size;
    };
    const Case cases[] = {
        {stored, "stored.htm", std::size_t{3} << 20},
        {Sample("test_read_format_rar_multi_lzss_blocks.rar"), "multi_lzss_blocks_test.txt", 20131111},
    };
    for (const Case& c : cases) {
        CRarManager manager;
        manager.Open(c.archive);
        const std::shared_ptr<const std::vector<char>> first = manager.ExtractShared(c.entry);
        ASSERT_TRUE(first) << c.entry;
        EXPECT_EQ(first->size(), c.size) << c.entry;
        // A decoded entry's block holds a little room past its end for the decoder's last
        // step; grown as the bytes came, it would hold far more.
        EXPECT_LE(first->capacity(), c.size + 1024) << c.entry << ": the block grew as the bytes came";
        // Compares the addresses, not the contents, so an equal copy fails. Holding first keeps
        // the block alive, so its address cannot be given to a new one.
        EXPECT_EQ(manager.ExtractShared(c.entry), first) << c.entry << ": kept as a copy";
    }
}

TEST_F(RarManagerTest, ASolidArchiveDecodesEachEntryOnceAndKeepsWhatItDecoded) {
    SetPasswords({"password"});
    const std::string sample = Sample("test_read_format_rar4_solid_encrypted.rar");
    // Returns how far the running total moved during one read, so earlier reads do not matter.
    auto decodes = [](CRarManager& manager, const char* name) {
        const std::uint64_t before = manager.DecodedEntries();
        EXPECT_TRUE(manager.Extract(name)) << name;
        return manager.DecodedEntries() - before;
    };
    {
        CRarManager manager;
        manager.Open(sample);
        EXPECT_EQ(decodes(manager, "d.txt"), 4u);  // a to d, once
        EXPECT_EQ(decodes(manager, "d.txt"), 0u);
        EXPECT_EQ(decodes(manager, "b.txt"), 0u);  // decoded on the way to d, and kept
    }
    {
        CRarManager manager;
        manager.Open(sample);
        // Reading in archive order costs one decode each, because the reader stays where the last
        // entry ended and goes on from there.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) EXPECT_EQ(decodes(manager, name), 1u) << name;
    }
    {
        CRarManager manager;
        // With no room to keep entries, only the reader's position helps. After d.txt a read of
        // b.txt lies behind it and costs a and b; c.txt then comes next and costs one.
        manager.SetKeptBytes(0);
        manager.Open(sample);
        EXPECT_EQ(decodes(manager, "d.txt"), 4u);
        EXPECT_EQ(decodes(manager, "b.txt"), 2u);  // nothing kept: starts over at a
        EXPECT_EQ(decodes(manager, "c.txt"), 1u);  // ahead of the kept reader
    }
    // A damaged (wrong-password) solid chain gives none, and asks after every password failed.
    SetPasswords({"wrong"});
    // The answer 0 gives up, so exactly one question is recorded and the passwords are not tried
    // in a further round.
    ScriptedAnswerer answerer({0});
    CRarManager manager;
    manager.Open(sample);
    EXPECT_EQ(manager.Extract("c.txt"), std::nullopt);
    EXPECT_EQ(Kinds(answerer), std::vector<int>{kQueryPasswordsFailed});
}

TEST_F(RarManagerTest, FoldersArePassedOverAndNamesMatchWithoutRegardToCase) {
    StoredRarWriter writer;
    writer.AddDirectory("SUB");
    writer.Add("SUB\\A.HTM", "upper case page");
    writer.Add("SUB\\b.gif", "GIF89a");
    writer.AddDirectory("SUB\\deeper");
    writer.Add("empty.htm", "");
    const std::string archive = Write(writer);

    CRarManager manager;
    manager.Open(archive);
    // Shallower paths come first, so empty.htm precedes the page in SUB. The image is counted but
    // not listed, and the two folders are neither, which makes three files and two documents.
    EXPECT_EQ(Paths(manager), (Names{"empty.htm", "SUB\\A.HTM"}));
    EXPECT_EQ(manager.FileCount(), 3);
    EXPECT_EQ(Text(manager.Extract("sub/a.htm")), "upper case page");
    EXPECT_EQ(Text(manager.Extract("SUB\\b.gif")), "GIF89a");
    // An empty entry is not served; neither is one that is not there, nor a folder.
    EXPECT_EQ(manager.Extract("empty.htm"), std::nullopt);
    EXPECT_EQ(manager.Extract("sub/missing.htm"), std::nullopt);
    EXPECT_EQ(manager.Extract("SUB"), std::nullopt);
    EXPECT_EQ(manager.Extract(""), std::nullopt);
}

TEST_F(RarManagerTest, ArchivesThatCannotBeReadFromTheirFirstHeaderAskKindOneAndListNothing) {
    StoredRarWriter solid;
    solid.solid = true;
    solid.Add("a.htm", std::string(500, 'a'));
    solid.Add("b.htm", std::string(500, 'b'));
    solid.Add("c.htm", std::string(500, 'c'));
    // In a solid set the second volume depends on data of the first, so it cannot be read alone.
    // Part 3 of the multiple-files sample, in contrast, lists what begins there.
    const std::vector<std::string> volumes = solid.WriteVolumes(m_dir.File("solid.part1.rar"), 700);
    ASSERT_GE(volumes.size(), 2u);

    StoredRarWriter empty;
    const std::string none = Write(empty, "empty.rar");

    for (const std::string& archive : {volumes[1], none}) {
        SCOPED_TRACE(archive);
        // Planted so that the test can tell that Open clears the path inside the archive even when
        // it finds no entries.
        theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "stale.htm", false);
        // The scripted answer is to try again, yet one question is expected: for this kind the
        // answer does not start another round of asking.
        ScriptedAnswerer answerer({kAnswerTryAgain});
        CRarManager manager;
        manager.Open(archive);
        EXPECT_FALSE(manager.HasEntries());
        EXPECT_EQ(Kinds(answerer), std::vector<int>{kQueryNoFirstHeader});
        EXPECT_EQ(CurrentPath(), archive);
        EXPECT_EQ(CurPathInZip(), "");
    }

    // From its first volume the solid set lists and reads.
    ScriptedAnswerer answerer({});
    CRarManager manager;
    manager.Open(volumes[0]);
    EXPECT_EQ(Paths(manager), (Names{"a.htm", "b.htm", "c.htm"}));
    EXPECT_EQ(Text(manager.Extract("c.htm")), std::string(500, 'c'));
    EXPECT_TRUE(answerer.Questions().empty());
}

TEST_F(RarManagerTest, EncryptedHeadersListOnTheSecondPasswordWithoutAQuestion) {
    SetPasswords({"wrong", "password"});
    ScriptedAnswerer answerer({});
    CRarManager manager;
    manager.Open(Sample("test_read_format_rar4_encrypted_filenames.rar"));
    EXPECT_EQ(Paths(manager), (Names{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_TRUE(answerer.Questions().empty());
    // The index is counted from zero and remembers the password that fitted, here the second.
    EXPECT_EQ(archive_test::PasswordIndex(), 1);

    // No fitting password: every one is tried, then the user is asked; giving up lists nothing.
    SetPasswords({"one", "two"});
    ScriptedAnswerer giveUp({0});
    CRarManager refused;
    refused.Open(Sample("test_read_format_rar4_encrypted_filenames.rar"));
    EXPECT_FALSE(refused.HasEntries());
    EXPECT_EQ(Kinds(giveUp), std::vector<int>{kQueryPasswordsFailed});
}

TEST_F(RarManagerTest, EncryptedEntriesAreReadWithTheStoredPasswordsAndOnlyWhenTheyFit) {
    StoredRarWriter writer;
    writer.Add("plain.htm", "no secret");
    StoredRarWriter::Entry& aes = writer.Add("aes.htm", "behind AES");
    // The reference is used before the next Add, so it does not matter whether adding moves
    // earlier entries.
    aes.password = "password2";
    StoredRarWriter::Entry& old = writer.Add("old.htm", "behind the 2.0 cipher");
    // Made on a Chinese system: the cipher took the password's GB18030 bytes.
    old.unpVer = 20;
    old.password = *platform::Utf8ToGb18030("密码");
    StoredRarWriter::Entry& ancient = writer.Add("ancient.htm", "behind the 1.5 cipher");
    ancient.password = "password";
    ancient.unpVer = 15;
    const std::string archive = Write(writer);

    // The third password is UTF-8 text, while old.htm was encrypted with its GB18030 bytes, so the
    // manager has to try the converted form too. The password of ancient.htm is in the list as
    // well: what stops that read is the cipher's version, not a missing password.
    SetPasswords({"password", "password2", "密码"});
    ScriptedAnswerer answerer({});
    CRarManager manager;
    manager.Open(archive);
    EXPECT_EQ(manager.ListedCount(), 4);
    EXPECT_EQ(Text(manager.Extract("plain.htm")), "no secret");
    EXPECT_EQ(Text(manager.Extract("aes.htm")), "behind AES");
    // Moves from password to password as entries open, and a read that fails leaves it alone: it
    // is still 2 after ancient.htm.
    EXPECT_EQ(archive_test::PasswordIndex(), 1);
    EXPECT_EQ(Text(manager.Extract("old.htm")), "behind the 2.0 cipher");
    EXPECT_EQ(archive_test::PasswordIndex(), 2);
    // The 1.5-era cipher is not read: none, and no question.
    EXPECT_EQ(manager.Extract("ancient.htm"), std::nullopt);
    EXPECT_TRUE(answerer.Questions().empty());
    EXPECT_EQ(archive_test::PasswordIndex(), 2);
}

TEST_F(RarManagerTest, OnlyWholeEntriesWhoseCrcHoldsAreServed) {
    StoredRarWriter writer;
    writer.Add("good.htm", "a good page");
    writer.Add("damaged.htm", "a damaged page").badCrc = true;
    // Only 26 bytes stand behind the 4096 declared, so the entry is never whole.
    writer.Add("short.htm", "declared longer than it is").declaredUnpSize = 4096;
    // A size of 2^32 + 20 has 20 in its low 32 bits, so a reader that dropped the high part would
    // take this for a small entry.
    writer.Add("huge.htm", "declared beyond 4 GiB").declaredUnpSize = (std::uint64_t{1} << 32) + 20;
    StoredRarWriter::Entry& secret = writer.Add("secret.htm", "behind a password");
    secret.password = "right";
    const std::string archive = Write(writer);

    struct Case {
        const char* name;
        std::deque<int> answers;
        // Damage must stay silent; only the entry behind a password may lead to a question.
        std::vector<int> questions;
    };
    const Case cases[] = {
        {"damaged.htm", {}, {}},
        {"short.htm", {}, {}},
        {"huge.htm", {}, {}},
        // The question given up while the entry was decoded with a wrong password.
        {"secret.htm", {0}, {kQueryPasswordsFailed}},
    };
    SetPasswords({"wrong"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswerer answerer(c.answers);
        CRarManager manager;
        manager.Open(archive);
        EXPECT_EQ(manager.Extract(c.name), std::nullopt);
        EXPECT_EQ(Kinds(answerer), c.questions);
        // The same manager goes on serving after a failed read, so a bad entry must not spoil its
        // state.
        EXPECT_EQ(Text(manager.Extract("good.htm")), "a good page");
    }
}

TEST_F(RarManagerTest, AMissingVolumeIsAskedForWhileListingAndNeverWhileReading) {
    StoredRarWriter writer;
    writer.Add("a.htm", std::string(400, 'a'));
    writer.Add("big.htm", std::string(2000, 'b'));
    writer.Add("c.htm", std::string(300, 'c'));
    // a.htm ends in the first volume, big.htm runs on past it and c.htm begins only after big.htm
    // ends. Without the second volume the listing can therefore name the first two but not c.htm.
    const std::vector<std::string> volumes = writer.WriteVolumes(m_dir.File("set.part1.rar"), 900);
    ASSERT_EQ(volumes.size(), 3u);
    const std::string kept = m_dir.File("kept-aside");
    // Moved, not deleted, because the second block puts it back.
    std::filesystem::rename(volumes[1], kept);

    {
        // Cancel: the listing keeps what it counted before the volume was needed.
        ScriptedAnswerer answerer({0});
        CRarManager manager;
        manager.Open(volumes[0]);
        EXPECT_EQ(Paths(manager), (Names{"a.htm", "big.htm"}));
        ASSERT_EQ(answerer.Questions().size(), 1u);
        EXPECT_EQ(answerer.Questions()[0].kind, kQueryMissingVolume);
        EXPECT_EQ(answerer.Questions()[0].text, volumes[1]);

        // Reading needs the volume too: none, without a question.
        EXPECT_EQ(manager.Extract("big.htm"), std::nullopt);
        EXPECT_EQ(manager.Extract("c.htm"), std::nullopt);
        EXPECT_EQ(answerer.Questions().size(), 1u);
        // Lies wholly in the first volume, so the gap does not touch it.
        EXPECT_EQ(Text(manager.Extract("a.htm")), std::string(400, 'a'));
    }
    {
        // OK after the volume was put back: the listing goes on.
        ScriptedAnswerer answerer({kAnswerTryAgain}, [&] { std::filesystem::rename(kept, volumes[1]); });
        CRarManager manager;
        manager.Open(volumes[0]);
        EXPECT_EQ(Paths(manager), (Names{"a.htm", "big.htm", "c.htm"}));
        EXPECT_EQ(Kinds(answerer), std::vector<int>{kQueryMissingVolume});
        EXPECT_EQ(Text(manager.Extract("big.htm")), std::string(2000, 'b'));
    }
}

TEST_F(RarManagerTest, Rar5IsANoticeForTheReaderAndSilentForThePane) {
    ScriptedAnswerer answerer({});
    CRarManager reader;
    reader.Open(Sample("rar5-crc.rar"));
    EXPECT_FALSE(reader.HasEntries());
    EXPECT_EQ(Kinds(answerer), std::vector<int>{kQueryRar5});

    CRarManager pane;
    // Has to be set before Open, which is where the notice is raised.
    pane.SetRecordsLocation(false);
    pane.Open(Sample("rar5-crc.rar"));
    // The answerer serves both managers, so the single question is the reader's and the pane added
    // none.
    EXPECT_EQ(Kinds(answerer), std::vector<int>{kQueryRar5});
}

TEST_F(RarManagerTest, KeptEntriesAndTheIndexServeLaterReadsUntilAVolumeChanges) {
    StoredRarWriter writer;
    writer.solid = true;
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"}) writer.Add(name, std::string(100, name[0]));
    const std::string archive = Write(writer, "solid.rar");

    CRarManager manager;
    manager.Open(archive);
    auto decodesFor = [&](const char* name) {
        const std::uint64_t before = manager.DecodedEntries();
        EXPECT_EQ(Text(manager.Extract(name)), std::string(100, name[0])) << name;
        return manager.DecodedEntries() - before;
    };
    // The writer stores entries without packing them, so even in an archive marked solid d.htm
    // needs no earlier entry: one decode, where the packed sample takes four.
    EXPECT_EQ(decodesFor("d.htm"), 1u);
    EXPECT_EQ(decodesFor("d.htm"), 0u);  // kept
    EXPECT_EQ(decodesFor("b.htm"), 1u);
    EXPECT_EQ(decodesFor("b.htm"), 0u);

    // Not in the index: none at once, nothing read.
    const std::uint64_t before = manager.DecodedEntries();
    EXPECT_EQ(manager.Extract("e.htm"), std::nullopt);
    EXPECT_EQ(manager.DecodedEntries(), before);

    // A volume rewritten in place drops everything kept: the new bytes are read.
    StoredRarWriter changed;
    changed.solid = true;
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}) changed.Add(name, std::string(100, 'z'));
    m_dir.Write("solid.rar", changed.Build());
    // Both versions are 100 bytes long, so only the letter shows that fresh bytes were read. e.htm
    // was absent before, and finding it shows that the index was rebuilt too.
    EXPECT_EQ(Text(manager.Extract("d.htm")), std::string(100, 'z'));
    EXPECT_EQ(Text(manager.Extract("e.htm")), std::string(100, 'z'));

    // Nothing kept: every read goes back to the archive.
    CRarManager unkept;
    unkept.SetKeptBytes(0);
    unkept.Open(archive);
    unkept.Extract("b.htm");
    // Taken after the first read, so the difference covers the second alone.
    const std::uint64_t cold = unkept.DecodedEntries();
    unkept.Extract("b.htm");
    EXPECT_EQ(unkept.DecodedEntries(), cold + 1);
}

TEST_F(RarManagerTest, CutAndFlippedArchivesGiveNoneAndNeverAsk) {
    struct Case {
        const char* sample;
        std::size_t step;                         // cut and flip every so many bytes
        std::map<std::string, std::string> md5;  // what an entry may be, when it is read at all
    };
    const Case cases[] = {
        {"test_read_format_rar.rar", 5,
         {{"test.txt", "f03f566a28784ddb31d216e6a5056e83"}, {"testdir/test.txt", "f03f566a28784ddb31d216e6a5056e83"}}},
        {"test_read_format_rar_compress_best.rar", 89,
         {{"LibarchiveAddingTest.html", kHtmlMd5},
          {"testdir/test.txt", "f03f566a28784ddb31d216e6a5056e83"},
          {"testdir/LibarchiveAddingTest.html", kHtmlMd5}}},
        {"test_read_format_rar_invalid1.rar", 1000, {{"test", ""}}},
    };
    // Starts at index 1, and the check at the end expects the same: no damaged archive may move
    // it.
    SetPasswords({"one", "two"}, 1);
    ScriptedAnswerer answerer({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const std::string original = TempDir::Read(Sample(c.sample));
        std::vector<std::string> damaged{original};
        // Cuts at every multiple of the step, beginning with an empty file. With a step of 5 the
        // lengths are 0, 5, 10 and so on, while the flips below hit offsets 7, 18, 29.
        for (std::size_t length = 0; length < original.size(); length += c.step) {
            damaged.push_back(original.substr(0, length));
        }
        // Begins behind the seven bytes of the RAR 4 signature, so the flipped file still starts
        // like an archive.
        for (std::size_t at = 7; at < original.size(); at += c.step + 6) {
            std::string flipped = original;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
            damaged.push_back(flipped);
        }
        for (const std::string& bytes : damaged) {
            const std::string archive = m_dir.Write("damaged.rar", bytes);
            CRarManager manager;
            manager.Open(archive);
            // Cut right after its main header, an archive looks like one without entries.
            for (int kind : Kinds(answerer)) EXPECT_EQ(kind, kQueryNoFirstHeader);
            // Noted after Open, which may ask, so that the reads alone are held to asking nothing.
            const std::size_t asked = answerer.Questions().size();
            for (const auto& [name, md5] : c.md5) {
                const std::optional<std::vector<char>> data = manager.Extract(name);
                // A damaged entry may be missing, but if bytes come back they have to be the right
                // ones.
                if (data) {
                    EXPECT_EQ(Md5Hex(*data), md5) << name;
                }
            }
            EXPECT_EQ(answerer.Questions().size(), asked);
        }
    }
    EXPECT_EQ(archive_test::PasswordIndex(), 1);
}

TEST_F(RarManagerTest, TheCurrentArchiveOpensARarFileAtItsHomePage) {
    StoredRarWriter writer;
    writer.Add("book\\index.htm", "<html>home</html>");
    writer.Add("book\\ch1.htm", "<html>one</html>");
    writer.Add("book\\pic.gif", "GIF89a");
    const std::string archive = Write(writer, "book.rar");
    std::string status;
    SetArchiveStatusHandler([&](const std::string& text) { status = text; });
    CArchiveSession session;
    session.Open(archive);
    // The handler refers to the local string, so it has to be removed before the test ends.
    SetArchiveStatusHandler({});
    // Two documents out of three files, as the image is counted but not listed.
    EXPECT_EQ(status, "2/3");
    // ch1.htm sorts before index.htm, so the home page is not simply the first path of the sorted
    // list.
    EXPECT_EQ(CurPathInZip(), "book\\index.htm");
    EXPECT_EQ(Text(session.ExtractByUrlPath("book/ch1.htm")), "<html>one</html>");
    EXPECT_EQ(Text(session.ExtractByUrlPath("book/pic.gif")), "GIF89a");
}

}  // namespace
