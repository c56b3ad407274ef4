/*
 * Tests CZipReader against three kinds of archive: those made by the zip tool, imploded sample
 * files, and archives assembled byte by byte in memory. RawEntry values go through BuildArchive,
 * which also records where each header starts, so a test can damage one field and expect one
 * particular ZipResult. Reads from a path go through List and Extract and share a static index
 * cache, which tests clear when they need a first read; ListBuffer and ExtractBuffer take the
 * bytes directly. Extraction asks a password callback for one password after another, counted from
 * 0, until one fits or the callback returns nothing.
 */
#include "archive/ZipReader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// Helpers: a temporary folder, files, Debian's zip, and a byte-by-byte archive writer.

class TempFolder {
public:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal. Its changed content is the folder's path.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zipreader-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing on a file system error, which in
        // a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Creates missing parent folders and truncates an existing file, which keeps the same inode; the
// tests on replaced archives depend on that. A failing ASSERT leaves this helper, not the calling
// test.
void WriteFile(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty string, so callers check the content or size
// where it matters.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs zip in `folder` with the given arguments (all controlled by the tests).
void RunZip(const TempFolder& folder, const std::string& arguments) {
    // Changing into the folder first makes zip store names relative to it. The arguments pass
    // through the shell, which lets a test pipe the archive through cat. -X leaves out extra file
    // attributes.
    const std::string command = "cd '" + folder.Path().string() + "' && zip -q -X " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::uint32_t Crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Negative window bits give a bare deflate stream without the zlib header and trailer, which is
// the form a zip entry holds. deflateBound makes the buffer large enough for a single Z_FINISH
// call, and total_out then trims it.
std::string RawDeflate(std::string_view bytes) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Adds whole numbered lines until the size is reached, then cuts to exactly that size. The text
// depends on the size alone, so expected values are the same in each run.
std::string CompressibleText(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "<p>Line " + std::to_string(line) + " of a long chapter, " +
                std::to_string(line * 7919 % 1000) + " words.</p>\n";
    text.resize(size);
    return text;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes
// everywhere. Such data hardly shrinks, unlike the text above.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Overwrites two bytes in place, low byte first: 0x1234 becomes 34 12. The offset must leave room
// for them, as nothing is checked or extended here; the Append functions are the ones that grow
// the string.
void PutLe16(std::string& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

void PutLe32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendLe16(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendLe64(std::string& bytes, std::uint64_t value) {
    // The low half goes first, as the format is little-endian throughout.
    AppendLe32(bytes, static_cast<std::uint32_t>(value));
    AppendLe32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// The traditional cipher, here only to write an entry whose check byte is the CRC's high
// byte (Debian's zip always writes the time's): the reading side is tested against zip.
std::string EncryptTraditional(std::string_view password, std::uint8_t checkByte,
                               std::string_view plain) {
    // The cipher's key update uses the same CRC table that zlib computes, so it is borrowed from
    // there.
    const z_crc_t* table = get_crc_table();
    std::uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    // Mixes one plaintext byte into the three keys. The password passes through it first;
    // afterwards each byte written does so too, which makes the key stream depend on everything
    // before it.
    auto update = [&](unsigned char c) {
        keys[0] = table[(keys[0] ^ c) & 0xFF] ^ (keys[0] >> 8);
        keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1u;
        keys[2] = table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8);
    };
    for (unsigned char c : password) update(c);
    // Eleven fixed bytes and the check byte make up the 12-byte header in front of the data. The
    // result is therefore 12 bytes longer than the plaintext: 30 bytes become 42.
    std::string header = "0123456789A";
    header.push_back(static_cast<char>(checkByte));
    std::string out;
    for (unsigned char c : header + std::string(plain)) {
        // The key stream byte is taken before the keys are updated with the plain byte. A reader
        // decrypts in the same order, so swapping the two steps would garble the output.
        const std::uint32_t temp = (keys[2] | 2u) & 0xFFFF;
        out.push_back(static_cast<char>(c ^ ((temp * (temp ^ 1u)) >> 8)));
        update(c);
    }
    return out;
}

// One entry as BuildArchive writes it, with no check that the parts agree. Tests use that to
// declare wrong sizes, checksums or methods.
struct RawEntry {
    std::string name;
    std::string data;  // as stored (already compressed or encrypted)
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t uncompressedSize = 0;
    std::string centralExtra;
    std::uint32_t centralCompressedSize = 0;  // the data's size unless set
    std::uint32_t centralUncompressedSize = 0;
    std::uint32_t centralOffset = 0;          // the local header's offset unless set
    // One switch for the three central values above. Once it is set, all three are written as they
    // stand, including any left at 0, so a test has to fill in each of them.
    bool overrideCentral = false;
};

RawEntry Stored(std::string name, std::string data) {
    RawEntry entry;
    // The checksum and size are taken before the data is moved away below.
    entry.crc = Crc32(data);
    entry.uncompressedSize = static_cast<std::uint32_t>(data.size());
    entry.name = std::move(name);
    entry.data = std::move(data);
    return entry;
}

RawEntry Deflated(std::string name, std::string_view plain) {
    RawEntry entry;
    entry.name = std::move(name);
    // Method 8 is deflate. Checksum and size describe the plain text, while data holds the
    // compressed stream.
    entry.method = 8;
    entry.crc = Crc32(plain);
    entry.uncompressedSize = static_cast<std::uint32_t>(plain.size());
    entry.data = RawDeflate(plain);
    return entry;
}

// The offsets are those of the headers' first bytes, so a field is reached by adding its place in
// the record, such as localOffsets[0] + 8 for the local method.
struct RawArchive {
    std::string bytes;
    std::vector<std::size_t> localOffsets;
    std::vector<std::size_t> centralOffsets;
    std::size_t endOffset = 0;
};

// Writes local headers with data, then the central directory, then the end record. The override
// values reach the central directory alone; the local headers keep the true data size, so a test
// can make the two disagree.
RawArchive BuildArchive(const std::vector<RawEntry>& entries, std::string_view comment = {}) {
    RawArchive archive;
    std::string& out = archive.bytes;
    for (const RawEntry& entry : entries) {
        archive.localOffsets.push_back(out.size());
        AppendLe32(out, 0x04034b50);
        AppendLe16(out, 20);
        AppendLe16(out, entry.flags);
        AppendLe16(out, entry.method);
        AppendLe16(out, 0x6000);  // 12:00
        AppendLe16(out, 0x5A21);  // 2025-01-01
        AppendLe32(out, entry.crc);
        AppendLe32(out, static_cast<std::uint32_t>(entry.data.size()));
        AppendLe32(out, entry.uncompressedSize);
        AppendLe16(out, static_cast<std::uint16_t>(entry.name.size()));
        AppendLe16(out, 0);
        out += entry.name;
        out += entry.data;
    }
    // Kept before the first central header is written; the end record needs it both as the
    // directory's offset and to work out its size.
    const std::size_t directoryOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& entry = entries[i];
        archive.centralOffsets.push_back(out.size());
        AppendLe32(out, 0x02014b50);
        AppendLe16(out, 0x031E);
        AppendLe16(out, 20);
        AppendLe16(out, entry.flags);
        AppendLe16(out, entry.method);
        AppendLe16(out, 0x6000);
        AppendLe16(out, 0x5A21);
        AppendLe32(out, entry.crc);
        // Compressed size, uncompressed size and, further down, the local header offset come from
        // the entry when it overrides them, otherwise from what was really written.
        AppendLe32(out, entry.overrideCentral ? entry.centralCompressedSize
                                              : static_cast<std::uint32_t>(entry.data.size()));
        AppendLe32(out, entry.overrideCentral ? entry.centralUncompressedSize : entry.uncompressedSize);
        AppendLe16(out, static_cast<std::uint16_t>(entry.name.size()));
        AppendLe16(out, static_cast<std::uint16_t>(entry.centralExtra.size()));
        AppendLe16(out, 0);
        AppendLe16(out, 0);
        AppendLe16(out, 0);
        AppendLe32(out, 0);
        AppendLe32(out, entry.overrideCentral ? entry.centralOffset
                                              : static_cast<std::uint32_t>(archive.localOffsets[i]));
        out += entry.name;
        out += entry.centralExtra;
    }
    archive.endOffset = out.size();
    AppendLe32(out, 0x06054b50);
    AppendLe16(out, 0);
    AppendLe16(out, 0);
    // The counts are 16-bit fields, so an archive built here must stay below 65536 entries. The
    // largest one in these tests has 20003.
    AppendLe16(out, static_cast<std::uint16_t>(entries.size()));
    AppendLe16(out, static_cast<std::uint16_t>(entries.size()));
    AppendLe32(out, static_cast<std::uint32_t>(archive.endOffset - directoryOffset));
    AppendLe32(out, static_cast<std::uint32_t>(directoryOffset));
    AppendLe16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return archive;
}

std::string AsString(const std::vector<char>& data) {
    return {data.begin(), data.end()};
}

std::vector<std::string> Names(const std::vector<ZipEntryInfo>& entries) {
    std::vector<std::string> names;
    for (const ZipEntryInfo& entry : entries) names.push_back(entry.name);
    return names;
}

// Hands out the given passwords in turn, then nothing; counts the questions.
struct ScriptedPasswords {
    std::vector<std::string> passwords;
    int asked = 0;
    ZipPasswordCallback Callback() {
        return [this](int attempt) -> std::optional<std::string> {
            // The reader has to number its attempts from 0 without a gap or a repeat.
            EXPECT_EQ(attempt, asked);
            ++asked;
            if (static_cast<std::size_t>(attempt) < passwords.size()) return passwords[attempt];
            return std::nullopt;
        };
    }
};

// An empty callback for entries that need no password. An encrypted entry read with it must give
// BadPassword, as a test below checks.
const ZipPasswordCallback kNoPassword;

// ---------------------------------------------------------------------------------------
// Archives made by zip.

class ZipReaderWithZip : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache is static and outlives a single test, so each one starts without indexes from
        // an earlier archive.
        CZipReader::ClearIndexCache();
        // The text shrinks well and the random bytes hardly at all, so both kinds of content pass
        // through the reader. The small and the empty file cover the other end.
        m_text = CompressibleText(200 * 1024);
        m_binary = RandomBytes(70 * 1024, 7);
        WriteFile(m_folder / "book/chapter1.htm", m_text);
        WriteFile(m_folder / "book/images/cover.jpg", m_binary);
        WriteFile(m_folder / "c.TXT", "short\n");
        WriteFile(m_folder / "empty.txt", "");
    }

    TempFolder m_folder;
    std::string m_text;
    std::string m_binary;
};

TEST_F(ZipReaderWithZip, ListsEveryEntryInArchiveOrderWithDirectories) {
    // The names are given one by one instead of with -r, which fixes the order of entries that the
    // listing has to reproduce.
    RunZip(m_folder, "-9 out.zip book/ book/images/ book/images/cover.jpg book/chapter1.htm c.TXT empty.txt");
    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::List(m_folder / "out.zip", entries), ZipResult::Ok);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"book/", "book/images/", "book/images/cover.jpg",
                                                         "book/chapter1.htm", "c.TXT", "empty.txt"}));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_FALSE(entries[3].isDirectory);
    EXPECT_EQ(entries[3].method, 8);
    EXPECT_EQ(entries[3].uncompressedSize, m_text.size());
    // Shows that the two sizes are not mixed up: the text shrinks to less than a third.
    EXPECT_LT(entries[3].compressedSize, m_text.size() / 3);
    EXPECT_EQ(entries[3].crc32, Crc32(m_text));
    EXPECT_EQ(entries[2].crc32, Crc32(m_binary));
    EXPECT_NE(entries[3].dosDateTime, 0u);
    EXPECT_FALSE(entries[3].encrypted);
}

