/*
 * Lets the user edit the list of bookshelf folders and stores it on OK. The rows of m_list are the
 * working copy: the constructor fills them from g_bookshelves, the buttons and dropped files
 * change only them, and accept writes them out and reloads the library. A leading '*' in a row
 * marks the default bookshelf, so code that needs the bare path has to take it off. Folders from
 * the selector and from a drop both pass through AddFolder, which checks them.
 */
#include "reading/LibraryDlg.h"

#include "controls/FolderRules.h"
#include "controls/FolderSelector.h"
#include "controls/GuiHelpers.h"
#include "controls/ReportListCtrl.h"
#include "platform/FileError.h"
#include "reading/Bookshelves.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <cerrno>

namespace {

// One hook for the whole process, empty until the file-browser pane sets it; OnOpen tests it
// before the call, as calling an empty std::function throws.
std::function<void(const std::string&)> g_showFolderInFileList;

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr char kHeadings[] = "书架文件夹, 480";

// Why the bookshelf file cannot keep a folder; empty when it can.
QString FolderFaultText(BookshelfFolderFault fault) {
    switch (fault) {
        case BookshelfFolderFault::None:
            break;
        case BookshelfFolderFault::LineBreakOrZero:
            return QStringLiteral("文件夹名中含有换行符，书库无法保存此文件夹，请重新选择。");
        case BookshelfFolderFault::OuterBlank:
            return QStringLiteral("文件夹名以空格等空白字符开头或结尾，书库无法保存此文件夹，请重新选择。");
        case BookshelfFolderFault::TooLong:
            return QStringLiteral("文件夹的路径太长，书库无法保存此文件夹，请重新选择。");
    }
    // Reached for None. AddFolder takes the empty text as leave to add the folder.
    return {};
}

}  // namespace

