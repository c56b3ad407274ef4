/*
 * Runs CRarReader over sample archives and over ones written to a temporary directory, and
 * compares what comes out with known names, digests and error codes. Nearly all the tests go
 * through ReadAll, which opens an archive, walks its headers and gathers entries, failures and
 * callback requests into a Reading for the test to check. File data reaches the tests through the
 * callback, not through a return value, so ReadAll has to tie the collected bytes to the entry
 * being processed. The last test calls NextRarVolumeName directly, with no archive at all.
 */
#include "archive/RarReader.h"

#include "support/RarTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using rar_test::Md5Hex;
using rar_test::Sample;

// One digest serves LibarchiveAddingTest.html and LibarchiveAddingTest2.html, which hold the same
// content.
const char kHtmlMd5[] = "78943e839b05c89a973845de122285a2";
const char kTestTxtMd5[] = "f03f566a28784ddb31d216e6a5056e83";

struct Listed {
    std::string name;
    bool directory;
    // Lets a test compare whole header lists, so the order of entries counts as well as name and
    // kind.
    bool operator==(const Listed&) const = default;
};

struct Reading {
    // A file entry that fails its test is noted in failures and leaves this alone, so success here
    // does not mean that the entries were good.
    int result = ERAR_SUCCESS;  // the first failure, or success
    std::vector<Listed> headers;
    // Keyed by name: a later entry of the same name would replace an earlier one.
    std::map<std::string, std::string> contents;  // tested entries that succeeded
    std::map<std::string, int> failures;          // tested entries that failed
    std::vector<std::string> volumesAsked;
    int passwordsAsked = 0;
};

// Opens an archive and goes through every header, testing each file entry in
// extract mode; the callback answers password requests with `password`.
Reading ReadAll(const std::string& path, int mode, const std::string& password = {}, bool askForVolumes = false) {
    Reading out;
    CRarReader reader;
    std::string collected;
    // Set before Open so that a request made at any point from there on finds an answer. The
    // lambda fills out and collected by reference.
    reader.SetCallback([&](unsigned message, std::intptr_t first, std::intptr_t second) {
        // The data of one entry may come in several pieces, hence append; first is the address and
        // second the byte count.
        if (message == UCM_PROCESSDATA) collected.append(reinterpret_cast<const char*>(first), second);
        if (message == UCM_NEEDPASSWORD) {
            ++out.passwordsAsked;
            // The buffer size comes in second, so a longer password is cut and still terminated.
            // An empty password leaves an empty string, which stands for having none.
            std::snprintf(reinterpret_cast<char*>(first), static_cast<std::size_t>(second), "%s", password.c_str());
        }
        if (message == UCM_CHANGEVOLUME && second == RAR_VOL_ASK) {
            out.volumesAsked.push_back(reinterpret_cast<const char*>(first));
            // 0 means look again, -1 means give up. The request is already recorded, so with
            // askForVolumes the first one sees size 1 and gets 0, the second sees size 2 and gets
            // -1; without that limit a missing volume would be asked for endlessly.
            return askForVolumes && out.volumesAsked.size() < 2 ? 0 : -1;
        }
        return 0;
    });
    out.result = reader.Open(path, mode);
    if (out.result != ERAR_SUCCESS) return out;
    RarHeaderData header;
    for (;;) {
        const int read = reader.ReadHeader(header);
        if (read != ERAR_SUCCESS) {
            // The end of the archive is the normal way out of the loop and must not overwrite the
            // success from Open.
            if (read != ERAR_END_ARCHIVE) out.result = read;
            break;
        }
        // The directory mark is one value of a field of several bits that otherwise gives the
        // dictionary size. The masked field is therefore compared whole; a test for non-zero would
        // take files with larger dictionaries for directories.
        const bool directory = (header.flags & kRarFileDictionaryMask) == kRarFileDirectory;
        // Recorded before the entry is processed, so an entry whose data turns out bad is still
        // listed.
        out.headers.push_back({header.fileName, directory});
        if (mode == RAR_OM_LIST || directory) {
            // Moves on to the next header. Unlike a failed test, a failed skip ends the reading.
            const int skipped = reader.ProcessFile(RAR_SKIP);
            if (skipped != ERAR_SUCCESS) {
                out.result = skipped;
                break;
            }
            continue;
        }
        // The callback only appends, so without this an entry would also carry the bytes of the
        // one before.
        collected.clear();
        const int tested = reader.ProcessFile(RAR_TEST);
        if (tested == ERAR_SUCCESS) {
            out.contents[header.fileName] = collected;
        } else {
            // A failing entry must not have delivered part of its data first. The loop then goes
            // on to the next header, so one bad entry does not hide the others.
            EXPECT_TRUE(collected.empty()) << header.fileName << ": bytes handed over by a failed test";
            out.failures[header.fileName] = tested;
        }
    }
    return out;
}