TEST_F(ZipReaderWithZip, ExtractsStoredDeflatedAndEmptyEntries) {
    struct Case {
        const char* option;
        std::uint16_t textMethod;
    } cases[] = {{"-0", 0}, {"-9", 8}, {"-1", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Each option rebuilds an archive under the same path, so the cached index is dropped. The
        // old file is removed as well, since zip would update an existing archive instead of
        // starting a new one.
        CZipReader::ClearIndexCache();
        fs::remove(m_folder / "out.zip");
        RunZip(m_folder, std::string(c.option) + " -r out.zip book c.TXT empty.txt");
        std::vector<ZipEntryInfo> entries;
        ASSERT_EQ(CZipReader::List(m_folder / "out.zip", entries), ZipResult::Ok);
        for (const ZipEntryInfo& entry : entries)
            if (entry.name == "book/chapter1.htm") {
                EXPECT_EQ(entry.method, c.textMethod);
            }

        // A directory entry can be extracted like a file: "book/" gives Ok with no data.
        const std::pair<std::string, std::string> expected[] = {
            {"book/chapter1.htm", m_text}, {"book/images/cover.jpg", m_binary},
            {"c.TXT", "short\n"}, {"empty.txt", ""}, {"book/", ""}};
        for (const auto& [name, content] : expected) {
            std::vector<char> data;
            ASSERT_EQ(CZipReader::Extract(m_folder / "out.zip", name, data, kNoPassword), ZipResult::Ok) << name;
            // Compared inside EXPECT_TRUE so that a failure does not print two texts of 200 KiB.
            EXPECT_TRUE(AsString(data) == content) << name;
        }
    }
}

TEST_F(ZipReaderWithZip, ReadsStreamedEntriesWithDataDescriptors) {
    // Written to a pipe, zip cannot seek back: sizes and CRC follow the data.
    RunZip(m_folder, "-9 - book/chapter1.htm c.TXT | cat > streamed.zip");
    const std::string bytes = ReadFile(m_folder / "streamed.zip");
    // A local header takes 30 bytes. Byte 6 is the low byte of its flags, and bit 3 there says
    // that a data descriptor follows the data.
    ASSERT_GT(bytes.size(), 30u);
    ASSERT_TRUE(bytes[6] & 0x08) << "expected a data descriptor";
    std::vector<char> data;
    ASSERT_EQ(CZipReader::Extract(m_folder / "streamed.zip", "book/chapter1.htm", data, kNoPassword),
              ZipResult::Ok);
    EXPECT_TRUE(AsString(data) == m_text);
    // The vector still holds the first entry's text, so this also shows that Extract replaces the
    // content and does not append to it.
    ASSERT_EQ(CZipReader::Extract(m_folder / "streamed.zip", "c.TXT", data, kNoPassword), ZipResult::Ok);
    EXPECT_EQ(AsString(data), "short\n");
}

TEST_F(ZipReaderWithZip, ReadsZip64Archives) {
    // -fz makes zip write ZIP64 records although the archive is small enough to do without them.
    RunZip(m_folder, "-fz -9 z64.zip book/chapter1.htm c.TXT");
    ASSERT_NE(ReadFile(m_folder / "z64.zip").find("PK\x06\x06"), std::string::npos)
        << "expected a ZIP64 end record";
    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::List(m_folder / "z64.zip", entries), ZipResult::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].uncompressedSize, m_text.size());
    std::vector<char> data;
    ASSERT_EQ(CZipReader::Extract(m_folder / "z64.zip", "book/chapter1.htm", data, kNoPassword), ZipResult::Ok);
    EXPECT_TRUE(AsString(data) == m_text);

    const std::string good = ReadFile(m_folder / "z64.zip");
    // Searched from the back because these records lie at the end of the archive, behind the
    // compressed data.
    const std::size_t record = good.rfind("PK\x06\x06");
    const std::size_t locator = good.rfind("PK\x06\x07");
    ASSERT_NE(locator, std::string::npos);
    auto put64 = [](std::string& bytes, std::size_t offset, std::uint64_t value) {
        PutLe32(bytes, offset, static_cast<std::uint32_t>(value));
        PutLe32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
    };
    // In the ZIP64 end record the entry counts lie at 24 and 32, the directory's size at 40 and
    // its offset at 48. In the locator, 8 is the record's offset and 16 the number of disks.
    // Values close to 2^64 would wrap round if a size were simply added to them, so the range
    // checks must hold without such a sum.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        ZipResult result;
    } cases[] = {
        {"a trillion entries", [&](std::string& b) {
             // Both counts are raised together so that they still agree. The reader has to reject
             // about 1.1 trillion entries by comparing with the directory's size, not by trying to
             // reserve room for them.
             put64(b, record + 24, std::uint64_t{1} << 40);
             put64(b, record + 32, std::uint64_t{1} << 40);
         }, ZipResult::BadArchive},
        {"directory size beyond the file", [&](std::string& b) { put64(b, record + 40, ~std::uint64_t{0}); },
         ZipResult::BadArchive},
        {"directory offset beyond the file", [&](std::string& b) { put64(b, record + 48, ~std::uint64_t{0} - 8); },
         ZipResult::BadArchive},
        {"locator pointing past the end", [&](std::string& b) { put64(b, locator + 8, ~std::uint64_t{0} - 30); },
         ZipResult::BadArchive},
        {"locator pointing at no record", [&](std::string& b) { put64(b, locator + 8, 0); },
         ZipResult::BadArchive},
        {"several disks", [&](std::string& b) { PutLe32(b, locator + 16, 2); }, ZipResult::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy of the intact archive, so the changes do not add up.
        std::string bytes = good;
        c.damage(bytes);
        EXPECT_EQ(CZipReader::ListBuffer(bytes, entries), c.result);
    }
}

