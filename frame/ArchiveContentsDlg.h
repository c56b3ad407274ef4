// The archive-contents pane: every entry of the archive being read, in name
// order; a click opens the entry through the local server, and the entry the
// reader shows is selected when the frame relays it. The archive is listed on
// the pane's own worker (CArchiveListWorker), never on the GUI thread; the
// listing never touches the option block.
//
// Everything here runs on the GUI thread; the worker's lists come back by
// queued call. A request to select an entry that comes while a listing is under
// way is kept and applied to the new list (the latest request wins).
#pragma once

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CArchiveListWorker;
class QListView;
class QModelIndex;
class QStringListModel;

// The pane's commands, as the frame sends them.
inline constexpr int IDC_ARCHIVE_CLOSE = 1010;
inline constexpr int IDC_ARCHIVE_CLEAR = 1011;
inline constexpr int IDC_ARCHIVE_RELOAD = 1012;

class CArchiveContentsDlg : public QWidget {
    Q_OBJECT
public:
    explicit CArchiveContentsDlg(QWidget* parent = nullptr);
    ~CArchiveContentsDlg() override;

    // The first listing, of whatever "CurrentPath" names now.
    void OnInitDialog();
    // The commands IDC_ARCHIVE_*; false for any other id.
    bool OnCommand(int id);

    // Lists the archive that "CurrentPath" names (.zip, .maff, .rar); any other
    // path keeps the list as it is.
    void Reload();
    // Empties the list and forgets the listing under way.
    void OnClear();
    // Ends the pane's work: the listing under way is dropped, a question it put to
    // the user is given up, and its thread has ended when this returns. The pane
    // takes no command afterwards.
    void OnClose();

    // Selects the line of the entry that a local-server address names, without
    // reporting it; an address outside the server, or of no listed entry, keeps
    // the selection. Returns 1.
    int OnSelectEntry(const std::string& address);

    QListView* List() const { return m_list; }
    // The listed entries as the archive names them, in the list's order.
    const std::vector<std::string>& Lines() const { return m_lines; }
    // Whether a listing is under way.
    bool IsListing() const { return m_nAwaited != 0; }

signals:
    // The user chose an entry: its local-server address.
    void EntrySelected(const QString& address);

private:
    void OnListed(std::uint64_t generation, std::vector<std::string> entries, QStringList lines);
    void OnSelChange(const QModelIndex& current);
    void SelectEntry(const std::string& entry);

    QListView* m_list = nullptr;
    QStringListModel* m_model = nullptr;
    std::vector<std::string> m_lines;
    bool m_bBusy = false;
    bool m_bClosed = false;
    // The address last reported to the frame.
    std::string m_szPosted;
    // The generation of the listing the pane waits for; 0 for none.
    std::uint64_t m_nAwaited = 0;
    // The entry to select once the awaited listing is there.
    std::optional<std::string> m_pendingEntry;
    std::unique_ptr<CArchiveListWorker> m_worker;
};
