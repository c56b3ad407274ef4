// The text of an INI file as a list of lines, with the lookups and edits of the
// profile-string functions. It does no file input or output (IniFile does).
//
// Lines are kept as they were read, so an edit leaves every other line, blank
// lines, comments and lines it cannot parse included, exactly where it was.
// A line is a section header ("[name]"), a key line ("key=value"), or other
// text: blank, a comment (first non-blank character ';') or a malformed line.
// Section and key names match without regard to ASCII case, after trimming of
// blanks; the first matching section, and in it the first matching key, wins.
//
// A parsed document finds its names through a hash index, so that looking up
// every key of a large section costs no more than reading it. An edit drops the
// index (edited documents are written and forgotten); lookups then scan the lines.
// The index is never changed once built: copies share it, and a parsed
// document may be read by several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

using IniEntries = std::vector<std::pair<std::string, std::string>>;

class IniDocument {
public:
    // `text` is UTF-8; lines end with "\n" or "\r\n".
    static IniDocument Parse(std::string_view text);
    // The lines joined with "\n", the last one ended too; empty for no lines.
    std::string Serialize() const;

    // The value as read: trimmed, then one pair of matching surrounding quotes
    // (double or single) removed.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The keys of the first matching section in file order, each key once (its
    // first line), with their values as Get gives them.
    IniEntries Section(std::string_view section) const;
    std::vector<std::string> Keys(std::string_view section) const;
    // Every section name once, in file order, spelled as first found.
    std::vector<std::string> SectionNames() const;
    bool HasSection(std::string_view section) const;

    // Edits return false, and change nothing, for a name or value that cannot be
    // stored without changing the file's structure, or that is not valid UTF-8
    // (see IsStorable*): the file holds UTF-8 text and nothing else.
    // The first matching key line is rewritten in place; a new key goes after
    // the last non-blank line of the section; a new section goes at the end.
    bool Set(std::string_view section, std::string_view key, std::string_view value);
    bool SetMany(std::string_view section, const IniEntries& entries);
    // Appends an empty section unless one of that name exists.
    bool AddSection(std::string_view section);
    // Removes every line of that key in the first matching section.
    void RemoveKey(std::string_view section, std::string_view key);
    // Removes every section of that name, each with all of its lines.
    void RemoveSection(std::string_view section);
    // The section holds exactly `entries` afterwards, at the place of its first
    // occurrence (or at the end); no entries removes it.
    bool ReplaceSection(std::string_view section, const IniEntries& entries);

    static bool IsStorableSection(std::string_view section);
    static bool IsStorableKey(std::string_view key);
    static bool IsStorableValue(std::string_view value);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;
        Kind kind = Kind::Other;
        std::string name;   // section or key name, trimmed
        std::string value;  // key lines: the value as read
    };
    struct Range {
        size_t header;  // index of the section header
        size_t end;     // one past the section's last line
    };

    // Where the first occurrence of every section, and in it the first line of
    // every key, lies; names folded as they match.
    struct Index {
        struct Section {
            Range range;
            std::vector<size_t> firstKeys;                 // key lines, in file order
            std::unordered_map<std::string, size_t> keys;  // folded key -> line
        };
        std::vector<Section> sections;                     // in file order
        std::unordered_map<std::string, size_t> byName;    // folded name -> sections[i]
    };

    static Line ParseLine(std::string text);
    void BuildIndex();
    const Index::Section* IndexedSection(std::string_view section) const;
    // Called first by every edit.
    void DropIndex() { m_index.reset(); }
    std::optional<Range> FindSection(std::string_view section, size_t from = 0) const;
    size_t InsertionPoint(const Range& range) const;
    void AppendSection(std::string_view section, const IniEntries& entries);
    void SetInRange(Range range, std::string_view key, std::string_view value);

    std::vector<Line> m_lines;
    std::shared_ptr<const Index> m_index;  // none after an edit
};

}  // namespace platform