TEST_F(ZipReaderWithZip, PasswordCallbackDecidesTheOutcome) {
    // The same entry is encrypted in three forms: deflated, stored, and streamed with its sizes
    // behind the data. The outcome and the number of questions must not depend on the form.
    RunZip(m_folder, "-9 -P secret deflated.zip book/chapter1.htm");
    RunZip(m_folder, "-0 -P secret stored.zip book/chapter1.htm");
    RunZip(m_folder, "-9 -P secret - book/chapter1.htm | cat > streamed.zip");
    // asked includes the question that got no answer: "wrong" and "Secret" fail, the third call
    // returns nothing, which makes 3. "Secret" also shows that case counts.
    struct Case {
        std::vector<std::string> passwords;
        ZipResult result;
        int asked;
    } cases[] = {
        {{"secret"}, ZipResult::Ok, 1},
        {{"wrong", "Secret"}, ZipResult::BadPassword, 3},
        {{"one", "two", "secret"}, ZipResult::Ok, 3},
        {{}, ZipResult::BadPassword, 1},
    };
    for (const char* archive : {"deflated.zip", "stored.zip", "streamed.zip"}) {
        std::vector<ZipEntryInfo> entries;
        ASSERT_EQ(CZipReader::List(m_folder / archive, entries), ZipResult::Ok);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].encrypted);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(archive) + " after " + std::to_string(c.passwords.size()));
            // A new script for each case, because its counter has to start at 0 together with the
            // reader's attempts.
            ScriptedPasswords script{c.passwords};
            std::vector<char> data;
            EXPECT_EQ(CZipReader::Extract(m_folder / archive, "book/chapter1.htm", data, script.Callback()),
                      c.result);
            EXPECT_EQ(script.asked, c.asked);
            // After a failure the output must be empty, so no wrongly decrypted bytes reach the
            // caller.
            EXPECT_TRUE(c.result == ZipResult::Ok ? AsString(data) == m_text : data.empty());
        }
    }
    std::vector<char> data;
    EXPECT_EQ(CZipReader::Extract(m_folder / "deflated.zip", "book/chapter1.htm", data, kNoPassword),
              ZipResult::BadPassword);
}

TEST_F(ZipReaderWithZip, WrongPasswordsThatPassTheCheckByteStillFail) {
    // About one wrong password in 256 passes the check byte; the CRC must still reject it.
    RunZip(m_folder, "-0 -P secret stored.zip c.TXT");
    // The two forms fail differently: wrongly decrypted deflate data may already break the
    // decoder, whereas in a stored entry nothing but the checksum can tell.
    RunZip(m_folder, "-9 -P secret deflated.zip book/chapter1.htm");
    for (const auto& [archive, name] : {std::pair{"stored.zip", "c.TXT"},
                                        std::pair{"deflated.zip", "book/chapter1.htm"}}) {
        ScriptedPasswords script;
        // With 3000 guesses about 12 can be expected to pass the one-byte check (3000 / 256), so
        // the later checks are really reached.
        for (int i = 0; i < 3000; ++i) script.passwords.push_back("guess" + std::to_string(i));
        std::vector<char> data;
        EXPECT_EQ(CZipReader::Extract(m_folder / archive, name, data, script.Callback()),
                  ZipResult::BadPassword) << archive;
        // 3000 passwords and the final call that returned none. A guess that passes the check byte
        // but fails later must not end the questions early.
        EXPECT_EQ(script.asked, 3001);
        EXPECT_TRUE(data.empty());
    }
}

TEST_F(ZipReaderWithZip, NoticesAReplacedArchive) {
    RunZip(m_folder, "-9 first.zip c.TXT");
    // "short" and "other" have the same length, so the two archives come out equally large and the
    // size cannot give the change away.
    WriteFile(m_folder / "c.TXT", "other\n");  // the same size, other bytes
    RunZip(m_folder, "-9 second.zip c.TXT");
    RunZip(m_folder, "-9 third.zip book/chapter1.htm");
    const std::string archive = m_folder / "current.zip";
    auto readC = [&] {
        std::vector<char> data;
        EXPECT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::Ok);
        return AsString(data);
    };
    std::vector<ZipEntryInfo> entries;

    WriteFile(archive, ReadFile(m_folder / "first.zip"));
    // Fills the index cache for this path, which the rewritten file below must make stale.
    ASSERT_EQ(CZipReader::List(archive, entries), ZipResult::Ok);
    EXPECT_EQ(readC(), "short\n");

    // Rewritten in place with an archive of the same size: only the time tells.
    const std::string second = ReadFile(m_folder / "second.zip");
    // Guards the premise of this step: with different sizes the change of time would not be what
    // is tested.
    ASSERT_EQ(second.size(), ReadFile(archive).size());
    struct stat before {};
    ASSERT_EQ(stat(archive.c_str(), &before), 0);
    WriteFile(archive, second);
    timespec times[2] = {before.st_atim, before.st_mtim};
    // Moves the time by one nanosecond. The remainder keeps the field within 0 to 999999999, as
    // utimensat requires: 999999999 becomes 0, which still differs from before.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
    EXPECT_EQ(readC(), "other\n");

    // Replaced by an archive of other size and content.
    WriteFile(archive, ReadFile(m_folder / "third.zip"));
    ASSERT_EQ(CZipReader::List(archive, entries), ZipResult::Ok);
    EXPECT_EQ(Names(entries), std::vector<std::string>{"book/chapter1.htm"});
    std::vector<char> data;
    // The entry was there in the archives read earlier, so finding it now would mean that an old
    // index was used.
    EXPECT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::NotFound);
}

