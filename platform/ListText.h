// Plain list files: one item per line, lines ended by CR LF (a bare LF is
// accepted), each item without white space around it. The program keeps several
// such lists in its data folder (archive home-page names, bookshelves, window-
// filter words, and the password file's lines inside its protected form), and
// every one of them is read and written here.
//
// Every function is safe to call from any thread at once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the lines that their item does not give back: a line valid as
// neither UTF-8 nor GB18030 reads with U+FFFD for what could not be decoded, and
// written as its item it would lose those bytes (a folder's name, a password).
// Keyed by the item as read, without the line's surrounding white space; lines
// that read as the same item keep their bytes each. A list read into items keeps
// these beside them, so that writing the items back loses nothing the user did
// not change.
using ListLineBytes = std::multimap<std::string, std::string>;

// Splits a list text into its items: each line loses its leading and trailing
// white space, empty lines are skipped, duplicates stay. Each line is UTF-8 when
// it is valid UTF-8, else GB18030, on its own; a byte-order mark before the first
// line is no part of it. With `lineBytes`, it is emptied and then given the
// bytes of every line its item does not give back.
std::vector<std::string> SplitListText(std::string_view text, ListLineBytes* lineBytes = nullptr);

// What to write for an item: the bytes of a line that was read as this item,
// taken out of `unread` so that each line's bytes are written once; else the
// item itself (UTF-8), for an item the user typed or changed.
std::string ListLineFor(const std::string& item, ListLineBytes& unread);

// Whether the text holds CR, LF or a zero byte: no line of a text file can hold it.
bool HasLineBreakOrZero(std::string_view text);

// The line without the white space list files lose around every item.
std::string_view TrimListBlanks(std::string_view line);

// A list file's text: every non-empty item in order, each followed by CR LF; an
// item read from a line of `lineBytes` is written as that line's bytes.
std::string JoinListText(const std::vector<std::string>& items, ListLineBytes lineBytes = {});

// Empties `list`, then reads the file's items into it (and, with `lineBytes`, the
// bytes of the lines their items do not give back). A file that cannot be opened
// leaves the list empty; a read error part-way keeps what came before it.
void ReadListFile(std::vector<std::string>& list, const std::string& path, ListLineBytes* lineBytes = nullptr);
