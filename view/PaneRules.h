// The side panes' decisions that need no window: how wide the file pane docks,
// which folder shows a file, and how an archive entry travels to the local
// server's address and back to its line in the archive-contents pane.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of dialog a pane bar hosts.
inline constexpr int kPaneNone = 0;
inline constexpr int kPaneFileBrowser = 1;
inline constexpr int kPaneArchiveContents = 3;

// The docked widths: the file pane takes a third of the frame, never less than
// kMinFileBarWidth; the archive pane has the docking bar's default width.
inline constexpr int kMinFileBarWidth = 350;
inline constexpr int kArchiveBarWidth = 200;
int FileBarWidth(int frameWidth);

// The folder and the name of a local file path: "/a/b.htm" is "/a" and "b.htm",
// "/a.htm" is "/" and "a.htm". A path without '/' has no folder.
std::string FolderOfFile(std::string_view path);
std::string NameOfFile(std::string_view path);

// The local server's address of an entry: the base followed by the entry's bytes,
// every one percent-encoded but the unreserved characters and '/', so that a
// blank, '#', '?', '%', '\' or a Chinese name reaches the server whole. In an
// archive whose folders are separated by '\' (RAR) a '\' is written as '/':
// the browser resolves a page's relative links by the slashes of its address,
// and the archive reads either separator alike.
std::string EntryAddress(std::string_view baseUrl, std::string_view entry, bool backslashSeparates = false);
// The address of an entry of the current archive on the server as it runs now:
// every address the reader makes from an entry name is this one.
std::string CurrentArchiveEntryAddress(std::string_view entry);

// The entry that a local-server address names, decoded as the server decodes a
// request (cut at a raw '?' or '#'); none for an address outside the base or one
// the server would refuse.
std::optional<std::string> EntryOfAddress(std::string_view address, std::string_view baseUrl);

// The line that shows the entry: the one equal to it, else equal ignoring case,
// then the same with every '/' as '\', then with every '\' as '/' (both
// ignoring case); -1 when none is.
int FindEntryLine(const std::vector<std::string>& lines, std::string_view entry);
