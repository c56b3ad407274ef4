// Thread messages: how a worker thread waits for an answer from another thread.
//
// Every thread that may be answered owns a mailbox, created on first use and
// dropped when the thread ends. Another thread posts a message to it by the
// thread's id; the owner takes messages with a given id, either without
// waiting (PumpUntilThreadMessage) or by waiting with a limit. A wait can be
// cancelled from any thread, so a server that shuts down never leaves one of
// its threads waiting for an answer that will not come.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

using ThreadId = std::uint64_t;

struct ThreadMessage {
    unsigned id = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// The calling thread's id; never 0. Registers the thread's mailbox.
ThreadId CurrentThreadId();

// Queues a message for a thread. False when no thread with that id has a mailbox
// (it never asked for one, or it has ended).
bool PostThreadMessage(ThreadId thread, const ThreadMessage& message);

// Takes the first queued message of the calling thread whose id is `id` into
// `out` and returns 1; 0 at once when there is none. Other messages stay queued.
int PumpUntilThreadMessage(ThreadMessage& out, unsigned id);

enum class WaitResult { Received, TimedOut, Cancelled };

// Waits up to `timeout` for a message with id `id` for the calling thread.
// Cancelled when CancelThreadWait was called for this thread since its last
// ResetThreadCancel (the cancellation stays in force for later waits too).
WaitResult WaitThreadMessage(ThreadMessage& out, unsigned id, std::chrono::milliseconds timeout);

// Cancels the present and every later wait of a thread until it resets. Safe to
// call for a thread that has no mailbox or has ended (nothing happens).
void CancelThreadWait(ThreadId thread);

// Clears the calling thread's cancellation and drops its queued messages.
void ResetThreadCancel();

// Whether the calling thread's waits are cancelled.
bool IsThreadWaitCancelled();

}  // namespace platform
