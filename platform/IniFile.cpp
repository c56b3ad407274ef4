#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/FileStampCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Parsed files kept for the next read; a start-up reads one INI file a few dozen times.
constexpr std::size_t kDocumentCacheCapacity = 4;
// A file changed at most this long before it was read is not kept: a change within the
// same tick of the file system's clock (two seconds on FAT) could leave its stamp as it
// was. Anything written after a read comes later than this and shows in the stamp.
constexpr time_t kUnsettledSeconds = 3;

// Never destroyed: threads may still read settings while the process exits.
FileStampCache<IniDocument>& TheDocumentCache() {
    static auto* const cache = new FileStampCache<IniDocument>(kDocumentCacheCapacity);
    return *cache;
}

// The file's text as UTF-8 (a text that is UTF-8 already is not copied), each line
// on its own.
std::string_view TextAsUtf8(std::string_view text, std::string& converted) {
    if (IsValidUtf8(text)) return text;
    converted = LinesToUtf8FromLegacy(text);
    return converted;
}

bool ReadAll(int fd, std::size_t sizeHint, std::string& bytes) {
    bytes.clear();
    bytes.reserve(sizeHint);
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

struct LoadedFile {
    ReadStatus status = ReadStatus::Missing;
    std::shared_ptr<const IniDocument> document;
};

LoadedFile Load(const std::string& file) {
    LoadedFile loaded;
    static const auto empty = std::make_shared<const IniDocument>();
    loaded.document = empty;
    const time_t now = std::time(nullptr);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        loaded.status = errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
        return loaded;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        const int statError = errno;
        close(fd);
        errno = statError;
        loaded.status = ReadStatus::Failed;
        return loaded;
    }
    // The stamp is the one taken before the read: a change during the read leaves the
    // file with another.
    const FileStamp stamp(info);
    if (auto cached = TheDocumentCache().Find(file, stamp)) {
        close(fd);
        loaded.status = ReadStatus::Ok;
        loaded.document = std::move(cached);
        return loaded;
    }
    std::string bytes;
    const bool read = ReadAll(fd, static_cast<std::size_t>(info.st_size), bytes);
    const int readError = errno;
    close(fd);
    if (!read) {
        errno = readError;
        loaded.status = ReadStatus::Failed;
        return loaded;
    }
    loaded.status = ReadStatus::Ok;
    std::string_view text = bytes;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    std::string converted;
    auto document = std::make_shared<const IniDocument>(IniDocument::Parse(TextAsUtf8(text, converted)));
    if (S_ISREG(info.st_mode) && stamp.SettledBefore(now, kUnsettledSeconds)) TheDocumentCache().Store(file, stamp, document);
    loaded.document = std::move(document);
    return loaded;
}

}  // namespace

IniDocument IniLoadDocument(const std::string& file, ReadStatus* status) {
    LoadedFile loaded = Load(file);
    if (status) *status = loaded.status;
    return *loaded.document;
}

bool IniUpdateDocument(const std::string& file, const std::function<bool(IniDocument&)>& edit) {
    auto lock = LockFileForUpdate(file);
    LoadedFile loaded = Load(file);
    if (loaded.status == ReadStatus::Failed) return false;
    const std::string before = loaded.document->Serialize();
    IniDocument document = *loaded.document;
    if (!edit(document)) {
        errno = EILSEQ;
        return false;
    }
    const std::string after = document.Serialize();
    // Unchanged lines keep the file as it is (its line ends and byte-order mark
    // too), and a missing file missing.
    if (after == before && (loaded.status == ReadStatus::Ok || after.empty())) return true;
    // The new file has a stamp of its own; the old document only takes room.
    TheDocumentCache().Forget(file);
    return WriteFileAtomically(file, after);
}

std::optional<std::string> IniReadString(const std::string& file, std::string_view section, std::string_view key) {
    return Load(file).document->Get(section, key);
}

std::vector<std::optional<std::string>> IniReadStrings(const std::string& file, std::string_view section,
                                                       const std::vector<std::string_view>& keys) {
    const LoadedFile loaded = Load(file);
    std::vector<std::optional<std::string>> values;
    values.reserve(keys.size());
    for (std::string_view key : keys) values.push_back(loaded.document->Get(section, key));
    return values;
}

bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    return IniUpdateDocument(file, [&](IniDocument& document) { return document.Set(section, key, value); });
}

bool IniWriteStrings(const std::string& file, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& values) {
    return IniUpdateDocument(file, [&](IniDocument& document) { return document.SetMany(section, values); });
}

bool IniDeleteKey(const std::string& file, std::string_view section, std::string_view key) {
    return IniUpdateDocument(file, [&](IniDocument& document) {
        document.RemoveKey(section, key);
        return true;
    });
}

bool IniDeleteSection(const std::string& file, std::string_view section) {
    return IniUpdateDocument(file, [&](IniDocument& document) {
        document.RemoveSection(section);
        return true;
    });
}

bool IniReplaceSection(const std::string& file, std::string_view section,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    return IniUpdateDocument(file, [&](IniDocument& document) { return document.ReplaceSection(section, entries); });
}

std::vector<std::pair<std::string, std::string>> IniReadSection(const std::string& file, std::string_view section) {
    return Load(file).document->Section(section);
}

std::vector<std::string> IniSectionKeys(const std::string& file, std::string_view section) {
    return Load(file).document->Keys(section);
}

std::vector<std::string> IniSectionNames(const std::string& file) { return Load(file).document->SectionNames(); }

}  // namespace platform
