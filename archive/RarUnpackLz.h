#pragma once

// The three generations of RAR coders. Each keeps what a solid archive carries from one
// entry to the next (tables, recent distances, adaptive state) and decodes one entry per
// Decode call into the shared window. `chainUsable` is cleared when the entry decoded but
// left the state in a shape the next solid entry cannot continue from.

#include "archive/RarUnpackCore.h"
#include "archive/RarUnpackFilters.h"
#include "archive/RarUnpackPpm.h"

#include <cstdint>
#include <vector>

namespace rarunpack {

// Length and distance slots the 2.x and 3.x coders share: a slot's base value plus as many
// extra bits as the slot says.
inline constexpr unsigned char kLDecode[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr unsigned char kLBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                             2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr unsigned char kSDDecode[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr unsigned char kSDBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots: 4 without extra bits, 2 each with 1..15, 14 with 16 and (3.x only, past
// the 48 of 2.x) 12 with 18 bits, reaching 4 MiB.
struct DistanceSlots {
    std::uint32_t base[60];
    unsigned char bits[60];
    constexpr DistanceSlots() : base(), bits() {
        constexpr unsigned kCounts[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
        std::uint32_t dist = 0;
        unsigned slot = 0;
        for (unsigned b = 0; b < 19; ++b)
            for (unsigned j = 0; j < kCounts[b]; ++j, ++slot, dist += 1u << b) {
                base[slot] = dist;
                bits[slot] = static_cast<unsigned char>(b);
            }
    }
};
inline constexpr DistanceSlots kDistSlots;

// Unpack version 15: adaptive coding with moving-to-front character sets.
class Unpack15 {
public:
    RarUnpackResult Decode(DecodeContext& ctx, bool solid, bool& chainUsable);

private:
    void InitHuff();
    void CorrHuff(std::uint16_t* charSet, unsigned char* numToPlace);
    unsigned DecodeNum(BitInput& in, std::uint32_t num, unsigned startPos, const std::uint32_t* decTab,
                       const std::uint32_t* posTab);
    bool ShortLZ(DecodeContext& ctx);
    bool LongLZ(DecodeContext& ctx);
    bool HuffDecode(DecodeContext& ctx);
    void GetFlagsBuf(BitInput& in);
    bool CopyString(DecodeContext& ctx, std::uint32_t distance, std::uint32_t length);

    std::uint16_t m_chSet[256] = {}, m_chSetA[256] = {}, m_chSetB[256] = {}, m_chSetC[256] = {};
    unsigned char m_nToPl[256] = {}, m_nToPlB[256] = {}, m_nToPlC[256] = {};
    std::uint32_t m_avrPlc = 0, m_avrPlcB = 0, m_avrLn1 = 0, m_avrLn2 = 0, m_avrLn3 = 0;
    int m_buf60 = 0, m_numHuf = 0, m_stMode = 0, m_lCount = 0, m_flagsCnt = 0;
    std::uint32_t m_flagBuf = 0, m_nhfb = 0, m_nlzb = 0, m_maxDist3 = 0;
    std::uint32_t m_oldDist[4] = {};
    unsigned m_oldDistPtr = 0;
    std::uint32_t m_lastDist = 0, m_lastLength = 0;
};

// Unpack versions 20 and 26: static Huffman LZ with an audio (delta prediction) mode.
class Unpack20 {
public:
    RarUnpackResult Decode(DecodeContext& ctx, bool solid, bool& chainUsable);

private:
    struct AudioVariables {
        int k1, k2, k3, k4, k5;
        int d1, d2, d3, d4;
        int lastDelta;
        unsigned dif[11];
        unsigned byteCount;
        int lastChar;
    };

    bool ReadTables(BitInput& in);
    unsigned char DecodeAudio(int delta);
    bool CopyString(DecodeContext& ctx, std::uint32_t length, std::uint32_t distance);

    HuffmanDecoder m_ld, m_dd, m_rd, m_md[4];
    unsigned char m_oldTable[257 * 4] = {};
    bool m_tablesRead = false;
    bool m_audioBlock = false;
    unsigned m_channels = 1, m_curChannel = 0;
    int m_channelDelta = 0;
    AudioVariables m_aud[4] = {};
    std::uint32_t m_oldDist[4] = {};
    unsigned m_oldDistPtr = 0;
    std::uint32_t m_lastDist = 0, m_lastLength = 0;
};

// Unpack versions 29 and 36: LZ with larger distances, PPMd blocks and data filters.
class Unpack29 {
public:
    Unpack29();
    RarUnpackResult Decode(DecodeContext& ctx, bool solid, bool& chainUsable);
    void ReleaseMemory() { m_ppm.Release(); }

private:
    struct FilterDef {
        FilterType type;
    };
    struct PendingFilter {
        FilterType type;
        std::uint64_t start;
        std::uint32_t length;
        std::uint32_t regs[7];
    };
    enum class Read { Ok, Bad, Unsupported, NoMemory };

    Read ReadTables(DecodeContext& ctx);
    Read ReadFilterLz(DecodeContext& ctx);
    Read ReadFilterPpm(DecodeContext& ctx);
    Read AddFilter(DecodeContext& ctx, unsigned firstByte, const unsigned char* code, std::size_t size);
    Step Checkpoint(DecodeContext& ctx);
    bool Flush(DecodeContext& ctx);
    bool CopyString(DecodeContext& ctx, std::uint32_t length, std::uint32_t distance);
    void InsertOldDist(std::uint32_t distance);

    HuffmanDecoder m_ld, m_dd, m_ldd, m_rd;
    unsigned char m_oldTable[299 + 60 + 17 + 28] = {};
    bool m_tablesRead = false;
    bool m_ppmBlock = false;
    int m_ppmEscChar = 2;
    PpmModel m_ppm;
    std::uint32_t m_oldDist[4] = {};
    std::uint32_t m_lastDist = 0, m_lastLength = 0;
    std::uint32_t m_prevLowDist = 0;
    unsigned m_lowDistRepCount = 0;

    std::vector<FilterDef> m_filters;
    std::vector<std::uint32_t> m_oldFilterLengths;
    unsigned m_lastFilter = 0;
    std::vector<PendingFilter> m_pending;
    std::vector<unsigned char> m_filterMemory;
    std::vector<unsigned char> m_codeBuffer;     // a filter definition as read
    std::vector<unsigned char> m_programBuffer;  // the program inside it

    // Where the decoding loop next stops to flush and to look at how far it got.
    std::uint64_t m_checkAt = 0;
    bool m_draining = false;
    std::uint64_t m_drainFrom = 0;
    bool m_drainTainted = false;
};

}  // namespace rarunpack
