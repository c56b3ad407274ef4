/*
 * Undoes the transforms an archiver applied to a block before compressing it, working on bytes in
 * one memory buffer. A filter arrives as program code: IdentifyFilter matches its length and
 * CRC-32 to a FilterType, and RunFilter passes that type's registers to a native routine. The
 * executable filters rewrite the block in place, so their result stays at offset 0. Delta, Rgb and
 * Audio read the block at the start and write the result directly after it, which is why they
 * accept at most half of kFilterMemorySize. No state survives between calls.
 */
#include "archive/RarUnpackFilters.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace rarunpack {

namespace {

// Upper limits for the channel count taken from a register. Zero is refused as well, because the
// count is the loop step and a zero step would never end the loop.
constexpr std::uint32_t kMaxChannels = 1024;
constexpr std::uint32_t kMaxAudioChannels = 128;

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void Put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// x86 CALL (and JMP) targets were made absolute by the archiver: make them relative again.
bool E8(unsigned char* data, std::uint32_t size, std::uint32_t fileOffset, bool e9) {
    // The lower limit keeps size - 4 from wrapping around in the loop condition.
    if (size > kFilterMemorySize || size < 4) return false;
    constexpr std::uint32_t kFileSize = 0x1000000;
    // The last opcode tried is at size - 5, so its four operand bytes still end inside the block.
    for (std::uint32_t pos = 0; pos < size - 4;) {
        const unsigned char b = data[pos++];
        if (b != 0xE8 && !(e9 && b == 0xE9)) continue;
        // pos is already past the opcode, so offset is the operand's position in the entry. With
        // fileOffset 0x1000 and an opcode at 0x10, offset is 0x1011 and an operand of 0x1511
        // becomes 0x500.
        const std::uint32_t offset = pos + fileOffset;
        const std::uint32_t addr = Get32(data + pos);
        // A negative operand gains kFileSize only if adding offset makes it non-negative; a
        // non-negative one loses offset only if it is below kFileSize. Others stay as they are.
        if (addr & 0x80000000u) {
            if (((addr + offset) & 0x80000000u) == 0) Put32(data + pos, addr + kFileSize);
        } else if (((addr - kFileSize) & 0x80000000u) != 0) {
            Put32(data + pos, addr - offset);
        }
        // Skips the operand, changed or not, so that its bytes are not taken for opcodes.
        pos += 4;
    }
    return true;
}

// Reads four bytes starting at the one that holds bitPos, so count must be at least 1 and count
// plus (bitPos & 7) at most 32.
std::uint32_t ItaniumGetBits(const unsigned char* data, unsigned bitPos, unsigned count) {
    const std::uint32_t v = Get32(data + bitPos / 8) >> (bitPos & 7);
    return v & (0xFFFFFFFFu >> (32 - count));
}

void ItaniumSetBits(unsigned char* data, std::uint32_t value, unsigned bitPos, unsigned count) {
    unsigned char* p = data + bitPos / 8;
    const unsigned shift = bitPos & 7;
    // andMask is zero only over the field. Filling ones in from the top as it shifts down keeps
    // the neighbouring bits in the later bytes.
    std::uint32_t andMask = ~((0xFFFFFFFFu >> (32 - count)) << shift);
    value <<= shift;
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>((p[i] & andMask) | value);
        andMask = (andMask >> 8) | 0xFF000000u;
        value >>= 8;
    }
}

// IA-64 bundles: branch targets in the slots the template marks were made absolute.
bool Itanium(unsigned char* data, std::uint32_t size, std::uint32_t fileOffset) {
    // The margin of 21 also covers reads past a 16-byte bundle: slot 2 has its opcode at bit 124,
    // so Get32 touches bytes 15 to 18.
    if (size > kFilterMemorySize || size < 21) return false;
    static constexpr unsigned char kMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    fileOffset >>= 4;
    for (std::uint32_t pos = 0; pos < size - 21; pos += 16, data += 16, ++fileOffset) {
        const int tmpl = (data[0] & 0x1F) - 0x10;
        if (tmpl < 0) continue;
        const unsigned mask = kMasks[tmpl];
        if (mask == 0) continue;
        for (unsigned slot = 0; slot <= 2; ++slot) {
            if (!(mask & (1u << slot))) continue;
            // The 41-bit slots follow 5 template bits and so start at bits 5, 46 and 87.
            const unsigned start = slot * 41 + 5;
            if (ItaniumGetBits(data, start + 37, 4) != 5) continue;
            const std::uint32_t offset = ItaniumGetBits(data, start + 13, 20);
            ItaniumSetBits(data, (offset - fileOffset) & 0xFFFFF, start + 13, 20);
        }
    }
    return true;
}

