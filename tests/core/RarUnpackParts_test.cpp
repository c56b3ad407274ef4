#include "archive/RarUnpackCore.h"
#include "archive/RarUnpackFilters.h"
#include "archive/RarUnpackPpm.h"

#include "support/RarSampleEntries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace rarunpack;

namespace {

std::vector<unsigned char> Memory(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> mem(kFilterMemorySize + 16, 0);
    std::memcpy(mem.data(), data.data(), data.size());
    return mem;
}

TEST(RarFilterTest, E8MakesCallTargetsRelativeAgain) {
    // A CALL at entry offset 0x100 + 3 whose absolute target 0x1234 was stored, one with a
    // negative stored target that stays within the file, and one outside both ranges.
    std::vector<unsigned char> data(64, 0x90);
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto get = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    };
    data[3] = 0xE8;
    put(4, 0x1234);
    data[10] = 0xE8;
    put(11, 0xFFFFFFF0u);  // -16: the target lay before the call
    data[20] = 0xE8;
    put(21, 0x02000000u);  // beyond the 16 MiB the archiver converts: left alone
    data[30] = 0xE9;
    put(31, 0x1000);
    std::vector<unsigned char> mem = Memory(data);
    std::uint32_t regs[7] = {};
    std::uint32_t at = 99;
    ASSERT_TRUE(RunFilter(FilterType::E8, regs, 0x100, mem.data(), 64, &at));
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(get(&mem[4]), 0x1234u - (0x100 + 4));
    EXPECT_EQ(get(&mem[11]), 0xFFFFFFF0u + 0x1000000u);
    EXPECT_EQ(get(&mem[21]), 0x02000000u);
    EXPECT_EQ(get(&mem[31]), 0x1000u);  // E9 is left to the E8E9 filter

    std::vector<unsigned char> mem2 = Memory(data);
    ASSERT_TRUE(RunFilter(FilterType::E8E9, regs, 0x100, mem2.data(), 64, &at));
    EXPECT_EQ(get(&mem2[31]), 0x1000u - (0x100 + 31));
}

TEST(RarFilterTest, DeltaRestoresInterleavedChannels) {
    // Three channels of a rising ramp, stored channel by channel as negated differences.
    const std::uint32_t channels = 3, size = 30;
    std::vector<unsigned char> original(size), packed;
    for (std::uint32_t i = 0; i < size; ++i) original[i] = static_cast<unsigned char>(i * 7 + (i % channels) * 50);
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        unsigned char prev = 0;
        for (std::uint32_t i = ch; i < size; i += channels) {
            packed.push_back(static_cast<unsigned char>(prev - original[i]));
            prev = original[i];
        }
    }
    std::vector<unsigned char> mem = Memory(packed);
    std::uint32_t regs[7] = {channels};
    std::uint32_t at = 0;
    ASSERT_TRUE(RunFilter(FilterType::Delta, regs, 0, mem.data(), size, &at));
    ASSERT_EQ(at, size);
    EXPECT_EQ(std::vector<unsigned char>(mem.begin() + at, mem.begin() + at + size), original);
}

TEST(RarFilterTest, RgbUndoesThePaethPredictionAndTheGreenDifference) {
    const std::uint32_t rowBytes = 12, size = 48;  // 4 pixels by 4 rows
    std::vector<unsigned char> image(size);
    for (std::uint32_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>((i * 37) ^ (i / rowBytes * 11));
    // The archiver's side: red and blue as differences from green, then each channel as
    // predicted - actual, in channel order.
    std::vector<unsigned char> planes = image;
    for (std::uint32_t i = 0; i + 2 < size; i += 3) {
        planes[i] = static_cast<unsigned char>(planes[i] - planes[i + 1]);
        planes[i + 2] = static_cast<unsigned char>(planes[i + 2] - planes[i + 1]);
    }
    std::vector<unsigned char> packed;
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
        int prev = 0;
        for (std::uint32_t i = ch; i < size; i += 3) {
            int predicted = prev;
            if (i >= rowBytes) {
                const int up = planes[i - rowBytes + 3], upLeft = planes[i - rowBytes];
                const int p = prev + up - upLeft;
                const int pa = std::abs(p - prev), pb = std::abs(p - up), pc = std::abs(p - upLeft);
                predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
            }
            packed.push_back(static_cast<unsigned char>(predicted - planes[i]));
            prev = planes[i];
        }
    }
    std::vector<unsigned char> mem = Memory(packed);
    std::uint32_t regs[7] = {rowBytes, 0};
    std::uint32_t at = 0;
    ASSERT_TRUE(RunFilter(FilterType::Rgb, regs, 0, mem.data(), size, &at));
    EXPECT_EQ(std::vector<unsigned char>(mem.begin() + at, mem.begin() + at + size), image);
}

