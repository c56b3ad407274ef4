#include "archive/RarUnpackCore.h"

#include "archive/Crc32.h"

#include <algorithm>
#include <bit>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace rarunpack {

BitInput::BitInput() : m_buf(new unsigned char[kBufferSize + kPad]) {
    std::memset(m_buf.get(), 0, kBufferSize + kPad);
}

void BitInput::Start(IRarPackedInput& source) {
    m_source = &source;
    m_end = 0;
    m_bitPos = 0;
    m_eof = false;
    m_refillAt = 0;
    Refill();
}

void BitInput::Refill() {
    if (!m_eof) {
        const std::size_t keepFrom = std::min<std::size_t>(m_bitPos >> 3, m_end);
        const std::size_t kept = m_end - keepFrom;
        std::memmove(m_buf.get(), m_buf.get() + keepFrom, kept);
        // Only whole bytes are dropped, so the bit offset survives: position 8005 drops 1000 bytes
        // and becomes 5.
        m_bitPos -= static_cast<std::uint64_t>(keepFrom) * 8;
        m_end = kept;
        // Short reads are fine, but zero bytes means the end for good. Without it the buffer ends
        // up full, which the m_end - 16 below relies on.
        while (m_end < kBufferSize) {
            const std::size_t got = m_source->Read(m_buf.get() + m_end, kBufferSize - m_end);
            if (got == 0) {
                m_eof = true;
                break;
            }
            m_end += std::min(got, kBufferSize - m_end);
        }
        std::memset(m_buf.get() + m_end, 0, kPad);
        if (!m_eof) {
            // Refill again once fewer than 16 bytes of look-ahead are left.
            m_refillAt = static_cast<std::uint64_t>(m_end - 16) * 8;
            return;
        }
        m_overrunAt = static_cast<std::uint64_t>(m_end + kOverrunSlackBytes) * 8;
        // The clamp sits 48 bytes past the data, so Peek's 8-byte load stays inside the 64 padding
        // bytes. It is also beyond m_overrunAt, so Overrun() stays true after clamping.
        m_refillAt = static_cast<std::uint64_t>(m_end + kPad - 16) * 8;
    }
    // Past the end: stay where the look-ahead still reads inside the zero padding.
    if (m_bitPos > m_refillAt) m_bitPos = m_refillAt;
}

bool BitInput::HasBytes(std::size_t count) {
    const std::uint64_t at = (m_bitPos + 7) >> 3;
    if (!m_eof && at + count > m_end) Refill();
    // Computed afresh because Refill moves m_bitPos and m_end.
    return ((m_bitPos + 7) >> 3) + count <= m_end;
}

bool BitInput::Exhausted() const {
    if (!m_eof) return false;
    const std::uint64_t endBits = static_cast<std::uint64_t>(m_end) * 8;
    if (m_bitPos >= endBits) return true;
    if (endBits - m_bitPos >= 8) return false;
    return Peek(static_cast<unsigned>(endBits - m_bitPos)) == 0;
}

// After false the tables may be half rewritten, so decode again only once a later call succeeds.
bool HuffmanDecoder::Build(const unsigned char* lengths, unsigned count) {
    if (count > kMaxSymbols) return false;
    unsigned lengthCount[kMaxLength + 1] = {};
    for (unsigned i = 0; i < count; ++i) {
        if (lengths[i] > kMaxLength) return false;
        ++lengthCount[lengths[i]];
    }
    lengthCount[0] = 0;

    std::uint32_t code = 0;  // first code of the current length, as an integer
    unsigned index = 0;
    unsigned next[kMaxLength + 1] = {};
    m_limit[0] = 0;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        m_first[len] = static_cast<std::uint16_t>(index);
        next[len] = index;
        index += lengthCount[len];
        code += lengthCount[len];
        if (code > (1u << len)) return false;  // over-subscribed
        // Lengths {1,2,2} give limits 0x8000 and 0x10000: 16 peeked bits below 0x8000 are the
        // one-bit code, the rest two-bit codes.
        m_limit[len] = code << (16 - len);
        code <<= 1;
    }
    for (unsigned i = 0; i < count; ++i)
        if (lengths[i] != 0) m_symbols[next[lengths[i]]++] = static_cast<std::uint16_t>(i);

    std::memset(m_quick, 0, sizeof m_quick);
    for (unsigned len = 1; len <= kQuickBits; ++len) {
        const std::uint32_t begin = m_limit[len - 1];
        const unsigned n = lengthCount[len];
        for (unsigned k = 0; k < n; ++k) {
            // The previous limit is this length's first code. With lengths {1,2,2}, symbol 1 gets
            // code 2 and fills entries 512 to 767.
            const std::uint32_t codeStart = (begin >> (16 - len)) + k;
            const unsigned symbol = m_symbols[m_first[len] + k];
            const std::uint32_t from = codeStart << (kQuickBits - len);
            const std::uint32_t span = 1u << (kQuickBits - len);
            const auto entry = static_cast<std::uint16_t>(symbol << 4 | len);
            for (std::uint32_t j = 0; j < span; ++j) m_quick[from + j] = entry;
        }
    }
    return true;
}

