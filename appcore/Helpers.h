// Free helpers that every subsystem calls. They keep no state of their own and
// read only what start-up fixed.
#pragma once

#include "platform/Launch.h"

#include <string>
#include <string_view>

using platform::LaunchWithArgument;

// A decimal number from a text (leading blanks, a sign, digits); 0 for none, an
// empty text or no digits. Out-of-range values keep their low 32 bits.
int AtoiOrZero(const char* text);

// The local path named by a "file:" address or by an absolute path; empty for web,
// FTP and resource addresses and for any other text.
std::string UrlToLocalPath(std::string_view urlOrPath);

// Whether the text ends, in any case, with ".zip", ".maff" or ".rar": the names the
// reader opens as archives.
bool HasArchiveExtension(std::string_view text);

// A file name made of a title (a page's, a favorite's): '/' and NUL replaced, a
// leading '.' too (it would hide the file), never empty.
std::string FileNameFromTitle(std::string_view title);

// Whether the name ends, in any case, with ".mht" or ".mhtml": a saved web page in
// one file, which the engine shows only from a local file.
bool HasMhtmlExtension(std::string_view name);

// Whether the text after the name's last '.' is a document extension (any case).
bool IsDocumentExtension(std::string_view name);

// Deletes a file or a folder with its content, silently; with toTrash it is moved
// to the desktop's trash instead (when that is on the same file system). Nothing
// happens for an empty or missing path.
void DeleteFileOrFolder(const std::string& path, bool toTrash);