TEST_F(ZipReaderWithZip, ABookRenamedOverTheReadOneIsReadFromTheNewFile) {
    // Same size and time as the archive read before: only the file itself differs,
    // while the one read before may still be held open.
    RunZip(m_folder, "-9 first.zip c.TXT");
    // Again six bytes for six, so the archives match in size.
    WriteFile(m_folder / "c.TXT", "other\n");
    RunZip(m_folder, "-9 second.zip c.TXT");
    const std::string archive = m_folder / "first.zip";
    const std::string replacement = m_folder / "second.zip";
    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::List(archive, entries), ZipResult::Ok);
    std::vector<char> data;
    ASSERT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::Ok);
    EXPECT_EQ(AsString(data), "short\n");

    struct stat before {};
    ASSERT_EQ(stat(archive.c_str(), &before), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // The replacement gets the old file's times before it is moved into place. Size and time are
    // then equal and the file's identity is all that is left to tell them apart.
    ASSERT_EQ(utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    ASSERT_EQ(rename(replacement.c_str(), archive.c_str()), 0);
    // The first read has to notice the new file; the second checks what the first one left in the
    // cache.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::Ok);
        EXPECT_EQ(AsString(data), "other\n") << "read " << read;
    }

    // An open descriptor would still reach the deleted file's data. CannotOpen is expected, so the
    // path itself has to be looked at again on each read.
    ASSERT_EQ(unlink(archive.c_str()), 0);
    EXPECT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::CannotOpen);
}

TEST_F(ZipReaderWithZip, ReusesTheIndexWhileTheFileLooksUnchanged) {
    RunZip(m_folder, "-9 out.zip c.TXT book/chapter1.htm");
    const std::string archive = m_folder / "out.zip";
    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::List(archive, entries), ZipResult::Ok);
    // The times are kept so that they can be put back after the damage; together with the
    // unchanged size this makes the file look untouched.
    struct stat before {};
    ASSERT_EQ(stat(archive.c_str(), &before), 0);

    // Wipe the central directory in place and put the time back: a reader that parses the
    // directory again fails; one that kept the index still finds the entry's data.
    std::string bytes = ReadFile(archive);
    const std::size_t directory = bytes.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    // Overwrites from the first central header to the end without changing the length. The local
    // headers and the data in front stay intact.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(directory), bytes.end(), 'x');
    WriteFile(archive, bytes);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);

    std::vector<char> data;
    ASSERT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::Ok);
    EXPECT_EQ(AsString(data), "short\n");
    // The counterpart: without the index the same file has to be parsed again and fails, which
    // proves that the read before came from the cache.
    CZipReader::ClearIndexCache();
    EXPECT_EQ(CZipReader::Extract(archive, "c.TXT", data, kNoPassword), ZipResult::BadArchive);
}

TEST_F(ZipReaderWithZip, ManyThreadsReadManyArchivesAtOnce) {
    // More archives than the cache keeps, so threads also evict each other's indexes.
    constexpr int kArchives = 7;
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<std::string> contents;
    for (int i = 0; i < kArchives; ++i) {
        // The texts differ in length and in their last digit, so data taken from another archive's
        // index cannot pass the comparison.
        contents.push_back(CompressibleText(1000 + 300 * i) + std::to_string(i));
        WriteFile(m_folder / ("src" + std::to_string(i) + "/page.htm"), contents.back());
        RunZip(m_folder, "-9 a" + std::to_string(i) + ".zip src" + std::to_string(i) + "/page.htm");
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Spreads the threads over the archives: thread 3 in round 5 reads archive 1,
                // since 8 % 7 is 1. Threads 0 and 7 read the same archive in step, so shared use
                // of one index is covered too.
                const int i = (t + round) % kArchives;
                const std::string archive = m_folder / ("a" + std::to_string(i) + ".zip");
                std::vector<ZipEntryInfo> entries;
                std::vector<char> data;
                if (CZipReader::List(archive, entries) != ZipResult::Ok || entries.size() != 1 ||
                    CZipReader::Extract(archive, "src" + std::to_string(i) + "/page.htm", data,
                                        kNoPassword) != ZipResult::Ok ||
                    AsString(data) != contents[i])
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(ZipReaderWithZip, FilesThatCannotBeOpened) {
    std::vector<ZipEntryInfo> entries;
    EXPECT_EQ(CZipReader::List(m_folder / "missing.zip", entries), ZipResult::CannotOpen);
    // A folder counts as a file that cannot be opened. The next two files can be opened but have
    // no end record, so they are bad archives.
    EXPECT_EQ(CZipReader::List(m_folder / "book", entries), ZipResult::CannotOpen);
    EXPECT_EQ(CZipReader::List(m_folder / "c.TXT", entries), ZipResult::BadArchive);
    EXPECT_EQ(CZipReader::List(m_folder / "empty.txt", entries), ZipResult::BadArchive);
    // Filled beforehand so that the empty result below shows that a failed read clears the output.
    std::vector<char> data{'x'};
    EXPECT_EQ(CZipReader::Extract(m_folder / "missing.zip", "a", data, kNoPassword), ZipResult::CannotOpen);
    EXPECT_TRUE(data.empty());
}

// ---------------------------------------------------------------------------------------
// The imploded samples.

TEST(ZipReaderImplode, DecodesTheSamples) {
    // Sizes and checksums are written out here, so the decoded data is checked against values that
    // do not come from the archive itself.
    struct Case {
        const char* file;
        const char* name;
        std::uint64_t size;
        std::uint32_t crc;
    } cases[] = {
        {"imploding-4Kdict-2trees.zip", "HEADER.TXT", 818, 0x3222d8c7},
        {"imploding-8Kdict-3trees.zip", "LICENSE.TXT", 11560, 0x495fc599},
        {"lorem-ipsum-implode.zip", "LOREM.TXT", 144060, 0xb9034f7e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TOMELARK_FIXTURES_DIR) + "/zip/" + c.file;
        std::vector<ZipEntryInfo> entries;
        ASSERT_EQ(CZipReader::List(path, entries), ZipResult::Ok);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.name);
        // Method 6 is implode. Between them the samples cover streams with two and with three
        // trees.
        EXPECT_EQ(entries[0].method, 6);
        std::vector<char> data;
        ASSERT_EQ(CZipReader::Extract(path, c.name, data, kNoPassword), ZipResult::Ok);
        EXPECT_EQ(data.size(), c.size);
        EXPECT_EQ(Crc32({data.data(), data.size()}), c.crc);
    }
}

// Writes an imploded stream (4 KiB window, no literal tree) whose length and distance trees
// give all 64 values 6-bit codes; tracks what a decoder must produce.
class ImplodeWriter {
public:
    // A literal is a 1 bit followed by the plain eight bits of the character, as there is no
    // literal tree to encode it with.
    void Literal(char c) {
        Put(1, 1);
        Put(static_cast<unsigned char>(c), 8);
        m_plain.push_back(c);
    }
    // A match is a 0 bit, the low six bits of distance - 1, then the rest of the distance and the
    // length as tree codes. Distances must lie in 1 to 4096 and lengths in 2 to 320. For distance
    // 300 and length 5, 299 splits into 43 and 4, and the length code is 3.
    void Match(std::size_t distance, std::size_t length) {
        Put(0, 1);
        Put(static_cast<std::uint32_t>((distance - 1) & 63), 6);
        Code(static_cast<std::uint32_t>((distance - 1) >> 6));
        const std::size_t code = length - 2;  // minimum match 2 without a literal tree
        // Code 63 says that a further byte is to be added. Length 265 gives code 263, written as
        // 63 and an extra byte of 200.
        if (code >= 63) {
            Code(63);
            Put(static_cast<std::uint32_t>(code - 63), 8);
        } else {
            Code(static_cast<std::uint32_t>(code));
        }
        // Copied byte by byte because a match may reach into its own output: distance 1 repeats
        // the last character. Positions before the start read as zeros, as in an empty window.
        for (std::size_t i = 0; i < length; ++i)
            m_plain.push_back(distance <= m_plain.size() ? m_plain[m_plain.size() - distance] : '\0');
    }
    RawEntry Entry(const std::string& name) const {
        const std::string tree = "\x03\xF5\xF5\xF5\xF5";  // four runs of 16 values, 6 bits each
        RawEntry entry;
        entry.name = name;
        entry.method = 6;
        // The same tree serves for lengths and for distances. A last byte that is not full is
        // added here without touching the writer's state, so Entry can be called more than once.
        // The flags stay 0, which means a 4 KiB window and no literal tree.
        entry.data = tree + tree + m_bytes + (m_bitCount ? std::string(1, static_cast<char>(m_partial)) : "");
        entry.crc = Crc32(m_plain);
        entry.uncompressedSize = static_cast<std::uint32_t>(m_plain.size());
        return entry;
    }
    const std::string& Plain() const { return m_plain; }

private:
    // Codes go out most significant bit first, complemented (the longest code is all ones).
    void Code(std::uint32_t value) {
        // Value 0 becomes six ones and value 63 six zeros; value 3 gives 60, sent as 111100.
        const std::uint32_t code = 63 - value;
        for (int bit = 5; bit >= 0; --bit) Put((code >> bit) & 1, 1);
    }
    // Fills each byte from its lowest bit upwards, the order in which a decoder takes the bits
    // out. Code sends its bits singly to get the opposite order for tree codes.
    void Put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            m_partial |= ((value >> i) & 1) << m_bitCount;
            if (++m_bitCount == 8) {
                m_bytes.push_back(static_cast<char>(m_partial));
                m_partial = 0;
                m_bitCount = 0;
            }
        }
    }
    std::string m_bytes;
    std::string m_plain;
    std::uint32_t m_partial = 0;
    int m_bitCount = 0;
};

