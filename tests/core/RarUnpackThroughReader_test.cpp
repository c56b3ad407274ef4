// The compressed samples read through the archive reader: the decoders' output with the
// reader's decryption, volume joining and CRC check in front of it.
#include "archive/RarReader.h"

#include "support/RarTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using rar_test::Md5Hex;
using rar_test::Sample;

// Every file entry of the archive tested in order, with `password` on offer.
std::map<std::string, std::string> TestEntries(const std::string& archive, const std::string& password,
                                               std::map<std::string, int>& failures) {
    // Filled only by entries that test as good; a failed one leaves its result code in `failures`
    // instead. If a name occurs twice, the later entry overwrites the earlier one.
    std::map<std::string, std::string> contents;
    CRarReader reader;
    std::string collected;
    // The callback has two jobs, both with an address in `first` and a length in `second`.
    // UCM_PROCESSDATA hands over a block of unpacked bytes, which is appended because one entry
    // may arrive in several blocks. UCM_NEEDPASSWORD hands over a buffer to fill, and snprintf
    // cuts a long password to fit and ends it with a zero.
    reader.SetCallback([&](unsigned message, std::intptr_t first, std::intptr_t second) {
        if (message == UCM_PROCESSDATA) collected.append(reinterpret_cast<const char*>(first), second);
        if (message == UCM_NEEDPASSWORD)
            std::snprintf(reinterpret_cast<char*>(first), static_cast<std::size_t>(second), "%s", password.c_str());
        return 0;
    });
    // An archive that does not open gives two empty maps, so the caller sees each entry it expects
    // as missing, with failure code 0.
    if (reader.Open(Sample(archive), RAR_OM_EXTRACT) != ERAR_SUCCESS) return contents;
    RarHeaderData header;
    // Any result but success ends the loop, so a broken header looks like the end of the archive
    // here. Only the caller's list of expected names shows the difference.
    while (reader.ReadHeader(header) == ERAR_SUCCESS) {
        // Without this, the second entry's contents would begin with the first one's bytes.
        collected.clear();
        const int r = reader.ProcessFile(RAR_TEST);
        if (r == ERAR_SUCCESS)
            contents[header.fileName] = collected;
        else
            failures[header.fileName] = r;
    }
    return contents;
}

// The map may name fewer entries than the archive holds: those that fail under this row's password
// are simply not listed, and their failures are not checked.
struct ReaderCase {
    const char* archive;
    const char* password;
    std::map<std::string, std::string> md5;  // entry name -> MD5 of its bytes
};

TEST(RarUnpackThroughReaderTest, CompressedSamplesReadToTheirMd5) {
    const std::string html = "78943e839b05c89a973845de122285a2";
    const std::string text = "f03f566a28784ddb31d216e6a5056e83";
    // The small entries hold a sentence made from their own name, so from('a') is the MD5 of "This
    // is from a.txt".
    auto from = [](char letter) { return Md5Hex(std::string("This is from ") + letter + ".txt"); };
    const ReaderCase cases[] = {
        {"test_read_format_rar_compress_best.rar", "",
         {{"LibarchiveAddingTest.html", html}, {"testdir\\LibarchiveAddingTest.html", html}, {"testdir\\test.txt", text}}},
        {"test_read_format_rar_filter.rar", "", {{"bsdcat.exe", "7d54981977466253a35e26ec5943f8cc"}}},
        {"test_read_format_rar4_encrypted.rar", "password", {{"a.txt", from('a')}, {"b.txt", from('b')}}},
        {"test_read_format_rar4_encrypted.rar", "password2", {{"d.txt", from('d')}}},
        {"test_read_format_rar4_solid_encrypted.rar", "password",
         {{"a.txt", from('a')}, {"b.txt", from('b')}, {"c.txt", from('c')}, {"d.txt", from('d')}}},
    };
    for (const ReaderCase& c : cases) {
        std::map<std::string, int> failures;
        const auto contents = TestEntries(c.archive, c.password, failures);
        for (const auto& [name, md5] : c.md5) {
            // Fatal, because contents.at(name) below would throw for a missing name. "failed with
            // 0" means that the entry was never reached.
            ASSERT_TRUE(contents.count(name)) << c.archive << ": " << name << " failed with "
                                              << (failures.count(name) ? failures[name] : 0);
            EXPECT_EQ(Md5Hex(contents.at(name)), md5) << c.archive << ": " << name;
        }
    }
}

// Samples whose contents are known by their CRC alone: the reader checks it, so success
// is the proof.
TEST(RarUnpackThroughReaderTest, OlderAndLargerSamplesPassTheirCrc) {
    struct Case {
        const char* archive;
        const char* password;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"rar15-comment.rar", "", {"FILE1.TXT", "FILE2.TXT"}},
        {"rar202-comment-psw.rar", "password", {"FILE1.TXT", "FILE2.TXT"}},
        {"rar3-solid.rar", "", {"stest1.txt", "stest2.txt"}},
        {"test_read_format_rar_multi_lzss_blocks.rar", "", {"multi_lzss_blocks_test.txt"}},
    };
    for (const Case& c : cases) {
        std::map<std::string, int> failures;
        const auto contents = TestEntries(c.archive, c.password, failures);
        for (const std::string& name : c.entries)
            EXPECT_TRUE(contents.count(name)) << c.archive << ": " << name << " failed with "
                                              << (failures.count(name) ? failures[name] : 0);
        // Stricter than the MD5 test: an entry that fails breaks the case even if the row does not
        // list it.
        EXPECT_TRUE(failures.empty()) << c.archive;
    }
}

}  // namespace
