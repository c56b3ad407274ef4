// Parses arbitrary bytes as an INI file the way the INI layer reads one, then
// checks that its edits keep what they promise on whatever the file held.
#include "platform/CodePage.h"
#include "platform/IniDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text = platform::ToUtf8FromLegacy(std::string_view(reinterpret_cast<const char*>(bytes), size));
    Check(platform::IsValidUtf8(text));
    platform::IniDocument document = platform::IniDocument::Parse(text);

    // What is written reads back as the same document.
    const std::string serialized = document.Serialize();
    Check(platform::IniDocument::Parse(serialized).Serialize() == serialized);

    const auto names = document.SectionNames();
    const std::string section = names.empty() ? "S" : names.front();
    for (const auto& name : names) Check(document.HasSection(name));
    for (const auto& [key, value] : document.Section(section)) Check(document.Get(section, key) == value);

    // A write is read back, and touches no other section.
    const auto otherSections = names.size();
    if (document.Set(section, "fuzz key", "fuzz value")) {
        Check(document.Get(section, "FUZZ KEY") == "fuzz value");
        Check(document.SectionNames().size() == otherSections + (names.empty() ? 1 : 0));
    }
    document.RemoveKey(section, "fuzz key");
    Check(!document.Get(section, "fuzz key").has_value());

    if (document.ReplaceSection(section, {{"a", "1"}, {"b", "2"}})) {
        const auto entries = document.Section(section);
        Check(entries.size() == 2 && entries[0].second == "1" && entries[1].second == "2");
    }
    document.RemoveSection(section);
    Check(!document.HasSection(section));
    Check(platform::IniDocument::Parse(document.Serialize()).Serialize() == document.Serialize());
    return 0;
}
