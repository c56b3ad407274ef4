#include "archive/RarUnpack.h"

#include "support/RarSampleEntries.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::uint32_t Crc(const std::vector<unsigned char>& data) {
    return static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), data.data(), data.size()));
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
};

std::vector<DecodedEntry> DecodeSample(const RarSample& sample, std::size_t chunk = 1u << 20) {
    std::vector<DecodedEntry> decoded;
    CRarUnpacker unpacker;
    bool first = true;
    for (const RarSampleEntry& e : sample.entries) {
        if (e.Directory() || e.Stored() || e.Encrypted() || e.Split()) continue;
        MemoryPackedInput input(e.packed, chunk);
        std::vector<unsigned char> out;
        const RarUnpackResult r = unpacker.Decode(input, e.Params(sample.solid, first), &out);
        first = false;
        decoded.push_back({e.name, r, Crc(out) == e.crc && out.size() == e.unpackedSize, out.size()});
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
    const std::vector<DecodedEntry> decoded = DecodeSample(sample);
    ASSERT_EQ(decoded.size(), GetParam().entries);
    for (const DecodedEntry& d : decoded) {
        EXPECT_EQ(d.result, RarUnpackResult::Ok) << d.name;
        EXPECT_TRUE(d.crcMatches) << d.name;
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
                             std::string n = info.param.file;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
