/*
 * Decodes the bit stream of unpack version 15: an LZ coder with fixed prefix codes over symbol
 * tables that reorder themselves by use. Decode reads flag bits that choose between HuffDecode for
 * literals, LongLZ for general matches and ShortLZ for near or repeated ones; copies go to the
 * window through CopyString. These methods share running averages that pick the next code table
 * and two counts that set what the flags mean, so a changed order of updates puts the rest of the
 * stream out of step. A solid entry goes on from this state.
 */
#include "archive/RarUnpackLz.h"

namespace rarunpack {

namespace {

// Fixed prefix codes, each given by the left-aligned upper bound of every code length
// (DecX) and the index of its first value (PosX), the shortest length being StartX.
constexpr unsigned kStartL1 = 2;
// A bound equal to the one before it leaves that code length without codes: here the second 0xf200
// means that no code has 11 bits.
constexpr std::uint32_t kDecL1[] = {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                                    0xee00, 0xf000, 0xf200, 0xf200, 0xffff};
constexpr std::uint32_t kPosL1[] = {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32};

constexpr unsigned kStartL2 = 3;
constexpr std::uint32_t kDecL2[] = {0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                                    0xee00, 0xf000, 0xf200, 0xf240, 0xffff};
constexpr std::uint32_t kPosL2[] = {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36};

constexpr unsigned kStartHf0 = 4;
constexpr std::uint32_t kDecHf0[] = {0x8000, 0xc000, 0xe000, 0xf200, 0xf200,
                                     0xf200, 0xf200, 0xf200, 0xffff};
constexpr std::uint32_t kPosHf0[] = {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33};

constexpr unsigned kStartHf1 = 5;
constexpr std::uint32_t kDecHf1[] = {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff};
constexpr std::uint32_t kPosHf1[] = {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127};

// This code reaches 256: ten one bits give ((0xfff0 - 0xfa00) >> 6) + 233 = 256, one past the
// 256-entry tables, so callers mask or test the result.
constexpr unsigned kStartHf2 = 5;
constexpr std::uint32_t kDecHf2[] = {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff};
constexpr std::uint32_t kPosHf2[] = {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0};

constexpr unsigned kStartHf3 = 6;
constexpr std::uint32_t kDecHf3[] = {0x800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff};
constexpr std::uint32_t kPosHf3[] = {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0};

constexpr unsigned kStartHf4 = 8;
constexpr std::uint32_t kDecHf4[] = {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
constexpr std::uint32_t kPosHf4[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0};

// Codes for ShortLZ, left-aligned in a byte in the Xor table with their bit count in the Len
// table. Indexes 0 to 8 are match lengths less 2, 9 to 14 are special cases.
constexpr unsigned kShortLen1[16] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
constexpr unsigned kShortXor1[16] = {0,    0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                     0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
constexpr unsigned kShortLen2[16] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
constexpr unsigned kShortXor2[16] = {0,    0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                     0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};

}  // namespace

// Finds the code length by walking the bounds, then adds the offset within that length to its
// first value. With the L1 tables and num 0x9000, 0x8000 is passed and 0xa000 is not, so 3 bits
// are taken and the result is ((0x9000 - 0x8000) >> 13) + 2 = 2.
unsigned Unpack15::DecodeNum(BitInput& in, std::uint32_t num, unsigned startPos, const std::uint32_t* decTab,
                             const std::uint32_t* posTab) {
    // Clearing the low four bits keeps num below the final bound 0xffff, which is what ends the
    // loop.
    num &= 0xfff0;
    unsigned i = 0;
    for (; decTab[i] <= num; ++i) ++startPos;
    in.Skip(startPos);
    return ((num - (i ? decTab[i - 1] : 0)) >> (16 - startPos)) + posTab[startPos];
}

// Regroups a table by use: the low byte of an entry is its use count, the high byte its symbol.
// The first 32 places get count 7, the next 32 get 6, down to 0 for the last, while the symbols
// stay where they are.
void Unpack15::CorrHuff(std::uint16_t* charSet, unsigned char* numToPlace) {
    for (int i = 7; i >= 0; --i)
        for (int j = 0; j < 32; ++j, ++charSet)
            *charSet = static_cast<std::uint16_t>((*charSet & ~0xff) | i);
    std::memset(numToPlace, 0, 256);
    // numToPlace[c] is the first place of the group with count c: 0 for 7, 32 for 6, 224 for 0. An
    // entry used once more is swapped to that place, and so moves towards the shorter codes.
    for (int i = 6; i >= 0; --i) numToPlace[i] = static_cast<unsigned char>((7 - i) * 32);
}

void Unpack15::InitHuff() {
    for (unsigned i = 0; i < 256; ++i) {
        m_chSet[i] = m_chSetB[i] = static_cast<std::uint16_t>(i << 8);
        m_chSetA[i] = static_cast<std::uint16_t>(i);
        // The symbol is the negated index: place 1 holds 0xff, place 2 holds 0xfe.
        m_chSetC[i] = static_cast<std::uint16_t>(((~i + 1) & 0xff) << 8);
    }
    std::memset(m_nToPl, 0, sizeof m_nToPl);
    std::memset(m_nToPlB, 0, sizeof m_nToPlB);
    std::memset(m_nToPlC, 0, sizeof m_nToPlC);
    // Only this table starts out grouped; the others begin with all counts 0 and fill from place
    // 0.
    CorrHuff(m_chSetB, m_nToPlB);
}

bool Unpack15::CopyString(DecodeContext& ctx, std::uint32_t distance, std::uint32_t length) {
    // A repeat before the first match has length 0 and distance 0; it has to pass before the
    // distance is checked.
    if (length == 0) return true;
    if (!ctx.window.DistanceOk(distance)) return false;
    ctx.window.Copy(distance, length);
    return true;
}

void Unpack15::GetFlagsBuf(BitInput& in) {
    const unsigned flagsPlace = DecodeNum(in, in.Peek16(), kStartHf2, kDecHf2, kPosHf2);
    // The table has 256 entries; 256 itself only comes from damaged data.
    if (flagsPlace >= 256) return;
    std::uint32_t flags, newFlagsPlace;
    for (;;) {
        flags = m_chSetC[flagsPlace];
        m_flagBuf = flags >> 8;
        // The increment may carry out of the count byte into the symbol. In that case nothing is
        // stored yet: the table is regrouped and the entry read again.
        newFlagsPlace = m_nToPlC[flags++ & 0xff]++;
        if ((flags & 0xff) != 0) break;
        CorrHuff(m_chSetC, m_nToPlC);
    }
    m_chSetC[flagsPlace] = m_chSetC[newFlagsPlace];
    m_chSetC[newFlagsPlace] = static_cast<std::uint16_t>(flags);
}

bool Unpack15::ShortLZ(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    m_numHuf = 0;
    std::uint32_t bitField = in.Peek16();
    // After two repeat codes in a row, one bit says whether to repeat again. While it is set
    // m_lCount stays 2, so the next call reads such a bit too.
    if (m_lCount == 2) {
        in.Skip(1);
        if (bitField >= 0x8000) return CopyString(ctx, m_lastDist, m_lastLength);
        bitField <<= 1;
        m_lCount = 0;
    }
    bitField = (bitField >> 8) & 0xff;

    const unsigned* lens = m_avrLn1 < 37 ? kShortLen1 : kShortLen2;
    const unsigned* xors = m_avrLn1 < 37 ? kShortXor1 : kShortXor2;
    const unsigned variable = m_avrLn1 < 37 ? 1 : 3;  // the code whose length Buf60 sets
    unsigned length = 0;
    unsigned codeLen = 0;
    for (;; ++length) {
        // With m_buf60 at 0 the code 101 also covers 0xb0, so index 14 cannot occur; at 1 the code
        // grows to 1010 and 1011 selects index 14.
        codeLen = length == variable ? static_cast<unsigned>(m_buf60) + 3 : lens[length];
        if (((bitField ^ xors[length]) & (~(0xffu >> codeLen) & 0xff)) == 0) break;
        if (length == 15) return false;
    }
    in.Skip(codeLen);

    if (length >= 9) {
        if (length == 9) {
            ++m_lCount;
            return CopyString(ctx, m_lastDist, m_lastLength);
        }
        if (length == 14) {
            m_lCount = 0;
            length = DecodeNum(in, in.Peek16(), kStartL2, kDecL2, kPosL2) + 5;
            // Fifteen bits below a fixed top bit give distances 0x8000 to 0xffff, beyond what
            // LongLZ can express. This match is not entered in m_oldDist.
            const std::uint32_t distance = (in.Peek16() >> 1) | 0x8000;
            in.Skip(15);
            m_lastLength = length;
            m_lastDist = distance;
            return CopyString(ctx, distance, length);
        }
        m_lCount = 0;
        const unsigned saveLength = length;
        // Index 10 takes the newest of the four kept distances, 13 the oldest; the mask wraps the
        // ring.
        const std::uint32_t distance = m_oldDist[(m_oldDistPtr - (length - 9)) & 3];
        length = DecodeNum(in, in.Peek16(), kStartL1, kDecL1, kPosL1) + 2;
        // The longest length at the newest distance is no match but a switch: it toggles the code
        // length used above and writes nothing.
        if (length == 0x101 && saveLength == 10) {
            m_buf60 ^= 1;
            return true;
        }
        if (distance > 256) ++length;
        if (distance >= m_maxDist3) ++length;
        m_oldDist[m_oldDistPtr++] = distance;
        m_oldDistPtr &= 3;
        m_lastLength = length;
        m_lastDist = distance;
        return CopyString(ctx, distance, length);
    }

    m_lCount = 0;
    m_avrLn1 += length;
    // Settles near 16 times the average length, so the threshold 37 stands for an average a little
    // over 2.
    m_avrLn1 -= m_avrLn1 >> 4;

    int distancePlace = static_cast<int>(DecodeNum(in, in.Peek16(), kStartHf2, kDecHf2, kPosHf2) & 0xff);
    std::uint32_t distance = m_chSetA[distancePlace];
    // The distance used moves one place forward, trading with its neighbour; place 0 has none and
    // stays.
    if (--distancePlace != -1) {
        m_chSetA[distancePlace + 1] = m_chSetA[distancePlace];
        m_chSetA[distancePlace] = static_cast<std::uint16_t>(distance);
    }
    length += 2;
    // The table holds 0 to 255, the distances are 1 to 256.
    m_oldDist[m_oldDistPtr++] = ++distance;
    m_oldDistPtr &= 3;
    m_lastLength = length;
    m_lastDist = distance;
    return CopyString(ctx, distance, length);
}

bool Unpack15::LongLZ(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    m_numHuf = 0;
    // m_nlzb and m_nhfb weigh recent long matches against literals. When one overflows, the other
    // is halved, so old history fades; Decode gives the shorter flag to the heavier one.
    m_nlzb += 16;
    if (m_nlzb > 0xff) {
        m_nlzb = 0x90;
        m_nhfb >>= 1;
    }
    // The choice of m_maxDist3 below needs the average from before this match.
    const std::uint32_t oldAvr2 = m_avrLn2;

    std::uint32_t length;
    std::uint32_t bitField = in.Peek16();
    if (m_avrLn2 >= 122) {
        length = DecodeNum(in, bitField, kStartL2, kDecL2, kPosL2);
    } else if (m_avrLn2 >= 64) {
        length = DecodeNum(in, bitField, kStartL1, kDecL1, kPosL1);
    } else if (bitField < 0x100) {
        length = bitField;
        in.Skip(16);
    } else {
        // The length is the number of leading zero bits: 0x2000 gives 2 and takes 3 bits. The test
        // above ensures that a one bit is found.
        for (length = 0; ((bitField << length) & 0x8000) == 0; ++length) {
        }
        in.Skip(length + 1);
    }
    m_avrLn2 += length;
    m_avrLn2 -= m_avrLn2 >> 5;

    bitField = in.Peek16();
    std::uint32_t distancePlace;
    if (m_avrPlcB > 0x28ff)
        distancePlace = DecodeNum(in, bitField, kStartHf2, kDecHf2, kPosHf2);
    else if (m_avrPlcB > 0x6ff)
        distancePlace = DecodeNum(in, bitField, kStartHf1, kDecHf1, kPosHf1);
    else
        distancePlace = DecodeNum(in, bitField, kStartHf0, kDecHf0, kPosHf0);
    m_avrPlcB += distancePlace;
    // Settles near 256 times the average place, so the limit 0x6ff lies just under an average of
    // 7.
    m_avrPlcB -= m_avrPlcB >> 8;

    std::uint32_t distance, newDistancePlace;
    for (;;) {
        distance = m_chSetB[distancePlace & 0xff];
        newDistancePlace = m_nToPlB[distance++ & 0xff]++;
        if (!(distance & 0xff))
            CorrHuff(m_chSetB, m_nToPlB);
        else
            break;
    }
    m_chSetB[distancePlace & 0xff] = m_chSetB[newDistancePlace];
    m_chSetB[newDistancePlace] = static_cast<std::uint16_t>(distance);

    // The table gives the high byte and the stream the 7 bits below it: symbol 0x12 and next byte
    // 0x35 make 0x1235 >> 1 = 0x91a.
    distance = ((distance & 0xff00) | (in.Peek16() >> 8)) >> 1;
    in.Skip(7);

    const std::uint32_t oldAvr3 = m_avrLn3;
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= m_maxDist3) {
            ++m_avrLn3;
            m_avrLn3 -= m_avrLn3 >> 8;
        } else if (m_avrLn3 > 0) {
            --m_avrLn3;
        }
    }
    length += 3;
    if (distance >= m_maxDist3) ++length;
    // ShortLZ already covers lengths 2 to 10 at these distances, so a decoded 0 means 3 + 8 = 11
    // here.
    if (distance <= 256) length += 8;
    // Set only after the length was adjusted: the new limit applies from the next match on.
    if (oldAvr3 > 0xb0 || (m_avrPlc >= 0x2a00 && oldAvr2 < 0x40))
        m_maxDist3 = 0x7f00;
    else
        m_maxDist3 = 0x2001;
    m_oldDist[m_oldDistPtr++] = distance;
    m_oldDistPtr &= 3;
    m_lastLength = length;
    m_lastDist = distance;
    return CopyString(ctx, distance, length);
}

bool Unpack15::HuffDecode(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    std::uint32_t bitField = in.Peek16();
    int bytePlace;
    if (m_avrPlc > 0x75ff)
        bytePlace = static_cast<int>(DecodeNum(in, bitField, kStartHf4, kDecHf4, kPosHf4));
    else if (m_avrPlc > 0x5dff)
        bytePlace = static_cast<int>(DecodeNum(in, bitField, kStartHf3, kDecHf3, kPosHf3));
    else if (m_avrPlc > 0x35ff)
        bytePlace = static_cast<int>(DecodeNum(in, bitField, kStartHf2, kDecHf2, kPosHf2));
    else if (m_avrPlc > 0x0dff)
        bytePlace = static_cast<int>(DecodeNum(in, bitField, kStartHf1, kDecHf1, kPosHf1));
    else
        bytePlace = static_cast<int>(DecodeNum(in, bitField, kStartHf0, kDecHf0, kPosHf0));
    bytePlace &= 0xff;
    if (m_stMode) {
        // In this mode place 0 is an escape and the others are shifted by one. A masked 256 also
        // reads as 0, but a real 0 has a bit field below 0x1000, so the larger one is put back to
        // 256 and becomes place 255.
        if (bytePlace == 0 && bitField > 0xfff) bytePlace = 0x100;
        if (--bytePlace == -1) {
            bitField = in.Peek16();
            in.Skip(1);
            if (bitField & 0x8000) {
                m_numHuf = m_stMode = 0;
                return true;
            }
            const std::uint32_t length = (bitField & 0x4000) ? 4 : 3;
            in.Skip(1);
            std::uint32_t distance = DecodeNum(in, in.Peek16(), kStartHf2, kDecHf2, kPosHf2);
            // The copy distance is the place times 32 plus five bits: place 3 and bits 00010 give
            // 98. It is not remembered for later repeats.
            distance = (distance << 5) | (in.Peek16() >> 11);
            in.Skip(5);
            return CopyString(ctx, distance, length);
        }
    } else if (m_numHuf++ >= 16 && m_flagsCnt == 0) {
        // From the 17th literal in a row, once the flag byte is used up, literals follow without
        // flags until an escape ends the mode.
        m_stMode = 1;
    }
    m_avrPlc += static_cast<std::uint32_t>(bytePlace);
    m_avrPlc -= m_avrPlc >> 8;
    m_nhfb += 16;
    if (m_nhfb > 0xff) {
        m_nhfb = 0x90;
        m_nlzb >>= 1;
    }
    ctx.window.Put(static_cast<unsigned char>(m_chSet[bytePlace] >> 8));

    std::uint32_t curByte, newBytePlace;
    for (;;) {
        curByte = m_chSet[bytePlace];
        newBytePlace = m_nToPl[curByte++ & 0xff]++;
        // Counts are regrouped above 0xa1 here, well before the byte could overflow.
        if ((curByte & 0xff) > 0xa1)
            CorrHuff(m_chSet, m_nToPl);
        else
            break;
    }
    m_chSet[bytePlace] = m_chSet[newBytePlace];
    m_chSet[newBytePlace] = static_cast<std::uint16_t>(curByte);
    return true;
}

RarUnpackResult Unpack15::Decode(DecodeContext& ctx, bool solid, bool& chainUsable) {
    BitInput& in = ctx.in;
    Window& w = ctx.window;
    // The state can be continued after any entry that decodes fully; a failed one breaks the chain
    // through its result.
    chainUsable = true;
    if (!solid) {
        m_avrPlcB = m_avrLn1 = m_avrLn2 = m_avrLn3 = 0;
        m_numHuf = m_buf60 = 0;
        m_avrPlc = 0x3500;
        m_maxDist3 = 0x2001;
        m_nhfb = m_nlzb = 0x80;
        std::memset(m_oldDist, 0, sizeof m_oldDist);
        m_oldDistPtr = 0;
        m_lastDist = m_lastLength = 0;
        InitHuff();
    }
    // These belong to one entry and restart even in a solid chain, as each entry has its own
    // packed data and flag bytes.
    m_flagsCnt = 0;
    m_flagBuf = 0;
    m_stMode = 0;
    m_lCount = 0;

    if (ctx.out.end > w.pos) {
        GetFlagsBuf(in);
        // Eight, not seven, because the loop counts a flag down before using it.
        m_flagsCnt = 8;
    }
    std::uint64_t checkAt = w.pos;
    for (;;) {
        if (FlushPlainAtCheck(w, ctx.out, checkAt)) break;
        if (in.Overrun()) return RarUnpackResult::BadData;
        bool ok;
        if (m_stMode) {
            ok = HuffDecode(ctx);
        } else {
            if (--m_flagsCnt < 0) {
                GetFlagsBuf(in);
                m_flagsCnt = 7;
            }
            // Flag 1 selects the heavier of the two kinds (literals on a tie), 01 the other and 00
            // ShortLZ.
            if (m_flagBuf & 0x80) {
                m_flagBuf <<= 1;
                ok = m_nlzb > m_nhfb ? LongLZ(ctx) : HuffDecode(ctx);
            } else {
                m_flagBuf <<= 1;
                // A two-bit flag may straddle flag bytes: 0x60 reads as 01, 1, 00, 00 and a 0
                // whose second bit comes from the next byte.
                if (--m_flagsCnt < 0) {
                    GetFlagsBuf(in);
                    m_flagsCnt = 7;
                }
                if (m_flagBuf & 0x80) {
                    m_flagBuf <<= 1;
                    ok = m_nlzb > m_nhfb ? HuffDecode(ctx) : LongLZ(ctx);
                } else {
                    m_flagBuf <<= 1;
                    ok = ShortLZ(ctx);
                }
            }
        }
        if (!ok) return RarUnpackResult::BadData;
    }
    return ctx.out.Complete() ? RarUnpackResult::Ok : RarUnpackResult::BadData;
}

}  // namespace rarunpack
