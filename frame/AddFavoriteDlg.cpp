/*
 * Builds a form with a name and a target folder and, on OK, turns the two into a path and writes
 * the shortcut there. The proposed name is cut to a fitting length when the form opens, and the
 * entered name is fitted again in accept(), once the target folder is known. An empty name, a
 * refused replacement or a failed write leaves the dialog open; a completed write sets m_savedPath
 * and closes it as accepted.
 */
#include "frame/AddFavoriteDlg.h"

#include "appcore/Helpers.h"
#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "frame/Favorites.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/FileNames.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
constexpr char kShortcutExtension[] = ".url";
constexpr int kNameFieldWidth = 320;

// The shortcut's file for a favorite's name, cut to what the folder's file
// system holds.
std::string ShortcutFileName(const std::string& folder, const QString& name) {
    return platform::FitFileName(FileNameFromTitle(name.toStdString()), kShortcutExtension,
                                 platform::MaxFileNameBytes(folder));
}

// The part of a proposed name that its shortcut's file keeps.
QString FittingName(const std::string& folder, const QString& name) {
    // The cut is counted in UTF-8 bytes: a fitted file name of 24 bytes less the 4 of ".url" keeps
    // the first 20 bytes of the name. They are taken from the name itself, so what
    // FileNameFromTitle changes for the file does not show in the field.
    const std::string fitted = ShortcutFileName(folder, name);
    const std::size_t kept = fitted.size() - std::strlen(kShortcutExtension);
    return QString::fromUtf8(name.toUtf8().left(static_cast<qsizetype>(kept)));
}

}  // namespace

CAddFavoriteDlg::CAddFavoriteDlg(const std::string& favoritesFolder, const QString& name, const std::string& url,
                                 QWidget* parent)
    : QDialog(parent), m_folder(favoritesFolder), m_url(url) {
    setWindowTitle(QStringLiteral("添加到收藏夹"));
    auto* form = new QFormLayout(this);
    m_pName = new QLineEdit(FittingName(m_folder, name));
    m_pName->setMinimumWidth(kNameFieldWidth);
    form->addRow(QStringLiteral("名称(&N):"), m_pName);
    m_pFolder = new QComboBox;
    // The folder itself first, its sub-folders after it; each item keeps its path.
    m_pFolder->addItem(QStringLiteral("我的收藏夹"), QString());
    for (const std::string& sub : FavoriteSubFolders(m_folder)) {
        m_pFolder->addItem(QString::fromStdString(sub), QString::fromStdString(sub));
    }
    form->addRow(QStringLiteral("创建到(&F):"), m_pFolder);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK runs this class's accept(), which may refuse to close; Cancel goes straight to
    // QDialog::reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddFavoriteDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    UseFixedDialogFrame(this);
    m_pName->selectAll();
}

int CAddFavoriteDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void CAddFavoriteDlg::accept() {
    const QString name = m_pName->text().trimmed();
    if (name.isEmpty()) {
        ShowNotice(this, QStringLiteral("请输入收藏的名称。"));
        return;
    }
    std::filesystem::path folder(m_folder);
    const QString sub = m_pFolder->currentData().toString();
    // Empty data belongs to the first item, the favorites folder itself.
    if (!sub.isEmpty()) folder /= sub.toStdString();
    const std::string path = (folder / ShortcutFileName(folder.string(), name)).string();

    std::error_code error;
    // The error_code forms do not throw. A folder that could not be created is noticed by the
    // write below, which fails and gives the reason.
    std::filesystem::create_directories(folder, error);
    if (std::filesystem::exists(path, error) &&
        !AskYesNo(this, QStringLiteral("“%1”已经在收藏夹中，要替换它吗？").arg(name))) {
        return;
    }
    if (!platform::WriteFileAtomically(path, InternetShortcutText(m_url))) {
        // Taken before anything else runs, since building the message could change errno.
        const int reason = errno;
        ShowNotice(this, QStringLiteral("抱歉，无法保存到收藏夹：\n") + QString::fromStdString(path) +
                             QStringLiteral("\n") + QString::fromStdString(platform::FileErrorReason(reason)));
        return;
    }
    m_savedPath = path;
    QDialog::accept();
}
