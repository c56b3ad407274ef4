/*
 * Keeps the main window's commands in constant tables, hands the menu, tool bar and accelerator
 * tables out as spans and looks a command's string up by its id. The command id ties the tables
 * together: the same id in a menu row, a button, an accelerator and a string means one command. A
 * new command may therefore need a row in several tables, and nothing here checks that they agree.
 */
#include "frame/CommandTable.h"

#include "view/CommandIds.h"

namespace {

constexpr MenuEntryKind P = MenuEntryKind::Popup;
constexpr MenuEntryKind I = MenuEntryKind::Item;
constexpr MenuEntryKind S = MenuEntryKind::Separator;
constexpr MenuEntryKind E = MenuEntryKind::EndPopup;

// A flat list that describes nested menus, so each P needs its own E. Inside the file menu, the P
// of "最近文件" goes one level deeper and its E comes back, before the E after "退出" closes the file
// menu itself. A missing E would put the menus that follow inside the wrong one. The shortcut
// after "\t" is just text: the key is given in kAccelerators, and a change has to be made in both.
const MenuEntry kMainMenu[] = {
    {P, 0, "文件(&F)"},
    {I, ID_FILE_OPEN, "打开文件(&O)...\tCtrl+O"},
    {I, ID_FILE_SAVE_AS, "另存为(&A)...\tCtrl+S"},
    {S, 0, nullptr},
    {I, ID_FILE_PAGE_SETUP, "页面设置(&U)..."},
    {I, ID_FILE_PRINT_PREVIEW, "打印预览(&V)"},
    {I, ID_FILE_PRINT, "打印(&P)...\tCtrl+P"},
    {S, 0, nullptr},
    {P, 0, "最近文件"},
    {I, ID_FILE_MRU_FILE1, "最近文件"},
    {E, 0, nullptr},
    {P, 0, "最近书签"},
    {I, ID_FILE_MRU_BOOKMARK1, "最近书签"},
    {E, 0, nullptr},
    {S, 0, nullptr},
    {I, ID_APP_EXIT, "退出(&X)"},
    {E, 0, nullptr},

    {P, 0, "查看(&V)"},
    {I, ID_VIEW_ADDRESS_BAR, "地址栏"},
    {I, ID_VIEW_FILELIST, "文件列表"},
    {I, ID_VIEW_ARCHIVECONTENTS, "压缩文件内容"},
    {S, 0, nullptr},
    {I, ID_VIEW_STOP, "停止(&P)"},
    {I, ID_VIEW_REFRESH, "刷新(&R)"},
    {S, 0, nullptr},
    {I, ID_FIND_IN_PAGE, "在页面中查找...\tCtrl+F"},
    {I, ID_VIEW_SOURCE, "源文件"},
    {I, ID_VIEW_DECODED_SOURCE, "解码源文件"},
    {I, ID_VIEW_TEXT, "文本"},
    {S, 0, nullptr},
    {I, ID_FULL_SCREEN, "全屏\tF11"},
    {I, ID_WIDTH_800, "窗口宽度限制为800象素"},
    {I, ID_AUTO_SCROLL, "页面滚动\tCtrl+G"},
    {E, 0, nullptr},

    {P, 0, "转到(&G)"},
    {I, ID_GO_BACK, "后退(&B)"},
    {I, ID_GO_FORWARD, "前进(&F)"},
    {I, ID_GO_HOME, "主页(&S)"},
    {I, ID_GO_SEARCH, "Web搜索(&W)"},
    {S, 0, nullptr},
    {I, ID_GO_FOLDER_HOME, "当前文件夹的主页"},
    {I, ID_GO_PARENT_FOLDER, "上级文件夹"},
    {I, ID_VIEW_LOCATE_FILE, "文件定位"},
    {E, 0, nullptr},

    {P, 0, "收藏(&A)"},
    {I, ID_ADD_FAVORITE, "添加到收藏夹..."},
    {I, ID_ORGANIZE_FAVORITES, "整理收藏夹..."},
    {I, ID_IMPORT_EXPORT, "导入和导出(&I)..."},
    {S, 0, nullptr},
    {P, 0, "我的收藏夹"},
    {I, ID_FAVORITE_FIRST, "My Favorite 1"},
    {E, 0, nullptr},
    {E, 0, nullptr},

    {P, 0, "书签(&B)"},
    {I, ID_ADD_BOOKMARK, "加入书签..."},
    {I, ID_ORGANIZE_BOOKMARKS, "整理书签..."},
    {S, 0, nullptr},
    {I, ID_LIBRARY, "书库管理..."},
    {I, ID_DEFAULT_BOOKSHELF, "缺省书架"},
    {E, 0, nullptr},

    {P, 0, "选项(&O)"},
    {I, ID_HTML_DISPLAY, "HTML文件显示..."},
    {I, ID_TEXT_DISPLAY, "文本文件显示..."},
    {I, ID_ZOOM_OPTIONS, "显示比例..."},
    {I, ID_WIDTH_OPTIONS, "显示宽度限制为..."},
    {I, ID_DOWNLOAD_CONTROL, "下载控制..."},
    {I, ID_SCROLL_OPTIONS, "页面滚动..."},
    {S, 0, nullptr},
    {I, ID_HOMEPAGE_OPTIONS, "主页..."},
    {I, ID_ESC_KEY_OPTIONS, "ESC键..."},
    {I, ID_WINDOW_FILTER, "窗口过滤器..."},
    {I, ID_CLOCK_OPTIONS, "时钟/闹钟设置..."},
    {S, 0, nullptr},
    {I, ID_ARCHIVE_PASSWORDS, "压缩文件密码管理..."},
    {I, ID_ARCHIVE_HOMEPAGES, "压缩文件主页管理..."},
    {S, 0, nullptr},
    {I, ID_SAVE_RESTORE, "启动时自动恢复现场"},
    {I, ID_RESET_OPTIONS, "恢复默认选项"},
    {S, 0, nullptr},
    {I, ID_CREATE_SHORTCUTS, "创建快捷方式..."},
    {I, ID_EXPLORER_MENU, "加入资源管理器右键菜单(&E)"},
    {I, ID_IE_OPTIONS, "IE选项..."},
    {E, 0, nullptr},

    {P, 0, "帮助(&H)"},
    {I, ID_HELP, "使用说明"},
    {I, ID_HELP_CHECK_UPDATES, "检查更新..."},
    {S, 0, nullptr},
    {I, ID_APP_ABOUT, "关于Tomelark..."},
    {E, 0, nullptr},
};

// ID_VIEW_FILELIST stands here twice, at indexes 18 and 36, so an id does not identify a single
// button. Code that updates a button's state by its id has to reach both. Indexes count the
// separators too.
const int kToolBarButtons[] = {
    ID_FILE_OPEN, ID_FILE_SAVE_AS, 0,
    ID_GO_BACK, ID_GO_FORWARD, ID_VIEW_STOP, ID_VIEW_REFRESH, ID_GO_HOME, 0,
    ID_FIND_IN_PAGE, ID_GO_SEARCH, 0,
    ID_GO_FOLDER_HOME, ID_GO_PARENT_FOLDER, 0,
    ID_ADD_BOOKMARK, ID_ORGANIZE_BOOKMARKS, 0,
    ID_VIEW_FILELIST, ID_VIEW_ARCHIVECONTENTS, 0,
    ID_FULL_SCREEN, ID_WIDTH_OPTIONS, ID_ZOOM_OPTIONS, ID_HTML_DISPLAY, ID_TEXT_DISPLAY, 0,
    ID_AUTO_SCROLL, ID_SCROLL_OPTIONS, 0,
    ID_VIEW_SOURCE, ID_VIEW_DECODED_SOURCE, ID_VIEW_TEXT, 0,
    ID_SAVE_RESTORE, 0,
    ID_VIEW_FILELIST, ID_VIEW_LOCATE_FILE, ID_LIBRARY, ID_DEFAULT_BOOKSHELF, 0,
    ID_APP_ABOUT, ID_HELP, ID_HELP_CHECK_UPDATES,
};
// The 44 entries are 33 buttons and 11 separators. Adding or removing an entry stops the build
// until this number is changed with it.
static_assert(std::size(kToolBarButtons) == 44);

// Esc, F6, Shift+F6 and Ctrl+Ins belong to commands without a menu row, so no menu text shows
// these keys. Alt+Left and Alt+Right do have menu rows, but their texts name no key.
const Accelerator kAccelerators[] = {
    {"Ctrl+G", ID_AUTO_SCROLL}, {"Ctrl+O", ID_FILE_OPEN},     {"Ctrl+P", ID_FILE_PRINT},
    {"Ctrl+S", ID_FILE_SAVE_AS}, {"Esc", ID_ESC_ACTION},      {"F11", ID_FULL_SCREEN},
    {"F6", ID_NEXT_PANE},        {"Shift+F6", ID_PREV_PANE}, {"Ctrl+Ins", ID_EDIT_COPY},
    // As the find command's menu text says.
    {"Ctrl+F", ID_FIND_IN_PAGE},
    // The keys of the page's history, which this engine leaves to the window
    // that holds it.
    {"Alt+Left", ID_GO_BACK}, {"Alt+Right", ID_GO_FORWARD},
};

// Where no prompt of its own is written, a command's prompt is its tool tip.
const CommandString kCommandStrings[] = {
    {ID_FILE_OPEN, "打开文件\n打开文件"},
    {ID_FILE_SAVE_AS, "另存为\n另存为"},
    {ID_GO_BACK, "后退\n后退"},
    {ID_GO_FORWARD, "前进\n前进"},
    {ID_VIEW_STOP, "停止\n停止"},
    {ID_VIEW_REFRESH, "刷新\n刷新"},
    {ID_GO_HOME, "主页\n主页"},
    {ID_FIND_IN_PAGE, "查找\n查找"},
    {ID_GO_SEARCH, "Web搜索\nWeb搜索"},
    {ID_GO_FOLDER_HOME, "当前文件夹的主页\n当前文件夹的主页"},
    {ID_GO_PARENT_FOLDER, "上级文件夹\n上级文件夹"},
    {ID_ADD_BOOKMARK, "加入书签\n加入书签"},
    {ID_ORGANIZE_BOOKMARKS, "整理书签\n整理书签"},
    {ID_VIEW_FILELIST, "打开/关闭文件列表\n文件列表"},
    {ID_VIEW_ARCHIVECONTENTS, "打开/关闭压缩文件内容列表\n压缩文件内容"},
    {ID_FULL_SCREEN, "全屏\n全屏"},
    {ID_WIDTH_OPTIONS, "显示宽度\n显示宽度"},
    {ID_ZOOM_OPTIONS, "显示比例\n显示比例"},
    {ID_HTML_DISPLAY, "HTML文件显示\nHTML文件显示"},
    {ID_TEXT_DISPLAY, "文本文件显示\n文本文件显示"},
    {ID_AUTO_SCROLL, "页面滚动\n页面滚动"},
    {ID_SCROLL_OPTIONS, "页面滚动选项\n页面滚动选项"},
    {ID_VIEW_SOURCE, "查看源文件\n查看源文件"},
    {ID_VIEW_DECODED_SOURCE, "解码源文件\n解码源文件"},
    {ID_VIEW_TEXT, "查看文本\n查看文本"},
    {ID_SAVE_RESTORE, "启动时自动恢复现场\n启动时自动恢复现场"},
    {ID_VIEW_LOCATE_FILE, "文件定位\n文件定位"},
    {ID_LIBRARY, "书库管理\n书库管理"},
    {ID_DEFAULT_BOOKSHELF, "缺省书架\n缺省书架"},
    {ID_APP_ABOUT, "关于Tomelark\n关于Tomelark"},
    {ID_HELP, "使用说明\n使用说明"},
    {ID_HELP_CHECK_UPDATES, "检查更新\n检查更新"},
};

}  // namespace

// Each span takes its length from the array, so an added row reaches callers without a change
// here. The arrays last as long as the program, and so do the views of them.
std::span<const MenuEntry> MainMenu() { return kMainMenu; }
std::span<const int> ToolBarButtons() { return kToolBarButtons; }
std::span<const Accelerator> Accelerators() { return kAccelerators; }

// Searches from the top, so the first row would win if an id stood there twice. Each button of the
// tool bar has a row; a menu command such as ID_FILE_PRINT has none and gives nullptr, which
// callers must expect before they split the text at "\n". For ID_VIEW_FILELIST the part before it
// is "打开/关闭文件列表" and the part after it "文件列表".
const char* CommandStringFor(int id) {
    for (const CommandString& entry : kCommandStrings) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}
