#pragma once

// What the RAR decoders share: the bit reader over the packed bytes, the canonical Huffman
// decoder and the sliding window that the decoded bytes pass through on their way out.
// Internal to archive/RarUnpack*.cpp.

#include "archive/RarUnpack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace rarunpack {

// Reads the packed bytes MSB first, as every RAR coder writes them, with a byte-wise read
// for the PPMd range coder (which runs on byte boundaries). Past the end of the data it
// reads zeros: the decoders look ahead up to 32 bits, and a valid stream never consumes
// them. Overrun() tells a consumer that went further; every decoding loop checks it, so
// damaged data ends instead of spinning on zeros.
class BitInput {
public:
    BitInput();
    void Start(IRarPackedInput& source);

    std::uint32_t Peek(unsigned count) const {  // 1..32 bits
        std::uint64_t v;
        std::memcpy(&v, m_buf.get() + (m_bitPos >> 3), sizeof v);
        v = __builtin_bswap64(v);
        return static_cast<std::uint32_t>((v << (m_bitPos & 7)) >> (64 - count));
    }
    std::uint32_t Peek16() const { return Peek(16); }
    void Skip(unsigned count) {
        m_bitPos += count;
        if (m_bitPos > m_refillAt) Refill();
    }
    std::uint32_t Get(unsigned count) {
        const std::uint32_t v = Peek(count);
        Skip(count);
        return v;
    }
    void AlignToByte() { Skip(static_cast<unsigned>((8 - (m_bitPos & 7)) & 7)); }
    // The next whole byte (the position must be on a byte boundary).
    unsigned GetByte() {
        const unsigned b = m_buf[m_bitPos >> 3];
        Skip(8);
        return b;
    }
    // More was consumed than the data holds (beyond a few bytes of slack for the range
    // coder's look-ahead).
    bool Overrun() const { return m_eof && m_bitPos > m_overrunAt; }
    // At least `count` whole bytes of data are left.
    bool HasBytes(std::size_t count);
    // Every bit of the data was consumed, or what is left of the last byte is zero padding.
    bool Exhausted() const;

private:
    void Refill();

    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Zero bytes kept after the data's end, so that a look-ahead never leaves the buffer.
    static constexpr std::size_t kPad = 64;
    static constexpr std::size_t kOverrunSlackBytes = 16;

    IRarPackedInput* m_source = nullptr;
    std::unique_ptr<unsigned char[]> m_buf;
    std::size_t m_end = 0;  // bytes of data in the buffer
    std::uint64_t m_bitPos = 0;
    std::uint64_t m_refillAt = 0;
    std::uint64_t m_overrunAt = 0;
    bool m_eof = false;
};

// Canonical Huffman code from code lengths (0 = unused, 1..15), decoded through a 10-bit
// look-up table with a search by length for longer codes. Over-subscribed length sets are
// refused; incomplete ones are kept (encoders write them for one-symbol alphabets) and an
// unassigned bit pattern decodes as -1.
class HuffmanDecoder {
public:
    static constexpr unsigned kMaxSymbols = 306;
    static constexpr unsigned kMaxLength = 15;

    bool Build(const unsigned char* lengths, unsigned count);
    int Decode(BitInput& in) const {
        const std::uint32_t bits = in.Peek16();
        const std::uint16_t entry = m_quick[bits >> (16 - kQuickBits)];
        if (entry & 0xF) {
            in.Skip(entry & 0xF);
            return entry >> 4;
        }
        return DecodeLong(in, bits);
    }

private:
    static constexpr unsigned kQuickBits = 10;
    int DecodeLong(BitInput& in, std::uint32_t bits) const;

    std::uint32_t m_limit[kMaxLength + 1] = {};  // left-aligned end of each length's codes
    std::uint16_t m_first[kMaxLength + 1] = {};  // index in m_symbols of each length's first
    std::uint16_t m_symbols[kMaxSymbols] = {};
    std::uint16_t m_quick[1u << kQuickBits] = {};  // symbol << 4 | length, 0 = longer code
};

// Why a decoding loop stopped.
enum class Step { Continue, Done, Fail };

// The largest match any coder writes in one step, and the room kept free in the window
// for it beyond the bytes waiting to be flushed.
constexpr std::uint32_t kMaxMatch = 0x200;
constexpr std::size_t kFlushChunk = 256 * 1024;

// The sliding window: a power-of-two ring of decoded bytes, positions counted from the
// start of the solid chain. Bytes between `flushed` and `pos` are decoded but not yet
// handed out; a flush passes them on, the part inside the current entry to its output.
//
// An entry that starts a chain and is kept whole can instead be decoded straight into
// its block (linear mode): position p is byte p of the block, the block itself is the
// history, and nothing is copied out. The block is grown (and its pages taken from the
// system) a bounded step ahead of the decoder, so that a header that declares more than
// its data gives commits no more than what was decoded. Distances reach exactly as far
// as the ring the entry would have had.
class Window {
public:
    // Bytes of block capacity past the entry's end that linear mode needs: a coder may
    // run up to two steps past the end before it sees it.
    static constexpr std::size_t kLinearSlack = 2 * kMaxMatch;

