/*
 * Lets the user save the current reading position under a name, and later open or delete such
 * saved positions. Adding runs from DoModal, which fills the controls, to accept, which checks the
 * name, binds the block to that name's section, stamps the reading point and saves. Organising
 * keeps just names in its list: selecting, opening and deleting each go back to the bookmark file
 * by name. Opening passes through OpenBookmark, which hands the record to the view and the name to
 * the hook.
 */
#include "reading/BookmarkDlgs.h"

#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "platform/FileError.h"
#include "platform/IniDocument.h"
#include "reading/Bookmarks.h"
#include "view/TomelarkView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

namespace {

// Empty until SetRecentBookmarkHook fills it, hence the test before the call: calling an empty
// std::function throws.
std::function<void(const std::string&)> g_recentBookmarkHook;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// The bookmark file could not be written: where, and why by the errno of the write.
void ShowBookmarkSaveFailed(QWidget* owner, int error) {
    ShowNotice(owner, QString::fromStdString(platform::SaveFailedText(g_bookmarkFile, error)));
}

// Rereads the file on each call. Clearing a list with a selection emits its selection signal, so a
// caller that listens to that signal has to block it first.
void FillNames(QListWidget* list) {
    list->clear();
    for (const std::string& name : ReadBookmarkNames()) list->addItem(QString::fromStdString(name));
}

}  // namespace

// The hook gets the name whether or not a reader view is active.
void OpenBookmark(const std::string& name) {
    CParaBlock record;
    LoadBookmark(name, record);
    if (CTomelarkView* view = GetActiveReaderView()) view->RestoreReadingPosition(record);
    if (g_recentBookmarkHook) g_recentBookmarkHook(name);
}

void SetRecentBookmarkHook(std::function<void(const std::string&)> hook) { g_recentBookmarkHook = std::move(hook); }

// Builds the controls without touching the bookmark file; OnInitDialog supplies the contents. The
// widgets start without a parent and are adopted by the dialog as the layouts take them.
CAddBookmarkDlg::CAddBookmarkDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("加入书签"));
    setObjectName(QStringLiteral("AddBookmarkDlg"));
    auto* label = new QLabel(QStringLiteral("书签名:"));
    // A simple combo box: the edit field over a list that is always shown.
    m_pEdit = new QLineEdit;
    m_pEdit->setObjectName(QStringLiteral("BookmarkNameEdit"));
    m_pList = new QListWidget;
    m_pList->setObjectName(QStringLiteral("BookmarkNameList"));
    label->setBuddy(m_pEdit);
    connect(m_pList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { m_pEdit->setText(item->text()); });
    connect(m_pList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_pEdit->setText(item->text());
        // Deferred to the event loop, so the list has finished handling the mouse event before
        // accept opens a message box or closes the dialog.
        QTimer::singleShot(0, this, &CAddBookmarkDlg::accept);
    });
    auto* ok = new QPushButton(QStringLiteral("确定"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("放弃"));
    // An auto-default button would become the default on getting the focus; switched off, it
    // leaves Enter to the OK button.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &CAddBookmarkDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CAddBookmarkDlg::reject);
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_pEdit, 1, 0);
    layout->addWidget(m_pList, 2, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons, 1, 1, 2, 1);
    UseFixedDialogFrame(this);
}

// OnInitDialog must run before exec, which blocks until the dialog ends; calling it here also
// refreshes the names on each run.
int CAddBookmarkDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CAddBookmarkDlg::OnInitDialog() {
    FillNames(m_pList);
    // The proposal is whatever section the caller bound m_block to. It is selected in full, so
    // typing replaces it at once.
    m_strName = QString::fromStdString(m_block.GetSection());
    m_pEdit->setText(m_strName);
    m_pEdit->selectAll();
}

// Reached from the OK button and from a double click in the list. The dialog closes only through
// QDialog::accept at the end, so each early return leaves it open with the typed text still there
// to correct.
void CAddBookmarkDlg::accept() {
    // Trimming comes before the empty test, so a name of blanks alone is refused and " Part 1 " is
    // stored as "Part 1".
    m_strName = QString::fromStdString(TrimBookmarkName(m_pEdit->text().toStdString()));
    if (m_strName.isEmpty()) {
        ShowNotice(this, QStringLiteral("抱歉，名称不能为空，请更正。"));
        return;
    }
    const std::string name = m_strName.toStdString();
    // A line break would split the section's header line in the bookmark file.
    if (!platform::IniDocument::IsStorableSection(name)) {
        ShowNotice(this, QStringLiteral("抱歉，名称不能含有换行符，请更正。"));
        return;
    }
    if (BookmarkExists(name) && !AskYesNo(this, QStringLiteral("同名书签已存在，您打算覆盖它吗？"))) return;
    // The user may have changed the proposed name, so the block is bound again, now to the section
    // it will really be saved in.
    m_block.SetIniFile(name, g_bookmarkFile);
    // The point is read now, as the bookmark is confirmed; without an active view the block gets
    // no new point.
    if (CTomelarkView* view = GetActiveReaderView()) {
        int x = 0;
        int y = 0;
        view->GetReadingPoint(&x, &y);
        m_block.SetInt(PARA_STARTPOINT_X, x, false);
        m_block.SetInt(PARA_STARTPOINT_Y, y, false);
    }
    if (!m_block.Save()) {
        // errno is read as the argument straight after the failed save, before any dialog code can
        // overwrite it.
        ShowBookmarkSaveFailed(this, errno);
        return;
    }
    QDialog::accept();
}

