#include "archive/Crc32.h"

#include <libdeflate.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace archive {

namespace {

#if defined(__x86_64__)

// Folding constants of the bit-reflected polynomial: a 128-bit lane moved on by D bits is
// its low half times x^(D+32) and its high half times x^(D-32), modulo the polynomial,
// bit-reflected and shifted left by one.
constexpr std::uint64_t kFold2048Low = 0x11542778a, kFold2048High = 0x1322d1430;
constexpr std::uint64_t kFold512Low = 0x154442bd4, kFold512High = 0x1c6e41596;
constexpr std::uint64_t kFold384Low = 0x3db1ecdc, kFold384High = 0x174359406;
constexpr std::uint64_t kFold256Low = 0xf1da05aa, kFold256High = 0x15a546366;
constexpr std::uint64_t kFold128Low = 0x1751997d0, kFold128High = 0xccaa009e;

// Below this the set-up of the wide path costs more than it saves.
constexpr std::size_t kWideMinimum = 1024;

#define TL_WIDE_CRC __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul,sse4.1")))

TL_WIDE_CRC inline __m512i Fold512(__m512i x, __m512i constants) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, constants, 0x00), _mm512_clmulepi64_epi128(x, constants, 0x11));
}

TL_WIDE_CRC inline __m128i Fold128(__m128i x, std::uint64_t low, std::uint64_t high) {
    const __m128i k = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

TL_WIDE_CRC inline __m512i Broadcast(std::uint64_t low, std::uint64_t high) {
    return _mm512_set_epi64(static_cast<long long>(high), static_cast<long long>(low), static_cast<long long>(high),
                            static_cast<long long>(low), static_cast<long long>(high), static_cast<long long>(low),
                            static_cast<long long>(high), static_cast<long long>(low));
}

// size >= kWideMinimum.
TL_WIDE_CRC std::uint32_t WideCrc32(std::uint32_t crc, const unsigned char* p, std::size_t size) {
    // The register starts as the inverted CRC, which folds in with the first bytes.
    __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    size -= 256;
    const __m512i by2048 = Broadcast(kFold2048Low, kFold2048High);
    while (size >= 256) {
        x0 = _mm512_xor_si512(Fold512(x0, by2048), _mm512_loadu_si512(p));
        x1 = _mm512_xor_si512(Fold512(x1, by2048), _mm512_loadu_si512(p + 64));
        x2 = _mm512_xor_si512(Fold512(x2, by2048), _mm512_loadu_si512(p + 128));
        x3 = _mm512_xor_si512(Fold512(x3, by2048), _mm512_loadu_si512(p + 192));
        p += 256;
        size -= 256;
    }
    const __m512i by512 = Broadcast(kFold512Low, kFold512High);
    x1 = _mm512_xor_si512(x1, Fold512(x0, by512));
    x2 = _mm512_xor_si512(x2, Fold512(x1, by512));
    x3 = _mm512_xor_si512(x3, Fold512(x2, by512));
    while (size >= 64) {
        x3 = _mm512_xor_si512(Fold512(x3, by512), _mm512_loadu_si512(p));
        p += 64;
        size -= 64;
    }
    // The four lanes onto the last.
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, x3);
    __m128i v = lanes[3];
    v = _mm_xor_si128(v, Fold128(lanes[0], kFold384Low, kFold384High));
    v = _mm_xor_si128(v, Fold128(lanes[1], kFold256Low, kFold256High));
    v = _mm_xor_si128(v, Fold128(lanes[2], kFold128Low, kFold128High));
    while (size >= 16) {
        v = _mm_xor_si128(Fold128(v, kFold128Low, kFold128High), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        size -= 16;
    }
    // What is left is the CRC register's effect of these 16 bytes taken as data from a
    // zero register: libdeflate finishes it, and the tail.
    alignas(16) unsigned char last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), v);
    const std::uint32_t folded = libdeflate_crc32(0xFFFFFFFFu, last, sizeof last);
    return size > 0 ? libdeflate_crc32(folded, p, size) : folded;
}

bool HasWideCrc() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul");
    return has;
}

#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (size >= kWideMinimum && HasWideCrc()) return WideCrc32(crc, p, size);
#endif
    return libdeflate_crc32(crc, p, size);
}

}  // namespace archive
