#include "archive/RarUnpack.h"

#include "support/RarSampleEntries.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::uint32_t Crc(const std::vector<char>& data) {
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

// The process's resident memory now, from the kernel's count of its pages.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total = 0, resident = 0;
    statm >> total >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

RarSample LoadSample(const std::string& name) {
    return ParseRarSample(ReadWholeFile(std::string(TOMELARK_FIXTURES_DIR) + "/rar/" + name));
}

// Decodes every compressed, unencrypted entry of a sample in archive order through one
// decoder, as a reader of a solid archive must.
struct DecodedEntry {
    std::string name;
    RarUnpackResult result;
    bool crcMatches;
    std::size_t size;
    std::size_t capacity;
};

// The two ways an entry that starts a chain is decoded: through the window (a later
// entry may continue it), or straight into its block (nothing continues it).
enum class Chain { MayContinue, Ends };

RarUnpackParams ParamsFor(const RarSampleEntry& e, bool archiveSolid, bool first, Chain chain) {
    RarUnpackParams p = e.Params(archiveSolid, first);
    p.chainMayContinue = archiveSolid || chain == Chain::MayContinue;
    return p;
}

std::vector<DecodedEntry> DecodeSample(const RarSample& sample, std::size_t chunk = 1u << 20,
                                       Chain chain = Chain::MayContinue) {
    std::vector<DecodedEntry> decoded;
    CRarUnpacker unpacker;
    bool first = true;
    for (const RarSampleEntry& e : sample.entries) {
        if (e.Directory() || e.Stored() || e.Encrypted() || e.Split()) continue;
        MemoryPackedInput input(e.packed, chunk);
        std::vector<char> out;
        const RarUnpackResult r = unpacker.Decode(input, ParamsFor(e, sample.solid, first, chain), &out);
        first = false;
        decoded.push_back({e.name, r, Crc(out) == e.crc && out.size() == e.unpackedSize, out.size(), out.capacity()});
    }
    return decoded;
}

struct SampleCase {
    const char* file;
    std::size_t entries;  // compressed entries the sample holds
};

class RarUnpackSampleTest : public testing::TestWithParam<SampleCase> {};

