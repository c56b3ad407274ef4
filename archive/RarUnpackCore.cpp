#include "archive/RarUnpackCore.h"

#include <algorithm>
#include <new>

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
        m_bitPos -= static_cast<std::uint64_t>(keepFrom) * 8;
        m_end = kept;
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
        m_refillAt = static_cast<std::uint64_t>(m_end + kPad - 16) * 8;
    }
    // Past the end: stay where the look-ahead still reads inside the zero padding.
    if (m_bitPos > m_refillAt) m_bitPos = m_refillAt;
}

bool BitInput::HasBytes(std::size_t count) {
    const std::uint64_t at = (m_bitPos + 7) >> 3;
    if (!m_eof && at + count > m_end) Refill();
    return ((m_bitPos + 7) >> 3) + count <= m_end;
}

bool BitInput::Exhausted() const {
    if (!m_eof) return false;
    const std::uint64_t endBits = static_cast<std::uint64_t>(m_end) * 8;
    if (m_bitPos >= endBits) return true;
    if (endBits - m_bitPos >= 8) return false;
    return Peek(static_cast<unsigned>(endBits - m_bitPos)) == 0;
}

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
    std::size_t want = 1;
    while (want < size) want <<= 1;
    if (m_data && Size() >= want) return true;
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[want]);
    if (!grown) return false;
    // A fresh window needs no clearing: no distance reaches past the bytes written since
    // the chain began. A grown one keeps only the old ring's bytes; the rest reads as zero.
    if (m_data) {
        std::memset(grown.get(), 0, want);
        const std::uint64_t keep = std::min<std::uint64_t>(pos, Size());
        for (std::uint64_t p = pos - keep; p < pos; ++p) grown[p & (want - 1)] = m_data[p & m_mask];
    }
    m_data = std::move(grown);
    m_mask = want - 1;
    return true;
}

void Window::Release() {
    m_data.reset();
    m_mask = 0;
    pos = flushed = 0;
}

void Window::CopyOut(std::uint64_t from, std::uint64_t to, unsigned char* dest) const {
    while (from < to) {
        const std::size_t at = from & m_mask;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, Size() - at));
        std::memcpy(dest, m_data.get() + at, n);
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
    }
    delivered += n;
}

void FlushPlain(Window& window, EntryOutput& out, std::uint64_t upTo) {
    while (window.flushed < upTo) {
        const std::size_t at = window.flushed & (window.Size() - 1);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(upTo - window.flushed, window.Size() - at));
        out.Deliver(window.flushed, window.Data() + at, n);
        window.flushed += n;
    }
}

}  // namespace rarunpack