CLibraryDlg::CLibraryDlg(QWidget* parent) : CResizableDlg(parent) {
    setWindowTitle(QStringLiteral("书库管理"));
    setObjectName(QStringLiteral("LibraryDlg"));
    setWindowIcon(QApplication::windowIcon());
    setAcceptDrops(true);
    m_list = new CReportListCtrl;
    m_list->setObjectName(QStringLiteral("BookshelfList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    struct Button {
        int id;
        const char* text;
        void (CLibraryDlg::*handler)();
    };
    const Button buttons[] = {
        {IDC_ADD, "添加", &CLibraryDlg::OnAdd},
        {IDC_DELETE, "删除", &CLibraryDlg::OnDelete},
        {IDC_CLEAR, "清空", &CLibraryDlg::OnClear},
        {IDC_SET_DEFAULT, "设为缺省书架", &CLibraryDlg::OnSetDefault},
        {IDC_OPEN, "打开", &CLibraryDlg::OnOpen},
    };
    SetDialogSize(344, 227);
    int x = 7;
    for (const Button& button : buttons) {
        auto* widget = new QPushButton(QString::fromUtf8(button.text));
        // Keeps Enter with the OK button even while one of these buttons has the focus.
        widget->setAutoDefault(false);
        const int width = button.id == IDC_SET_DEFAULT ? 62 : 40;
        PlaceControl(widget, button.id, x, 7, width, 14);
        // The row is laid out from left to right with gaps of 4: the buttons start at 7, 51, 95,
        // 139 and 205, the fourth being 62 wide. The next free place is 249, where the cancel
        // button is put below, so another button or width means moving that one and OK too.
        x += width + 4;
        connect(widget, &QPushButton::clicked, this, button.handler);
    }
    auto* cancel = new QPushButton(QStringLiteral("放弃"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("确定"));
    ok->setDefault(true);
    PlaceControl(cancel, kIdCancel, 249, 7, 40, 14);
    PlaceControl(ok, kIdOk, 293, 7, 44, 14);
    connect(cancel, &QPushButton::clicked, this, &CLibraryDlg::reject);
    connect(ok, &QPushButton::clicked, this, &CLibraryDlg::accept);
    PlaceControl(m_list, IDC_LIST, 7, 27, 330, 193);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CLibraryDlg::OnOpen);

    m_list->SetHeadings(QString::fromUtf8(kHeadings));
    m_list->SetGridLines(true);
    m_list->SetFullRowSelect(true);
    // Bookshelves are numbered from 1, rows from 0.
    for (unsigned i = 1; i <= g_bookshelves.Count(); ++i) {
        m_list->AddRow(m_list->RowCount(), {QString::fromStdString(g_bookshelves.Get(i))});
    }
}

int CLibraryDlg::DoModal() { return exec() == QDialog::Accepted ? kIdOk : kIdCancel; }

void CLibraryDlg::OnInitDialog() { CResizableDlg::OnInitDialog(); }

// The row as it reads, with the '*' if it is the default; empty if the cell yields no text.
QString CLibraryDlg::RowText(int row) const {
    QString text;
    m_list->GetCellText(row, 0, text);
    return text;
}

void CLibraryDlg::AddFolder(const QString& chosen) {
    // The path is brought into its stored form before the checks, so that the fault test, the
    // comparison with the rows and the notice all use the same text.
    const QString folder = QString::fromStdString(BookshelfFolderText(chosen.toStdString()));
    if (const QString fault = FolderFaultText(CheckBookshelfFolder(folder.toStdString())); !fault.isEmpty()) {
        ShowNotice(this, folder + QLatin1Char('\n') + fault);
        return;
    }
    for (int row = 0; row < m_list->RowCount(); ++row) {
        // The comparison is case-sensitive: /Books and /books are two folders.
        if (RowText(row) == folder) {
            ShowNotice(this, folder + QStringLiteral("\n已在列表中，请重新选择。"));
            return;
        }
    }
    m_list->AddRow(m_list->RowCount(), {folder});
}

void CLibraryDlg::OnAdd() {
    CFolderSelector selector("选择文件夹", "请选择书架文件夹：", nullptr, this, false, nullptr, true);
    if (selector.DoModal() == CFolderSelector::kAccepted) AddFolder(selector.GetPath());
}

void CLibraryDlg::OnDelete() {
    if (m_list->RowCount() == 0) return;
    if (m_list->GetSelectedRowCount() == 0) {
        ShowNotice(this, QStringLiteral("请先选择需要删除的项。"));
        return;
    }
    // Only the row goes. The bookshelf file keeps its entry until OK, so leaving with the cancel
    // button undoes the deletion.
    if (AskYesNo(this, QStringLiteral("您真的想删除所选项吗？"))) m_list->DeleteSelectedRows();
}

void CLibraryDlg::OnClear() {
    if (m_list->RowCount() == 0) return;
    if (AskYesNo(this, QStringLiteral("您真的想清空列表吗？"))) m_list->DeleteAllRows();
}

void CLibraryDlg::OnSetDefault() {
    if (m_list->RowCount() == 0) return;
    const int selected = m_list->GetNextSelectedRow(-1);
    if (selected < 0) {
        ShowNotice(this, QStringLiteral("请先选择需要设置的项。"));
        return;
    }
    for (int row = 0; row < m_list->RowCount(); ++row) {
        const QString text = RowText(row);
        if (text.startsWith(QLatin1Char('*'))) {
            m_list->SetCellText(row, 0, text.mid(1));
            break;
        }
    }
    // Read after the old mark is gone: if the chosen row was already the default, it gets its
    // single '*' back and not a second one.
    m_list->SetCellText(selected, 0, QLatin1Char('*') + RowText(selected));
}

void CLibraryDlg::OnOpen() {
    if (m_list->RowCount() == 0) return;
    const int selected = m_list->GetNextSelectedRow(-1);
    if (selected < 0) {
        ShowNotice(this, QStringLiteral("请先选择需要打开的项。"));
        return;
    }
    QString folder = RowText(selected);
    if (folder.startsWith(QLatin1Char('*'))) folder.remove(0, 1);
    // A missing hook ends in the same notice as a missing folder.
    if (!FolderExists(folder.toStdString()) || !g_showFolderInFileList) {
        ShowNotice(this, QStringLiteral("抱歉，所选文件夹无效，或已不存在。"));
        return;
    }
    g_showFolderInFileList(folder.toStdString());
}

void SetShowFolderInFileListHook(std::function<void(const std::string&)> hook) {
    g_showFolderInFileList = std::move(hook);
}

void CLibraryDlg::accept() {
    std::vector<std::string> lines;
    for (int row = 0; row < m_list->RowCount(); ++row) lines.push_back(RowText(row).toStdString());
    const std::string path = BookshelfFilePath();
    // An empty list is stored as no file at all.
    const bool saved = lines.empty() ? RemoveBookshelfFile(path) : SaveBookshelfList(path, lines);
    if (!saved) {
        // errno is taken directly after the failed call, before other library calls can change it.
        // The dialog stays open with its rows, so the user can try again.
        ShowNotice(this, QString::fromStdString(platform::SaveFailedText(path, errno)));
        return;
    }
    // Runs only after a successful save, so the library in memory never gets ahead of the file.
    LoadBookshelfList();
    QDialog::accept();
}

// Only the list is resized here, by the full change in the dialog's size.
void CLibraryDlg::OnSizeChanged(int dx, int dy) { ResizeControlBy(dx, dy, IDC_LIST); }

void CLibraryDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers the drop only if the drag was accepted on entry.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CLibraryDlg::dropEvent(QDropEvent* event) {
    OnDropFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void CLibraryDlg::OnDropFiles(const QList<QUrl>& dropped) {
    // Each item is judged on its own: a refused folder does not stop those after it. Two files
    // from one folder give the same folder twice, and the second meets the duplicate notice.
    for (const QUrl& url : dropped) {
        if (!url.isLocalFile()) continue;
        const QFileInfo item(url.toLocalFile());
        // A file stands for the folder that holds it.
        AddFolder(item.isDir() ? item.absoluteFilePath() : item.absolutePath());
    }
}
