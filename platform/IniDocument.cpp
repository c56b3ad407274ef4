/*
 * Keeps an INI text as a list of lines, each with its own text beside the name and value read from
 * it, so that an edit leaves the comments and layout around it alone. Parse builds an index of
 * folded names to line positions; lookups use it when it is there and scan the lines otherwise.
 * Both ways must give the same answer: the first section of a name counts, and in it the first key
 * of a name. Public edits call DropIndex before they touch the lines, because inserting or erasing
 * shifts the positions the index holds.
 */
#include "platform/IniDocument.h"

#include "platform/CodePage.h"
#include "platform/ListText.h"

#include <unordered_set>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Trims nothing: callers trim the wanted name, and ParseLine stored the other one trimmed. It has
// to agree with FoldedName, or a scan and the index would match different names. Bytes outside
// ASCII must be equal.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// The form under which two names match: ASCII letters folded, blanks trimmed.
std::string FoldedName(std::string_view name) {
    std::string folded(Trim(name));
    for (char& c : folded) c = FoldAscii(c);
    return folded;
}

// Takes off one pair of matching quotes, after the trim, so blanks inside the quotes stay. The
// size check leaves a value that is a single quote character as it is.
std::string ValueAsRead(std::string_view raw) {
    std::string_view value = Trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// New and changed key lines are built here and go through ParseLine, so the value held in memory
// is the one a reload of the text would give.
std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

}  // namespace

// A line that is neither a section nor a key keeps its text and gets no name: a blank line, a ';'
// comment, a '[' without ']', a line without '=', or one with nothing before it. The first '='
// splits, so "a=b=c" is key "a" with value "b=c".
IniDocument::Line IniDocument::ParseLine(std::string text) {
    Line line;
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
        // The last ']' closes the name, so a name may itself hold a ']'.
        const size_t close = trimmed.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            line.kind = Kind::Section;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
        }
    } else if (!trimmed.empty() && trimmed.front() != ';') {
        const size_t equals = trimmed.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = Trim(trimmed.substr(0, equals));
            if (!key.empty()) {
                line.kind = Kind::Key;
                line.name = std::string(key);
                line.value = ValueAsRead(trimmed.substr(equals + 1));
            }
        }
    }
    // Moved last, because `trimmed` and `key` are views into `text`.
    line.text = std::move(text);
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Every carriage return before the line end goes: one written back
        // before the "\n" would read as part of the line end.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        document.m_lines.push_back(ParseLine(std::string(line)));
        // The last line needs no '\n'. When there is one, the text is empty after it and the loop
        // ends, so "a\n" gives one line, not two.
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    document.BuildIndex();
    return document;
}

void IniDocument::BuildIndex() {
    auto index = std::make_shared<Index>();
    Index::Section* current = nullptr;  // none inside a later copy of a section
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Kind::Section) {
            if (current) current->range.end = i;
            current = nullptr;
            if (index->byName.emplace(FoldedName(line.name), index->sections.size()).second) {
                index->sections.push_back({Range{i, m_lines.size()}, {}, {}});
                // Taken afresh after each push_back, which may move the sections in memory.
                current = &index->sections.back();
            }
        } else if (line.kind == Kind::Key && current) {
            // The emplace succeeds for the first key of a name alone, so firstKeys lists line
            // positions in file order without repeats, as Section() needs.
            if (current->keys.emplace(FoldedName(line.name), i).second) current->firstKeys.push_back(i);
        }
    }
    m_index = std::move(index);
}

// Needs m_index to be set; callers test it first.
const IniDocument::Index::Section* IniDocument::IndexedSection(std::string_view section) const {
    const auto found = m_index->byName.find(FoldedName(section));
    return found == m_index->byName.end() ? nullptr : &m_index->sections[found->second];
}

// Ends each line with '\n', so "a=1\r\nb=2" comes back as "a=1\nb=2\n".
std::string IniDocument::Serialize() const {
    std::string text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += '\n';
    }
    return text;
}

bool IniDocument::IsStorableSection(std::string_view section) {
    return !Trim(section).empty() && !HasLineBreakOrZero(section) && IsValidUtf8(section);
}

// Refuses keys that ParseLine would read back as something else: "a=b" would become key "a", a
// leading '[' could open a section, and a leading ';' would make a comment.
bool IniDocument::IsStorableKey(std::string_view key) {
    const std::string_view trimmed = Trim(key);
    return !trimmed.empty() && !HasLineBreakOrZero(key) && trimmed.find('=') == std::string_view::npos &&
           trimmed.front() != '[' && trimmed.front() != ';' && IsValidUtf8(key);
}

bool IniDocument::IsStorableValue(std::string_view value) {
    return !HasLineBreakOrZero(value) && IsValidUtf8(value);
}