TEST(RarFilterTest, ItaniumRebasesBranchTargets) {
    // A bundle of template 0x10, whose slot 2 may branch, holding opcode 5 and target 0x123.
    std::vector<unsigned char> data(48, 0);
    data[0] = 0x10;
    auto setBits = [&](unsigned pos, unsigned count, std::uint32_t v) {
        for (unsigned i = 0; i < count; ++i) {
            const unsigned bit = pos + i;
            if (v >> i & 1) data[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
        }
    };
    auto getBits = [](const unsigned char* d, unsigned pos, unsigned count) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i) v |= static_cast<std::uint32_t>(d[(pos + i) / 8] >> ((pos + i) % 8) & 1) << i;
        return v;
    };
    const unsigned slot = 2 * 41 + 5;
    setBits(slot + 37, 4, 5);
    setBits(slot + 13, 20, 0x123);
    std::vector<unsigned char> mem = Memory(data);
    std::uint32_t regs[7] = {};
    std::uint32_t at = 0;
    ASSERT_TRUE(RunFilter(FilterType::Itanium, regs, 0x20, mem.data(), 48, &at));
    EXPECT_EQ(getBits(mem.data(), slot + 13, 20), 0x123u - 2);  // file offset in bundles
    EXPECT_EQ(getBits(mem.data(), slot + 37, 4), 5u);
}

TEST(RarFilterTest, AudioFirstSamplesFollowTheirDeltas) {
    // With all weights still zero the first sample of a channel is 0 - residual.
    std::vector<unsigned char> mem = Memory({5, 9});
    std::uint32_t regs[7] = {2};
    std::uint32_t at = 0;
    ASSERT_TRUE(RunFilter(FilterType::Audio, regs, 0, mem.data(), 2, &at));
    EXPECT_EQ(mem[at], static_cast<unsigned char>(-5));
    EXPECT_EQ(mem[at + 1], static_cast<unsigned char>(-9));
}

TEST(RarFilterTest, ParametersOutsideTheFilterAreRefused) {
    struct Case {
        FilterType type;
        std::uint32_t r0, r1, length;
    };
    const Case cases[] = {
        {FilterType::E8, 0, 0, 3},
        {FilterType::E8, 0, 0, kFilterMemorySize + 1},
        {FilterType::Itanium, 0, 0, 20},
        {FilterType::Delta, 0, 0, 100},
        {FilterType::Delta, 2000, 0, 100},
        {FilterType::Delta, 2, 0, kFilterMemorySize / 2 + 1},
        {FilterType::Rgb, 2, 0, 100},
        {FilterType::Rgb, 12, 3, 100},
        {FilterType::Rgb, 200, 0, 100},
        {FilterType::Audio, 0, 0, 100},
        {FilterType::Audio, 129, 0, 100},
        {FilterType::Unknown, 1, 0, 100},
    };
    std::vector<unsigned char> mem(kFilterMemorySize + 16, 0);
    for (const Case& c : cases) {
        std::uint32_t regs[7] = {c.r0, c.r1};
        std::uint32_t at = 0;
        EXPECT_FALSE(RunFilter(c.type, regs, 0, mem.data(), c.length, &at))
            << static_cast<int>(c.type) << " " << c.r0 << " " << c.length;
    }
}

TEST(RarFilterTest, OnlyTheStandardProgramsAreKnown) {
    std::vector<unsigned char> code(53, 0);
    EXPECT_EQ(IdentifyFilter(code.data(), code.size()), FilterType::Unknown);
    EXPECT_EQ(IdentifyFilter(code.data(), 0), FilterType::Unknown);
}

TEST(RarHuffmanTest, CodesAreAssignedByLengthThenSymbol) {
    // Symbols 0..3 with lengths 2,1,3,3: codes 10, 0, 110, 111.
    const unsigned char lengths[4] = {2, 1, 3, 3};
    HuffmanDecoder d;
    ASSERT_TRUE(d.Build(lengths, 4));
    // 0 | 10 | 111 | 110 | 0  = 0101 1111 00 (padded)
    const std::vector<unsigned char> bits = {0x5F, 0x00};
    MemoryPackedInput src(bits);
    BitInput in;
    in.Start(src);
    EXPECT_EQ(d.Decode(in), 1);
    EXPECT_EQ(d.Decode(in), 0);
    EXPECT_EQ(d.Decode(in), 3);
    EXPECT_EQ(d.Decode(in), 2);
    EXPECT_EQ(d.Decode(in), 1);
}

