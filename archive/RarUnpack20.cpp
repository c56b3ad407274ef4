/*
 * Decodes one archive entry from a bit stream into a sliding window, as Huffman-coded literals and
 * matches or, in audio blocks, as predicted byte deltas. Decode runs the symbol loop: ReadTables
 * sets the block kind and its decoders, CopyString carries out matches, and DecodeAudio turns
 * deltas into bytes. Tables, recent distances and predictor state live in the object, so a solid
 * entry goes on from what the previous call left, and the entries of a chain must be decoded in
 * order.
 */
#include "archive/RarUnpackLz.h"

#include <cstdlib>

namespace rarunpack {

namespace {

// Codes 0..255 are literals, 256 repeats the last match, 257..260 reuse a recent distance,
// 261..268 are short distances, 269 changes the tables and 270..297 are 28 length slots.
constexpr unsigned kNC = 298;
constexpr unsigned kDC = 48;
constexpr unsigned kRC = 28;
constexpr unsigned kBC = 19;
constexpr unsigned kMC = 257;  // audio: 256 deltas and the table-change code

}  // namespace

// Records the match in the ring of four distances before checking it, so a repeat of the last
// match takes a ring slot as well. A zero length, the state before the first match, copies nothing
// and succeeds.
bool Unpack20::CopyString(DecodeContext& ctx, std::uint32_t length, std::uint32_t distance) {
    m_lastDist = m_oldDist[m_oldDistPtr++ & 3] = distance;
    m_lastLength = length;
    if (length == 0) return true;
    if (!ctx.window.DistanceOk(distance)) return false;
    ctx.window.Copy(distance, length);
    return true;
}

bool Unpack20::ReadTables(BitInput& in) {
    const std::uint32_t bits = in.Peek16();
    m_audioBlock = (bits & 0x8000) != 0;
    if (!(bits & 0x4000)) std::memset(m_oldTable, 0, sizeof m_oldTable);
    in.Skip(2);
    unsigned tableSize;
    if (m_audioBlock) {
        m_channels = ((bits >> 12) & 3) + 1;
        // A new block may have fewer channels than the last one, so the current index is brought
        // back into range.
        if (m_curChannel >= m_channels) m_curChannel = 0;
        in.Skip(2);
        tableSize = kMC * m_channels;
    } else {
        tableSize = kNC + kDC + kRC;
    }
    unsigned char bitLength[kBC];
    for (unsigned i = 0; i < kBC; ++i) bitLength[i] = static_cast<unsigned char>(in.Get(4));
    HuffmanDecoder bd;
    if (!bd.Build(bitLength, kBC)) return false;

    // Sized for four audio channels (1028 lengths), which also covers the 374 of the other layout.
    unsigned char table[kMC * 4];
    for (unsigned i = 0; i < tableSize;) {
        if (in.Overrun()) return false;
        const int number = bd.Decode(in);
        if (number < 0) return false;
        if (number < 16) {
            // Lengths are coded as differences modulo 16 from the previous table: an old length of
            // 14 and a code of 3 give 17 & 15 = 1.
            table[i] = static_cast<unsigned char>((number + m_oldTable[i]) & 0xF);
            ++i;
        } else if (number == 16) {
            const unsigned n = in.Get(2) + 3;
            // Code 16 repeats the previous length 3 to 6 times, so it cannot come first.
            if (i == 0) return false;
            for (unsigned k = 0; k < n && i < tableSize; ++k, ++i) table[i] = table[i - 1];
        } else {
            const unsigned n = number == 17 ? in.Get(3) + 3 : in.Get(7) + 11;
            for (unsigned k = 0; k < n && i < tableSize; ++k) table[i++] = 0;
        }
    }
    if (in.Overrun()) return false;
    if (m_audioBlock) {
        for (unsigned i = 0; i < m_channels; ++i)
            if (!m_md[i].Build(table + i * kMC, kMC)) return false;
    } else if (!m_ld.Build(table, kNC) || !m_dd.Build(table + kNC, kDC) ||
               !m_rd.Build(table + kNC + kDC, kRC)) {
        return false;
    }
    // Kept for the differences of the next table, and only after every decoder has accepted the
    // lengths.
    std::memcpy(m_oldTable, table, tableSize);
    m_tablesRead = true;
    return true;
}

// Predicts the next byte of the current channel from its last byte, four delta terms and the delta
// of the channel decoded before it, then subtracts the coded delta. The weights k1..k5 adapt as it
// goes.
unsigned char Unpack20::DecodeAudio(int delta) {
    AudioVariables& v = m_aud[m_curChannel];
    ++v.byteCount;
    v.d4 = v.d3;
    v.d3 = v.d2;
    v.d2 = v.lastDelta - v.d1;
    v.d1 = v.lastDelta;
    int predicted = 8 * v.lastChar + v.k1 * v.d1 + v.k2 * v.d2 + v.k3 * v.d3 + v.k4 * v.d4 +
                    v.k5 * m_channelDelta;
    predicted = (predicted >> 3) & 0xFF;
    // The result may leave 0..255: a prediction of 10 and a delta of 255 give -245, whose low byte
    // is 11. Prediction and return value use the low byte alone.
    const int ch = predicted - delta;

    const int d = static_cast<signed char>(delta) * 8;
    // Each sum tells how large the error would have been with one weight left alone (0), lowered
    // (odd index) or raised (even index).
    v.dif[0] += static_cast<unsigned>(std::abs(d));
    v.dif[1] += static_cast<unsigned>(std::abs(d - v.d1));
    v.dif[2] += static_cast<unsigned>(std::abs(d + v.d1));
    v.dif[3] += static_cast<unsigned>(std::abs(d - v.d2));
    v.dif[4] += static_cast<unsigned>(std::abs(d + v.d2));
    v.dif[5] += static_cast<unsigned>(std::abs(d - v.d3));
    v.dif[6] += static_cast<unsigned>(std::abs(d + v.d3));
    v.dif[7] += static_cast<unsigned>(std::abs(d - v.d4));
    v.dif[8] += static_cast<unsigned>(std::abs(d + v.d4));
    v.dif[9] += static_cast<unsigned>(std::abs(d - m_channelDelta));
    v.dif[10] += static_cast<unsigned>(std::abs(d + m_channelDelta));

    m_channelDelta = v.lastDelta = static_cast<signed char>(ch - v.lastChar);
    v.lastChar = ch;

    // Every 32 bytes the smallest sum picks one weight to move by one step, and all sums restart.
    // Index 5 gives (5 - 1) / 2 = 2 and is odd, so k3 goes down.
    if ((v.byteCount & 0x1F) == 0) {
        unsigned minDif = v.dif[0], numMinDif = 0;
        v.dif[0] = 0;
        for (unsigned i = 1; i < 11; ++i) {
            if (v.dif[i] < minDif) {
                minDif = v.dif[i];
                numMinDif = i;
            }
            v.dif[i] = 0;
        }
        int* const weights[5] = {&v.k1, &v.k2, &v.k3, &v.k4, &v.k5};
        if (numMinDif != 0) {
            int& k = *weights[(numMinDif - 1) / 2];
            if (numMinDif & 1) {
                if (k >= -16) --k;
            } else if (k < 16) {
                ++k;
            }
        }
    }
    return static_cast<unsigned char>(ch);
}

RarUnpackResult Unpack20::Decode(DecodeContext& ctx, bool solid, bool& chainUsable) {
    BitInput& in = ctx.in;
    Window& w = ctx.window;
    chainUsable = true;
    if (!solid) {
        m_tablesRead = false;
        m_audioBlock = false;
        m_channelDelta = 0;
        m_curChannel = 0;
        m_channels = 1;
        std::memset(m_aud, 0, sizeof m_aud);
        std::memset(m_oldTable, 0, sizeof m_oldTable);
        std::memset(m_oldDist, 0, sizeof m_oldDist);
        m_oldDistPtr = 0;
        m_lastDist = m_lastLength = 0;
    }
    if (!m_tablesRead && !ReadTables(in)) return RarUnpackResult::BadData;

    std::uint64_t checkAt = w.pos;
    for (;;) {
        // This is the loop's one successful way out; the other exits report bad data.
        if (FlushPlainAtCheck(w, ctx.out, checkAt)) break;
        if (in.Overrun()) return RarUnpackResult::BadData;

        if (m_audioBlock) {
            const int number = m_md[m_curChannel].Decode(in);
            if (number < 0) return RarUnpackResult::BadData;
            if (number == 256) {
                if (!ReadTables(in)) return RarUnpackResult::BadData;
                continue;
            }
            w.Put(DecodeAudio(number));
            if (++m_curChannel == m_channels) m_curChannel = 0;
            continue;
        }

        const int number = m_ld.Decode(in);
        if (number < 0) return RarUnpackResult::BadData;
        if (number < 256) {
            w.Put(static_cast<unsigned char>(number));
            continue;
        }
        if (number > 269) {
            const unsigned slot = static_cast<unsigned>(number) - 270;
            std::uint32_t length = kLDecode[slot] + 3u;
            if (const unsigned b = kLBits[slot]) length += in.Get(b);
            const int distSlot = m_dd.Decode(in);
            if (distSlot < 0) return RarUnpackResult::BadData;
            std::uint32_t distance = kDistSlots.base[distSlot] + 1;
            if (const unsigned b = kDistSlots.bits[distSlot]) distance += in.Get(b);
            // Far matches are coded shorter than they are: from 0x2000 the length grows by one,
            // from 0x40000 by two.
            if (distance >= 0x2000) {
                ++length;
                if (distance >= 0x40000) ++length;
            }
            if (!CopyString(ctx, length, distance)) return RarUnpackResult::BadData;
            continue;
        }
        if (number == 269) {
            if (!ReadTables(in)) return RarUnpackResult::BadData;
            continue;
        }
        if (number == 256) {
            if (!CopyString(ctx, m_lastLength, m_lastDist)) return RarUnpackResult::BadData;
            continue;
        }
        if (number < 261) {
            // Code 257 means the newest distance: with the pointer at 5 the index is 4 & 3 = 0,
            // the slot written last.
            const std::uint32_t distance = m_oldDist[(m_oldDistPtr - static_cast<unsigned>(number - 256)) & 3];
            const int lengthSlot = m_rd.Decode(in);
            if (lengthSlot < 0) return RarUnpackResult::BadData;
            std::uint32_t length = kLDecode[lengthSlot] + 2u;
            if (const unsigned b = kLBits[lengthSlot]) length += in.Get(b);
            if (distance >= 0x101) {
                ++length;
                if (distance >= 0x2000) {
                    ++length;
                    if (distance >= 0x40000) ++length;
                }
            }
            if (!CopyString(ctx, length, distance)) return RarUnpackResult::BadData;
            continue;
        }
        // 261..268: short distances.
        const unsigned slot = static_cast<unsigned>(number) - 261;
        std::uint32_t distance = kSDDecode[slot] + 1u;
        if (const unsigned b = kSDBits[slot]) distance += in.Get(b);
        if (!CopyString(ctx, 2, distance)) return RarUnpackResult::BadData;
    }

    // A table change written right after the entry's last byte belongs to the next entry
    // of a solid archive.
    if (in.HasBytes(5)) {
        // The code is read with the decoder of the block still in force. Failing tables spoil the
        // chain for later entries but not this entry's result.
        const int number = m_audioBlock ? m_md[m_curChannel].Decode(in) : m_ld.Decode(in);
        if (number == (m_audioBlock ? 256 : 269) && !ReadTables(in)) chainUsable = false;
    }
    return ctx.out.Complete() ? RarUnpackResult::Ok : RarUnpackResult::BadData;
}

}  // namespace rarunpack
