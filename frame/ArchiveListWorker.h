// Lists archives for the archive-contents pane on a thread of its own, so that a
// large archive (or a RAR listing that waits for a password) never holds up the
// window. One listing runs at a time through a short-lived CArchiveSession of
// its own; a request made meanwhile waits and replaces any request still
// waiting, and a listing whose request was superseded or dropped is not
// delivered. Every request gets a generation, handed back with its entries, so
// that the receiver can drop what it no longer waits for.
//
// Locks: m_lock guards every member but m_thread, m_deliver and m_list, and is never
// held across a listing or a delivery.
#pragma once

#include "platform/Mailbox.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CArchiveListWorker {
public:
    // Called on the worker's thread, with no lock of the worker held.
    using Delivery = std::function<void(std::uint64_t generation, std::vector<std::string> entries)>;

    // Lists one archive; runs on the worker's thread. The default lists through a
    // short-lived CArchiveSession of the worker's own.
    using Lister = std::function<std::vector<std::string>(const std::string& archivePath)>;
    static std::vector<std::string> ListWithOwnSession(const std::string& archivePath);

    explicit CArchiveListWorker(Delivery deliver, Lister list = ListWithOwnSession);
    // Stops the worker.
    ~CArchiveListWorker();
    CArchiveListWorker(const CArchiveListWorker&) = delete;
    CArchiveListWorker& operator=(const CArchiveListWorker&) = delete;

    // Lists the archive's entries in name order; an archive that cannot be listed
    // gives none. Returns the request's generation (never 0); 0 after Stop.
    std::uint64_t Request(const std::string& archivePath);
    // Forgets the waiting request and the result of the running one.
    void Drop();
    // Gives up a question the listing put to the user and waits for the thread to
    // end. Nothing is delivered once it has returned, and later requests are
    // refused.
    void Stop();

private:
    void Run();

    Delivery m_deliver;
    Lister m_list;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::uint64_t m_nGeneration = 0;
    bool m_bPending = false;
    std::string m_strPendingPath;
    bool m_bStopping = false;
    platform::ThreadId m_workerId = 0;
    std::thread m_thread;
};