COrganizeBookmarksDlg::COrganizeBookmarksDlg(QWidget* parent) : CResizableDlg(parent) {
    setWindowTitle(QStringLiteral("整理书签"));
    setObjectName(QStringLiteral("OrganizeBookmarksDlg"));
    m_listNames = new QListWidget;
    m_listNames->setObjectName(QStringLiteral("BookmarkNames"));
    auto* open = new QPushButton(QStringLiteral("打开"));
    open->setDefault(true);
    auto* remove = new QPushButton(QStringLiteral("删除"));
    auto* leave = new QPushButton(QStringLiteral("离开"));
    // Keeps "打开" the default wherever the focus is: Enter must reach OnOpen through that button,
    // because this dialog's accept does nothing.
    for (QPushButton* button : {remove, leave}) button->setAutoDefault(false);
    auto* hint = new QLabel(QStringLiteral("提示：鼠标双击书签即可打开此书签"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pPath = new QLabel;
    m_pPath->setObjectName(QStringLiteral("BookmarkPath"));
    m_pPath->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Plain text shows a path literally even if it contains something that looks like markup.
    m_pPath->setTextFormat(Qt::PlainText);

    // The controls keep a margin of 7: the button column ends at 219 + 55 = 274 of 281, the path
    // line at 186 + 14 = 200 of 207.
    SetDialogSize(281, 207);
    PlaceControl(m_listNames, IDC_NAMES, 7, 7, 205, 172);
    PlaceControl(open, IDC_OPEN, 219, 7, 55, 14);
    PlaceControl(remove, IDC_DELETE, 219, 25, 55, 14);
    PlaceControl(leave, IDC_LEAVE, 219, 43, 55, 14);
    PlaceControl(hint, IDC_HINT, 219, 66, 55, 48);
    PlaceControl(m_pPath, IDC_PATH, 7, 186, 267, 14);

    connect(open, &QPushButton::clicked, this, &COrganizeBookmarksDlg::OnOpen);
    connect(remove, &QPushButton::clicked, this, &COrganizeBookmarksDlg::OnDelete);
    connect(leave, &QPushButton::clicked, this, &COrganizeBookmarksDlg::reject);
    connect(m_listNames, &QListWidget::itemDoubleClicked, this, &COrganizeBookmarksDlg::OnOpen);
    connect(m_listNames, &QListWidget::itemSelectionChanged, this, &COrganizeBookmarksDlg::OnSelectionChanged);
}

int COrganizeBookmarksDlg::DoModal() { return exec() == QDialog::Accepted ? kIdOk : kIdCancel; }

void COrganizeBookmarksDlg::OnInitDialog() {
    CResizableDlg::OnInitDialog();
    FillList();
}

void COrganizeBookmarksDlg::FillList() {
    const QSignalBlocker quiet(m_listNames);  // refilling selects nothing and shows the old path
    FillNames(m_listNames);
}

void COrganizeBookmarksDlg::OnSelectionChanged() {
    const QList<QListWidgetItem*> selected = m_listNames->selectedItems();
    // With nothing selected the path last shown stays.
    if (selected.isEmpty()) return;
    CParaBlock record;
    LoadBookmark(selected.first()->text().toStdString(), record);
    m_pPath->setText(QString::fromStdString(record.m_strings.GetString(PARA_STR_CURRENT_PATH)));
}

void COrganizeBookmarksDlg::OnOpen() {
    // An empty list has no selection either, so it is tested first to get its own message.
    if (m_listNames->count() == 0) {
        ShowNotice(this, QStringLiteral("抱歉，没什么好跳转的。"));
        return;
    }
    const QList<QListWidgetItem*> selected = m_listNames->selectedItems();
    if (selected.isEmpty()) {
        ShowNotice(this, QStringLiteral("请先选择需跳转的书签。"));
        return;
    }
    OpenBookmark(selected.first()->text().toStdString());
    // Ends the dialog with done, since accept is overridden to do nothing and would leave it open.
    done(QDialog::Accepted);
}

void COrganizeBookmarksDlg::OnDelete() {
    if (m_listNames->count() == 0) {
        ShowNotice(this, QStringLiteral("抱歉，没什么好删除的。"));
        return;
    }
    const QList<QListWidgetItem*> selected = m_listNames->selectedItems();
    if (selected.isEmpty()) {
        ShowNotice(this, QStringLiteral("请先选择需删除的书签。"));
        return;
    }
    if (!AskYesNo(this, QStringLiteral("您真的想删除此书签吗？"))) return;
    if (!DeleteBookmark(selected.first()->text().toStdString())) {
        ShowBookmarkSaveFailed(this, errno);
        return;
    }
    // Refilled only after the delete succeeded. The new rows are unselected, so a further delete
    // needs a fresh choice.
    FillList();
}

// The list takes up the growth both ways, the path line widens and sinks, and the right column
// only shifts. With dx 40 and dy 20 the list grows by 40 and 20 while the path line moves down 20,
// so the gap between them stays.
void COrganizeBookmarksDlg::OnSizeChanged(int dx, int dy) {
    ResizeControlBy(dx, dy, IDC_NAMES);
    ResizeControlBy(dx, 0, IDC_PATH);
    MoveControlBy(0, dy, IDC_PATH);
    for (int id : {IDC_OPEN, IDC_DELETE, IDC_LEAVE, IDC_HINT}) MoveControlBy(dx, 0, id);
}
