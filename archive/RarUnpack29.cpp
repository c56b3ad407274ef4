/*
 * Decodes one archive entry made of Huffman-coded match blocks and PPMd blocks, and runs the
 * filters the stream defines over the output. Decode reads symbols into the window and calls
 * Checkpoint whenever the position reaches m_checkAt; Checkpoint flushes, detects the end of the
 * entry and sets the next stop. Filter definitions are collected by ReadFilterLz or ReadFilterPpm,
 * parsed by AddFilter into m_pending and carried out by Flush once their block is decoded. Tables,
 * distances, the PPMd model and filter definitions survive into a following solid entry, so call
 * order matters.
 */
#include "archive/RarUnpackLz.h"

#include <algorithm>

namespace rarunpack {

namespace {

// Above the literals, 256 ends a block or entry, 257 brings a filter, 258 repeats the last match,
// 259..262 reuse a recent distance, 263..270 are short distances and 271..298 are 28 length slots.
constexpr unsigned kNC = 299;   // literals, control codes and length slots
constexpr unsigned kDC = 60;    // distance slots
constexpr unsigned kLDC = 17;   // low distance bits
constexpr unsigned kRC = 28;    // lengths of repeated distances
constexpr unsigned kBC = 20;    // the code of the code lengths
constexpr unsigned kTableSize = kNC + kDC + kLDC + kRC;
constexpr unsigned kLowDistRepCount = 16;

// Filter definitions and pending filters an entry may hold: a stream asking for more is
// damaged.
constexpr std::size_t kMaxFilters = 1024;
constexpr std::size_t kMaxPendingFilters = 1024;
constexpr std::uint32_t kVmGlobalAddress = 0x3C000;
constexpr std::uint32_t kMaxGlobalData = 0x2000 - 0x40;
// Bytes an entry may decode past its end while the coder reaches its end-of-entry mark.
constexpr std::uint64_t kMaxOverhang = 0x10000;

// The variable-length numbers of filter definitions.
class CodeBits {
public:
    // Keeps the pointer without copying, so the bytes must stay unchanged while the reader is in
    // use.
    CodeBits(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    // Sixteen bits starting at bit offset 7 reach into a third byte, so three are always joined.
    // Bytes past the end read as zero, which is why AddFilter asks Past() before it accepts a
    // definition.
    std::uint32_t Peek16() const {
        std::uint32_t v = 0;
        for (int i = 0; i < 3; ++i) {
            const std::size_t at = (m_bitPos >> 3) + static_cast<std::size_t>(i);
            v = (v << 8) | (at < m_size ? m_data[at] : 0);
        }
        return (v >> (8 - (m_bitPos & 7))) & 0xFFFF;
    }
    void Skip(unsigned n) { m_bitPos += n; }
    // Takes at most 16 bits, as that is all Peek16 supplies.
    std::uint32_t Get(unsigned n) {
        const std::uint32_t v = Peek16() >> (16 - n);
        Skip(n);
        return v;
    }
    // The top two bits choose the form: 00 is followed by 4 bits, 01 by 8, 10 by 16 and 11 by 32,
    // high half first. For example, the bits 0x0C00 give 3 and use up 6 bits.
    std::uint32_t ReadNumber() {
        std::uint32_t data = Peek16();
        switch (data & 0xC000) {
            case 0:
                Skip(6);
                return (data >> 10) & 0xF;
            case 0x4000:
                // Four zero bits after the prefix 01 mark a small negative number: 0x43F8 gives
                // 0xFFFFFFFE, which is -2 in 32 bits. Values below 16 have the shorter form above,
                // so the plain 8-bit form does not need this pattern.
                if ((data & 0x3C00) == 0) {
                    Skip(14);
                    return 0xFFFFFF00u | ((data >> 2) & 0xFF);
                }
                Skip(10);
                return (data >> 6) & 0xFF;
            case 0x8000:
                Skip(2);
                data = Peek16();
                Skip(16);
                return data;
            default:
                Skip(2);
                data = Peek16() << 16;
                Skip(16);
                data |= Peek16();
                Skip(16);
                return data;
        }
    }
    std::size_t BytePos() const { return m_bitPos >> 3; }
    bool Past() const { return BytePos() > m_size; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_bitPos = 0;
};

}  // namespace

// The code buffer holds the longest definition a 16-bit length can announce, 65535 bytes, and the
// program buffer holds the largest program AddFilter accepts. Filter memory takes a block of up to
// kFilterMemorySize bytes, the limit AddFilter enforces.
Unpack29::Unpack29()
    : m_filterMemory(kFilterMemorySize + 16), m_codeBuffer(0x10000 + 8), m_programBuffer(0x10000) {}

// Index 0 is the newest distance. The shift runs from the oldest slot down so that no value is
// overwritten before it has moved.
void Unpack29::InsertOldDist(std::uint32_t distance) {
    m_oldDist[3] = m_oldDist[2];
    m_oldDist[2] = m_oldDist[1];
    m_oldDist[1] = m_oldDist[0];
    m_oldDist[0] = distance;
}

// Leaves the distance history alone: callers in Huffman blocks update it themselves where the code
// calls for it, while matches in PPMd blocks do not touch it.
bool Unpack29::CopyString(DecodeContext& ctx, std::uint32_t length, std::uint32_t distance) {
    if (!ctx.window.DistanceOk(distance)) return false;
    ctx.window.Copy(distance, length);
    return true;
}

// Starts the next block, either by setting up the PPMd decoder or by building the four Huffman
// decoders. The block header begins on a byte boundary, so leftover bits are dropped first.
Unpack29::Read Unpack29::ReadTables(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    in.AlignToByte();
    const std::uint32_t bits = in.Peek16();
    if (bits & 0x8000) {
        m_ppmBlock = true;
        switch (m_ppm.DecodeInit(in, m_ppmEscChar)) {
            case PpmModel::InitResult::Ok: return in.Overrun() ? Read::Bad : Read::Ok;
            case PpmModel::InitResult::NoMemory: return Read::NoMemory;
            case PpmModel::InitResult::Bad: return Read::Bad;
        }
        return Read::Bad;
    }
    m_ppmBlock = false;
    // The remembered low distance bits belong to the old tables and must not leak into matches of
    // the new block.
    m_prevLowDist = 0;
    m_lowDistRepCount = 0;
    // A clear bit means the new lengths are not differences from the previous table, so the base
    // is zeroed.
    if (!(bits & 0x4000)) std::memset(m_oldTable, 0, sizeof m_oldTable);
    in.Skip(2);

    unsigned char bitLength[kBC];
    for (unsigned i = 0; i < kBC; ++i) {
        const unsigned length = in.Get(4);
        // 15 is an escape: a following 0 means a real length of 15, any other value a run of zeros
        // two longer than it says. 15 then 4 gives six zeros.
        if (length == 15) {
            unsigned zeroCount = in.Get(4);
            if (zeroCount == 0) {
                bitLength[i] = 15;
            } else {
                zeroCount += 2;
                while (zeroCount-- > 0 && i < kBC) bitLength[i++] = 0;
                // The run has already moved i past its last zero, and the loop's own increment
                // would skip an entry.
                --i;
            }
        } else {
            bitLength[i] = static_cast<unsigned char>(length);
        }
    }
    HuffmanDecoder bd;
    if (!bd.Build(bitLength, kBC)) return Read::Bad;

    unsigned char table[kTableSize];
    for (unsigned i = 0; i < kTableSize;) {
        if (in.Overrun()) return Read::Bad;
        const int number = bd.Decode(in);
        if (number < 0) return Read::Bad;
        if (number < 16) {
            table[i] = static_cast<unsigned char>((number + m_oldTable[i]) & 0xF);
            ++i;
        } else if (number < 18) {
            const unsigned n = number == 16 ? in.Get(3) + 3 : in.Get(7) + 11;
            // Codes 16 and 17 repeat the previous length, so there must be one.
            if (i == 0) return Read::Bad;
            for (unsigned k = 0; k < n && i < kTableSize; ++k, ++i) table[i] = table[i - 1];
        } else {
            const unsigned n = number == 18 ? in.Get(3) + 3 : in.Get(7) + 11;
            for (unsigned k = 0; k < n && i < kTableSize; ++k) table[i++] = 0;
        }
    }
    if (in.Overrun()) return Read::Bad;
    if (!m_ld.Build(table, kNC) || !m_dd.Build(table + kNC, kDC) ||
        !m_ldd.Build(table + kNC + kDC, kLDC) || !m_rd.Build(table + kNC + kDC + kLDC, kRC))
        return Read::Bad;
    std::memcpy(m_oldTable, table, sizeof m_oldTable);
    m_tablesRead = true;
    return Read::Ok;
}

Unpack29::Read Unpack29::ReadFilterLz(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    const unsigned firstByte = in.Get(8);
    // Low bits 0..5 give lengths of 1 to 6 directly. 6 takes one more byte and adds 7, so a byte
    // of 10 means 17, and 7 takes a 16-bit length, the one form that can yield zero.
    unsigned length = (firstByte & 7) + 1;
    if (length == 7)
        length = in.Get(8) + 7;
    else if (length == 8)
        length = in.Get(16);
    if (length == 0) return Read::Bad;
    unsigned char* code = m_codeBuffer.data();
    for (unsigned i = 0; i < length; ++i) {
        if (in.Overrun()) return Read::Bad;
        code[i] = static_cast<unsigned char>(in.Get(8));
    }
    return AddFilter(ctx, firstByte, code, length);
}

// Reads the same layout as ReadFilterLz, but every byte comes out of the PPMd model, where a
// negative value means decoding failed.
Unpack29::Read Unpack29::ReadFilterPpm(DecodeContext& ctx) {
    BitInput& in = ctx.in;
    const int firstByte = m_ppm.DecodeChar(in);
    if (firstByte < 0) return Read::Bad;
    unsigned length = (static_cast<unsigned>(firstByte) & 7) + 1;
    if (length == 7) {
        const int b1 = m_ppm.DecodeChar(in);
        if (b1 < 0) return Read::Bad;
        length = static_cast<unsigned>(b1) + 7;
    } else if (length == 8) {
        const int b1 = m_ppm.DecodeChar(in);
        if (b1 < 0) return Read::Bad;
        const int b2 = m_ppm.DecodeChar(in);
        if (b2 < 0) return Read::Bad;
        length = static_cast<unsigned>(b1) * 256 + static_cast<unsigned>(b2);
    }
    if (length == 0) return Read::Bad;
    unsigned char* code = m_codeBuffer.data();
    for (unsigned i = 0; i < length; ++i) {
        if (in.Overrun()) return Read::Bad;
        const int ch = m_ppm.DecodeChar(in);
        if (ch < 0) return Read::Bad;
        code[i] = static_cast<unsigned char>(ch);
    }
    return AddFilter(ctx, static_cast<unsigned>(firstByte), code, length);
}

// Parses one definition and queues the filter. The bits of firstByte say which fields are there:
// 0x80 a filter number, 0x40 an extra 258 on the start, 0x20 a length, 0x10 register values, 0x08
// data. The fields must be read in exactly this order, since each begins where the one before it
// ended.
Unpack29::Read Unpack29::AddFilter(DecodeContext& ctx, unsigned firstByte, const unsigned char* code,
                                   std::size_t size) {
    // A filter changes bytes that later matches must still read unfiltered: from here on
    // the entry is decoded through the ring and copied out.
    if (ctx.window.Linear()) {
        FlushPlain(ctx.window, ctx.out, ctx.window.pos);
        if (!ctx.window.LinearToRing(ctx.out.start + ctx.out.delivered)) return Read::NoMemory;
    }
    CodeBits bits(code, size);
    std::size_t filtPos;
    if (firstByte & 0x80) {
        filtPos = bits.ReadNumber();
        // Number 0 discards all definitions and starts again with a new first filter; other
        // numbers count from one, so 1 means index 0. Filters already queued hold their own copy
        // of the type and are not affected.
        if (filtPos == 0) {
            m_filters.clear();
            m_oldFilterLengths.clear();
        } else {
            --filtPos;
        }
    } else {
        filtPos = m_lastFilter;
    }
    // An index equal to the count is allowed and means a new definition. The two lists grow
    // together, one entry per filter.
    if (filtPos > m_filters.size() || filtPos > m_oldFilterLengths.size()) return Read::Bad;
    m_lastFilter = static_cast<unsigned>(filtPos);
    const bool newFilter = filtPos == m_filters.size();
    if (newFilter) {
        if (filtPos >= kMaxFilters) return Read::Bad;
        m_filters.push_back({FilterType::Unknown});
        m_oldFilterLengths.push_back(0);
    }
    if (m_pending.size() >= kMaxPendingFilters) return Read::Bad;

    PendingFilter f{};
    std::uint32_t blockStart = bits.ReadNumber();
    if (firstByte & 0x40) blockStart += 258;
    // The start is relative to the decoding position: at position 1000, a number of 10 with the
    // 0x40 bit set gives 1268.
    f.start = ctx.window.pos + blockStart;
    if (firstByte & 0x20) {
        f.length = bits.ReadNumber();
        m_oldFilterLengths[filtPos] = f.length;
    } else {
        // Without its own length the filter takes the last one given for this index. A new filter
        // has 0 there, which the check further down rejects.
        f.length = m_oldFilterLengths[filtPos];
    }
    // Defaults come first because the mask may replace them. A replaced register 4 must still
    // equal the block length to pass the check below.
    f.regs[3] = kVmGlobalAddress;
    f.regs[4] = f.length;
    if (firstByte & 0x10) {
        const unsigned initMask = bits.Get(7);
        for (unsigned i = 0; i < 7; ++i)
            if (initMask & (1u << i)) f.regs[i] = bits.ReadNumber();
    }
    if (newFilter) {
        const std::uint32_t codeSize = bits.ReadNumber();
        // The program must fit m_programBuffer and lie wholly inside the definition.
        if (codeSize >= 0x10000 || codeSize == 0 || bits.BytePos() + codeSize > size) return Read::Bad;
        unsigned char* program = m_programBuffer.data();
        for (std::uint32_t i = 0; i < codeSize; ++i) program[i] = static_cast<unsigned char>(bits.Get(8));
        m_filters[filtPos].type = IdentifyFilter(program, codeSize);
    }
    f.type = m_filters[filtPos].type;
    // Programs are recognised, not executed, so an unknown one ends the entry as unsupported
    // instead of giving wrong bytes.
    if (f.type == FilterType::Unknown) return Read::Unsupported;
    if (firstByte & 0x08) {
        const std::uint32_t dataSize = bits.ReadNumber();
        // The bound also keeps the bit count below small: 8 * 8128 = 65024.
        if (dataSize > kMaxGlobalData) return Read::Bad;
        // The standard filters take no data of their own: it is passed over.
        bits.Skip(8 * dataSize);
    }
    if (bits.Past()) return Read::Bad;
    // The filter must cover a block that fits its memory and that the window still holds
    // when its end is decoded.
    if (f.length == 0 || f.length > kFilterMemorySize || f.regs[4] != f.length) return Read::Bad;
    // This is the ring limit that Checkpoint applies. Flushing cannot pass the start of an
    // incomplete block, so one ending beyond the limit would stop the decoding before it could
    // run.
    if (f.start + f.length > ctx.window.flushed + ctx.window.Size() - 2 * kMaxMatch) return Read::Bad;
    m_pending.push_back(f);
    return Read::Ok;
}

// Hands out the window's bytes up to the decoding position, running every filter whose
// block is complete. False when a filter cannot run on its block.
bool Unpack29::Flush(DecodeContext& ctx) {
    Window& w = ctx.window;
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const PendingFilter& f = m_pending[done];
        // The block begins in bytes already handed out. With blocks at 100..200 and 150..250, the
        // first moves flushed to 200 and the second fails here.
        if (f.start < w.flushed) return false;
        if (f.start >= w.pos) break;
        FlushPlain(w, ctx.out, f.start);
        // The block is not complete yet. The plain bytes before it have gone out, and the rest
        // waits for a later call.
        if (f.start + f.length > w.pos) break;

        unsigned char* mem = m_filterMemory.data();
        // The filter works on a copy, because later matches still refer to the unfiltered bytes in
        // the window.
        w.CopyOut(f.start, f.start + f.length, mem);
        std::uint32_t resultOffset = 0;
        // Filters see positions counted from the start of the entry, not of the window: a block at
        // 5000 in an entry that starts at 4000 gets 1000.
        const auto fileOffset = static_cast<std::uint32_t>(f.start - ctx.out.start);
        if (!RunFilter(f.type, f.regs, fileOffset, mem, f.length, &resultOffset)) return false;
        ++done;
        // Filters given for the same block run one on the other's output.
        while (done < m_pending.size() && m_pending[done].start == f.start &&
               m_pending[done].length == f.length) {
            const PendingFilter& next = m_pending[done];
            // A filter may leave its result further along in the memory, while the next one
            // expects its input at the front. The two ranges can overlap, hence memmove.
            if (resultOffset != 0) std::memmove(mem, mem + resultOffset, f.length);
            if (!RunFilter(next.type, next.regs, fileOffset, mem, f.length, &resultOffset)) return false;
            ++done;
        }
        ctx.out.Deliver(f.start, mem + resultOffset, f.length);
        w.flushed = f.start + f.length;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
    // Bytes from the start of an incomplete block onwards must be held back, so the rest goes out
    // only if no queued filter starts before the decoding position.
    if (m_pending.empty() || m_pending.front().start >= w.pos) FlushPlain(w, ctx.out, w.pos);
    return true;
}

// Runs between symbols and decides whether decoding goes on, ends or fails. It flushes first,
// since both the test for a complete entry and the ring limit depend on what has been handed out.
Step Unpack29::Checkpoint(DecodeContext& ctx) {
    Window& w = ctx.window;
    if (!Flush(ctx)) return Step::Fail;
    if (m_draining) {
        // Past the entry's end only the end-of-entry mark (and table changes) may follow.
        if (w.pos != m_drainFrom) {
            // The entry itself is complete, so this is no failure, but the extra bytes have
            // changed the state a following solid entry would build on.
            m_drainTainted = true;
            return Step::Done;
        }
        if (!m_ppmBlock && ctx.in.Exhausted()) return Step::Done;
        // Stopping at the current position brings the loop back here before every further symbol,
        // so a single surplus byte is noticed.
        m_checkAt = w.pos;
        return Step::Continue;
    }
    if (ctx.out.Complete()) {
        m_draining = true;
        m_drainFrom = w.pos;
        // The range decoder reads ahead of its symbols: a PPMd block is read on to its
        // end mark even when its bytes are used up.
        if (!m_ppmBlock && ctx.in.Exhausted()) return Step::Done;
        m_checkAt = w.pos;
        return Step::Continue;
    }
    // The position can pass the end while output is still missing, for example when a filter block
    // reaches beyond the entry and waits for its last bytes.
    if (w.pos > ctx.out.end + kMaxOverhang) return Step::Fail;
    // The window must not run over bytes still waiting for a filter (nor, decoding
    // linear, past the block's writable end).
    const std::uint64_t limit = w.Linear() ? w.GrowLinear() : w.flushed + w.Size() - 2 * kMaxMatch;
    if (w.pos >= limit) return Step::Fail;
    // The next stop is the nearest of the limit, one flush chunk and the entry's end, so that
    // completion is seen promptly. Past the end it is checked again after about one match length.
    m_checkAt = std::min<std::uint64_t>({limit, w.pos + kFlushChunk,
                                         ctx.out.end > w.pos ? ctx.out.end : w.pos + kMaxMatch});
    return Step::Continue;
}

// With solid false all carried state is reset; otherwise the previous entry must have left
// chainUsable true. An Ok result with chainUsable false means this entry is good but the next
// solid one cannot build on it.
RarUnpackResult Unpack29::Decode(DecodeContext& ctx, bool solid, bool& chainUsable) {
    BitInput& in = ctx.in;
    Window& w = ctx.window;
    chainUsable = true;
    if (!solid) {
        m_tablesRead = false;
        std::memset(m_oldDist, 0, sizeof m_oldDist);
        m_lastDist = m_lastLength = 0;
        std::memset(m_oldTable, 0, sizeof m_oldTable);
        m_ppmEscChar = 2;
        m_ppmBlock = false;
        // A PPMd block may continue the model only within a solid chain.
        m_ppm.DropModel();
        m_filters.clear();
        m_oldFilterLengths.clear();
        m_lastFilter = 0;
        m_prevLowDist = 0;
        m_lowDistRepCount = 0;
    }
    // These belong to a single entry and are reset for solid ones too.
    m_pending.clear();
    m_draining = false;
    m_drainTainted = false;
    // Makes the first pass run Checkpoint, which sets the real limit before anything is written.
    m_checkAt = w.pos;

    auto fail = [&](Read r) {
        switch (r) {
            case Read::Unsupported: return RarUnpackResult::Unsupported;
            case Read::NoMemory: return RarUnpackResult::OutOfMemory;
            default: return RarUnpackResult::BadData;
        }
    };

    // A solid entry may go on with the tables of the one before it, if the end mark there
    // announced no new ones.
    if (!m_tablesRead) {
        const Read r = ReadTables(ctx);
        if (r != Read::Ok) return fail(r);
    }

    // Decoding stops at the end-of-entry mark; past the entry's last byte a failure only
    // means the next solid entry cannot follow on from this one.
    const RarUnpackResult loop = [&]() -> RarUnpackResult {
        for (;;) {
            if (w.pos >= m_checkAt) {
                const Step step = Checkpoint(ctx);
                if (step == Step::Fail) return RarUnpackResult::BadData;
                if (step == Step::Done) break;
            }
            if (in.Overrun()) {
                // All output is already delivered, so running out of input while looking for the
                // end mark is not an error.
                if (m_draining) break;
                return RarUnpackResult::BadData;
            }

            if (m_ppmBlock) {
                const int ch = m_ppm.DecodeChar(in);
                if (ch < 0) return RarUnpackResult::BadData;
                if (ch == m_ppmEscChar) {
                    const int next = m_ppm.DecodeChar(in);
                    if (next < 0) return RarUnpackResult::BadData;
                    if (next == 0) {
                        // The new block may be of either kind, so the loop starts over and tests
                        // m_ppmBlock again.
                        const Read r = ReadTables(ctx);
                        if (r != Read::Ok) return fail(r);
                        continue;
                    }
                    if (next == 2) break;
                    if (next == 3) {
                        const Read r = ReadFilterPpm(ctx);
                        if (r != Read::Ok) return fail(r);
                        continue;
                    }
                    if (next == 4) {
                        std::uint32_t distance = 0, length = 0;
                        // Three distance bytes, high byte first, then one for the length: 0, 1, 0,
                        // 5 means distance 256 + 2 = 258 and length 5 + 32 = 37.
                        for (int i = 0; i < 4; ++i) {
                            const int c = m_ppm.DecodeChar(in);
                            if (c < 0) return RarUnpackResult::BadData;
                            if (i == 3)
                                length = static_cast<std::uint32_t>(c);
                            else
                                distance = (distance << 8) + static_cast<std::uint32_t>(c);
                        }
                        if (!CopyString(ctx, length + 32, distance + 2)) return RarUnpackResult::BadData;
                        continue;
                    }
                    if (next == 5) {
                        const int length = m_ppm.DecodeChar(in);
                        if (length < 0) return RarUnpackResult::BadData;
                        // Distance 1 repeats the last byte, here 4 to 259 times.
                        if (!CopyString(ctx, static_cast<std::uint32_t>(length) + 4, 1))
                            return RarUnpackResult::BadData;
                        continue;
                    }
                    // Any other code after the escape stands for the escape byte itself.
                }
                w.Put(static_cast<unsigned char>(ch));
                continue;
            }

            const int number = m_ld.Decode(in);
            if (number < 0) return RarUnpackResult::BadData;
            if (number < 256) {
                w.Put(static_cast<unsigned char>(number));
                continue;
            }
            if (number >= 271) {
                const unsigned slot = static_cast<unsigned>(number) - 271;
                std::uint32_t length = kLDecode[slot] + 3u;
                if (const unsigned b = kLBits[slot]) length += in.Get(b);
                const int distSlot = m_dd.Decode(in);
                if (distSlot < 0) return RarUnpackResult::BadData;
                std::uint32_t distance = kDistSlots.base[distSlot] + 1;
                if (const unsigned b = kDistSlots.bits[distSlot]) {
                    // From slot 10 on, the low four bits have a Huffman code of their own and the
                    // bits above them are read raw. With 6 extra bits, raw bits of 3 and a low
                    // value of 5 add 48 + 5 = 53.
                    if (distSlot > 9) {
                        if (b > 4) distance += in.Get(b - 4) << 4;
                        if (m_lowDistRepCount > 0) {
                            --m_lowDistRepCount;
                            distance += m_prevLowDist;
                        } else {
                            const int lowDist = m_ldd.Decode(in);
                            if (lowDist < 0) return RarUnpackResult::BadData;
                            if (lowDist == 16) {
                                // Value 16 reuses the previous low bits for this match and the
                                // next 15, which then read nothing for them.
                                m_lowDistRepCount = kLowDistRepCount - 1;
                                distance += m_prevLowDist;
                            } else {
                                distance += static_cast<std::uint32_t>(lowDist);
                                m_prevLowDist = static_cast<std::uint32_t>(lowDist);
                            }
                        }
                    } else {
                        distance += in.Get(b);
                    }
                }
                if (distance >= 0x2000) {
                    ++length;
                    if (distance >= 0x40000) ++length;
                }
                InsertOldDist(distance);
                m_lastDist = distance;
                m_lastLength = length;
                if (!CopyString(ctx, length, distance)) return RarUnpackResult::BadData;
                continue;
            }
            if (number == 256) {
                // A set first bit means new tables within the same entry and takes one bit.
                // Otherwise the entry ends, and the second bit tells whether the next one starts
                // with new tables.
                const std::uint32_t bits = in.Peek16();
                bool newTable, newFile = false;
                if (bits & 0x8000) {
                    newTable = true;
                    in.Skip(1);
                } else {
                    newFile = true;
                    newTable = (bits & 0x4000) != 0;
                    in.Skip(2);
                }
                // Must be stored before leaving the loop, as the next solid call relies on it.
                // Within the entry, ReadTables sets it again.
                m_tablesRead = !newTable;
                if (newFile) break;
                const Read r = ReadTables(ctx);
                if (r != Read::Ok) return fail(r);
                continue;
            }
            if (number == 257) {
                const Read r = ReadFilterLz(ctx);
                if (r != Read::Ok) return fail(r);
                continue;
            }
            if (number == 258) {
                // Before any match the length is 0 and the code does nothing. The repeat does not
                // alter the order of recent distances.
                if (m_lastLength != 0 && !CopyString(ctx, m_lastLength, m_lastDist))
                    return RarUnpackResult::BadData;
                continue;
            }
            if (number < 263) {
                const unsigned index = static_cast<unsigned>(number) - 259;
                const std::uint32_t distance = m_oldDist[index];
                // Moves the chosen distance to the front and keeps the others in order: index 2
                // turns a, b, c, d into c, a, b, d.
                for (unsigned i = index; i > 0; --i) m_oldDist[i] = m_oldDist[i - 1];
                m_oldDist[0] = distance;
                const int lengthSlot = m_rd.Decode(in);
                if (lengthSlot < 0) return RarUnpackResult::BadData;
                // Reused distances start from a base of 2, not 3, and get no extra length for
                // being far.
                std::uint32_t length = kLDecode[lengthSlot] + 2u;
                if (const unsigned b = kLBits[lengthSlot]) length += in.Get(b);
                m_lastDist = distance;
                m_lastLength = length;
                if (!CopyString(ctx, length, distance)) return RarUnpackResult::BadData;
                continue;
            }
            // 263..270: short distances.
            const unsigned slot = static_cast<unsigned>(number) - 263;
            std::uint32_t distance = kSDDecode[slot] + 1u;
            if (const unsigned b = kSDBits[slot]) distance += in.Get(b);
            InsertOldDist(distance);
            m_lastDist = distance;
            m_lastLength = 2;
            if (!CopyString(ctx, 2, distance)) return RarUnpackResult::BadData;
        }
        return RarUnpackResult::Ok;
    }();
    if (loop != RarUnpackResult::Ok) {
        // An error counts only while output is missing. After that it spoils just the chain, not
        // the entry.
        if (!m_draining || !ctx.out.Complete()) return loop;
        m_drainTainted = true;
    }

    // The end mark can come between two checkpoints, so the bytes decoded since the last one, and
    // any filters completed by them, are still to be handed out.
    if (!Flush(ctx)) return RarUnpackResult::BadData;
    if (!ctx.out.Complete()) return RarUnpackResult::BadData;
    if (m_drainTainted) chainUsable = false;
    return RarUnpackResult::Ok;
}

}  // namespace rarunpack