    // Makes the ring at least `size` bytes (a power of two); keeps the last bytes when it
    // grows within a solid chain. False when the memory cannot be had. Not in linear mode.
    bool Ensure(std::size_t size);
    void Release();
    void Restart() { pos = flushed = 0; }

    // The ring's size, or in linear mode the ring's the entry would have.
    std::size_t Size() const { return m_reach; }
    unsigned char* Data() { return m_data; }

    // Linear mode into `block` (empty, its capacity reserved), at position 0, distances
    // reaching `reach` bytes (a power of two).
    void BeginLinear(std::vector<char>& block, std::size_t reach);
    bool Linear() const { return m_block != nullptr; }
    // Linear mode: makes the block writable well past `pos` (up to its capacity);
    // returns the position where writing must stop (a step may go kMaxMatch past it).
    std::uint64_t GrowLinear();
    // Leaves linear mode for the ring (of the linear reach), which then holds the history
    // the block held; the block keeps the bytes up to `keep`. False when the ring's
    // memory cannot be had (linear mode is left all the same).
    bool LinearToRing(std::uint64_t keep);
    // Leaves linear mode; the block keeps the bytes up to `keep`; the ring is as it was
    // before (its bytes are not this entry's history).
    void EndLinear(std::uint64_t keep);
    // A copy that did not fit the block (only a coder going further in one step than
    // kMaxMatch could cause it): what was decoded since is wrong.
    bool Overran() const { return m_overran; }

    void Put(unsigned char b) { m_data[pos++ & m_mask] = b; }
    // Copies `length` bytes from `distance` back; the caller checked the distance.
    void Copy(std::uint32_t distance, std::uint32_t length) {
        const std::size_t dst = pos & m_mask;
        const std::size_t src = (pos - distance) & m_mask;
        pos += length;
        if (dst + length <= m_span && src + length <= m_span) {
            unsigned char* d = m_data + dst;
            const unsigned char* s = m_data + src;
            if (distance >= length) {
                std::memcpy(d, s, length);
            } else if (distance >= 16 && Linear() && dst + length + 16 <= m_span) {
                // Overlapping: sixteen bytes at a time, each piece read before it is
                // written over; up to 15 bytes past the match are written and later
                // written again (only where nothing lies past the decoding position).
                for (std::uint32_t i = 0; i < length; i += 16) std::memcpy(d + i, s + i, 16);
            } else {
                for (std::uint32_t i = 0; i < length; ++i) d[i] = s[i];
            }
            return;
        }
        if (Linear()) {
            m_overran = true;
            return;
        }
        for (std::uint32_t i = 0; i < length; ++i) m_data[(dst + i) & m_mask] = m_data[(src + i) & m_mask];
    }
    // A distance reaches only bytes of the chain, and within the window.
    bool DistanceOk(std::uint64_t distance) const {
        return distance != 0 && distance <= pos && distance <= m_reach;
    }
    unsigned char At(std::uint64_t position) const { return m_data[position & m_mask]; }

    // Copies window bytes [from, to) out (to - from <= Size()). Not in linear mode.
    void CopyOut(std::uint64_t from, std::uint64_t to, unsigned char* dest) const;

    std::uint64_t pos = 0;
    std::uint64_t flushed = 0;

private:
    void UseRing();

    std::unique_ptr<unsigned char[]> m_ring;
    std::size_t m_ringMask = 0;
    // What the coders write through: the ring, or the block in linear mode.
    unsigned char* m_data = nullptr;
    std::size_t m_mask = 0;        // all ones in linear mode
    std::size_t m_span = 0;        // bytes of m_data that may be written: the ring's, the block's size
    std::size_t m_reach = 1;
    std::vector<char>* m_block = nullptr;
    bool m_overran = false;
};

// Where the current entry's bytes go: the bytes at chain positions [start, end) to
// `output` (null drops them). Bytes outside that span are never handed out.
struct EntryOutput {
    std::vector<char>* output = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t delivered = 0;  // bytes of the entry handed out so far
    std::uint32_t crc = 0;        // CRC-32 of them (when there is an output), taken while they are fresh

    void Deliver(std::uint64_t position, const unsigned char* data, std::size_t size);
    bool Complete() const { return start + delivered >= end; }
};

// The window bytes up to `upTo` to the output (no filters involved).
void FlushPlain(Window& window, EntryOutput& out, std::uint64_t upTo);

// For the coders without filters: once the window reaches `checkAt`, what it holds goes
// to the output and the next check is set, at most half a window on so that nothing is
// overwritten before it is handed out. True when the entry's last byte is out.
inline bool FlushPlainAtCheck(Window& window, EntryOutput& out, std::uint64_t& checkAt) {
    if (window.pos < checkAt) return false;
    FlushPlain(window, out, window.pos);
    if (window.pos >= out.end) return true;
    const std::uint64_t room = window.pos + (window.Linear() ? std::min<std::uint64_t>(window.GrowLinear() - window.pos, kFlushChunk)
                                                             : std::min(kFlushChunk, window.Size() / 2));
    checkAt = std::min<std::uint64_t>(out.end, room);
    return false;
}

struct DecodeContext {
    BitInput& in;
    Window& window;
    EntryOutput& out;
};

}  // namespace rarunpack
