/*
 * Passes archive listings from a worker thread to a list view and keeps the view's current line in
 * step with the entry being read. Reload remembers the generation of its request, and OnListed
 * accepts the delivery that bears it, fills m_lines and the model row for row, and then applies a
 * selection that arrived meanwhile. m_bBusy marks selection changes made by code, so that
 * OnSelChange does not report them as the user's choice.
 */
#include "frame/ArchiveContentsDlg.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "frame/ArchiveListWorker.h"
#include "view/PaneRules.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

CArchiveContentsDlg::CArchiveContentsDlg(QWidget* parent) : QWidget(parent) {
    m_model = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("ArchiveEntries"));
    m_list->setModel(m_model);
    // Every line has the same height: a list of 100,000 entries lays out at once.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setTextElideMode(Qt::ElideMiddle);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnSelChange(current); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    // The worker hands its list over on its own thread; the pane takes it on its
    // own, as a copy. Until the pane's destructor has stopped the worker, the
    // pane is there to receive.
    m_worker = std::make_unique<CArchiveListWorker>(
        [this](std::uint64_t generation, std::vector<std::string> entries) {
            // Converted on the worker's thread, so that the window does not wait while a long list
            // is turned into QStrings.
            QStringList lines;
            lines.reserve(static_cast<qsizetype>(entries.size()));
            for (const std::string& entry : entries) lines << QString::fromStdString(entry);
            QMetaObject::invokeMethod(
                this,
                [this, generation, entries = std::move(entries), lines = std::move(lines)]() mutable {
                    OnListed(generation, std::move(entries), std::move(lines));
                },
                Qt::QueuedConnection);
        });
}

// Stopped while the pane is still whole, so no further call is queued to it; Qt discards those
// still queued when the object goes. After OnClose this is a second Stop.
CArchiveContentsDlg::~CArchiveContentsDlg() { m_worker->Stop(); }

void CArchiveContentsDlg::OnInitDialog() { Reload(); }

bool CArchiveContentsDlg::OnCommand(int id) {
    switch (id) {
    case IDC_ARCHIVE_CLOSE: OnClose(); return true;
    case IDC_ARCHIVE_CLEAR: OnClear(); return true;
    case IDC_ARCHIVE_RELOAD: Reload(); return true;
    default: return false;
    }
}

void CArchiveContentsDlg::Reload() {
    if (m_bClosed) return;
    const std::string path = UrlToLocalPath(theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH));
    // Returning here leaves m_nAwaited alone, so a listing already under way is still accepted.
    if (path.empty() || !HasArchiveExtension(path)) return;
    // A selection asked for before this reload named an entry of the archive
    // listed before; the reader relays its page of the new one when it completes.
    m_pendingEntry.reset();
    // The delivery is queued to this thread, so even a listing that finishes at once reaches
    // OnListed after the generation is stored.
    m_nAwaited = m_worker->Request(path);
}

void CArchiveContentsDlg::OnClear() {
    m_worker->Drop();
    // A list may already be queued to this thread when Drop runs; with 0 awaited, OnListed refuses
    // it, as no request has generation 0.
    m_nAwaited = 0;
    m_pendingEntry.reset();
    m_lines.clear();
    m_model->setStringList({});
}

void CArchiveContentsDlg::OnClose() {
    m_bClosed = true;
    m_worker->Stop();
    m_nAwaited = 0;
    m_pendingEntry.reset();
}

void CArchiveContentsDlg::OnListed(std::uint64_t generation, std::vector<std::string> entries, QStringList lines) {
    // After two reloads with generations 4 and 5, the pane awaits 5 and a late list 4 is dropped.
    if (m_bClosed || generation != m_nAwaited) return;
    m_nAwaited = 0;
    m_bBusy = true;
    // Rows of the model index m_lines directly, so both must hold the same entries in the same
    // order.
    m_lines = std::move(entries);
    m_model->setStringList(lines);
    m_bBusy = false;
    if (m_pendingEntry) {
        const std::string entry = std::move(*m_pendingEntry);
        m_pendingEntry.reset();
        SelectEntry(entry);
    }
}

int CArchiveContentsDlg::OnSelectEntry(const std::string& address) {
    if (m_bBusy || m_bClosed) return 1;
    const std::optional<std::string> entry = EntryOfAddress(address, g_serverBaseUrl.Get());
    if (!entry) return 1;
    if (IsListing()) {
        m_pendingEntry = *entry;
    } else {
        SelectEntry(*entry);
    }
    return 1;
}

void CArchiveContentsDlg::SelectEntry(const std::string& entry) {
    const int line = FindEntryLine(m_lines, entry);
    // An entry that is not listed leaves the present selection as it was.
    if (line < 0) return;
    const QModelIndex index = m_model->index(line);
    m_bBusy = true;
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
    m_bBusy = false;
}

void CArchiveContentsDlg::OnSelChange(const QModelIndex& current) {
    if (m_bBusy || !current.isValid()) return;
    const auto line = static_cast<std::size_t>(current.row());
    if (line >= m_lines.size() || m_lines[line].empty()) return;
    m_szPosted = CurrentArchiveEntryAddress(m_lines[line]);
    emit EntrySelected(QString::fromStdString(m_szPosted));
}
