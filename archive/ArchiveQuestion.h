// The question a reading thread asks when every stored password failed (or when
// a RAR archive cannot be read from where it was opened, needs a volume that is
// missing, or is of a format that is not read), and the password retry that
// leads up to it.
//
// The asking thread hands the question to the installed handler (the main frame)
// and waits in its mailbox for the thread message WM_ARCHIVEQUERY; the handler
// answers by platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, answer, 0}).
// While it waits the asker holds no lock of the password list or of the
// session; it holds at most its manager's read lock (CZipManager::m_readLock,
// taken for managers that need serial reads), which the answering thread must
// never take.
#pragma once

#include "platform/Mailbox.h"

#include <functional>
#include <optional>
#include <string>

// WM_USER + 17: the number the frame and the readers agree on.
inline constexpr unsigned WM_ARCHIVEQUERY = 0x0400 + 17;

// The question's kind (the message's lParam).
inline constexpr int kQueryPasswordsFailed = 0;
inline constexpr int kQueryNoFirstHeader = 1;
// A RAR listing needs a volume that is not there; the text is its path. Answering
// kAnswerTryAgain looks for it again.
inline constexpr int kQueryMissingVolume = 2;
// A RAR archive of format 5.0, which is not read: a notice.
inline constexpr int kQueryRar5 = 3;
// The answer's wParam that asks for another round of tries; anything else gives up.
inline constexpr int kAnswerTryAgain = 1;

// Runs on the asking thread, which may be the handler's own thread: a handler
// called there may answer before it returns (the answer is then already queued).
// Installing an empty function removes the handler; questions waiting then give up.
// `text` is what the kind needs besides (the missing volume's path), else empty.
using ArchiveQueryHandler = std::function<void(platform::ThreadId asker, int kind, const std::string& text)>;
void SetArchiveQueryHandler(ArchiveQueryHandler handler);

// Asks and waits for the answer; returns its wParam. Gives up (0) at once when no
// handler is installed or the thread's waits are cancelled, and while waiting
// when the wait is cancelled (platform::CancelThreadWait, CancelArchiveQuestions)
// or the handler is removed. Without those there is no time-out: the user may
// take as long as they like.
int AskArchiveQuestion(int kind, const std::string& text = {});

// Gives up every question being waited for now (shutdown). The threads' waits
// stay cancelled until they call platform::ResetThreadCancel.
void CancelArchiveQuestions();

// One read's run of password tries over the shared list. Tries start at the shared
// index; each failure moves the index on; once as many tries have failed in a row
// as the list holds (one at least), the user is asked, and a "try again" starts a
// new round at the index as it then stands (the list may have been reloaded).
// Counting its own failures keeps a streak finite when another thread's streak
// moves the shared index too.
class CPasswordStreak {
public:
    // How the user is asked once a round has failed; AskArchiveQuestion by default.
    using Ask = std::function<int()>;
    CPasswordStreak() = default;
    explicit CPasswordStreak(Ask ask) : m_ask(std::move(ask)) {}

    // The password to offer now; a failure after it moves the shared index on
    // only while nobody else has.
    std::string Current();
    // After a password failure: true to try again with Current(), false to give up.
    bool OnPasswordFailure();
    // How often this streak asked the user.
    int QuestionsAsked() const { return m_nQuestions; }

private:
    Ask m_ask;
    int m_nFailures = 0;
    int m_nQuestions = 0;
    // The index Current() last read at; none for a reader that reads the list
    // itself (one at a time), whose failures always move the index.
    std::optional<int> m_nTried;
};