TEST(RarHuffmanTest, LongCodesDecodeBeyondTheQuickTable) {
    // A skewed code down to 15 bits: symbol i has length i+1 (i < 14), the last two 15.
    unsigned char lengths[16];
    for (int i = 0; i < 15; ++i) lengths[i] = static_cast<unsigned char>(i + 1);
    lengths[14] = 15;
    lengths[15] = 15;
    HuffmanDecoder d;
    ASSERT_TRUE(d.Build(lengths, 16));
    // Symbol 13 (13 ones then 0), then symbol 15 (fifteen ones).
    const std::vector<unsigned char> bits = {0xFF, 0xFB, 0xFF, 0xF8};
    MemoryPackedInput src(bits);
    BitInput in;
    in.Start(src);
    EXPECT_EQ(d.Decode(in), 13);
    EXPECT_EQ(d.Decode(in), 15);
}

TEST(RarHuffmanTest, OverSubscribedLengthsAreRefusedAndGapsDecodeAsErrors) {
    const unsigned char tooMany[3] = {1, 1, 1};
    HuffmanDecoder d;
    EXPECT_FALSE(d.Build(tooMany, 3));
    const unsigned char tooLong[2] = {16, 1};
    EXPECT_FALSE(d.Build(tooLong, 2));
    // One symbol of length 1: the code "1" is unassigned.
    const unsigned char one[2] = {0, 1};
    ASSERT_TRUE(d.Build(one, 2));
    const std::vector<unsigned char> bits = {0x40};
    MemoryPackedInput src(bits);
    BitInput in;
    in.Start(src);
    EXPECT_EQ(d.Decode(in), 1);
    EXPECT_EQ(d.Decode(in), -1);
}

// A PPMd block's header: order 6, 1 MiB (the least), reset, then range coder bytes.
std::vector<unsigned char> PpmStream(std::size_t size, std::uint32_t seed, unsigned maxMB = 0) {
    std::vector<unsigned char> s = {static_cast<unsigned char>(0x20 | 5), static_cast<unsigned char>(maxMB)};
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s.push_back(static_cast<unsigned char>(seed >> 24));
    }
    return s;
}

std::vector<int> DecodePpm(PpmModel& model, const std::vector<unsigned char>& stream, std::size_t maxChars) {
    MemoryPackedInput src(stream);
    BitInput in;
    in.Start(src);
    int esc = 2;
    std::vector<int> chars;
    if (model.DecodeInit(in, esc) != PpmModel::InitResult::Ok) return chars;
    while (chars.size() < maxChars && !in.Overrun()) {
        const int c = model.DecodeChar(in);
        chars.push_back(c);
        if (c < 0) break;
    }
    return chars;
}

TEST(RarPpmTest, TheModelIsRebuiltTheSameFromTheSameBytes) {
    // Random bytes decode as some text until the range coder finds them impossible; a
    // second model, or the same one restarted, must read the very same text (no state
    // kept outside the model's reset), and every run ends cleanly.
    PpmModel a, b;
    std::size_t total = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const std::vector<unsigned char> stream = PpmStream(4096, seed, seed % 3);
        const std::vector<int> first = DecodePpm(a, stream, 100000);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(DecodePpm(b, stream, 100000), first) << seed;
        EXPECT_EQ(DecodePpm(a, stream, 100000), first) << seed;
        total += first.size();
    }
    EXPECT_GT(total, 4000u);
}

TEST(RarPpmTest, BadParametersAreRefused) {
    PpmModel model;
    int esc = 2;
    // Order 1 (flags & 0x1f == 0) is not a model.
    {
        const std::vector<unsigned char> s = {0x20, 0x00, 1, 2, 3, 4};
        MemoryPackedInput src(s);
        BitInput in;
        in.Start(src);
        EXPECT_EQ(model.DecodeInit(in, esc), PpmModel::InitResult::Bad);
    }
    // Continuing a model that was never built.
    {
        const std::vector<unsigned char> s = {0x05, 1, 2, 3, 4};
        MemoryPackedInput src(s);
        BitInput in;
        in.Start(src);
        EXPECT_EQ(model.DecodeInit(in, esc), PpmModel::InitResult::Bad);
    }
    // The escape character is taken from the header when flagged.
    {
        const std::vector<unsigned char> s = {0x20 | 0x40 | 3, 0x00, 0x7F, 1, 2, 3, 4};
        MemoryPackedInput src(s);
        BitInput in;
        in.Start(src);
        EXPECT_EQ(model.DecodeInit(in, esc), PpmModel::InitResult::Ok);
        EXPECT_EQ(esc, 0x7F);
    }
}

}  // namespace
