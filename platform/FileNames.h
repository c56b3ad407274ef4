// File names that fit: a name made from a title (a page's, a favorite's) can be
// longer than the file system holds, which counts bytes, and a Chinese
// character takes three of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest file name, in bytes, that the file system holding `folder` takes:
// what it says for the folder or, while the folder is still to be made, for
// its nearest existing parent; 255 where none can say.
std::size_t MaxFileNameBytes(const std::string& folder);

// `name` followed by `extension`, the name cut at its end on a character
// boundary so that the whole takes at most `maxBytes` bytes. The extension
// stays whole.
std::string FitFileName(std::string_view name, std::string_view extension, std::size_t maxBytes);

// Whether a file can be written at `path`: 0 when it can (an existing file is
// left as it is, a new one is made and removed again), else the errno that
// says why not.
int CheckFileCanBeWritten(const std::string& path);

}  // namespace platform