// The index knows just the first section of each name, so a search from a later line has to scan.
// The range runs from the header line up to, not including, the next header of whatever name.
std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section, size_t from) const {
    if (m_index && from == 0) {
        const Index::Section* indexed = IndexedSection(section);
        return indexed ? std::optional<Range>(indexed->range) : std::nullopt;
    }
    const std::string_view wanted = Trim(section);
    for (size_t i = from; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Section || !SameName(m_lines[i].name, wanted)) continue;
        size_t end = i + 1;
        while (end < m_lines.size() && m_lines[end].kind != Kind::Section) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

// Steps back over blank lines at the section's end but stops below the header. With the header at
// 0, a key at 1, a blank at 2 and the next section at 3, a new key goes in at 2, above the blank.
size_t IniDocument::InsertionPoint(const Range& range) const {
    size_t at = range.end;
    while (at > range.header + 1 && Trim(m_lines[at - 1].text).empty()) --at;
    return at;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    if (m_index) {
        const Index::Section* indexed = IndexedSection(section);
        if (!indexed) return std::nullopt;
        const auto found = indexed->keys.find(FoldedName(key));
        if (found == indexed->keys.end()) return std::nullopt;
        return m_lines[found->second].value;
    }
    const auto range = FindSection(section);
    if (!range) return std::nullopt;
    const std::string_view wanted = Trim(key);
    for (size_t i = range->header + 1; i < range->end; ++i) {
        if (m_lines[i].kind == Kind::Key && SameName(m_lines[i].name, wanted)) return m_lines[i].value;
    }
    return std::nullopt;
}

IniEntries IniDocument::Section(std::string_view section) const {
    IniEntries entries;
    if (m_index) {
        if (const Index::Section* indexed = IndexedSection(section)) {
            entries.reserve(indexed->firstKeys.size());
            for (size_t i : indexed->firstKeys) entries.emplace_back(m_lines[i].name, m_lines[i].value);
        }
        return entries;
    }
    const auto range = FindSection(section);
    if (!range) return entries;
    // A section may hold tens of thousands of keys: each is looked up among the
    // ones already taken by its folded name, never compared with all of them.
    std::unordered_set<std::string> seen;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const Line& line = m_lines[i];
        if (line.kind != Kind::Key) continue;
        if (seen.insert(FoldedName(line.name)).second) entries.emplace_back(line.name, line.value);
    }
    return entries;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    for (auto& entry : Section(section)) keys.push_back(std::move(entry.first));
    return keys;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    if (m_index) {
        for (const Index::Section& section : m_index->sections) names.push_back(m_lines[section.range.header].name);
        return names;
    }
    // Names come out as first spelled, in file order: "[A]", "[b]", "[a]" give "A" and "b".
    std::unordered_set<std::string> seen;
    for (const Line& line : m_lines) {
        if (line.kind == Kind::Section && seen.insert(FoldedName(line.name)).second) names.push_back(line.name);
    }
    return names;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section).has_value(); }

bool IniDocument::AddSection(std::string_view section) {
    DropIndex();
    if (!IsStorableSection(section)) return false;
    if (!HasSection(section)) AppendSection(section, {});
    return true;
}

// Callers check the names and values first. A blank line is put before the header unless the
// document is empty or already ends in one. A key given twice is written twice, and lookups then
// take the first.
void IniDocument::AppendSection(std::string_view section, const IniEntries& entries) {
    if (!m_lines.empty() && !Trim(m_lines.back().text).empty()) m_lines.push_back(ParseLine(""));
    m_lines.push_back(ParseLine("[" + std::string(Trim(section)) + "]"));
    for (const auto& [key, value] : entries) m_lines.push_back(ParseLine(KeyLine(Trim(key), value)));
}

// Changes the first line with this key, the one Get reads; later repeats stay. An insertion makes
// the caller's range out of date.
void IniDocument::SetInRange(Range range, std::string_view key, std::string_view value) {
    const std::string_view wanted = Trim(key);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Line& line = m_lines[i];
        if (line.kind == Kind::Key && SameName(line.name, wanted)) {
            line = ParseLine(KeyLine(line.name, value));  // the stored spelling stays
            return;
        }
    }
    const size_t at = InsertionPoint(range);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), ParseLine(KeyLine(wanted, value)));
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    return SetMany(section, {{std::string(key), std::string(value)}});
}

bool IniDocument::SetMany(std::string_view section, const IniEntries& entries) {
    DropIndex();
    if (!IsStorableSection(section)) return false;
    // All pairs are checked before a line changes, so one refused pair leaves the whole document
    // as it was.
    for (const auto& [key, value] : entries)
        if (!IsStorableKey(key) || !IsStorableValue(value)) return false;
    for (const auto& [key, value] : entries) {
        // Searched again for each pair, since the one before may have added a line or the section
        // itself. A key given twice ends up with its later value.
        if (const auto range = FindSection(section)) {
            SetInRange(*range, key, value);
        } else {
            AppendSection(section, {{key, value}});
        }
    }
    return true;
}

void IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    DropIndex();
    const auto range = FindSection(section);
    if (!range) return;
    const std::string_view wanted = Trim(key);
    // Shrinks with each erased line, so the loop does not run into the next section. Repeats of
    // the key go too; otherwise the next one would become the value Get finds.
    size_t end = range->end;
    for (size_t i = range->header + 1; i < end;) {
        if (m_lines[i].kind == Kind::Key && SameName(m_lines[i].name, wanted)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
        } else {
            ++i;
        }
    }
}

void IniDocument::RemoveSection(std::string_view section) {
    DropIndex();
    // Repeats until no section of the name is left, because a later copy would become the first
    // one.
    while (const auto range = FindSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
}

bool IniDocument::ReplaceSection(std::string_view section, const IniEntries& entries) {
    DropIndex();
    if (!IsStorableSection(section)) return false;
    for (const auto& [key, value] : entries)
        if (!IsStorableKey(key) || !IsStorableValue(value)) return false;
    // An empty list removes the section, header included, rather than leaving a bare header.
    if (entries.empty()) {
        RemoveSection(section);
        return true;
    }
    const auto first = FindSection(section);
    if (!first) {
        AppendSection(section, entries);
        return true;
    }
    // Later sections of the same name would show through once this one is
    // replaced; they go first, so the first one's indices stay valid.
    while (const auto later = FindSection(section, first->end)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(later->header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(later->end));
    }
    // Blank lines that separated the section from the next one stay.
    const size_t bodyEnd = InsertionPoint(*first);
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(first->header + 1),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
    std::vector<Line> body;
    for (const auto& [key, value] : entries) body.push_back(ParseLine(KeyLine(Trim(key), value)));
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(first->header + 1), body.begin(), body.end());
    return true;
}

}  // namespace platform