// Limits never decrease, so the first one above the bits gives the length. On -1 nothing is
// skipped.
int HuffmanDecoder::DecodeLong(BitInput& in, std::uint32_t bits) const {
    for (unsigned len = kQuickBits + 1; len <= kMaxLength; ++len) {
        if (bits < m_limit[len]) {
            if (bits < m_limit[len - 1]) return -1;
            const unsigned index = m_first[len] + ((bits - m_limit[len - 1]) >> (16 - len));
            in.Skip(len);
            return m_symbols[index];
        }
    }
    return -1;
}

bool Window::Ensure(std::size_t size) {
    const std::size_t want = std::bit_ceil(size);
    if (m_ring && m_ringMask + 1 >= want) return true;
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[want]);
    if (!grown) return false;
    // A fresh window needs no clearing: no distance reaches past the bytes written since
    // the chain began. A grown one keeps only the old ring's bytes; the rest reads as zero.
    if (m_ring) {
        std::memset(grown.get(), 0, want);
        const std::uint64_t keep = std::min<std::uint64_t>(pos, m_ringMask + 1);
        for (std::uint64_t p = pos - keep; p < pos; ++p) grown[p & (want - 1)] = m_ring[p & m_ringMask];
    }
    m_ring = std::move(grown);
    m_ringMask = want - 1;
    UseRing();
    return true;
}

void Window::UseRing() {
    m_block = nullptr;
    m_data = m_ring.get();
    m_mask = m_ringMask;
    m_span = m_ringMask + 1;
    m_reach = m_ringMask + 1;
}

void Window::Release() {
    m_ring.reset();
    m_ringMask = 0;
    UseRing();
    pos = flushed = 0;
}

namespace {

// How far ahead of the decoder linear mode grows the block: pages are taken from the
// system a step at a time, which costs much less than one fault per page.
constexpr std::size_t kLinearStep = 1u << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

// Has the system back the pages inside [from, to) at once; a kernel without the call
// leaves them to be faulted in as they are written.
void TakePages(char* from, char* to) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

void Window::BeginLinear(std::vector<char>& block, std::size_t reach) {
    block.clear();
    m_block = &block;
    m_data = reinterpret_cast<unsigned char*>(block.data());
    m_mask = ~std::size_t{0};
    m_span = 0;
    m_reach = reach;
    m_overran = false;
    pos = flushed = 0;
    GrowLinear();
}

std::uint64_t Window::GrowLinear() {
    std::vector<char>& block = *m_block;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.capacity(), pos + kLinearStep));
    // In steps of half the lead at least, so that each growth takes many pages at once.
    if (want > block.size() + kLinearStep / 2 || (want == block.capacity() && want > block.size())) {
        const std::size_t had = block.size();
        TakePages(block.data() + had, block.data() + want);
        block.resize(want);
        m_span = want;
    }
    return m_span - 2 * kMaxMatch;
}

bool Window::LinearToRing(std::uint64_t keep) {
    std::vector<char>& block = *m_block;
    const std::size_t reach = m_reach;
    // The ring is taken afresh at the linear reach; what it held before is not history.
    UseRing();
    if (m_ringMask + 1 != reach) {
        m_ring.reset();
        m_ringMask = 0;
    }
    const bool ok = Ensure(reach);
    if (ok) {
        const std::uint64_t history = std::min<std::uint64_t>(pos, reach);
        for (std::uint64_t p = pos - history; p < pos;) {
            const std::size_t i = static_cast<std::size_t>(p & m_ringMask);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pos - p, m_ringMask + 1 - i));
            std::memcpy(m_ring.get() + i, block.data() + p, n);
            p += n;
        }
    }
    block.resize(static_cast<std::size_t>(keep));
    return ok;
}

void Window::EndLinear(std::uint64_t keep) {
    m_block->resize(static_cast<std::size_t>(keep));
    UseRing();
}

void Window::CopyOut(std::uint64_t from, std::uint64_t to, unsigned char* dest) const {
    while (from < to) {
        const std::size_t at = from & m_mask;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, Size() - at));
        std::memcpy(dest, m_ring.get() + at, n);
        dest += n;
        from += n;
    }
}

void EntryOutput::Deliver(std::uint64_t position, const unsigned char* data, std::size_t size) {
    std::uint64_t from = std::max(position, start + delivered);
    const std::uint64_t to = std::min<std::uint64_t>(position + size, end);
    if (from >= to) return;
    // Bytes are handed out in order; a gap would mean a skipped span.
    if (from != start + delivered) return;
    const std::size_t n = static_cast<std::size_t>(to - from);
    if (output) {
        const char* p = reinterpret_cast<const char*>(data) + (from - position);
        output->insert(output->end(), p, p + n);
        crc = archive::Crc32(crc, p, n);
    }
    delivered += n;
}

void FlushPlain(Window& window, EntryOutput& out, std::uint64_t upTo) {
    if (window.Linear()) {
        // The bytes are in the block already: only counted.
        window.flushed = upTo;
        const std::uint64_t done = std::min(upTo, out.end);
        const std::uint64_t from = out.start + out.delivered;
        if (done > from) {
            out.crc = archive::Crc32(out.crc, window.Data() + from, static_cast<std::size_t>(done - from));
            out.delivered = done - out.start;
        }
        return;
    }
    while (window.flushed < upTo) {
        const std::size_t at = window.flushed & (window.Size() - 1);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(upTo - window.flushed, window.Size() - at));
        out.Deliver(window.flushed, window.Data() + at, n);
        window.flushed += n;
    }
}

}  // namespace rarunpack
