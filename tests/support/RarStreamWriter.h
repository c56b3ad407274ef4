// Hand-made packed streams for the RAR decoders: the 2.0 and 2.9 coders' bit layout with
// fixed code lengths, so that a test can say symbol by symbol what a stream holds (table
// changes, audio blocks, filters) where no sample reaches.
#pragma once

#include <cstdint>
#include <vector>

namespace rar_stream {

// Bits in the coders' order: most significant first.
class BitWriter {
public:
    void Put(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            if (m_bit == 0) m_bytes.push_back(0);
            if (value >> i & 1) m_bytes.back() |= static_cast<unsigned char>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    void Align() { m_bit = 0; }
    // The filters' variable-length numbers.
    void Number(std::uint32_t v) {
        if (v < 16) {
            Put(0, 2), Put(v, 4);
        } else if (v < 256) {
            Put(1, 2), Put(v, 8);
        } else if (v < 65536) {
            Put(2, 2), Put(v, 16);
        } else {
            Put(3, 2), Put(v, 32);
        }
    }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
    unsigned m_bit = 0;
};

// Code lengths sent through a code-length code in which every symbol has 5 bits, so
// that length value v is sent as v in 5 bits.
inline void PutLengths(BitWriter& w, const std::vector<unsigned char>& lengths, unsigned codeLengthSymbols) {
    for (unsigned i = 0; i < codeLengthSymbols; ++i) w.Put(5, 4);
    for (unsigned char l : lengths) w.Put(l, 5);
}

// A canonical code where the listed symbols all have `length` bits: the code of each is
// its rank among them.
struct FlatCode {
    std::vector<unsigned> symbols;
    unsigned length;
    std::vector<unsigned char> Lengths(unsigned alphabet) const {
        std::vector<unsigned char> l(alphabet, 0);
        for (unsigned s : symbols) l[s] = static_cast<unsigned char>(length);
        return l;
    }
    void Put(BitWriter& w, unsigned symbol) const {
        for (unsigned i = 0; i < symbols.size(); ++i)
            if (symbols[i] == symbol) return w.Put(i, length);
    }
};

// The 2.9/3.x main code: literals, end of block (256), filter (257), short distance 263.
inline FlatCode Lz29Code() {
    FlatCode c{{}, 9};
    for (unsigned s = 0; s < 256; ++s) c.symbols.push_back(s);
    c.symbols.insert(c.symbols.end(), {256, 257, 263});
    return c;
}

inline void PutTables29(BitWriter& w, const FlatCode& code = Lz29Code()) {
    w.Align();
    w.Put(0, 1);  // LZ block
    w.Put(0, 1);  // no old lengths kept
    std::vector<unsigned char> lengths = code.Lengths(299);
    lengths.resize(299 + 60 + 17 + 28, 0);
    PutLengths(w, lengths, 20);
}

// The 2.0 main code: literals, new tables (269), short distance 261.
inline FlatCode Lz20Code() {
    FlatCode c{{}, 9};
    for (unsigned s = 0; s < 256; ++s) c.symbols.push_back(s);
    c.symbols.insert(c.symbols.end(), {261, 269});
    return c;
}

inline FlatCode AudioCode() {
    FlatCode c{{}, 9};
    for (unsigned s = 0; s < 257; ++s) c.symbols.push_back(s);
    return c;
}

inline void PutTables20(BitWriter& w, unsigned audioChannels) {
    w.Put(audioChannels ? 1 : 0, 1);
    w.Put(0, 1);
    std::vector<unsigned char> lengths;
    if (audioChannels) {
        w.Put(audioChannels - 1, 2);
        for (unsigned c = 0; c < audioChannels; ++c) {
            const std::vector<unsigned char> l = AudioCode().Lengths(257);
            lengths.insert(lengths.end(), l.begin(), l.end());
        }
    } else {
        lengths = Lz20Code().Lengths(298);
        lengths.resize(298 + 48 + 28, 0);
    }
    PutLengths(w, lengths, 19);
}

// Bytes of the given length whose CRC-32 is `crc` (the last four bytes set to reach it):
// a stand-in for a filter program, which the decoder knows by length and CRC alone.
inline std::vector<unsigned char> ProgramWithCrc(std::size_t length, std::uint32_t crc) {
    std::uint32_t table[256];
    unsigned char byTop[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
        byTop[c >> 24] = static_cast<unsigned char>(i);
    }
    std::vector<unsigned char> code(length, 0x5A);
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t i = 0; i + 4 < length; ++i) reg = (reg >> 8) ^ table[(reg ^ code[i]) & 0xFF];
    std::uint32_t r = crc ^ 0xFFFFFFFFu;
    unsigned idx[4];
    idx[3] = byTop[r >> 24], r ^= table[idx[3]];
    idx[2] = byTop[(r >> 16) & 0xFF], r ^= table[idx[2]] >> 8;
    idx[1] = byTop[(r >> 8) & 0xFF], r ^= table[idx[1]] >> 16;
    idx[0] = byTop[r & 0xFF];
    for (int k = 0; k < 4; ++k) {
        code[length - 4 + k] = static_cast<unsigned char>((reg ^ idx[k]) & 0xFF);
        reg = (reg >> 8) ^ table[idx[k]];
    }
    return code;
}

// A filter definition after symbol 257: the record's first byte and body.
struct FilterRecord {
    bool newProgram = true;
    std::uint32_t blockStart = 0;  // from the current position
    std::uint32_t blockLength = 0;
    bool giveLength = true;
    std::vector<std::pair<unsigned, std::uint32_t>> registers;
    std::vector<unsigned char> program;  // when newProgram
    bool resetFilters = false;
    std::uint32_t filterNumber = 0;  // with resetFilters false and numbered: 1-based
    bool numbered = false;
};

inline void PutFilter(BitWriter& w, const FlatCode& code, const FilterRecord& f) {
    BitWriter body;
    unsigned first = 0;
    if (f.numbered || f.resetFilters) {
        first |= 0x80;
        body.Number(f.resetFilters ? 0 : f.filterNumber);
    }
    body.Number(f.blockStart);
    if (f.giveLength) {
        first |= 0x20;
        body.Number(f.blockLength);
    }
    if (!f.registers.empty()) {
        first |= 0x10;
        unsigned mask = 0;
        for (const auto& [r, v] : f.registers) mask |= 1u << r;
        body.Put(mask, 7);
        for (unsigned r = 0; r < 7; ++r)
            for (const auto& [reg, v] : f.registers)
                if (reg == r) body.Number(v);
    }
    if (f.newProgram) {
        body.Number(static_cast<std::uint32_t>(f.program.size()));
        for (unsigned char b : f.program) body.Put(b, 8);
    }
    const std::vector<unsigned char>& bytes = body.Bytes();
    code.Put(w, 257);
    const std::size_t n = bytes.size();
    if (n <= 6) {
        w.Put(first | static_cast<unsigned>(n - 1), 8);
    } else if (n <= 262) {
        w.Put(first | 6, 8);
        w.Put(static_cast<std::uint32_t>(n - 7), 8);
    } else {
        w.Put(first | 7, 8);
        w.Put(static_cast<std::uint32_t>(n), 16);
    }
    for (unsigned char b : bytes) w.Put(b, 8);
}

}  // namespace rar_stream
