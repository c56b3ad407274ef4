// The favorites menu: built from the favorites folder the first time it is
// opened and kept for the run; adding a favorite and opening the folder in the
// desktop's file manager.
#include "frame/MainFrame.h"

#include "appcore/Helpers.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "controls/GuiHelpers.h"
#include "frame/AddFavoriteDlg.h"
#include "frame/Favorites.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"
#include "view/TomelarkView.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include <filesystem>

namespace {

// Every id a favorites menu may use, also those past the routed range.
constexpr int kFavoriteIdSpan = 4095;

// '&' marks a menu item's key: a title holding one shows it as it stands.
QString MenuText(const std::string& title) { return QString::fromStdString(title).replace('&', QStringLiteral("&&")); }

bool IsOnLocalServer(const std::string& address) {
    const std::string base = g_serverBaseUrl.Get();
    return !base.empty() && address.compare(0, base.size(), base) == 0;
}

}  // namespace

void CMainFrame::BuildFavoritesCommands() {
    m_commands.OnUpdate(ID_FAVORITE_FIRST, [this](CCmdUI& ui) { OnUpdateFavorites(ui); });
    m_commands.OnCommandRange(ID_FAVORITE_FIRST, ID_FAVORITE_LAST, [this](int id) {
        OnFavorite(id);
        return true;
    });
    m_commands.OnCommand(ID_ADD_FAVORITE, [this] { OnAddFavorite(); });
    m_commands.OnCommand(ID_ORGANIZE_FAVORITES, [this] { OnOrganizeFavorites(); });
}

void CMainFrame::OnUpdateFavorites(CCmdUI& ui) {
    QMenu* menu = ui.m_pMenu;
    if (!menu || ui.m_nIndex != 0 || m_bFavoritesBuilt) return;
    m_favoriteUrls.clear();
    for (QAction* action : menu->actions()) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok && id >= ID_FAVORITE_FIRST && id < ID_FAVORITE_FIRST + kFavoriteIdSpan) menu->removeAction(action);
    }
    const std::string folder = FavoritesFolder();
    if (folder.empty()) return;  // no home to hold it: asked again at the next opening

    std::vector<FavoriteItem> items;
    BuildFavoritesMenu(folder, 0, items, m_favoriteUrls);
    // Sub-menus follow the same update rule as every other menu: items past
    // the routed range show disabled.
    std::function<void(QMenu*, const std::vector<FavoriteItem>&)> fill = [&](QMenu* into,
                                                                           const std::vector<FavoriteItem>& list) {
        for (const FavoriteItem& item : list) {
            if (item.index < 0) {
                QMenu* sub = into->addMenu(MenuText(item.title));
                connect(sub, &QMenu::aboutToShow, this, [this, sub] { UpdateMenuCommandUI(sub); });
                fill(sub, item.children);
                continue;
            }
            const int id = kFirstFavoriteId + item.index;
            QAction* action = MakeMenuCommand(into, id, MenuText(item.title));
            action->setEnabled(m_commands.HasCommand(id));
            into->addAction(action);
        }
    };
    fill(menu, items);
    m_bFavoritesBuilt = true;
}

void CMainFrame::OnFavorite(int id) {
    const std::size_t index = static_cast<std::size_t>(id - ID_FAVORITE_FIRST);
    if (index >= m_favoriteUrls.size() || !m_pView) return;
    m_pView->OpenLocation(m_favoriteUrls[index]);
}

void CMainFrame::OnAddFavorite() {
    if (!m_pView) {
        QApplication::beep();
        return;
    }
    std::string url = m_pView->GetLocationURL().toStdString();
    QString name = m_pDocument ? m_pDocument->GetTitle() : QString();
    if (IsOnLocalServer(url)) {
        // The server's address changes with its port: the shortcut keeps the
        // archive, which opens at its home page.
        const std::string archive = theArchiveSession.GetArchivePath();
        if (archive.empty()) return;
        url = QUrl::fromLocalFile(QString::fromStdString(archive)).toString(QUrl::FullyEncoded).toStdString();
        name = QFileInfo(QString::fromStdString(archive)).completeBaseName();
    }
    if (url.empty()) return;
    if (name.trimmed().isEmpty()) name = QFileInfo(QUrl(QString::fromStdString(url)).path()).completeBaseName();
    CAddFavoriteDlg dialog(FavoritesFolder(), name, url, this);
    dialog.DoModal();
}

void CMainFrame::OnOrganizeFavorites() {
    const std::string folder = FavoritesFolder();
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    OpenWithDesktop(folder, this, [this, folder] {
        ShowNotice(this, QStringLiteral("抱歉，无法打开收藏夹文件夹：\n") + QString::fromStdString(folder));
    });
}
