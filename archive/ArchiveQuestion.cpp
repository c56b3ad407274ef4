#include "archive/ArchiveQuestion.h"

#include "archive/PasswordList.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

// How often a waiting thread looks whether the handler is still there.
constexpr std::chrono::milliseconds kHandlerCheckPeriod{200};

std::mutex g_queryLock;  // guards g_handler, g_handlerGeneration and g_waiting
ArchiveQueryHandler g_handler;
unsigned long g_handlerGeneration = 0;
std::unordered_multiset<platform::ThreadId> g_waiting;

bool HandlerStillInstalled(unsigned long generation) {
    std::lock_guard lock(g_queryLock);
    return g_handler && g_handlerGeneration == generation;
}

}  // namespace

void SetArchiveQueryHandler(ArchiveQueryHandler handler) {
    std::lock_guard lock(g_queryLock);
    g_handler = std::move(handler);
    ++g_handlerGeneration;
}

int AskArchiveQuestion(int kind, const std::string& text) {
    // An answer to an earlier question that gave up (cancelled, or the handler went
    // away) must not answer this one.
    platform::ThreadMessage message;
    while (platform::PumpUntilThreadMessage(message, WM_ARCHIVEQUERY) == 1) {
    }

    const platform::ThreadId me = platform::CurrentThreadId();
    ArchiveQueryHandler handler;
    unsigned long generation = 0;
    {
        std::lock_guard lock(g_queryLock);
        if (!g_handler) return 0;
        // Copied so that it can run with g_queryLock free: a handler may then install another or
        // cancel questions, which both take that lock.
        handler = g_handler;
        generation = g_handlerGeneration;
        g_waiting.insert(me);
    }
    struct Unregister {
        platform::ThreadId id;
        ~Unregister() {
            std::lock_guard lock(g_queryLock);
            // Erases by iterator, so one registration goes. A thread that asks again from within a
            // handler is listed twice, and erasing by id would drop both.
            g_waiting.erase(g_waiting.find(id));
        }
    } unregister{me};

    if (platform::IsThreadWaitCancelled()) return 0;
    handler(me, kind, text);
    for (;;) {
        switch (platform::WaitThreadMessage(message, WM_ARCHIVEQUERY, kHandlerCheckPeriod)) {
            case platform::WaitResult::Received:
                return static_cast<int>(message.wParam);
            case platform::WaitResult::Cancelled:
                return 0;
            case platform::WaitResult::TimedOut:
                // The generation is compared as well as the handler's presence, so a replaced
                // handler also ends the wait, at the next 200 ms check.
                if (!HandlerStillInstalled(generation)) return 0;
                break;
        }
    }
}

void CancelArchiveQuestions() {
    std::lock_guard lock(g_queryLock);
    for (platform::ThreadId id : g_waiting) platform::CancelThreadWait(id);
}

std::string CPasswordStreak::Current() {
    int index = 0;
    std::string password = CurrentPassword(&index);
    m_nTried = index;
    return password;
}

bool CPasswordStreak::OnPasswordFailure() {
    if (m_nTried) {
        AdvancePasswordIndexPast(*m_nTried);
    } else {
        AdvancePasswordIndex();
    }
    ++m_nFailures;
    if (m_nFailures < std::max(1, PasswordCount())) return true;
    m_nFailures = 0;
    ++m_nQuestions;
    const int answer = m_ask ? m_ask() : AskArchiveQuestion(kQueryPasswordsFailed);
    return answer == kAnswerTryAgain;
}
