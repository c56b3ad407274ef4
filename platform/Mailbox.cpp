/*
 * Keeps one mailbox per thread in a registry keyed by thread id, so that a post from another
 * thread can find it. The owner reaches its own box through a thread_local, created on first use;
 * others go through Find, which needs the thread to have registered, so a thread must ask for its
 * id before it can be answered. Posting and cancelling change the box under its mutex, then wake
 * the owner's wait.
 */
#include "platform/Mailbox.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Mailbox {
    std::mutex mutex;  // guards queue and cancelled
    std::condition_variable arrived;
    std::deque<ThreadMessage> queue;
    bool cancelled = false;
};

// Mailboxes of living threads by id. A thread's entry is removed when the thread
// ends (its thread_local owner is destroyed), so posts to an ended thread fail.
std::mutex g_registryMutex;
std::unordered_map<ThreadId, std::shared_ptr<Mailbox>> g_registry;
std::atomic<ThreadId> g_nextThreadId{1};

struct ThreadMailboxOwner {
    ThreadId id = g_nextThreadId.fetch_add(1);
    // Shared with the registry and with whoever got it from Find, so a post under way keeps a
    // valid box when the owner thread ends.
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();

    ThreadMailboxOwner() {
        std::lock_guard lock(g_registryMutex);
        g_registry.emplace(id, mailbox);
    }
    ~ThreadMailboxOwner() {
        std::lock_guard lock(g_registryMutex);
        g_registry.erase(id);
    }
};

ThreadMailboxOwner& Own() {
    thread_local ThreadMailboxOwner owner;
    return owner;
}

std::shared_ptr<Mailbox> Find(ThreadId thread) {
    // The registry's lock is released on return, so it is not held together with a box's mutex.
    std::lock_guard lock(g_registryMutex);
    auto it = g_registry.find(thread);
    return it == g_registry.end() ? nullptr : it->second;
}

// Takes the first message with the id; the caller holds the mailbox's mutex.
bool TakeLocked(Mailbox& box, ThreadMessage& out, unsigned id) {
    for (auto it = box.queue.begin(); it != box.queue.end(); ++it) {
        if (it->id == id) {
            out = *it;
            box.queue.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

ThreadId CurrentThreadId() { return Own().id; }

bool PostThreadMessage(ThreadId thread, const ThreadMessage& message) {
    std::shared_ptr<Mailbox> box = Find(thread);
    if (!box) return false;
    {
        std::lock_guard lock(box->mutex);
        box->queue.push_back(message);
    }
    box->arrived.notify_all();
    return true;
}

int PumpUntilThreadMessage(ThreadMessage& out, unsigned id) {
    Mailbox& box = *Own().mailbox;
    std::lock_guard lock(box.mutex);
    return TakeLocked(box, out, id) ? 1 : 0;
}

WaitResult WaitThreadMessage(ThreadMessage& out, unsigned id, std::chrono::milliseconds timeout) {
    Mailbox& box = *Own().mailbox;
    std::unique_lock lock(box.mutex);
    // Fixed once, so messages with other ids that wake the loop do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before the queue: a cancelled wait returns Cancelled even when a matching
        // message is there, and leaves it queued.
        if (box.cancelled) return WaitResult::Cancelled;
        if (TakeLocked(box, out, id)) return WaitResult::Received;
        if (box.arrived.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The message or the cancellation may have come just as the time ran out, so both get
            // a last look under the mutex.
            if (box.cancelled) return WaitResult::Cancelled;
            return TakeLocked(box, out, id) ? WaitResult::Received : WaitResult::TimedOut;
        }
    }
}

void CancelThreadWait(ThreadId thread) {
    std::shared_ptr<Mailbox> box = Find(thread);
    if (!box) return;
    {
        std::lock_guard lock(box->mutex);
        box->cancelled = true;
    }
    box->arrived.notify_all();
}

void ResetThreadCancel() {
    Mailbox& box = *Own().mailbox;
    std::lock_guard lock(box.mutex);
    box.cancelled = false;
    box.queue.clear();
}

bool IsThreadWaitCancelled() {
    Mailbox& box = *Own().mailbox;
    std::lock_guard lock(box.mutex);
    return box.cancelled;
}

}  // namespace platform
