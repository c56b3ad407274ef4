#pragma once

// The data filters of RAR 2.9/3.x archives. The archive carries each filter as a program
// for a virtual machine; only the standard programs the archiver writes are run here,
// recognised by their length and CRC-32 and carried out natively.

#include <cstddef>
#include <cstdint>

namespace rarunpack {

enum class FilterType { Unknown, E8, E8E9, Itanium, Delta, Rgb, Audio };

// The filters' working memory: a filtered block is at most this long (the delta, RGB and
// audio filters write their output after their input, so theirs is half of it).
constexpr std::uint32_t kFilterMemorySize = 0x40000;

FilterType IdentifyFilter(const unsigned char* code, std::size_t size);

// Filters the block memory[0, length) as `type` with the registers the stream gave it;
// fileOffset is the block's position in the entry. The result lies at
// memory[*resultOffset, *resultOffset + length). False when the parameters do not fit.
bool RunFilter(FilterType type, const std::uint32_t regs[7], std::uint32_t fileOffset,
               unsigned char* memory, std::uint32_t length, std::uint32_t* resultOffset);

}  // namespace rarunpack
