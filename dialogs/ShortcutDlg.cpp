/*
 * Keeps two launcher files in step with two check boxes. The constructor takes the folders once
 * into m_places and ticks each box whose file exists; accept() builds its paths from the same
 * m_places, so it writes or deletes the very files the boxes were read from. Nothing on disk
 * changes until accept() runs.
 */
#include "dialogs/ShortcutDlg.h"

#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "platform/DataFolder.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The icon the entries name is drawn at the size of the folder it lies in.
constexpr int kIconSize = 256;

}  // namespace

DesktopPlaces CurrentDesktopPlaces() {
    return {platform::ExecutablePath(),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString(), DefaultDataHome()};
}

// The PNG is built in memory, with QBuffer writing into bytes. QIcon may hand out a pixmap smaller
// than asked for, so the scaling step brings a small picture up to full size: 128 by 128 still
// becomes 256 by 256. The ratio is kept, so a picture that is not square has its longer side at
// 256.
std::string ProgramIconPng() {
    const QPixmap picture = QIcon(QStringLiteral(":/res/tomelark.png")).pixmap(kIconSize, kIconSize);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG");
    return bytes.toStdString();
}

CShortcutDlg::CShortcutDlg(QWidget* parent) : QDialog(parent), m_places(CurrentDesktopPlaces()) {
    setWindowTitle(QStringLiteral("创建快捷方式"));
    setObjectName(QStringLiteral("ShortcutDlg"));
    m_pDesktopBox = new QCheckBox(QStringLiteral("在桌面上创建启动图标"));
    m_pDesktopBox->setObjectName(QStringLiteral("DesktopShortcutBox"));
    m_pMenuBox = new QCheckBox(QStringLiteral("在“应用程序”菜单中创建启动图标"));
    m_pMenuBox->setObjectName(QStringLiteral("MenuShortcutBox"));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("放弃"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CShortcutDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CShortcutDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pDesktopBox);
    layout->addWidget(m_pMenuBox);
    layout->addWidget(buttons);
    UseFixedDialogFrame(this);

    // The boxes show what exists now, whoever made it.
    m_pDesktopBox->setChecked(!m_places.desktopFolder.empty() &&
                              QFileInfo::exists(QString::fromStdString(DesktopShortcutPath(m_places))));
    // An empty data folder leaves the box clear without a look at the disk; the same test becomes
    // Place::known in accept().
    m_pMenuBox->setChecked(!m_places.dataHome.empty() &&
                           QFileInfo::exists(QString::fromStdString(MenuShortcutPath(m_places))));
}

int CShortcutDlg::DoModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void CShortcutDlg::accept() {
    const std::string icon = ProgramIconPng();
    struct Place {
        QCheckBox* box;
        bool known;
        std::string path;
    };
    const Place places[] = {
        {m_pDesktopBox, !m_places.desktopFolder.empty(), DesktopShortcutPath(m_places)},
        {m_pMenuBox, !m_places.dataHome.empty(), MenuShortcutPath(m_places)},
    };
    for (const Place& place : places) {
        if (!place.known) continue;  // no such folder for this user
        if (place.box->isChecked()) {
            std::string failed;
            if (!CreateShellLink(m_places, place.path, icon, &failed)) {
                ShowNotice(QStringLiteral("无法创建快捷方式：") + QString::fromStdString(failed));
            }
        } else if (!DeleteShortcutFile(m_places, place.path)) {
            ShowNotice(QStringLiteral("无法删除快捷方式：") + QString::fromStdString(place.path));
        }
    }
    // Reached after failures too: a launcher that could not be made or removed gets its notice,
    // the loop goes on to the next, and the dialog still closes with DoModal() returning 1.
    QDialog::accept();
}