// Bytes were split by channel and stored as differences.
bool Delta(unsigned char* mem, std::uint32_t size, std::uint32_t channels) {
    if (size > kFilterMemorySize / 2 || channels > kMaxChannels || channels == 0) return false;
    // src runs straight through the input while dst jumps by channels, which interleaves them.
    // With two channels, FF FF FE FE becomes 01 02 02 04.
    std::uint32_t src = 0;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        unsigned char prev = 0;
        for (std::uint32_t dst = size + ch; dst < 2 * size; dst += channels)
            mem[dst] = prev = static_cast<unsigned char>(prev - mem[src++]);
    }
    return true;
}

// 24-bit pixels predicted from their left, upper and upper-left neighbours (Paeth),
// green subtracted from red and blue.
bool Rgb(unsigned char* mem, std::uint32_t size, std::uint32_t rowBytes, std::uint32_t posR) {
    // width is the distance back to the byte above, three less than the register value. A register
    // below 3 wraps to a huge width, which the next check refuses.
    const std::uint32_t width = rowBytes - 3;
    if (size > kFilterMemorySize / 2 || size < 3 || width > size || posR > 2) return false;
    const unsigned char* src = mem;
    unsigned char* dst = mem + size;
    for (std::uint32_t ch = 0; ch < 3; ++ch) {
        unsigned prev = 0;
        for (std::uint32_t i = ch; i < size; i += 3) {
            unsigned predicted;
            // upper - 3 must not fall before dst. With width 12, i = 15 is the first position to
            // use the row above, reading dst[3] and dst[0].
            if (i >= width + 3) {
                const unsigned char* upper = dst + i - width;
                const unsigned up = upper[0];
                const unsigned upLeft = *(upper - 3);
                predicted = prev + up - upLeft;
                const int pa = std::abs(static_cast<int>(predicted - prev));
                const int pb = std::abs(static_cast<int>(predicted - up));
                const int pc = std::abs(static_cast<int>(predicted - upLeft));
                // Ties favour prev, then up. With prev 10, up 20 and upLeft 12 the estimate is 18,
                // the distances are 8, 2 and 6, and up is chosen.
                if (pa <= pb && pa <= pc)
                    predicted = prev;
                else if (pb <= pc)
                    predicted = up;
                else
                    predicted = upLeft;
            } else {
                predicted = prev;
            }
            prev = static_cast<unsigned char>(predicted - *src++);
            dst[i] = static_cast<unsigned char>(prev);
        }
    }
    // Runs after all three channels are done, because the prediction above works on values that
    // still lack the green part. An incomplete last pixel is left alone.
    for (std::uint32_t i = posR; i + 2 < size; i += 3) {
        const unsigned char g = dst[i + 1];
        dst[i] = static_cast<unsigned char>(dst[i] + g);
        dst[i + 2] = static_cast<unsigned char>(dst[i + 2] + g);
    }
    return true;
}

