/*
 * Shows one folder at a time in a plain list and a details tree, which share one file model and
 * one selection. The folder box, the double click, the buttons and the requests from outside all
 * change folders through ShowFolder, which sets the root in both views and keeps the back list.
 * The model fills in a folder's rows in the background, so a file to be selected waits in
 * m_strPendingFile until its row is there. m_bBusy marks changes made by code, so that
 * OnCurrentChanged does not report them with FileSelected.
 */
#include "frame/DlgFileBrowse.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "controls/FileListDetails.h"
#include "view/PaneRules.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMargin = 4;

QString DesktopFolder() {
    // The location Qt gives may name a folder that does not exist, hence the test below.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A session without a Desktop folder starts in the home folder.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
    return QDir::homePath();
}

QStringList PatternsOf(const FileFilterChoice& choice) {
    QStringList patterns;
    for (const std::string& pattern : choice.patterns) patterns << QString::fromStdString(pattern);
    return patterns;
}

QToolButton* MakeToolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

CDlgFileBrowse::CDlgFileBrowse(QWidget* parent) : QWidget(parent) {
    m_iconProvider = std::make_unique<QFileIconProvider>();
    m_model = new CFileListModel(this);
    m_model->setIconProvider(m_iconProvider.get());
    m_model->setReadOnly(true);
    // No QDir::Hidden: dot files stay out of the listing. No QDir::CaseSensitive:
    // the file-type patterns match names in any case.
    m_model->setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    // Files that miss the type filter are hidden instead of greyed out. QDir::AllDirs keeps
    // folders listed whatever the patterns say.
    m_model->setNameFilterDisables(false);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &CDlgFileBrowse::OnDirectoryLoaded);
    // A folder's rows can arrive in several batches; while a file is awaited, each batch is
    // searched as it comes, without waiting for the whole listing.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (IsSelectionPending() && parent == m_list->rootIndex()) ApplyPendingSelection(first, last);
    });
    // Sorting moves rows, which could carry a file selected by code out of sight. The views follow
    // it until the user picks another item or the folder changes.
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (m_bKeepSelectionInView && m_list->currentIndex().isValid()) {
            m_list->scrollTo(m_list->currentIndex());
            m_details->scrollTo(m_list->currentIndex());
        }
    });

    m_folderBox = new QComboBox(this);
    m_folderBox->setObjectName(QStringLiteral("FolderBox"));
    m_folderBox->setEditable(false);
    m_folderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_folderBox->setMinimumContentsLength(8);
    m_folderBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // activated comes from the user's choice and not from setCurrentIndex, so refilling the box in
    // FillFolderBox does not change folders.
    connect(m_folderBox, &QComboBox::activated, this, &CDlgFileBrowse::OnFolderChosen);

    m_backButton = MakeToolButton(this, QStyle::SP_ArrowBack, QStringLiteral("后退"));
    m_upButton = MakeToolButton(this, QStyle::SP_FileDialogToParent, QStringLiteral("向上一级"));
    m_listButton = MakeToolButton(this, QStyle::SP_FileDialogListView, QStringLiteral("列表"));
    m_detailsButton = MakeToolButton(this, QStyle::SP_FileDialogDetailedView, QStringLiteral("详细信息"));
    m_detailsButton->setObjectName(QStringLiteral("DetailsButton"));
    m_listButton->setCheckable(true);
    m_detailsButton->setCheckable(true);
    m_listButton->setChecked(true);
    // A button group is exclusive by default: checking one of the two view buttons releases the
    // other.
    auto* viewChoice = new QButtonGroup(this);
    viewChoice->addButton(m_listButton);
    viewChoice->addButton(m_detailsButton);
    connect(m_backButton, &QToolButton::clicked, this, &CDlgFileBrowse::GoBack);
    connect(m_upButton, &QToolButton::clicked, this, &CDlgFileBrowse::GoUp);
    connect(m_listButton, &QToolButton::clicked, this, [this] { SetDetails(false); });
    connect(m_detailsButton, &QToolButton::clicked, this, [this] { SetDetails(true); });

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("FileList"));
    m_list->setModel(m_model);
    m_list->setUniformItemSizes(true);
    m_details = new QTreeView(this);
    m_details->setObjectName(QStringLiteral("FileDetails"));
    m_details->setModel(m_model);
    // This has to follow setModel, which gives the tree a selection model of its own. With the
    // list's selection shared, one current item serves both views and the single currentChanged
    // connection below covers both.
    m_details->setSelectionModel(m_list->selectionModel());
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);
    // Sorting by a header sorts the shared model, so the plain list takes on the same order.
    m_details->setSortingEnabled(true);
    m_details->sortByColumn(0, Qt::AscendingOrder);
    // Each column as wide as what it shows: in a narrow pane a stretched name
    // column was what the others left of it, often nothing. The view scrolls
    // sideways instead.
    m_details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_details->header()->setStretchLastSection(false);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_list), static_cast<QAbstractItemView*>(m_details)}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setDragEnabled(false);
        view->setAcceptDrops(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(view, &QAbstractItemView::doubleClicked, this, &CDlgFileBrowse::OnDoubleClicked);
    }
    // Connected after setModel, since the list gets its selection model there.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });
    m_views = new QStackedWidget(this);
    m_views->addWidget(m_list);
    m_views->addWidget(m_details);

    m_typeBox = new QComboBox(this);
    m_typeBox->setObjectName(QStringLiteral("TypeBox"));
    m_typeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_typeBox->setMinimumContentsLength(8);
    m_typeBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const FileFilterChoice& choice : ParseFileFilter(kOpenFileFilter)) {
        m_typeBox->addItem(QString::fromStdString(choice.name), PatternsOf(choice));
    }
    connect(m_typeBox, &QComboBox::currentIndexChanged, this, &CDlgFileBrowse::OnTypeChosen);
    // The first addItem already made an item current, before the signal was connected, so its
    // patterns are applied by hand. With no choices the index is -1 and nothing happens.
    OnTypeChosen(m_typeBox->currentIndex());

    auto* top = new QHBoxLayout;
    top->setSpacing(2);
    top->addWidget(m_folderBox, 1);
    top->addWidget(m_backButton);
    top->addWidget(m_upButton);
    top->addWidget(m_listButton);
    top->addWidget(m_detailsButton);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("文件类型:"), this));
    bottom->addWidget(m_typeBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addLayout(top);
    layout->addWidget(m_views, 1);
    layout->addLayout(bottom);
    UpdateTools();
}