TEST(ZipReaderImplode, LongMatchesAndMatchesBeforeTheStart) {
    ImplodeWriter writer;
    writer.Match(300, 5);  // the window starts as zeros
    for (char c : std::string("abc")) writer.Literal(c);
    // Distance 3 with length 9 runs over its own output and turns abc into four copies of it. With
    // the five zeros before, that makes the 17 characters checked below.
    writer.Match(3, 9);
    writer.Match(1, 2 + 63 + 200);  // a length past 63 takes an extra byte
    writer.Literal('!');
    ASSERT_EQ(writer.Plain().substr(0, 17), std::string(5, '\0') + "abcabcabcabc");

    std::vector<char> data;
    const RawArchive archive = BuildArchive({writer.Entry("x.txt")});
    ASSERT_EQ(CZipReader::ExtractBuffer(archive.bytes, "x.txt", data, kNoPassword), ZipResult::Ok);
    EXPECT_TRUE(AsString(data) == writer.Plain());

    // A declared size that ends inside the last match.
    RawEntry shorter = writer.Entry("x.txt");
    // The output is 283 bytes long and its last byte is the literal. Declaring 281 puts the end
    // one byte before the long match is finished.
    shorter.uncompressedSize -= 2;
    // The checksum is adapted to the shorter text, so the overrunning match is the sole reason for
    // the expected failure.
    shorter.crc = Crc32(writer.Plain().substr(0, shorter.uncompressedSize));
    EXPECT_EQ(CZipReader::ExtractBuffer(BuildArchive({shorter}).bytes, "x.txt", data, kNoPassword),
              ZipResult::BadArchive);
}

