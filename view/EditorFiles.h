// The temporary files through which the decoded source and the text of a page
// reach the desktop's text editor: named "isp…" in the temporary folder, with
// ".txt" last so that the desktop opens them as text and not in a browser, and
// readable by their owner alone.
#pragma once

#include <string>
#include <string_view>

// The temporary folder: $TMPDIR when set, else /tmp; without a trailing '/'.
std::string TempFolder();

// Makes a new empty file of a unique name ("isp", six characters, ".txt") in the
// temporary folder, mode 0600; false (errno telling why) when none could be made.
bool MakeTempFileName(std::string* path);

// Writes the whole text into the file (emptied first); false (errno telling why)
// when it could not be written in full.
bool WriteTextFile(const std::string& path, std::string_view text);
