// Replacing a file the user owns so that a crash, a full disk or a failed
// write leaves either the old content or the new, never half of it, and the
// per-file lock that serialises a read-modify-write of one file within the
// process.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// Whether the file exists and could be read; `bytes` holds its content.
enum class ReadStatus { Ok, Missing, Failed };
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes);

// Writes `bytes` to a temporary file beside `path` (through a symbolic link, to
// its target), flushes it to the disk and renames it over the file. An existing
// file keeps its permission bits; a new one is readable by its owner only. On
// failure the old file is untouched, no temporary file stays behind, errno
// tells why, and the result is false. The folder must exist.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// The template (for mkostemp) of the temporary file written beside `path` before it
// is renamed over it: "." + the file's name + ".tmp-XXXXXX" in the file's folder,
// the name cut at its end where the whole would not fit the file system.
std::string TemporaryTemplateFor(const std::string& path);

// Removes the temporaries of files of `folder` whose names begin with `namePrefix`
// that a writer killed before its rename left behind: regular files of this user
// named as TemporaryTemplateFor names them, unchanged for a minute at least (a
// younger one may be another running copy's write in progress). Returns how many
// it removed.
int RemoveStaleTemporaries(const std::string& folder, std::string_view namePrefix);

// The absolute path without symbolic links: of the file when it exists, else of
// its folder followed by its name; the path itself when neither resolves.
std::string CanonicalFilePath(const std::string& path);

// The process-wide lock for one file, found by its canonical path. Hold it
// across reading a file, changing it and writing it back. It is recursive, so
// a holder may call functions that take it again.
std::unique_lock<std::recursive_mutex> LockFileForUpdate(const std::string& path);

}  // namespace platform
