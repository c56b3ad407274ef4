// Decodes raw packed streams: two entries of one (possibly solid) chain, the coder and the
// sizes chosen by the input's first bytes.
#include "archive/RarUnpack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Declared sizes stay small, so that a run spends its time decoding, not allocating.
constexpr std::uint64_t kMaxDeclaredSize = 256u << 10;
constexpr std::size_t kHeaderSize = 8;

class SpanInput : public IRarPackedInput {
public:
    SpanInput(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::size_t Read(unsigned char* buffer, std::size_t size) override {
        // Small pieces, so that the decoder's refills run often.
        const std::size_t n = std::min({size, m_size - m_pos, std::size_t{509}});
        if (n == 0) return 0;
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace

// Input: version selector, dictionary bits (its top bit: the first entry is decoded as
// one that nothing continues, straight into its block), two 16-bit declared sizes (in
// 16-byte units), a 16-bit split point, then the packed bytes of both entries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < kHeaderSize) return 0;
    static constexpr unsigned kVersions[] = {15, 20, 26, 29, 36};
    RarUnpackParams first;
    first.version = kVersions[bytes[0] % 5];
    first.dictionarySize = (64u * 1024) << (bytes[1] % 7);
    const std::uint64_t size1 = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(bytes[2] | bytes[3] << 8) * 16 + (bytes[0] >> 3), kMaxDeclaredSize);
    const std::uint64_t size2 = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(bytes[4] | bytes[5] << 8) * 16 + (bytes[1] >> 3), kMaxDeclaredSize);
    const std::size_t dataSize = size - kHeaderSize;
    const std::size_t split = std::min<std::size_t>(bytes[6] | bytes[7] << 8, dataSize);
    const std::uint8_t* data = bytes + kHeaderSize;

    first.unpackedSize = size1;
    first.chainMayContinue = (bytes[1] & 0x80) == 0;
    RarUnpackParams second = first;
    second.solid = true;
    second.unpackedSize = size2;

    // One decoder for every input, as a reader keeps one for an archive: its window and
    // PPMd model are allocated again only when a size changes (the first entry is not
    // solid, so nothing of an earlier input is reached).
    static CRarUnpacker unpacker;
    const std::uint64_t decodedBefore = unpacker.BytesDecoded();
    std::vector<char> out;
    SpanInput in1(data, split);
    const RarUnpackResult r1 = unpacker.Decode(in1, first, &out);
    if (out.size() > size1 || (r1 == RarUnpackResult::Ok && out.size() != size1)) __builtin_trap();
    if (unpacker.BytesDecoded() - decodedBefore != out.size()) __builtin_trap();

    std::vector<char> out2;
    SpanInput in2(data + split, dataSize - split);
    const RarUnpackResult r2 = unpacker.Decode(in2, second, &out2);
    if (out2.size() > size2 || (r2 == RarUnpackResult::Ok && out2.size() != size2)) __builtin_trap();
    if (r1 != RarUnpackResult::Ok && r2 != RarUnpackResult::NeedsPrevious) __builtin_trap();
    return 0;
}
