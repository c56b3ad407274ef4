// Saving the page in the engine's three forms, printing it, its print preview
// and the page setup, all on the view's one printer.
#include "view/TomelarkView.h"

#include "appcore/Helpers.h"
#include "browser/CustomControlSite.h"
#include "browser/DownloadReasons.h"
#include "controls/GuiHelpers.h"
#include "controls/SingleFileSel.h"
#include "platform/FileError.h"
#include "platform/FileNames.h"
#include "view/TomelarkDoc.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineView>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kPrintDotsPerInch = 300;

// The save dialog's choices, in the order of kSaveFormats.
constexpr char kSavePageFilter[] =
    "网页，全部 (*.htm;*.html)|*.htm;*.html|网页，仅HTML (*.htm;*.html)|*.htm;*.html|"
    "Web档案，单一文件 (*.mht)|*.mht;*.mhtml||";
// Pairs an engine format with the suffix a bare file name gets. The rows must stay in step with
// kSavePageFilter, because OnFileSaveAs uses the chosen filter's position as the row index.
struct SaveFormat {
    QWebEngineDownloadRequest::SavePageFormat format;
    const char* suffix;
};
constexpr SaveFormat kSaveFormats[] = {
    {QWebEngineDownloadRequest::CompleteHtmlSaveFormat, "htm"},
    {QWebEngineDownloadRequest::SingleHtmlSaveFormat, "htm"},
    {QWebEngineDownloadRequest::MimeHtmlSaveFormat, "mht"},
};

// The complete form writes the page's pictures and frames into a folder named
// after the page with this appended; the engine leaves them out, and says
// nothing, when that name does not fit the file system.
constexpr char kCompanionFolderSuffix[] = "_files";

// The file the save dialog proposes in `folder`: named after the page's title,
// else its file's name, cut to what the folder's file system holds with room
// for the companion folder's name.
QString ProposedFilePath(const QString& folder, const QString& title, const QUrl& address) {
    QString name = title.trimmed();
    if (name.isEmpty()) name = QFileInfo(address.path()).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("page");
    const std::string extension = std::string(".") + kSaveFormats[0].suffix;
    const std::size_t longest = std::max(extension.size(), std::strlen(kCompanionFolderSuffix));
    const std::size_t limit = platform::MaxFileNameBytes(folder.toStdString());
    const std::string fitted = platform::FitFileName(FileNameFromTitle(name.toStdString()), "",
                                                     limit > longest ? limit - longest : 0);
    return folder + '/' + QString::fromStdString(fitted + extension);
}

// Why the page cannot be saved at `path` in `format`, as an errno; 0 when it can.
int SaveTargetError(const QString& path, QWebEngineDownloadRequest::SavePageFormat format) {
    const QFileInfo file(path);
    if (format == QWebEngineDownloadRequest::CompleteHtmlSaveFormat) {
        const QByteArray folder = (file.completeBaseName() + QLatin1String(kCompanionFolderSuffix)).toUtf8();
        if (static_cast<std::size_t>(folder.size()) > platform::MaxFileNameBytes(file.absolutePath().toStdString())) {
            return ENAMETOOLONG;
        }
    }
    return platform::CheckFileCanBeWritten(path.toStdString());
}

QString NotSavedText(const QString& path) { return QStringLiteral("抱歉，网页没有保存：\n") + path; }

}  // namespace

void CTomelarkView::OnFileSaveAs() {
    CCustomControlSite* page = GetPage();
    if (!page) return;
    const QString title = m_pDocument ? m_pDocument->GetTitle() : page->title();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString proposed = ProposedFilePath(folder, title, page->url());
    CSingleFileSel dialog(false, kSaveFormats[0].suffix, proposed.toUtf8().constData(), kSavePageFilter, this);
    dialog.setWindowTitle(QStringLiteral("另存为"));
    const QStringList filters = dialog.nameFilters();
    auto formatOf = [&filters](const QString& filter) {
        const qsizetype index = filters.indexOf(filter);
        return kSaveFormats[index >= 0 && index < static_cast<qsizetype>(std::size(kSaveFormats)) ? index : 0];
    };
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &formatOf](const QString& filter) {
        dialog.setDefaultSuffix(QString::fromLatin1(formatOf(filter).suffix));
    });
    if (dialog.DoModal() != CSingleFileSel::kIdOk) return;
    const QString path = dialog.GetPathName();
    const QWebEngineDownloadRequest::SavePageFormat format = formatOf(dialog.selectedNameFilter()).format;
    // The engine would report such a save as done, or fail it without a reason.
    if (const int error = SaveTargetError(path, format)) {
        ShowNotice(NotSavedText(path) + '\n' + QString::fromStdString(platform::FileErrorReason(error)));
        return;
    }
    // The page may have gone while the dialog was open.
    if (CCustomControlSite* shown = GetPage()) shown->save(path, format);
}