TEST_P(RarUnpackSampleTest, EveryCompressedEntryDecodesToItsCrc) {
    const RarSample sample = LoadSample(GetParam().file);
    for (const Chain chain : {Chain::MayContinue, Chain::Ends}) {
        const std::vector<DecodedEntry> decoded = DecodeSample(sample, 1u << 20, chain);
        ASSERT_EQ(decoded.size(), GetParam().entries);
        for (const DecodedEntry& d : decoded) {
            EXPECT_EQ(d.result, RarUnpackResult::Ok) << d.name << (chain == Chain::Ends ? " into its block" : "");
            EXPECT_TRUE(d.crcMatches) << d.name << (chain == Chain::Ends ? " into its block" : "");
            // What the block holds beyond the entry is little beside it.
            EXPECT_LE(d.capacity - d.size, d.size / 16) << d.name << (chain == Chain::Ends ? " into its block" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RarUnpackSampleTest,
                         testing::Values(SampleCase{"rar15-comment.rar", 1},
                                         SampleCase{"rar3-solid.rar", 2},
                                         SampleCase{"test_read_format_rar_compress_best.rar", 3},
                                         SampleCase{"test_read_format_rar_filter.rar", 1},
                                         SampleCase{"test_read_format_rar_multi_lzss_blocks.rar", 1},
                                         SampleCase{"test_read_format_rar_unicode.rar", 1}),
                         [](const testing::TestParamInfo<SampleCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "rar3-solid.rar" becomes "rar3_solid_rar". The cast is
                             // needed because isalnum is undefined for a negative char.
                             std::string n = info.param.file;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });


TEST(RarUnpackTest, TheInputMayComeInPiecesOfAnySize) {
    const RarSample sample = LoadSample("test_read_format_rar_filter.rar");
    for (const Chain chain : {Chain::MayContinue, Chain::Ends}) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
            const std::vector<DecodedEntry> decoded = DecodeSample(sample, chunk, chain);
            ASSERT_EQ(decoded.size(), 1u);
            EXPECT_EQ(decoded[0].result, RarUnpackResult::Ok) << chunk;
            EXPECT_TRUE(decoded[0].crcMatches) << chunk;
        }
    }
}

TEST(RarUnpackTest, AVersionOutsideTheFormatsIsUnsupported) {
    const RarSample sample = LoadSample("test_read_format_rar_compress_best.rar");
    const RarSampleEntry& e = sample.entries[0];
    for (const unsigned version : {0u, 10u, 14u, 21u, 30u, 50u}) {
        CRarUnpacker unpacker;
        MemoryPackedInput input(e.packed);
        RarUnpackParams p = e.Params(false, true);
        p.version = version;
        std::vector<char> out;
        EXPECT_EQ(unpacker.Decode(input, p, &out), RarUnpackResult::Unsupported) << version;
        EXPECT_TRUE(out.empty());
    }
}

TEST(RarUnpackTest, ASolidEntryNeedsTheOneBeforeIt) {
    const RarSample sample = LoadSample("rar3-solid.rar");
    ASSERT_EQ(sample.entries.size(), 2u);
    const RarSampleEntry& first = sample.entries[0];
    const RarSampleEntry& second = sample.entries[1];
    std::vector<char> out;

    // Alone, the second entry cannot be decoded at all.
    {
        CRarUnpacker unpacker;
        MemoryPackedInput input(second.packed);
        EXPECT_EQ(unpacker.Decode(input, second.Params(true, false), &out), RarUnpackResult::NeedsPrevious);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(unpacker.BytesDecoded(), 0u);
    }
    // The first passed over without output, then the second: only the second's bytes out,
    // both counted as decoded.
    {
        CRarUnpacker unpacker;
        MemoryPackedInput in1(first.packed), in2(second.packed);
        ASSERT_EQ(unpacker.Decode(in1, first.Params(true, true), nullptr), RarUnpackResult::Ok);
        EXPECT_EQ(unpacker.BytesDecoded(), first.unpackedSize);
        ASSERT_EQ(unpacker.Decode(in2, second.Params(true, false), &out), RarUnpackResult::Ok);
        EXPECT_EQ(Crc(out), second.crc);
        EXPECT_EQ(unpacker.BytesDecoded(), first.unpackedSize + second.unpackedSize);
    }
    // A failed first entry, or a reset, breaks the chain.
    {
        CRarUnpacker unpacker;
        std::vector<unsigned char> cut(first.packed.begin(), first.packed.begin() + 20);
        MemoryPackedInput in1(cut), in2(second.packed);
        EXPECT_EQ(unpacker.Decode(in1, first.Params(true, true), nullptr), RarUnpackResult::BadData);
        EXPECT_EQ(unpacker.Decode(in2, second.Params(true, false), &out), RarUnpackResult::NeedsPrevious);
        MemoryPackedInput again1(first.packed), again2(second.packed);
        ASSERT_EQ(unpacker.Decode(again1, first.Params(true, true), nullptr), RarUnpackResult::Ok);
        unpacker.Reset();
        EXPECT_EQ(unpacker.Decode(again2, second.Params(true, false), &out), RarUnpackResult::NeedsPrevious);
    }
}

TEST(RarUnpackTest, OneDecoderServesOneArchiveAfterAnother) {
    // A window and tables left from a 20 MB entry must not leak into the next archive.
    const RarSample big = LoadSample("test_read_format_rar_multi_lzss_blocks.rar");
    const RarSample best = LoadSample("test_read_format_rar_compress_best.rar");
    const RarSample old = LoadSample("rar15-comment.rar");
    CRarUnpacker unpacker;
    for (const RarSample* sample : {&big, &old, &best, &old}) {
        for (const RarSampleEntry& e : sample->entries) {
            if (e.Stored() || e.Directory()) continue;
            MemoryPackedInput input(e.packed);
            std::vector<char> out;
            ASSERT_EQ(unpacker.Decode(input, e.Params(false, true), &out), RarUnpackResult::Ok) << e.name;
            EXPECT_EQ(Crc(out), e.crc) << e.name;
        }
    }
}

// Damaged data: every cut and many flipped bytes of every sample entry end cleanly, and
// never with more output than the entry declares.
TEST(RarUnpackTest, DamagedEntriesFailCleanly) {
    std::vector<RarSampleEntry> entries;
    for (const char* name : {"rar15-comment.rar", "rar3-solid.rar", "test_read_format_rar_compress_best.rar",
                             "test_read_format_rar_filter.rar", "test_read_format_rar_invalid1.rar"}) {
        for (RarSampleEntry& e : LoadSample(name).entries)
            if (!e.Stored() && !e.Directory() && !e.Encrypted() && !(e.flags & 0x10)) entries.push_back(std::move(e));
    }
    ASSERT_GE(entries.size(), 6u);
    std::uint32_t seed = 12345;
    auto random = [&seed] { return seed = seed * 1103515245u + 12345u; };
    CRarUnpacker unpacker;
    std::size_t failures = 0;
    for (const Chain chain : {Chain::MayContinue, Chain::Ends}) {
        for (const RarSampleEntry& e : entries) {
            const std::size_t n = e.packed.size();
            const std::size_t step = std::max<std::size_t>(1, n / 40);
            std::vector<std::vector<unsigned char>> variants;
            for (std::size_t cut = 0; cut < n; cut += step) variants.emplace_back(e.packed.begin(), e.packed.begin() + cut);
            for (int i = 0; i < 40 && n > 0; ++i) {
                std::vector<unsigned char> v = e.packed;
                v[random() % n] ^= static_cast<unsigned char>(1u << (random() % 8));
                if (i % 4 == 0) v[random() % n] = static_cast<unsigned char>(random());
                variants.push_back(std::move(v));
            }
            for (const std::vector<unsigned char>& v : variants) {
                MemoryPackedInput input(v);
                std::vector<char> out;
                const RarUnpackResult r = unpacker.Decode(input, ParamsFor(e, false, true, chain), &out);
                ASSERT_LE(out.size(), e.unpackedSize) << e.name;
                if (r == RarUnpackResult::Ok)
                    EXPECT_EQ(out.size(), e.unpackedSize) << e.name;
                else
                    ++failures;
            }
        }
    }
    EXPECT_GT(failures, 0u);
}

TEST(RarUnpackTest, AForgedSizeTakesMemoryOnlyAsBytesCome) {
    // The output is reserved to the declared size at once, so that a large entry is one
    // block never moved; a header that declares far more than its data holds gets
    // address space, not memory.
    // Decoded straight into the block, the block is taken a bounded step ahead of the
    // decoder, never to the declared size.
    const RarSample sample = LoadSample("test_read_format_rar_compress_best.rar");
    RarSampleEntry e = sample.entries[0];
    for (const Chain chain : {Chain::MayContinue, Chain::Ends}) {
        CRarUnpacker unpacker;
        MemoryPackedInput input(e.packed);
        RarUnpackParams p = ParamsFor(e, false, true, chain);
        p.unpackedSize = std::uint64_t{1} << 30;
        std::vector<char> out;
        const std::size_t before = ResidentBytes();
        EXPECT_EQ(unpacker.Decode(input, p, &out), RarUnpackResult::BadData);
        EXPECT_LT(ResidentBytes(), before + (std::size_t{16} << 20));
    }
}

TEST(RarUnpackTest, APpmdBlockContinuesItsModelOnlyWithinASolidChain) {
    // The best-compression sample is PPMd-coded. After it, an entry that is not solid and
    // asks to go on with the model it finds must fail rather than read the last one's.
    const RarSample sample = LoadSample("test_read_format_rar_compress_best.rar");
    const RarSampleEntry& e = sample.entries[0];
    CRarUnpacker unpacker;
    MemoryPackedInput input(e.packed);
    std::vector<char> out;
    ASSERT_EQ(unpacker.Decode(input, e.Params(false, true), &out), RarUnpackResult::Ok);
    // A PPMd block header without the model-reset flag (and with an escape character of
    // its own), then coder bytes, which the kept model would happily decode.
    std::vector<unsigned char> continuing = {0x80 | 0x40 | 0x07, 0xFE};
    std::uint32_t seed = 5;
    for (int i = 0; i < 4096; ++i) continuing.push_back(static_cast<unsigned char>((seed = seed * 69069u + 1) >> 24));
    MemoryPackedInput next(continuing);
    RarUnpackParams p = e.Params(false, true);
    p.unpackedSize = 16;
    EXPECT_EQ(unpacker.Decode(next, p, &out), RarUnpackResult::BadData);
}

}  // namespace
