// Command and indicator ids of the menus, the tool bar, the accelerators and the
// status bar. The numbers are the program's own (stored nowhere, but the recent
// lists and favorites number their entries from them).
#pragma once

// The framework's commands.
inline constexpr int IDOK = 1;
// Each id must stay unique across all the groups here, status-bar indicators included: equal
// constants still compile, but a CCommandMap keeps one handler per id, and the first target in the
// chain that knows the id takes the command.
inline constexpr int IDCANCEL = 2;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PAGE_SETUP = 57605;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
// First of eight consecutive ids, up to ID_FILE_MRU_LAST; an entry's place is its id less this
// one, so 57619 is place 3.
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_FILE_MRU_LAST = 57623;
// Follows ID_FILE_MRU_LAST directly, so the list before it cannot grow without running into this
// one. This range also holds eight ids, and only two numbers are free between its end and
// ID_EDIT_COPY.
inline constexpr int ID_FILE_MRU_BOOKMARK1 = 57624;
inline constexpr int ID_FILE_MRU_BOOKMARK_LAST = 57631;
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// The view's commands.
inline constexpr int ID_VIEW_STOP = 32778;
inline constexpr int ID_VIEW_REFRESH = 32779;
// The ids of this group are not consecutive: main-frame commands lie in the gaps, such as 32780
// and 32791 to 32794. A range handler spanning the group would therefore claim commands that
// belong to the frame.
inline constexpr int ID_GO_BACK = 32787;
inline constexpr int ID_GO_FORWARD = 32788;
inline constexpr int ID_GO_HOME = 32789;
inline constexpr int ID_GO_SEARCH = 32790;
inline constexpr int ID_GO_FOLDER_HOME = 32795;
inline constexpr int ID_GO_ARCHIVE_HOME = 32798;
inline constexpr int ID_GO_PARENT_FOLDER = 32799;
inline constexpr int ID_GO_ARCHIVE_PARENT = 32800;
inline constexpr int ID_VIEW_SOURCE = 32811;
inline constexpr int ID_VIEW_DECODED_SOURCE = 32812;
inline constexpr int ID_VIEW_TEXT = 32813;
inline constexpr int ID_HELP_CHECK_UPDATES = 32818;
inline constexpr int ID_VIEW_LOCATE_FILE = 33157;

// The main frame's commands.
inline constexpr int ID_ESC_ACTION = 32772;
// The prefix of a name does not tell its target: several ID_VIEW_ commands are in this group, not
// in the view's.
inline constexpr int ID_ADD_FAVORITE = 32775;
inline constexpr int ID_ORGANIZE_FAVORITES = 32776;
inline constexpr int ID_IE_OPTIONS = 32777;
inline constexpr int ID_ADD_BOOKMARK = 32780;
inline constexpr int ID_FIND_IN_PAGE = 32791;
inline constexpr int ID_HTML_DISPLAY = 32792;
inline constexpr int ID_ARCHIVE_PASSWORDS = 32793;
inline constexpr int ID_WINDOW_FILTER = 32794;
inline constexpr int ID_VIEW_ARCHIVECONTENTS = 32796;
inline constexpr int ID_ORGANIZE_BOOKMARKS = 32797;
inline constexpr int ID_TEXT_DISPLAY = 32802;
inline constexpr int ID_VIEW_ADDRESS_BAR = 32803;
inline constexpr int ID_FULL_SCREEN = 32804;
inline constexpr int ID_DOWNLOAD_CONTROL = 32806;
inline constexpr int ID_WIDTH_800 = 32807;
inline constexpr int ID_SAVE_RESTORE = 32808;
inline constexpr int ID_ARCHIVE_HOMEPAGES = 32809;
inline constexpr int ID_HOMEPAGE_OPTIONS = 32810;
inline constexpr int ID_SCROLL_OPTIONS = 32814;
inline constexpr int ID_AUTO_SCROLL = 32815;
inline constexpr int ID_ZOOM_OPTIONS = 32816;
inline constexpr int ID_WIDTH_OPTIONS = 32817;
inline constexpr int ID_RESET_OPTIONS = 32819;
inline constexpr int ID_IMPORT_EXPORT = 32820;
inline constexpr int ID_EXPLORER_MENU = 32827;
inline constexpr int ID_VIEW_FILELIST = 32830;
inline constexpr int ID_ESC_KEY_OPTIONS = 32839;
inline constexpr int ID_CREATE_SHORTCUTS = 32852;
inline constexpr int ID_CLOCK_OPTIONS = 32856;
// This and the next id continue directly from ID_VIEW_LOCATE_FILE, a command of the view's group,
// so 33160 is the next number free here.
inline constexpr int ID_LIBRARY = 33158;
inline constexpr int ID_DEFAULT_BOOKSHELF = 33159;
// The favorites have 768 ids, 3328 to 4095, well below the other commands. Code that numbers
// entries from here must stop at ID_FAVORITE_LAST, both ends being included.
inline constexpr int ID_FAVORITE_FIRST = 3328;
inline constexpr int ID_FAVORITE_LAST = 4095;

// Status-bar indicators.
inline constexpr unsigned ID_SEPARATOR = 0;
// Taken from the middle of the command numbers, between ID_FULL_SCREEN and ID_DOWNLOAD_CONTROL, so
// no command may use 32805. The indicators are unsigned while commands and CCmdUI::m_nID are int.
inline constexpr unsigned ID_INDICATOR_ARCHIVE = 32805;
inline constexpr unsigned ID_INDICATOR_SCROLLTIME = 32840;
inline constexpr unsigned ID_INDICATOR_CAPS = 59137;
inline constexpr unsigned ID_INDICATOR_NUM = 59138;
inline constexpr unsigned ID_INDICATOR_SCRL = 59139;
inline constexpr unsigned ID_INDICATOR_PROGRESS = 61446;
