// The profile-string functions: values in sections of INI files.
//
// Section and key names match without regard to ASCII case, after trimming of
// blanks, and the first match wins. A value reads trimmed of blanks, with one
// pair of matching surrounding quotes (double or single) removed. Files are
// written in UTF-8 without a byte-order mark and read as UTF-8 (a byte-order
// mark skipped); a line that is not valid UTF-8 is read as GB18030, on its own,
// so one legacy line never changes how the others read. Lines that are
// neither a section header nor "key=value" are ignored on reading and kept as
// they stand on writing; so are all lines a write does not change.
//
// Every read goes to the file; a file whose identity, size and times show it
// unchanged since it was last parsed (and that had settled before then) is not
// parsed again. Every write reads the file, changes it and
// replaces it atomically under a process-wide lock for that file, so writes of
// two threads to one file never lose each other's values, and a failed write
// (false) leaves the old file as it was, with errno telling why. A write
// refuses (false, errno EILSEQ, nothing written) a name or value that is not
// valid UTF-8, and one that would change the file's structure: a line break or
// zero byte anywhere, an empty name, a key holding '=' or beginning with '[' or
// ';'. So a written file is valid UTF-8 throughout. The file's folder must exist; the file is created as needed.
#pragma once

#include "platform/AtomicFile.h"
#include "platform/IniDocument.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// nullopt when the file, the section or the key is absent (or unreadable).
std::optional<std::string> IniReadString(const std::string& file, std::string_view section, std::string_view key);

// Several keys of one section in one read: for each key, what IniReadString gives.
std::vector<std::optional<std::string>> IniReadStrings(const std::string& file, std::string_view section,
                                                       const std::vector<std::string_view>& keys);

// Replaces the first matching key in place, or appends the key to the end of
// its section, creating the section (at the end of the file) and the file.
bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                    std::string_view value);

// Several keys of one section in one atomic write, each as IniWriteString would.
bool IniWriteStrings(const std::string& file, std::string_view section,
                     const std::vector<std::pair<std::string, std::string>>& values);

// Deleting what is absent succeeds and leaves a missing file missing.
bool IniDeleteKey(const std::string& file, std::string_view section, std::string_view key);
// Removes every section of that name with all its lines.
bool IniDeleteSection(const std::string& file, std::string_view section);

// The section afterwards holds exactly `entries`, in their order, at the place
// of the section's first occurrence (or at the end of the file); no entries
// removes the section. One atomic write.
bool IniReplaceSection(const std::string& file, std::string_view section,
                       const std::vector<std::pair<std::string, std::string>>& entries);

// The keys of a section in file order, each once (the first line of a key
// counts), with values as IniReadString gives them.
std::vector<std::pair<std::string, std::string>> IniReadSection(const std::string& file, std::string_view section);
std::vector<std::string> IniSectionKeys(const std::string& file, std::string_view section);
// Every section name once, in file order.
std::vector<std::string> IniSectionNames(const std::string& file);

// The level below, for stores kept in the INI form: the file's lines (none
// when it is missing or unreadable, as `status` tells), and one locked
// read-edit-write of them. `edit` returns false to refuse; an edit that changes
// no line writes nothing. The result is false when refused (errno EILSEQ) or not
// written (errno of the failed read or write).
IniDocument IniLoadDocument(const std::string& file, ReadStatus* status = nullptr);
bool IniUpdateDocument(const std::string& file, const std::function<bool(IniDocument&)>& edit);

}  // namespace platform
