#include "controls/FolderSelector.h"

#include "controls/FolderRules.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr char kCaption[] = "Tomelark";
constexpr int kTreeWidth = 420;
constexpr int kTreeHeight = 360;

QString Message(const char* format, const QString& path) {
    return QString::fromUtf8(format).arg(path);
}

void Warn(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kCaption), text, QMessageBox::Ok, owner);
    // A folder name may contain characters that look like markup; plain text shows the path
    // exactly as typed.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool AskToCreate(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kCaption), text, QMessageBox::Yes | QMessageBox::No,
                    owner);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

CFolderSelector::CFolderSelector(const char* caption, const char* prompt, const char* initialFolder,
                                 QWidget* parent, bool allowCreate, const char* rootFolder, bool noNewFolderButton)
    : QDialog(parent), m_bAllowCreate(allowCreate) {
    Q_UNUSED(noNewFolderButton);  // the tree offers no new-folder button at all
    setObjectName(QStringLiteral("FolderSelector"));
    if (caption) setWindowTitle(QString::fromUtf8(caption));
    m_strInitialFolder = initialFolder ? QString::fromUtf8(initialFolder) : QDir::currentPath();

    auto* promptLabel = new QLabel(prompt ? QString::fromUtf8(prompt) : QString());
    promptLabel->setWordWrap(true);
    m_pEdit = new QLineEdit;
    m_pEdit->setObjectName(QStringLiteral("FolderEdit"));
    m_pModel = new QFileSystemModel(this);
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    const QString root = rootFolder ? QString::fromUtf8(rootFolder) : QStringLiteral("/");
    m_pModel->setRootPath(root);
    m_pTree = new QTreeView;
    m_pTree->setObjectName(QStringLiteral("FolderTree"));
    m_pTree->setModel(m_pModel);
    m_pTree->setRootIndex(m_pModel->index(root));
    for (int column = 1; column < m_pModel->columnCount(); ++column) m_pTree->hideColumn(column);
    m_pTree->header()->hide();
    m_pTree->setMinimumSize(kTreeWidth, kTreeHeight);

    auto* buttons = new QDialogButtonBox;
    m_pOk = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    m_pOk->setDefault(true);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CFolderSelector::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFolderSelector::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(promptLabel);
    layout->addWidget(m_pEdit);
    layout->addWidget(m_pTree, 1);
    layout->addWidget(buttons);

    connect(m_pEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_pOk->setEnabled(!text.isEmpty()); });
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFolderSelector::OnSelectionChanged);

    // The initial folder selected and in sight; the edit box shows it as given.
    m_bPendingInitial = m_pModel->index(m_strInitialFolder).isValid();
    if (m_bPendingInitial) {
        m_pShowInitialTimer = new QTimer(this);
        m_pShowInitialTimer->setSingleShot(true);
        connect(m_pShowInitialTimer, &QTimer::timeout, this, &CFolderSelector::ShowInitialFolder);
        const auto showAgain = [this] {
            if (m_bPendingInitial) m_pShowInitialTimer->start(0);
        };
        connect(m_pModel, &QAbstractItemModel::rowsInserted, this, showAgain);
        connect(m_pModel, &QAbstractItemModel::rowsRemoved, this, showAgain);
        connect(m_pModel, &QAbstractItemModel::layoutChanged, this, showAgain);
        connect(m_pModel, &QFileSystemModel::directoryLoaded, this, showAgain);
        for (QScrollBar* bar : {m_pTree->verticalScrollBar(), m_pTree->horizontalScrollBar()}) {
            connect(bar, &QAbstractSlider::actionTriggered, this, &CFolderSelector::EndPendingInitial);
        }
        connect(m_pEdit, &QLineEdit::textEdited, this, &CFolderSelector::EndPendingInitial);
        m_pTree->installEventFilter(this);
        m_pTree->viewport()->installEventFilter(this);
        ShowInitialFolder();
    }
    m_pEdit->setText(m_strInitialFolder);
    m_pOk->setEnabled(!m_strInitialFolder.isEmpty());
}

void CFolderSelector::ShowInitialFolder() {
    if (!m_bPendingInitial) return;
    const QModelIndex initial = m_pModel->index(m_strInitialFolder);
    if (!initial.isValid()) return;
    for (QModelIndex level = initial.parent(); level.isValid(); level = level.parent()) m_pTree->expand(level);
    if (m_pTree->currentIndex() != initial) m_pTree->setCurrentIndex(initial);
    m_pTree->scrollTo(initial, QAbstractItemView::PositionAtCenter);
}

void CFolderSelector::EndPendingInitial() {
    m_bPendingInitial = false;
    if (m_pShowInitialTimer) m_pShowInitialTimer->stop();
}

void CFolderSelector::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Scrolled again at the size the tree is shown at.
    if (m_bPendingInitial) m_pShowInitialTimer->start(0);
}

bool CFolderSelector::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        EndPendingInitial();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

int CFolderSelector::DoModal() { return exec() == QDialog::Accepted ? kAccepted : kNotAccepted; }

void CFolderSelector::OnSelectionChanged() {
    const QModelIndex current = m_pTree->currentIndex();
    if (!current.isValid()) return;
    // Brought to the initial folder by the selector itself: the text as the caller gave it.
    const bool initial = m_bPendingInitial && current == m_pModel->index(m_strInitialFolder);
    m_pEdit->setText(initial ? m_strInitialFolder : m_pModel->filePath(current));
}

// Existing files, and missing folders when creating isn't allowed, are refused before the form is
// looked at. The form check also covers folders that exist: "/tmp/" is invalid for its trailing
// '/'.
int CFolderSelector::ValidateFolder(const QString& path) {
    const std::string folder = path.toStdString();
    int error = kFolderGood;
    if (PathExists(folder) && !FolderExists(folder)) {
        error = kFolderInvalid;  // a file, not a folder
    } else if (!m_bAllowCreate && !PathExists(folder)) {
        error = kFolderInvalid;
    } else {
        error = CreateFolderLevels(folder, true);
    }
    if (error == kFolderGood && !PathExists(folder)) {
        // Saying no is not an error: kDeclined goes back without a warning.
        if (!AskToCreate(this, Message("您所指定的目录\n\n%1\n\n不存在。您想创建它吗？", path))) return kDeclined;
        // May fail halfway, for instance without write permission; levels already made then stay.
        error = CreateFolderLevels(folder, false);
    }
    if (error == kFolderInvalid) {
        Warn(this, Message("您所指定的目录\n\n%1\n\n无效。请重新指定。", path));
    } else if (error == kFolderNotCreatable) {
        Warn(this, Message("您所指定的目录\n\n%1\n\n无法创建。请检查驱动器是否为光驱，或您是否具有足够的访问权限。", path));
    }
    return error;
}

void CFolderSelector::accept() {
    const QString path = m_pEdit->text();
    if (ValidateFolder(path) == kFolderGood) {
        // Set on success alone, so a refused path doesn't replace the stored one.
        m_strPath = path;
        QDialog::accept();
        return;
    }
    m_pEdit->setFocus();
}
