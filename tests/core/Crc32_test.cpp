#include "archive/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// Against zlib's CRC-32 on pieces of every shape the folding path divides them into:
// shorter than its start, one step, steps with 64-byte and 16-byte rests and a tail,
// at unaligned starts, begun from zero or going on from an earlier piece's CRC.
TEST(Crc32Test, MatchesZlibForEveryLengthAlignmentAndStart) {
    std::vector<unsigned char> bytes((3u << 20) + 64);
    std::uint32_t seed = 7;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::size_t lengths[] = {0,    1,    15,   16,   255,  1023, 1024, 1025, 1040, 1087,
                                   1279, 1280, 1281, 1300, 1343, 4096, 65537, 1000003, 3u << 20};
    for (const std::size_t length : lengths) {
        for (const std::size_t offset : {0, 1, 7, 63}) {
            for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                const unsigned char* p = bytes.data() + offset;
                EXPECT_EQ(archive::Crc32(start, p, length),
                          static_cast<std::uint32_t>(crc32_z(start, p, length)))
                    << length << " bytes at " << offset << " from " << start;
            }
        }
    }
}

}  // namespace