CDlgFileBrowse::~CDlgFileBrowse() {
    // The model (and its listing thread) uses the icon provider to its end.
    delete m_model;
}

void CDlgFileBrowse::OnInitDialog() {
    QString start = QString::fromStdString(UrlToLocalPath(theParaBlock.m_strings.GetString(PARA_STR_CURRENT_DIR)));
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = DesktopFolder();
    ShowFolder(start, false);
    // If the current file lies in another folder, this moves there and puts the start folder on
    // the back list.
    OnSelectFile(theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH));
}

QWidget* CDlgFileBrowse::ShownView() const { return m_views->currentWidget(); }

QString CDlgFileBrowse::SelectedPath() const {
    const QModelIndex current = m_list->currentIndex();
    // In the details tree the current cell can be in another column, such as the size, so the
    // row's first cell is asked whether it is selected.
    if (!current.isValid() || !m_list->selectionModel()->isSelected(current.siblingAtColumn(0))) return {};
    return m_model->filePath(current);
}

int CDlgFileBrowse::OnGotoFolder(const std::string& folder) {
    if (m_bBusy) return 1;
    const QString path = QString::fromStdString(folder);
    if (!QDir::isAbsolutePath(path)) return 1;
    // "/a/b/../c/" becomes "/a/c", so another spelling of the folder shown is recognized below and
    // does not add a step to the back list.
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == m_strShownFolder || !QFileInfo(cleaned).isDir()) return 1;
    ShowFolder(cleaned, true);
    return 1;
}

