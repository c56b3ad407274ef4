// Lists a RAR archive held in memory, then tests every entry with a password on
// offer. An entry is only ever handed over whole and with the CRC its header
// gives; anything else is a fault.
#include "archive/RarReader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxHeaders = 256;
// Keeps one run's memory and time small; the reader's own limit is far larger.
constexpr std::uint64_t kMaxEntrySize = 16u << 20;

int Answer(unsigned message, std::intptr_t first, std::intptr_t second, std::string& collected) {
    if (message == UCM_NEEDPASSWORD && second > 0) {
        std::snprintf(reinterpret_cast<char*>(first), static_cast<std::size_t>(second), "%s", "password");
    } else if (message == UCM_PROCESSDATA) {
        collected.append(reinterpret_cast<const char*>(first), static_cast<std::size_t>(second));
    } else if (message == UCM_CHANGEVOLUME && second == RAR_VOL_ASK) {
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(bytes), size);
    for (const int mode : {RAR_OM_LIST, RAR_OM_EXTRACT}) {
        std::string collected;
        CRarReader reader;
        reader.SetMaxEntrySize(kMaxEntrySize);
        reader.SetCallback([&collected](unsigned m, std::intptr_t a, std::intptr_t b) {
            return Answer(m, a, b, collected);
        });
        if (reader.OpenBuffer(archive, mode) != ERAR_SUCCESS) return 0;
        RarHeaderData header;
        for (std::size_t n = 0; n < kMaxHeaders && reader.ReadHeader(header) == ERAR_SUCCESS; ++n) {
            collected.clear();
            const bool split = (header.flags & kRarFileSplitAfter) != 0;
            const int result = reader.ProcessFile(mode == RAR_OM_EXTRACT ? RAR_TEST : RAR_SKIP);
            if (result != ERAR_SUCCESS) {
                if (!collected.empty()) __builtin_trap();
                continue;
            }
            if (mode == RAR_OM_LIST || (header.flags & kRarFileDictionaryMask) == kRarFileDirectory) continue;
            // A split entry cannot end well in a single volume; a whole one must be exact.
            if (split) __builtin_trap();
            const auto crc = static_cast<std::uint32_t>(
                crc32_z(0, reinterpret_cast<const unsigned char*>(collected.data()), collected.size()));
            if (collected.size() != header.unpSize || crc != header.fileCRC) __builtin_trap();
        }
    }
    return 0;
}
