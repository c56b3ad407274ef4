// Where the folder commands go: the home page of a folder (by the home-page
// names and page extensions, else the folder's own name), and the cut rules that
// turn the current location into its folder, its parent folder or, inside an
// archive, the directory one level up.
//
// Paths are POSIX paths ('/' separates; the folder of "/a.htm" is "/"), addresses
// are web or local-server addresses. Nothing here has a length limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The home page of a folder, or empty: for each home-page name in order and for
// it each page extension in order, then the folder's own name with ".htm",
// ".html", ".shtml", ".mht", ".asp", ".aspx", ".jsp". Names match without regard
// to case (books made on Windows name their pages as they please).
std::string FindFolderHomePage(std::string_view folder);

// The folder of a local path, with its trailing '/' ("/a.htm" gives "/").
std::string FolderOfPath(std::string_view path);
// The parent folder of a local file's folder, with its trailing '/'; none when
// the file's folder is the root.
std::optional<std::string> ParentFolderOfPath(std::string_view path);
// A web address cut after its last '/' (no '/' keeps it whole).
std::string FolderOfAddress(std::string_view address);
// A web address cut at its last '/', then after the '/' before that; a missing
// '/' leaves the text as cut so far.
std::string ParentOfAddress(std::string_view address);
// The local-server address of the directory above the page's own directory, or
// none when that is not below the server's base address.
std::optional<std::string> ArchiveParentAddress(std::string_view pageAddress, std::string_view baseAddress);