void CTomelarkView::OnDownloadRequested(QWebEngineDownloadRequest* request) {
    if (!request->isSavePageDownload() || request->page() != GetPage()) return;
    if (request->state() == QWebEngineDownloadRequest::DownloadRequested) request->accept();
    const QString path = QFileInfo(QDir(request->downloadDirectory()), request->downloadFileName()).filePath();
    QPointer<QWebEngineDownloadRequest> watched(request);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [watched, path](QWebEngineDownloadRequest::DownloadState state) {
                if (!watched) return;
                // The engine reports a page it could not write as saved all the same.
                if (state == QWebEngineDownloadRequest::DownloadCompleted && !QFileInfo(path).isFile()) {
                    ShowNotice(NotSavedText(path));
                } else if (state == QWebEngineDownloadRequest::DownloadInterrupted) {
                    ShowNotice(QStringLiteral("抱歉，网页没有完整保存：\n") + path + QStringLiteral("\n") +
                               DownloadInterruptText(watched->interruptReason()));
                } else if (state == QWebEngineDownloadRequest::DownloadCancelled) {
                    ShowNotice(NotSavedText(path));
                }
            });
}

// Made on first use and then kept, so what the user sets in the page setup or the print dialog
// holds for the next print and preview.
QPrinter* CTomelarkView::Printer() {
    if (!m_pPrinter) {
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // The engine's pages reach the printer as pictures of this resolution:
        // sharp print, and a preview that comes in seconds, not minutes.
        m_pPrinter->setResolution(kPrintDotsPerInch);
    }
    return m_pPrinter.get();
}

// print() returns at once and works on in the background. Until printFinished arrives, m_bPrinting
// keeps a second print and the preview from using the same printer.
void CTomelarkView::OnFilePrint() {
    QPointer<QWebEngineView> browser = GetBrowserWindow();
    if (!browser || m_bPrinting) return;
    QPrintDialog dialog(Printer(), this);
    dialog.setWindowTitle(QStringLiteral("打印"));
    // The dialog runs its own event loop, in which the browser may be destroyed; the QPointer is
    // null then.
    if (dialog.exec() != QDialog::Accepted || !browser) return;
    m_bPrinting = true;
    // The slot has to end its own connection, but the handle exists only after connect returns, so
    // both share it through this pointer. Left connected, the slot would also answer the
    // printFinished of later prints.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(browser, &QWebEngineView::printFinished, this, [this, connection](bool success) {
        disconnect(*connection);
        m_bPrinting = false;
        if (!success) ShowNotice(QStringLiteral("抱歉，页面没有打印出来。"));
    });
    browser->print(Printer());
}

// Turns the engine's asynchronous print into a call that returns when the pages are on the
// printer. It gives false when there is no browser, when another print is running or when the
// engine reports failure.
bool CTomelarkView::PrintAndWait(QPrinter* printer) {
    QPointer<QWebEngineView> browser = GetBrowserWindow();
    if (!browser || m_bPrinting) return false;
    bool success = false;
    QEventLoop loop;
    connect(browser, &QWebEngineView::printFinished, &loop, [&](bool done) {
        success = done;
        loop.quit();
    });
    // A browser destroyed in the middle of a print never sends printFinished; this ends the wait,
    // with success still false.
    connect(browser, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_bPrinting = true;
    browser->print(printer);
    // The preview paints what the printer holds once this returns.
    loop.exec();
    m_bPrinting = false;
    return success;
}

void CTomelarkView::OnFilePrintPreview() {
    if (!GetBrowserWindow() || m_bPrinting) return;
    QPrintPreviewDialog preview(Printer(), this);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    preview.resize(size());
    // The dialog asks for its pages again whenever they have to be redrawn, for instance after a
    // change of orientation, and each request prints the page anew.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
        if (!PrintAndWait(printer)) ShowNotice(QStringLiteral("抱歉，页面没有打印出来。"));
    });
    preview.exec();
}

void CTomelarkView::OnFilePageSetup() {
    QPageSetupDialog dialog(Printer(), this);
    dialog.setWindowTitle(QStringLiteral("页面设置"));
    dialog.exec();
}