TEST(RarReaderTest, ListsTheSamplesHeadersWithTheirNames) {
    struct Case {
        const char* sample;
        std::vector<Listed> headers;
    };
    const Case cases[] = {
        {"test_read_format_rar.rar",
         {{"test.txt", false}, {"testlink", false}, {"testdir\\test.txt", false}, {"testdir", true},
          {"testemptydir", true}}},
        {"test_read_format_rar_windows.rar",
         {{"testdir\\test.txt", false}, {"test.txt", false}, {"testshortcut.lnk", false}, {"testdir", true},
          {"testemptydir", true}}},
        // Names from the Unicode field, and one in plain UTF-8 without it.
        {"test_read_format_rar_unicode.rar",
         {{"表だよ\\新しいフォルダ\\新規テキスト ドキュメント.txt", false},
          {"表だよ\\漢字長いファイル名long-filename-in-漢字.txt", false},
          {"表だよ\\新しいフォルダ", true},
          {"表だよ", true},
          {"表だよ\\ファイル", false},
          {"abcdefghijklmnopqrsテスト.txt", false}}},
        {"rar15-comment.rar", {{"FILE1.TXT", false}, {"FILE2.TXT", false}}},
        {"rar202-comment-psw.rar", {{"FILE1.TXT", false}, {"FILE2.TXT", false}}},
        {"rar3-solid.rar", {{"stest1.txt", false}, {"stest2.txt", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const Reading reading = ReadAll(Sample(c.sample), RAR_OM_LIST);
        EXPECT_EQ(reading.result, ERAR_SUCCESS);
        EXPECT_EQ(reading.headers, c.headers);
        // Listing must not ask for a password where the headers themselves are readable.
        EXPECT_EQ(reading.passwordsAsked, 0);
    }
}

TEST(RarReaderTest, StoredEntriesReadWholeAndChecked) {
    const Reading plain = ReadAll(Sample("test_read_format_rar.rar"), RAR_OM_EXTRACT);
    EXPECT_EQ(plain.result, ERAR_SUCCESS);
    // at() throws if the entry is absent, so one that failed its test cannot pass unnoticed.
    EXPECT_EQ(Md5Hex(plain.contents.at("test.txt")), kTestTxtMd5);
    EXPECT_EQ(Md5Hex(plain.contents.at("testdir\\test.txt")), kTestTxtMd5);

    const Reading windows = ReadAll(Sample("test_read_format_rar_windows.rar"), RAR_OM_EXTRACT);
    EXPECT_EQ(Md5Hex(windows.contents.at("test.txt")), "22bdcca706d19e6d73da148dc2d65c31");

    const Reading old = ReadAll(Sample("rar202-comment-nopsw.rar"), RAR_OM_EXTRACT);
    EXPECT_EQ(rar_test::Crc32(old.contents.at("FILE1.TXT")), 0x7a197dbau);
    EXPECT_EQ(rar_test::Crc32(old.contents.at("FILE2.TXT")), 0x785fc3e3u);
}

TEST(RarReaderTest, VolumeSetsJoinSplitEntriesInBothNamingStyles) {
    struct Case {
        const char* first;
        std::vector<std::string> names;
        std::map<std::string, std::string> md5OrCrc;  // "crc:xxxxxxxx" for CRC-32
        std::size_t volumes;
    };
    const Case cases[] = {
        {"test_rar_multivolume_single_file.part1.rar",
         {"LibarchiveAddingTest.html"},
         {{"LibarchiveAddingTest.html", kHtmlMd5}},
         3},
        {"test_rar_multivolume_multiple_files.part1.rar",
         {"LibarchiveAddingTest2.html", "LibarchiveAddingTest.html"},
         {{"LibarchiveAddingTest2.html", kHtmlMd5}, {"LibarchiveAddingTest.html", kHtmlMd5}},
         6},
        // Opened at a later part: what began before it is passed over.
        {"test_rar_multivolume_multiple_files.part2.rar",
         {"LibarchiveAddingTest.html"},
         {{"LibarchiveAddingTest.html", kHtmlMd5}},
         5},
        {"test_rar_multivolume_multiple_files.part4.rar", {}, {}, 3},
        {"rar3-old.rar",
         {"vols\\bigfile.txt", "vols\\smallfile.txt"},
         {{"vols\\bigfile.txt", "crc:509ad74c"}, {"vols\\smallfile.txt", "crc:d08a1f86"}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const Reading listing = ReadAll(Sample(c.first), RAR_OM_LIST);
        EXPECT_EQ(listing.result, ERAR_SUCCESS);
        std::vector<std::string> names;
        for (const Listed& l : listing.headers) names.push_back(l.name);
        // An entry split over several volumes must be listed once. For part4 the list is empty and
        // the result still success, as no entry begins from there on.
        EXPECT_EQ(names, c.names);

        const Reading reading = ReadAll(Sample(c.first), RAR_OM_EXTRACT);
        EXPECT_EQ(reading.result, ERAR_SUCCESS);
        EXPECT_TRUE(reading.failures.empty());
        ASSERT_EQ(reading.contents.size(), c.md5OrCrc.size());
        for (const auto& [name, expected] : c.md5OrCrc) {
            const std::string& data = reading.contents.at(name);
            // Searching from position 0 makes this a test for the prefix.
            if (expected.rfind("crc:", 0) == 0) {
                // Eight hex digits and the terminator; %08x keeps leading zeros, which the
                // expected strings rely on.
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", rar_test::Crc32(data));
                EXPECT_EQ(std::string("crc:") + hex, expected) << name;
            } else {
                EXPECT_EQ(Md5Hex(data), expected) << name;
            }
        }
        // The following volumes are found by name, without a request to the callback.
        EXPECT_TRUE(reading.volumesAsked.empty());
    }
}

TEST(RarReaderTest, EncryptedHeadersNeedTheRightPassword) {
    const std::string sample = Sample("test_read_format_rar4_encrypted_filenames.rar");
    const Reading right = ReadAll(sample, RAR_OM_LIST, "password");
    EXPECT_EQ(right.result, ERAR_SUCCESS);
    ASSERT_EQ(right.headers.size(), 4u);
    EXPECT_EQ(right.headers[0].name, "a.txt");
    EXPECT_EQ(right.headers[3].name, "d.txt");
    // One answer must serve all four encrypted headers.
    EXPECT_EQ(right.passwordsAsked, 1);

    const Reading wrong = ReadAll(sample, RAR_OM_LIST, "wrong");
    // A wrong password shows as damaged data, whereas an empty one below is reported as missing.
    EXPECT_EQ(wrong.result, ERAR_BAD_DATA);
    EXPECT_TRUE(wrong.headers.empty());

    const Reading none = ReadAll(sample, RAR_OM_LIST, "");
    EXPECT_EQ(none.result, ERAR_MISSING_PASSWORD);
}

TEST(RarReaderTest, OtherFormatsAndDamageFailCleanly) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        int openResult;
    };
    // The explicit lengths keep the zero bytes, which would otherwise end the strings early. In
    // the last case the 7 signature bytes are followed by a header of 0x0D = 13 bytes, 20 in all,
    // whose stored CRC of 0 does not match.
    const Case cases[] = {
        {"rar5", TempDir::Read(Sample("rar5-crc.rar")), ERAR_RAR5},
        {"zip", "PK\x03\x04 and more", ERAR_BAD_ARCHIVE},
        {"empty", "", ERAR_BAD_ARCHIVE},
        {"signature only", std::string("Rar!\x1A\x07\x00", 7), ERAR_BAD_ARCHIVE},
        {"main header CRC", std::string("Rar!\x1A\x07\x00\x00\x00\x73\x00\x00\x0D\x00\0\0\0\0\0\0", 20),
         ERAR_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = ReadAll(dir.Write(c.name + ".rar", c.bytes), RAR_OM_EXTRACT);
        EXPECT_EQ(reading.result, c.openResult);
        EXPECT_TRUE(reading.contents.empty());
    }
    const Reading invalidReading = ReadAll(Sample("test_read_format_rar_invalid1.rar"), RAR_OM_EXTRACT);
    // Which error is reported is left open; it only has to be one.
    EXPECT_NE(invalidReading.result, ERAR_SUCCESS);
    EXPECT_TRUE(invalidReading.contents.empty());
}

TEST(RarReaderTest, AMissingVolumeIsAskedForAndStopsTheEntry) {
    TempDir dir;
    rar_test::StoredRarWriter writer;
    writer.Add("big.htm", std::string(3000, 'b'));
    writer.Add("after.htm", "after");
    const std::vector<std::string> paths = writer.WriteVolumes(dir.File("set.part1.rar"), 1000);
    ASSERT_EQ(paths.size(), 4u);
    // Removes the third volume, in the middle of big.htm, while the first two stay readable.
    std::filesystem::remove(paths[2]);

    const Reading reading = ReadAll(paths[0], RAR_OM_EXTRACT, {}, /*askForVolumes=*/true);
    EXPECT_EQ(reading.failures.at("big.htm"), ERAR_MISSING_VOLUME);
    // after.htm must be absent too, since it was added behind the entry that broke off.
    EXPECT_TRUE(reading.contents.empty());
    // Asked, looked again once, then given up.
    ASSERT_GE(reading.volumesAsked.size(), 2u);
    EXPECT_EQ(reading.volumesAsked[0], paths[2]);
    EXPECT_EQ(reading.volumesAsked[1], paths[2]);
}

TEST(RarReaderTest, WrittenArchivesReadBackAndTheirFlawsAreCaught) {
    TempDir dir;
    struct Case {
        const char* name;
        // Adds flawed entries through the writer before the archive is built, while damage alters
        // the finished bytes.
        std::function<void(rar_test::StoredRarWriter&)> build;
        std::function<void(std::string&)> damage;
        bool readable;
    };
    // The flipped content turns "first page" into "girst page", the cut leaves just "fir", and the
    // header flip hits a byte three before the name. The lying size declares 1000 bytes for an
    // entry of 5.
    const Case cases[] = {
        {"plain", [](auto&) {}, [](std::string&) {}, true},
        {"bad CRC", [](auto& w) { w.Add("x.htm", "bytes").badCrc = true; }, [](std::string&) {}, false},
        {"content flipped", [](auto&) {}, [](std::string& a) { a[a.find("first page")] ^= 1; }, false},
        {"header flipped", [](auto&) {}, [](std::string& a) { a[a.find("a.htm") - 3] ^= 0x40; }, false},
        {"cut in the data", [](auto&) {}, [](std::string& a) { a.resize(a.find("first page") + 3); }, false},
        {"lying size", [](auto& w) { w.Add("x.htm", "bytes").declaredUnpSize = 1000; }, [](std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rar_test::StoredRarWriter writer;
        writer.Add("a.htm", "first page");
        c.build(writer);
        std::string bytes = writer.Build();
        c.damage(bytes);
        const Reading reading = ReadAll(dir.Write("w.rar", bytes), RAR_OM_EXTRACT);
        if (c.readable) {
            EXPECT_EQ(reading.result, ERAR_SUCCESS);
            EXPECT_EQ(reading.contents.at("a.htm"), "first page");
        } else {
            // A flaw may stop the whole reading or fail a single entry, and either counts as
            // caught.
            EXPECT_TRUE(reading.result != ERAR_SUCCESS || !reading.failures.empty());
            // When the flaw lies in x.htm, a.htm may still be read, but then it has to be intact.
            if (reading.contents.count("a.htm")) {
                EXPECT_EQ(reading.contents.at("a.htm"), "first page");
            }
            EXPECT_EQ(reading.contents.count("x.htm"), 0u);
        }
    }
}

TEST(RarReaderTest, NextVolumeNames) {
    // The number keeps its width where it can (09 to 10) and grows where it must (99 to 100), and
    // the extension keeps its case. The 5 in "/a.5/" belongs to the directory, so that name has no
    // successor.
    const std::pair<std::string, std::string> newStyle[] = {
        {"/a/book.part1.rar", "/a/book.part2.rar"},
        {"/a/book.part09.rar", "/a/book.part10.rar"},
        {"/a/book.part9.rar", "/a/book.part10.rar"},
        {"/a/book.part99.RAR", "/a/book.part100.RAR"},
        {"/a.5/book.rar", ""},
    };
    for (const auto& [from, to] : newStyle) EXPECT_EQ(NextRarVolumeName(from, true), to) << from;
    // ".rar" leads to ".r00", and after 99 the letter moves on, r99 to s00. Upper case is kept,
    // and a name without an extension gives an empty string.
    const std::pair<std::string, std::string> oldStyle[] = {
        {"/a/book.rar", "/a/book.r00"}, {"/a/book.r00", "/a/book.r01"}, {"/a/book.r99", "/a/book.s00"},
        {"/a/BOOK.RAR", "/a/BOOK.R00"}, {"/a/book.R41", "/a/book.R42"}, {"/a/book", ""},
    };
    for (const auto& [from, to] : oldStyle) EXPECT_EQ(NextRarVolumeName(from, false), to) << from;
}

}  // namespace
