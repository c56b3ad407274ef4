/*
 * Runs listings on a single thread that starts with the first request. Request and Drop only
 * change state under m_lock, and Run picks that state up when it is woken. The generation counter
 * ties them together: Run copies it along with the path and delivers only if it is unchanged after
 * the listing, so a Request, Drop or Stop in between outdates the result. Stopping is final,
 * because m_bStopping is never reset.
 */
#include "frame/ArchiveListWorker.h"

#include "archive/ArchiveSession.h"

std::vector<std::string> CArchiveListWorker::ListWithOwnSession(const std::string& archivePath) {
    std::vector<std::string> entries;
    CArchiveSession session;
    session.ListEntries(archivePath, entries);
    return entries;
}

CArchiveListWorker::CArchiveListWorker(Delivery deliver, Lister list)
    : m_deliver(std::move(deliver)), m_list(std::move(list)) {}

CArchiveListWorker::~CArchiveListWorker() { Stop(); }

std::uint64_t CArchiveListWorker::Request(const std::string& archivePath) {
    std::lock_guard lock(m_lock);
    if (m_bStopping) return 0;
    m_strPendingPath = archivePath;
    m_bPending = true;
    // If request 1 is still being listed when request 2 arrives, the counter becomes 2; Run then
    // finds 1 != 2 and throws the first list away.
    const std::uint64_t generation = ++m_nGeneration;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_one();
    return generation;
}

void CArchiveListWorker::Drop() {
    std::lock_guard lock(m_lock);
    m_bPending = false;
    m_strPendingPath.clear();
    ++m_nGeneration;
}

void CArchiveListWorker::Stop() {
    platform::ThreadId worker = 0;
    {
        std::lock_guard lock(m_lock);
        m_bStopping = true;
        m_bPending = false;
        ++m_nGeneration;
        worker = m_workerId;
        m_wake.notify_one();
    }
    // A worker that has not noted its id yet sees m_bStopping before it can ask.
    if (worker != 0) platform::CancelThreadWait(worker);
    // The join stands outside m_lock because Run needs that lock to see m_bStopping. The id check
    // keeps the worker's own thread from joining itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CArchiveListWorker::Run() {
    {
        std::lock_guard lock(m_lock);
        if (m_bStopping) return;
        m_workerId = platform::CurrentThreadId();
    }
    for (;;) {
        std::string path;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_bPending || m_bStopping; });
            if (m_bStopping) return;
            path = std::move(m_strPendingPath);
            m_strPendingPath.clear();
            m_bPending = false;
            generation = m_nGeneration;
        }

        std::vector<std::string> entries = m_list(path);

        {
            std::lock_guard lock(m_lock);
            if (m_bStopping) return;
            if (generation != m_nGeneration) continue;
        }
        // The lock is already released here, so a newer request can still slip in before the call;
        // the receiver has to compare the generation itself.
        m_deliver(generation, std::move(entries));
    }
}