int CDlgFileBrowse::OnSelectFile(const std::string& pathOrAddress) {
    if (m_bBusy || pathOrAddress.empty()) return 1;
    const std::string local = UrlToLocalPath(pathOrAddress);
    if (local.empty()) return 1;
    const QString folder = QDir::cleanPath(QString::fromStdString(FolderOfFile(local)));
    const QString name = QString::fromStdString(NameOfFile(local));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 1;
    // An empty name means that a folder is asked for: it is shown with nothing selected.
    const QString file = name.isEmpty() ? QString() : QDir(folder).filePath(name);
    // The file is already selected and still exists, so the selection and the scroll position stay
    // as they are.
    if (!file.isEmpty() && SelectedPath() == file && QFileInfo(file).isFile()) return 1;

    if (folder != m_strShownFolder) ShowFolder(folder, true);
    // The old selection goes first, so that a file which is not found does not leave another one
    // selected in its place.
    ClearSelection();
    // Set after ShowFolder, which forgets the pending file.
    m_strPendingFile = file;
    // Finds the file if its row is already listed; otherwise rowsInserted and OnDirectoryLoaded
    // try again.
    ApplyPendingSelection();
    return 1;
}

void CDlgFileBrowse::ShowFolder(const QString& folder, bool remember) {
    // After /a, /b and /c the list holds /a and /b. GoBack takes /b off and passes false for
    // remember, so /c is not added and the next step back leads to /a.
    if (remember && !m_strShownFolder.isEmpty() && m_strShownFolder != folder) m_backList << m_strShownFolder;
    m_strShownFolder = folder;
    m_strPendingFile.clear();
    m_bKeepSelectionInView = false;
    // While the root changes and the selection is cleared, OnCurrentChanged reports nothing, and
    // OnGotoFolder and OnSelectFile turn requests away.
    m_bBusy = true;
    const QModelIndex root = m_model->setRootPath(folder);
    m_list->setRootIndex(root);
    m_details->setRootIndex(root);
    m_list->selectionModel()->clear();
    m_bBusy = false;
    FillFolderBox();
    UpdateTools();
}

void CDlgFileBrowse::ClearSelection() {
    m_bBusy = true;
    m_list->selectionModel()->clear();
    m_bBusy = false;
    m_bKeepSelectionInView = false;
}

void CDlgFileBrowse::ApplyPendingSelection(int firstRow, int lastRow) {
    if (m_strPendingFile.isEmpty()) return;
    // Looked up by the rows the listing shows: asked by path, the model would
    // bring a file its type filter keeps out into the listing.
    const QModelIndex root = m_list->rootIndex();
    const QString name = QFileInfo(m_strPendingFile).fileName();
    // Limited to the rows that exist: with 60 rows in the folder, a request for rows 40 to 99
    // searches 40 to 59.
    lastRow = std::min(lastRow, m_model->rowCount(root) - 1);
    for (int row = std::max(firstRow, 0); row <= lastRow; ++row) {
        const QModelIndex index = m_model->index(row, 0, root);
        if (m_model->fileName(index) != name) continue;
        // Cleared once found, so that later batches of rows do not select the file again and undo
        // a choice the user has made since.
        m_strPendingFile.clear();
        m_bBusy = true;
        // The Rows flag selects the whole line, which the details tree shows across its columns.
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_list->scrollTo(index);
        m_details->scrollTo(index);
        m_bBusy = false;
        m_bKeepSelectionInView = true;
        return;
    }
    // The folder's whole listing is there and the file is not in it (gone, or
    // not of the chosen type).
    if (m_loadedFolders.contains(m_strShownFolder)) m_strPendingFile.clear();
}

