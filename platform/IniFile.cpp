#include "platform/IniFile.h"

#include "platform/CodePage.h"

namespace platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct LoadedFile {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;  // as stored
    IniDocument document;
};

LoadedFile Load(const std::string& file) {
    LoadedFile loaded;
    loaded.status = ReadWholeFile(file, loaded.bytes);
    if (loaded.status != ReadStatus::Ok) return loaded;
    std::string_view text = loaded.bytes;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    loaded.document = IniDocument::Parse(ToUtf8FromLegacy(text));
    return loaded;
}

}  // namespace

IniDocument IniLoadDocument(const std::string& file, ReadStatus* status) {
    LoadedFile loaded = Load(file);
    if (status) *status = loaded.status;
    return std::move(loaded.document);
}

bool IniUpdateDocument(const std::string& file, const std::function<bool(IniDocument&)>& edit) {
    auto lock = LockFileForUpdate(file);
    LoadedFile loaded = Load(file);
    if (loaded.status == ReadStatus::Failed) return false;
    const std::string before = loaded.document.Serialize();
    if (!edit(loaded.document)) return false;
    const std::string after = loaded.document.Serialize();
    // Unchanged lines keep the file as it is (its line ends and byte-order mark
    // too), and a missing file missing.
    if (after == before && (loaded.status == ReadStatus::Ok || after.empty())) return true;
    return WriteFileAtomically(file, after);
}

std::optional<std::string> IniReadString(const std::string& file, std::string_view section, std::string_view key) {
    return Load(file).document.Get(section, key);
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
    return Load(file).document.Section(section);
}

std::vector<std::string> IniSectionKeys(const std::string& file, std::string_view section) {
    return Load(file).document.Keys(section);
}

std::vector<std::string> IniSectionNames(const std::string& file) { return Load(file).document.SectionNames(); }

}  // namespace platform