TEST(ZipReaderImplode, InvalidTreesAreBadArchives) {
    const std::string sample =
        ReadFile(std::string(TOMELARK_FIXTURES_DIR) + "/zip/imploding-4Kdict-2trees.zip");
    ASSERT_GT(sample.size(), 60u);
    // Without an extra field the data starts right behind the 30-byte header and the 10-letter
    // name, and the entry's data begins with its trees.
    const std::size_t treeOffset = 30 + 10;  // local header and "HEADER.TXT", no extra field
    struct Case {
        const char* what;
        std::size_t offset;
        char value;
    } cases[] = {
        {"runs cover fewer values than the tree has", treeOffset, 0x00},
        {"runs cover more values than the tree has", treeOffset + 1, static_cast<char>(0xF0)},
        // The first run gives one value a 3-bit code; 2 or 4 bits keep the value count.
        {"codes oversubscribe the code space", treeOffset + 1, 0x01},
        {"codes leave part of the code space unused", treeOffset + 1, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = sample;
        // One byte of the sample is changed per case; everything else, including the stored
        // checksum, stays valid.
        bytes[c.offset] = c.value;
        std::vector<char> data;
        EXPECT_EQ(CZipReader::ExtractBuffer(bytes, "HEADER.TXT", data, kNoPassword), ZipResult::BadArchive);
    }
    // Every truncation of the compressed data fails cleanly.
    const std::size_t directory = static_cast<unsigned char>(sample[sample.size() - 6]) |
                                  static_cast<unsigned char>(sample[sample.size() - 5]) << 8;
    // The cut goes into the compressed size at offset 20 of the central header, so the bytes
    // remain in the file but the reader may not use them. The steps run 0, 7, 14 up to 553.
    for (std::uint32_t cut = 0; cut < 555; cut += 7) {
        std::string bytes = sample;
        PutLe32(bytes, directory + 20, cut);
        std::vector<char> data;
        EXPECT_EQ(CZipReader::ExtractBuffer(bytes, "HEADER.TXT", data, kNoPassword), ZipResult::BadArchive)
            << cut;
        EXPECT_TRUE(data.empty());
    }
}

// ---------------------------------------------------------------------------------------
// Archives written byte by byte.

TEST(ZipReaderNames, LegacyAndUtf8NamesAreListedAsUtf8AndMatchedExactly) {
    const std::string gbName = "\xD6\xD0\xCE\xC4.htm";     // 中文.htm in GB18030
    const std::string utf8Name = "\xE4\xB8\xAD\xE6\x96\x87.htm";  // the same in UTF-8
    RawEntry legacy = Stored(gbName, "gb");
    RawEntry flagged = Stored("dir/" + utf8Name, "utf8 flag");
    // Bit 11 of the flags declares the name to be UTF-8.
    flagged.flags = 1u << 11;
    RawEntry unflagged = Stored("other/" + utf8Name, "utf8 without flag");
    // Flagged as UTF-8 by an archiver that wrote its code page's bytes all the same.
    RawEntry falselyFlagged = Stored("flag/" + gbName, "gb with the flag");
    falselyFlagged.flags = 1u << 11;
    RawEntry backslash = Stored("\\index.htm", "backslash");
    RawEntry plain = Stored("ch1.htm", "chapter one");
    const RawArchive archive = BuildArchive({legacy, flagged, unflagged, falselyFlagged, backslash, plain});

    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::ListBuffer(archive.bytes, entries), ZipResult::Ok);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{utf8Name, "dir/" + utf8Name, "other/" + utf8Name,
                                                         "flag/" + utf8Name, "\\index.htm", "ch1.htm"}));

    // Requests are compared with the names as listed, so the raw GB18030 bytes find nothing.
    // "index.htm" misses as well: the second try with a backslash, which CZipManager's tests
    // expect, is not made at this level.
    struct Case {
        std::string request;
        ZipResult result;
        std::string content;
    } cases[] = {
        {utf8Name, ZipResult::Ok, "gb"},
        {gbName, ZipResult::NotFound, ""},
        {"dir/" + utf8Name, ZipResult::Ok, "utf8 flag"},
        {"other/" + utf8Name, ZipResult::Ok, "utf8 without flag"},
        {"flag/" + utf8Name, ZipResult::Ok, "gb with the flag"},
        {"flag/" + gbName, ZipResult::NotFound, ""},
        {"\\index.htm", ZipResult::Ok, "backslash"},
        {"index.htm", ZipResult::NotFound, ""},
        {"ch1.htm", ZipResult::Ok, "chapter one"},
        {"ch[1].htm", ZipResult::NotFound, ""},
        {"ch?.htm", ZipResult::NotFound, ""},
        {"*", ZipResult::NotFound, ""},
        {"CH1.HTM", ZipResult::NotFound, ""},
        {"/ch1.htm", ZipResult::NotFound, ""},
        {"", ZipResult::NotFound, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> data;
        EXPECT_EQ(CZipReader::ExtractBuffer(archive.bytes, c.request, data, kNoPassword), c.result) << c.request;
        EXPECT_EQ(AsString(data), c.content) << c.request;
    }
}

TEST(ZipReaderNames, FirstOfTwoEntriesWithOneNameWins) {
    // Both entries are intact, so the order in the directory alone decides which one is returned.
    const RawArchive archive = BuildArchive({Stored("a.htm", "first"), Stored("a.htm", "second")});
    std::vector<char> data;
    ASSERT_EQ(CZipReader::ExtractBuffer(archive.bytes, "a.htm", data, kNoPassword), ZipResult::Ok);
    EXPECT_EQ(AsString(data), "first");
}

TEST(ZipReaderNames, FirstReadsWalkTheDirectoryAndFindWhatTheIndexFinds) {
    // A directory of several windows' worth, records straddling their edges, one
    // record of nearly the largest size, a legacy name and a name given twice.
    constexpr int kCount = 20000;
    std::vector<RawEntry> entries;
    // The number is padded to five digits, which gives these entries names of equal length.
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "folder/page%05d.htm", i);
        return std::string(text);
    };
    for (int i = 0; i < kCount; ++i) {
        entries.push_back(Stored(name(i), "page " + std::to_string(i)));
        if (i == kCount / 2) {
            entries.push_back(Stored(std::string(60000, 'n'), "long name"));
            // With the 46-byte header, the 60000-byte name and this field the record takes 65046
            // bytes. Name and extra field each have a 16-bit length, so neither may grow past
            // 65535. Read as extra fields, the zeros are empty ones.
            entries.back().centralExtra = std::string(5000, '\0');
            entries.push_back(Stored("\xD6\xD0\xCE\xC4.htm", "gb"));
        }
    }
    // Repeats an early name at the very end, far from the first one. The walk and the index both
    // have to return the first.
    entries.push_back(Stored(name(7), "second of its name"));
    TempFolder folder;
    const std::string archive = folder / "many.zip";
    WriteFile(archive, BuildArchive(entries).bytes);
    CZipReader::ClearIndexCache();

    struct Case {
        std::string request;
        ZipResult result;
        std::string content;
    } cases[] = {
        {name(0), ZipResult::Ok, "page 0"},
        {name(7), ZipResult::Ok, "page 7"},
        {name(kCount / 2 + 1), ZipResult::Ok, "page " + std::to_string(kCount / 2 + 1)},
        {name(kCount - 1), ZipResult::Ok, "page " + std::to_string(kCount - 1)},
        {std::string(60000, 'n'), ZipResult::Ok, "long name"},
        {"\xE4\xB8\xAD\xE6\x96\x87.htm", ZipResult::Ok, "gb"},
        {"\xD6\xD0\xCE\xC4.htm", ZipResult::NotFound, ""},
        {name(kCount), ZipResult::NotFound, ""},
    };
    // Each case is read three times in turn: the first read walks the directory, the
    // second builds the index, the third finds the entry in it.
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            // Clearing before each case makes read 0 a real first read. Round 0 stops after it,
            // round 1 goes on to the second read and round 2 to the third.
            CZipReader::ClearIndexCache();
            std::vector<char> data;
            for (int read = 0; read <= round; ++read)
                EXPECT_EQ(CZipReader::Extract(archive, c.request, data, kNoPassword), c.result)
                    << c.request.substr(0, 32) << " read " << read;
            EXPECT_EQ(AsString(data), c.content) << c.request.substr(0, 32);
        }
    }
}

TEST(ZipReaderEncryption, CheckByteIsTheCrcHighByteWithoutADataDescriptor) {
    const std::string plain = "encrypted without a descriptor";
    // Built with no data and filled in by hand, because the stored bytes are encrypted while
    // checksum and size have to describe the plain text.
    RawEntry entry = Stored("e.txt", "");
    entry.crc = Crc32(plain);
    entry.uncompressedSize = static_cast<std::uint32_t>(plain.size());
    // Bit 0 marks the entry as encrypted. Bit 3 stays clear, so no data descriptor is announced
    // and the check byte is compared with the checksum's high byte.
    entry.flags = 1;
    entry.data = EncryptTraditional("pw", static_cast<std::uint8_t>(entry.crc >> 24), plain);
    const RawArchive archive = BuildArchive({entry});

    ScriptedPasswords right{{"nope", "pw"}};
    std::vector<char> data;
    ASSERT_EQ(CZipReader::ExtractBuffer(archive.bytes, "e.txt", data, right.Callback()), ZipResult::Ok);
    EXPECT_EQ(AsString(data), plain);
    // "nope" and "pw" make two questions; no further one is asked once a password fits.
    EXPECT_EQ(right.asked, 2);

    ScriptedPasswords wrong{{"nope"}};
    EXPECT_EQ(CZipReader::ExtractBuffer(archive.bytes, "e.txt", data, wrong.Callback()), ZipResult::BadPassword);
}