// Sound samples predicted from the previous ones with weights adapted every 32 samples.
bool Audio(unsigned char* mem, std::uint32_t size, std::uint32_t channels) {
    if (size > kFilterMemorySize / 2 || channels > kMaxAudioChannels || channels == 0) return false;
    const unsigned char* src = mem;
    unsigned char* dst = mem + size;
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
        std::uint32_t prevByte = 0, prevDelta = 0;
        std::uint32_t dif[7] = {};
        std::int32_t d1 = 0, d2 = 0, d3 = 0;
        std::int32_t k1 = 0, k2 = 0, k3 = 0;
        for (std::uint32_t i = ch, byteCount = 0; i < size; i += channels, ++byteCount) {
            // The order matters: d3 takes the old d2, and d2, the change of the delta, needs the
            // old d1.
            d3 = d2;
            d2 = static_cast<std::int32_t>(prevDelta - static_cast<std::uint32_t>(d1));
            d1 = static_cast<std::int32_t>(prevDelta);
            std::uint32_t predicted = 8 * prevByte + static_cast<std::uint32_t>(k1) * static_cast<std::uint32_t>(d1) +
                                      static_cast<std::uint32_t>(k2) * static_cast<std::uint32_t>(d2) +
                                      static_cast<std::uint32_t>(k3) * static_cast<std::uint32_t>(d3);
            predicted = (predicted >> 3) & 0xFF;
            const std::uint32_t cur = *src++;
            predicted -= cur;
            dst[i] = static_cast<unsigned char>(predicted);
            prevDelta = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(predicted - prevByte)));
            prevByte = predicted;

            // Compares the stored byte, scaled by 8, with each delta added and subtracted; the
            // smallest sum shows which weight change would have made the stored bytes smaller.
            const std::int32_t d = static_cast<std::int32_t>(static_cast<signed char>(cur)) * 8;
            dif[0] += static_cast<std::uint32_t>(std::abs(d));
            dif[1] += static_cast<std::uint32_t>(std::abs(d - d1));
            dif[2] += static_cast<std::uint32_t>(std::abs(d + d1));
            dif[3] += static_cast<std::uint32_t>(std::abs(d - d2));
            dif[4] += static_cast<std::uint32_t>(std::abs(d + d2));
            dif[5] += static_cast<std::uint32_t>(std::abs(d - d3));
            dif[6] += static_cast<std::uint32_t>(std::abs(d + d3));
            // Also true for the first sample, but the deltas are zero then, the seven sums tie and
            // index 0 changes no weight.
            if ((byteCount & 0x1F) == 0) {
                std::uint32_t minDif = dif[0], numMinDif = 0;
                dif[0] = 0;
                for (std::uint32_t j = 1; j < 7; ++j) {
                    if (dif[j] < minDif) {
                        minDif = dif[j];
                        numMinDif = j;
                    }
                    dif[j] = 0;
                }
                // The tests let a weight run from -17 to 16.
                switch (numMinDif) {
                    case 1: if (k1 >= -16) --k1; break;
                    case 2: if (k1 < 16) ++k1; break;
                    case 3: if (k2 >= -16) --k2; break;
                    case 4: if (k2 < 16) ++k2; break;
                    case 5: if (k3 >= -16) --k3; break;
                    case 6: if (k3 < 16) ++k3; break;
                }
            }
        }
    }
    return true;
}

}  // namespace

FilterType IdentifyFilter(const unsigned char* code, std::size_t size) {
    struct Known {
        std::size_t size;
        std::uint32_t crc;
        FilterType type;
    };
    static constexpr Known kKnown[] = {
        {53, 0xAD576887u, FilterType::E8},       {57, 0x3CD7E57Eu, FilterType::E8E9},
        {120, 0x3769893Fu, FilterType::Itanium}, {29, 0x0E06077Du, FilterType::Delta},
        {149, 0x1C2C5DC8u, FilterType::Rgb},     {216, 0xBC85E701u, FilterType::Audio},
    };
    const auto crc = static_cast<std::uint32_t>(crc32(0L, code, static_cast<uInt>(size)));
    for (const Known& k : kKnown)
        if (k.size == size && k.crc == crc) return k.type;
    return FilterType::Unknown;
}

bool RunFilter(FilterType type, const std::uint32_t regs[7], std::uint32_t fileOffset,
               unsigned char* memory, std::uint32_t length, std::uint32_t* resultOffset) {
    *resultOffset = 0;
    // The offset is set before the routine runs, so it holds a value even when the routine returns
    // false.
    switch (type) {
        case FilterType::E8: return E8(memory, length, fileOffset, false);
        case FilterType::E8E9: return E8(memory, length, fileOffset, true);
        case FilterType::Itanium: return Itanium(memory, length, fileOffset);
        case FilterType::Delta: *resultOffset = length; return Delta(memory, length, regs[0]);
        case FilterType::Rgb: *resultOffset = length; return Rgb(memory, length, regs[0], regs[1]);
        case FilterType::Audio: *resultOffset = length; return Audio(memory, length, regs[0]);
        case FilterType::Unknown: break;
    }
    return false;
}

}  // namespace rarunpack
