/*
 * Translates command ids into icon names through a fixed table and loads the pictures from Qt's
 * icon themes. UseFallbackIconTheme changes process-wide QIcon settings, and ToolBarIcon does not
 * call it, so it has to run before the icons are requested for the fallback to count.
 */
#include "frame/ToolBarIcons.h"

#include "view/CommandIds.h"

#include <QStandardPaths>
#include <QStringList>

namespace {

struct IconName {
    int id;
    const char* name;
};

// The table is searched from the top and the first match wins, so an id should have one row. A
// command without a row simply gets no picture.
const IconName kIconNames[] = {
    {ID_FILE_OPEN, "document-open"},
    {ID_FILE_SAVE_AS, "document-save-as"},
    {ID_GO_BACK, "go-previous"},
    {ID_GO_FORWARD, "go-next"},
    {ID_VIEW_STOP, "process-stop"},
    {ID_VIEW_REFRESH, "view-refresh"},
    {ID_GO_HOME, "go-home"},
    {ID_FIND_IN_PAGE, "edit-find"},
    {ID_GO_SEARCH, "system-search"},
    {ID_GO_FOLDER_HOME, "folder"},
    {ID_GO_PARENT_FOLDER, "go-up"},
    {ID_ADD_BOOKMARK, "bookmark-new"},
    {ID_ORGANIZE_BOOKMARKS, "user-bookmarks"},
    {ID_VIEW_FILELIST, "system-file-manager"},
    {ID_VIEW_ARCHIVECONTENTS, "package-x-generic"},
    {ID_FULL_SCREEN, "view-fullscreen"},
    {ID_WIDTH_OPTIONS, "format-justify-center"},
    {ID_ZOOM_OPTIONS, "zoom-in"},
    {ID_HTML_DISPLAY, "preferences-desktop-theme"},
    {ID_TEXT_DISPLAY, "preferences-desktop-font"},
    {ID_AUTO_SCROLL, "media-playback-start"},
    {ID_SCROLL_OPTIONS, "preferences-system"},
    {ID_VIEW_SOURCE, "text-html"},
    {ID_VIEW_DECODED_SOURCE, "text-x-script"},
    {ID_VIEW_TEXT, "text-x-generic"},
    {ID_SAVE_RESTORE, "document-revert"},
    {ID_VIEW_LOCATE_FILE, "mark-location"},
    {ID_LIBRARY, "accessories-dictionary"},
    {ID_DEFAULT_BOOKSHELF, "folder-documents"},
    {ID_APP_ABOUT, "help-about"},
    {ID_HELP, "help-contents"},
    {ID_HELP_CHECK_UPDATES, "software-update-available"},
};

}  // namespace

void UseFallbackIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    // Some window-system plug-ins name no icon folders: the XDG ones are added.
    QStringList folders = QIcon::themeSearchPaths();
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory)) {
        // New folders go behind those Qt already knows, which keep their precedence; duplicates
        // are skipped.
        if (!folders.contains(folder)) folders << folder;
    }
    QIcon::setThemeSearchPaths(folders);
    QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackIconTheme));
    // Without a theme of the desktop's, Qt searches "hicolor", which holds
    // programs' icons but no actions.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        // Here the fallback becomes the main theme. Otherwise the desktop's theme stays first and
        // the fallback serves only the names it lacks.
        QIcon::setThemeName(QString::fromLatin1(kFallbackIconTheme));
    }
}

const char* ToolBarIconName(int id) {
    for (const IconName& entry : kIconNames) {
        if (entry.id == id) return entry.name;
    }
    return nullptr;
}

// A null icon results both for a command without a row and for a name no theme has, so callers
// need a single isNull check.
QIcon ToolBarIcon(int id) {
    const char* name = ToolBarIconName(id);
    return name ? QIcon::fromTheme(QString::fromLatin1(name)) : QIcon();
}