TEST(ZipReaderEncryption, ChinesePasswordFitsItsUtf8AndItsGb18030BytesInOneTry) {
    const std::string utf8Password = "\xE5\xAF\x86\xE7\xA0\x81";  // 密码
    const std::string gbkPassword = "\xC3\xDC\xC2\xEB";            // the same in GBK
    const std::string plain = "behind a Chinese password";
    for (const std::string& madeWith : {utf8Password, gbkPassword}) {
        SCOPED_TRACE(madeWith == gbkPassword ? "made with GBK bytes" : "made with UTF-8 bytes");
        RawEntry entry = Stored("e.txt", "");
        entry.crc = Crc32(plain);
        entry.uncompressedSize = static_cast<std::uint32_t>(plain.size());
        entry.flags = 1;
        entry.data = EncryptTraditional(madeWith, static_cast<std::uint8_t>(entry.crc >> 24), plain);
        const RawArchive archive = BuildArchive({entry});

        // The caller hands over UTF-8 in both rounds; turning it into GB18030 bytes for the second
        // form is the reader's task.
        ScriptedPasswords right{{utf8Password}};
        std::vector<char> data;
        ASSERT_EQ(CZipReader::ExtractBuffer(archive.bytes, "e.txt", data, right.Callback()), ZipResult::Ok);
        EXPECT_EQ(AsString(data), plain);
        EXPECT_EQ(right.asked, 1);  // one password, one try

        // Another Chinese password fails in both of its forms.
        ScriptedPasswords wrong{{"\xE9\x94\x99\xE8\xAF\xAF"}};  // 错误
        EXPECT_EQ(CZipReader::ExtractBuffer(archive.bytes, "e.txt", data, wrong.Callback()),
                  ZipResult::BadPassword);
        // Two questions: one for the wrong password and one that got no answer. Trying the second
        // form of a password must not cost a question of its own.
        EXPECT_EQ(wrong.asked, 2);
    }
}

TEST(ZipReaderMalformed, ArchiveStructureErrors) {
    const std::string text = CompressibleText(5000);
    // The archive comment puts bytes behind the end record, so the reader has to search for the
    // record instead of expecting it in the last 22 bytes.
    const RawArchive good = BuildArchive({Stored("a.txt", "alpha"), Deflated("b.htm", text)}, "a comment");
    const std::size_t end = good.endOffset;

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        ZipResult list;
    } cases[] = {
        {"intact", [](std::string&) {}, ZipResult::Ok},
        {"end record cut short", [&](std::string& b) { b.resize(end + 15); }, ZipResult::BadArchive},
        {"no end record", [&](std::string& b) { b.resize(end); }, ZipResult::BadArchive},
        {"directory offset past the end", [&](std::string& b) { PutLe32(b, end + 16, 0x7FFFFFF0); },
         ZipResult::BadArchive},
        {"directory runs into the end record", [&](std::string& b) { PutLe32(b, end + 12, 0x1000); },
         ZipResult::BadArchive},
        {"more entries than the directory holds", [&](std::string& b) {
             // The count is stored twice, for this disk and for the whole archive. Both are
             // changed alike, so the number itself must be found wrong and not a mismatch between
             // the two.
             PutLe16(b, end + 8, 60000);
             PutLe16(b, end + 10, 60000);
         }, ZipResult::BadArchive},
        {"one entry more than present", [&](std::string& b) {
             PutLe16(b, end + 8, 3);
             PutLe16(b, end + 10, 3);
         }, ZipResult::BadArchive},
        {"central header signature broken", [&](std::string& b) { b[good.centralOffsets[1]] = 'X'; },
         ZipResult::BadArchive},
        {"name runs past the directory", [&](std::string& b) { PutLe16(b, good.centralOffsets[1] + 28, 4000); },
         ZipResult::BadArchive},
        {"second disk", [&](std::string& b) { PutLe16(b, end + 4, 1); }, ZipResult::Unsupported},
        {"zip64 size without its extra field", [&](std::string& b) {
             // All ones in a 32-bit size means that the real value is in a ZIP64 extra field,
             // which this entry does not have.
             PutLe32(b, good.centralOffsets[0] + 24, 0xFFFFFFFF);
         }, ZipResult::BadArchive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good.bytes;
        c.damage(bytes);
        std::vector<ZipEntryInfo> entries;
        EXPECT_EQ(CZipReader::ListBuffer(bytes, entries), c.list);
        // A failed listing must leave no entries behind, not even those read before the damage.
        EXPECT_EQ(entries.empty(), c.list != ZipResult::Ok);
        // A read of the first entry walks the directory to its end: damage further on
        // fails it the same way.
        std::vector<char> data;
        EXPECT_EQ(CZipReader::ExtractBuffer(bytes, "a.txt", data, kNoPassword), c.list);
    }
}