void CDlgFileBrowse::OnDirectoryLoaded(const QString& folder) {
    const QString cleaned = QDir::cleanPath(folder);
    // Recorded before the search below, so that a file missing from the finished listing is given
    // up in that same call. The record stays when the folder changes, so a later visit can also
    // give up without waiting for another signal.
    if (!m_loadedFolders.contains(cleaned)) m_loadedFolders << cleaned;
    if (cleaned == m_strShownFolder) ApplyPendingSelection();
}

void CDlgFileBrowse::OnCurrentChanged(const QModelIndex& current) {
    if (m_bBusy) return;
    // From here on it is the user's own selection, and a later sort no longer scrolls to it.
    m_bKeepSelectionInView = false;
    if (!current.isValid()) return;
    const QString path = m_model->filePath(current);
    // Folders can become current too, but they are opened by a double click and are not reported.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    m_szSelected = path;
    emit FileSelected(m_szSelected);
}

void CDlgFileBrowse::OnDoubleClicked(const QModelIndex& index) {
    // A file needs nothing here: it was reported when it became current.
    if (!index.isValid() || !m_model->isDir(index)) return;
    ShowFolder(QDir::cleanPath(m_model->filePath(index)), true);
}

void CDlgFileBrowse::OnTypeChosen(int choice) {
    if (choice < 0) return;
    m_model->setNameFilters(m_typeBox->itemData(choice).toStringList());
}

void CDlgFileBrowse::OnFolderChosen(int item) {
    const QString folder = m_folderBox->itemData(item).toString();
    // The folder may have been removed since the box was filled, so it is tested again.
    if (!folder.isEmpty() && folder != m_strShownFolder && QFileInfo(folder).isDir()) ShowFolder(folder, true);
}

void CDlgFileBrowse::GoBack() {
    // Folders that no longer exist, or that are the one shown, are taken off and passed over until
    // one can be opened.
    while (!m_backList.isEmpty()) {
        const QString folder = m_backList.takeLast();
        if (folder != m_strShownFolder && QFileInfo(folder).isDir()) {
            ShowFolder(folder, false);
            return;
        }
    }
    // Reached when the back list has run out; otherwise ShowFolder has updated the buttons.
    UpdateTools();
}

void CDlgFileBrowse::GoUp() {
    if (m_strShownFolder == QStringLiteral("/")) return;
    // Remembered, so the back button returns to the folder just left.
    ShowFolder(QString::fromStdString(FolderOfFile(m_strShownFolder.toStdString())), true);
}

void CDlgFileBrowse::SetDetails(bool details) {
    m_views->setCurrentWidget(details ? static_cast<QWidget*>(m_details) : m_list);
    m_listButton->setChecked(!details);
    m_detailsButton->setChecked(details);
    // The views share the selection but not the scroll position, so the one brought to the front
    // must be scrolled to the current item.
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid()) {
        m_list->scrollTo(current);
        m_details->scrollTo(current);
    }
}

void CDlgFileBrowse::FillFolderBox() {
    m_folderBox->clear();
    QString folder = m_strShownFolder;
    // Adds the folder shown and then each folder above it, ending with "/", so item 0 is the
    // folder shown. The loop ends because FolderOfFile gives a shorter path each time.
    for (;;) {
        m_folderBox->addItem(m_iconProvider->icon(QFileInfo(folder)), folder, folder);
        if (folder == QStringLiteral("/") || folder.isEmpty()) break;
        folder = QString::fromStdString(FolderOfFile(folder.toStdString()));
    }
    m_folderBox->setCurrentIndex(0);
    m_folderBox->setToolTip(m_strShownFolder);
}

void CDlgFileBrowse::UpdateTools() {
    m_backButton->setEnabled(!m_backList.isEmpty());
    m_upButton->setEnabled(!m_strShownFolder.isEmpty() && m_strShownFolder != QStringLiteral("/"));
}
