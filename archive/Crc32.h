#pragma once

// CRC-32 of the gzip/ZIP/RAR polynomial, with the same calling convention as zlib's
// crc32 (pass 0 to start, the last result to go on). On processors with 512-bit
// carry-less multiply it folds 256 bytes a step (several times libdeflate's 16 GB/s on
// a large entry); elsewhere, and for short pieces, it is libdeflate's.

#include <cstddef>
#include <cstdint>

namespace archive {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace archive