TEST(ZipReaderMalformed, EntryErrors) {
    const std::string text = CompressibleText(5000);
    const std::string deflated = RawDeflate(text);

    struct Case {
        const char* what;
        RawEntry entry;
        std::function<void(RawArchive&)> damage;
        ZipResult result;
    };
    std::vector<Case> cases;
    // The damage comes last because it is optional. Cases that are already wrong in the RawEntry
    // itself leave it out and get a function that does nothing.
    auto add = [&](const char* what, RawEntry entry, ZipResult result,
                   std::function<void(RawArchive&)> damage = [](RawArchive&) {}) {
        cases.push_back({what, std::move(entry), std::move(damage), result});
    };
    add("intact stored", Stored("e", "payload"), ZipResult::Ok);
    add("intact deflated", Deflated("e", text), ZipResult::Ok);
    add("local header signature broken", Stored("e", "payload"), ZipResult::BadArchive,
        [](RawArchive& a) { a.bytes[a.localOffsets[0] + 1] = 'X'; });
    add("local header method differs", Deflated("e", text), ZipResult::BadArchive,
        [](RawArchive& a) { PutLe16(a.bytes, a.localOffsets[0] + 8, 0); });
    add("local name length runs the data off the end", Stored("e", "payload"), ZipResult::BadArchive,
        [](RawArchive& a) { PutLe16(a.bytes, a.localOffsets[0] + 26, 0xFFFF); });
    {
        RawEntry entry = Stored("e", "payload");
        // The switch covers all three central fields, so both sizes are given their true value of
        // 7 and the offset is the one wrong field.
        entry.overrideCentral = true;
        entry.centralCompressedSize = 7;
        entry.centralUncompressedSize = 7;
        entry.centralOffset = 0x7FFFFFFF;
        add("local header offset past the end", entry, ZipResult::BadArchive);
        // Back to 0, where the single local header really is, so that the next case fails for its
        // size alone.
        entry.centralOffset = 0;
        entry.centralCompressedSize = 0x10000000;
        add("compressed size past the end", entry, ZipResult::BadArchive);
    }
    {
        RawEntry entry = Deflated("e", text);
        // The stream still produces 5000 bytes. Output beyond the declared size has to be an
        // error, not something to cut off.
        entry.uncompressedSize = 100;
        add("deflate stream longer than declared", entry, ZipResult::BadArchive);
        entry.uncompressedSize = static_cast<std::uint32_t>(text.size() + 1);
        add("deflate stream shorter than declared", entry, ZipResult::BadArchive);
        entry = Deflated("e", text);
        entry.data.resize(entry.data.size() / 2);
        add("deflate stream cut short", entry, ZipResult::BadArchive);
        entry = Deflated("e", text);
        entry.data = std::string(entry.data.size(), '\xFF');
        add("not a deflate stream", entry, ZipResult::BadArchive);
    }
    {
        RawEntry entry = Stored("e", "payload");
        // A single changed bit is enough: the data itself is intact and the checksum alone
        // disagrees.
        entry.crc ^= 1;
        add("stored CRC mismatch", entry, ZipResult::BadArchive);
        entry = Deflated("e", text);
        entry.crc ^= 0x80000000u;
        add("deflated CRC mismatch", entry, ZipResult::BadArchive);
        entry = Stored("e", "payload");
        // A stored entry is not compressed, so its two sizes have to match; here they are 7 and 6.
        entry.uncompressedSize = 6;
        add("stored sizes differ", entry, ZipResult::BadArchive);
    }
    {
        RawEntry entry = Deflated("e", text);
        // The archive itself is tiny, so these cases have to be refused for the size they declare.
        // The last of the three lies one byte above kMaxEntrySize and pins down the limit.
        entry.uncompressedSize = 0xFFFFFFFE;
        add("declared size beyond the limit", entry, ZipResult::TooLarge);
        entry.uncompressedSize = 0x80000001;
        add("declared size beyond int", entry, ZipResult::TooLarge);
        entry.uncompressedSize = static_cast<std::uint32_t>(CZipReader::kMaxEntrySize + 1);
        add("declared size just beyond the limit", entry, ZipResult::TooLarge);
    }
    {
        RawEntry entry = Stored("e", "payload");
        entry.method = 12;
        add("bzip2", entry, ZipResult::Unsupported);
        entry.method = 99;
        add("AES", entry, ZipResult::Unsupported);
        entry = Stored("e", "payload");
        // Strong encryption is marked by bit 6 together with bit 0. It must be reported as
        // unsupported and not as a wrong password.
        entry.flags = 1 | (1u << 6);
        add("strong encryption", entry, ZipResult::Unsupported);
        entry = Stored("e", "short");
        // Five bytes cannot hold the 12-byte encryption header, so this is a bad archive whatever
        // password is given.
        entry.flags = 1;
        add("encrypted data shorter than its header", entry, ZipResult::BadArchive);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawArchive archive = BuildArchive({c.entry});
        c.damage(archive);
        std::vector<ZipEntryInfo> entries;
        // Listing has to succeed for all of these entries; what is wrong with them shows when one
        // is extracted.
        ASSERT_EQ(CZipReader::ListBuffer(archive.bytes, entries), ZipResult::Ok);
        // Passwords are on offer in each case, though the table expects BadPassword in none of
        // them: the encrypted entries have to fail for another reason.
        ScriptedPasswords passwords{{"a", "b"}};
        std::vector<char> data;
        EXPECT_EQ(CZipReader::ExtractBuffer(archive.bytes, "e", data, passwords.Callback()), c.result);
        EXPECT_EQ(data.empty(), c.result != ZipResult::Ok);
    }
}

TEST(ZipReaderMalformed, EndRecordIsFoundPastACommentThatLooksLikeOne) {
    // A comment holding an end-record signature must not be taken for the record.
    std::string comment = "note PK\x05\x06";
    // Signature and 18 bytes make up a complete 22-byte record. Its last two bytes would announce
    // a comment of 257 bytes, but just the five of " tail" follow, so it can be told from the real
    // one.
    comment += std::string(18, '\x01');
    comment += " tail";
    const RawArchive archive = BuildArchive({Stored("a.txt", "alpha")}, comment);
    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::ListBuffer(archive.bytes, entries), ZipResult::Ok);
    EXPECT_EQ(Names(entries), std::vector<std::string>{"a.txt"});

    // An archive without entries is nothing but the end record. It is valid, and the listing must
    // clear the name left from the call before.
    const RawArchive empty = BuildArchive({});
    ASSERT_EQ(CZipReader::ListBuffer(empty.bytes, entries), ZipResult::Ok);
    EXPECT_TRUE(entries.empty());
}

TEST(ZipReaderMalformed, Zip64ExtraFieldSuppliesSaturatedFields) {
    const std::string text = CompressibleText(3000);
    RawEntry entry = Deflated("big.htm", text);
    // All three central fields are saturated, so the reader has to take each of them from the
    // ZIP64 field. The local header keeps its ordinary sizes.
    entry.overrideCentral = true;
    entry.centralCompressedSize = 0xFFFFFFFF;
    entry.centralUncompressedSize = 0xFFFFFFFF;
    entry.centralOffset = 0xFFFFFFFF;
    // Another extra field first, then the ZIP64 one with its fields in their fixed order.
    AppendLe16(entry.centralExtra, 0x5455);
    // This first field has one byte of content and so takes five bytes in all. The reader must
    // step over it by its length to find the next one.
    AppendLe16(entry.centralExtra, 1);
    entry.centralExtra.push_back('\0');
    AppendLe16(entry.centralExtra, 0x0001);
    // Three values of eight bytes: uncompressed size, compressed size and local header offset. The
    // offset is 0 because the single entry starts the archive.
    AppendLe16(entry.centralExtra, 24);
    AppendLe64(entry.centralExtra, text.size());
    AppendLe64(entry.centralExtra, entry.data.size());
    AppendLe64(entry.centralExtra, 0);
    const RawArchive archive = BuildArchive({entry});

    std::vector<ZipEntryInfo> entries;
    ASSERT_EQ(CZipReader::ListBuffer(archive.bytes, entries), ZipResult::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].uncompressedSize, text.size());
    EXPECT_EQ(entries[0].compressedSize, entry.data.size());
    std::vector<char> data;
    ASSERT_EQ(CZipReader::ExtractBuffer(archive.bytes, "big.htm", data, kNoPassword), ZipResult::Ok);
    EXPECT_TRUE(AsString(data) == text);

    // A 3 GiB declared size is refused before anything is decoded.
    RawArchive huge = archive;
    // Steps over the 46-byte central header, the 7-letter name, the 5-byte first field and the 4
    // bytes of ZIP64 id and length, which leads to the uncompressed size.
    const std::size_t sizeField = huge.centralOffsets[0] + 46 + 7 + 5 + 4;
    std::string patched = huge.bytes;
    for (int i = 0; i < 8; ++i)
        patched[sizeField + i] = static_cast<char>((std::uint64_t{3} << 30) >> (8 * i));
    // The listing reports the declared size as it stands; the limit applies on extraction.
    ASSERT_EQ(CZipReader::ListBuffer(patched, entries), ZipResult::Ok);
    EXPECT_EQ(entries[0].uncompressedSize, std::uint64_t{3} << 30);
    EXPECT_EQ(CZipReader::ExtractBuffer(patched, "big.htm", data, kNoPassword), ZipResult::TooLarge);

    // The ZIP64 extra field too short for the fields it must hold.
    std::string shortExtra = archive.bytes;
    // The same sum but for the last step, which now leads to the ZIP64 field's length. With 16 in
    // place of 24 there is room for the two sizes but not for the offset, which is saturated as
    // well and has to be there.
    PutLe16(shortExtra, archive.centralOffsets[0] + 46 + 7 + 5 + 2, 16);
    EXPECT_EQ(CZipReader::ListBuffer(shortExtra, entries), ZipResult::BadArchive);
}

}  // namespace
