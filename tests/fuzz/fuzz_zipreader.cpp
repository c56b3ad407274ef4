// Lists an archive held in memory, then reads every entry with two passwords on offer.
#include "archive/ZipReader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace {

// Each read parses the archive again, so only the first entries are read.
constexpr std::size_t kMaxEntriesRead = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(bytes), size);
    std::vector<ZipEntryInfo> entries;
    if (CZipReader::ListBuffer(archive, entries) != ZipResult::Ok) return 0;

    const ZipPasswordCallback passwords = [](int attempt) -> std::optional<std::string> {
        if (attempt == 0) return "password";
        if (attempt == 1) return "secret";
        return std::nullopt;
    };
    std::unordered_set<std::string> seen;
    std::vector<char> data;
    for (std::size_t i = 0; i < entries.size() && i < kMaxEntriesRead; ++i) {
        const ZipEntryInfo& entry = entries[i];
        const ZipResult result = CZipReader::ExtractBuffer(archive, entry.name, data, passwords);
        // A name read twice gives the first entry of that name, so only first ones are checked.
        if (!seen.insert(entry.name).second) continue;
        if (result != ZipResult::Ok) {
            if (!data.empty()) __builtin_trap();
            continue;
        }
        const auto crc = static_cast<std::uint32_t>(
            crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
        if (data.size() != entry.uncompressedSize || crc != entry.crc32) __builtin_trap();
    }
    return 0;
}
