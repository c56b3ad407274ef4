// Plain list files: one item per line, lines ended by CR LF (a bare LF is
// accepted), each item without white space around it. The program keeps several
// such lists in its data folder (archive home-page names, bookshelves, window-
// filter words, and the password file's lines inside its protected form), and
// every one of them is read and written here.
//
// Every function is safe to call from any thread at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits a list text into its items: each line loses its leading and trailing
// white space, empty lines are skipped, duplicates stay. Each line is UTF-8 when
// it is valid UTF-8, else GB18030, on its own; a byte-order mark before the first
// line is no part of it.
std::vector<std::string> SplitListText(std::string_view text);

// Whether the text holds CR, LF or a zero byte: no line of a text file can hold it.
bool HasLineBreakOrZero(std::string_view text);

// The line without the white space list files lose around every item.
std::string_view TrimListBlanks(std::string_view line);

// A list file's text: every non-empty item in order, each followed by CR LF.
std::string JoinListText(const std::vector<std::string>& items);

// Empties `list`, then reads the file's items into it. A file that cannot be
// opened leaves the list empty; a read error part-way keeps what came before it.
void ReadListFile(std::vector<std::string>& list, const std::string& path);
