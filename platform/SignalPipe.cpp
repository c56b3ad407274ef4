#include "platform/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Written by the handler, which may run on any thread at any moment: a plain
// descriptor is all it may touch.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[NSIG];

void OnSignal(int number) {
    const int savedErrno = errno;
    const int fd = g_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe drops the byte: enough of them are waiting already.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

SignalPipe::~SignalPipe() { Uninstall(); }

bool SignalPipe::Install(std::initializer_list<int> numbers) {
    Uninstall();
    if (g_writeFd >= 0 || numbers.size() > static_cast<std::size_t>(kMaxSignals)) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_readFd = fds[0];
    g_writeFd = fds[1];

    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the loop learns of the signal from the pipe.
    action.sa_flags = SA_RESTART;
    m_signalCount = 0;
    m_dispositionsSaved = true;
    for (int number : numbers) {
        if (number <= 0 || number >= NSIG || sigaction(number, &action, &g_previous[number]) != 0) {
            Uninstall();
            return false;
        }
        m_signals[m_signalCount++] = number;
    }
    return true;
}

void SignalPipe::RestoreDispositions() {
    if (!m_dispositionsSaved) return;
    for (int i = 0; i < m_signalCount; ++i) sigaction(m_signals[i], &g_previous[m_signals[i]], nullptr);
    m_signalCount = 0;
    m_dispositionsSaved = false;
}

void SignalPipe::Uninstall() {
    RestoreDispositions();
    if (m_readFd < 0) return;
    const int writeFd = g_writeFd;
    g_writeFd = -1;
    if (writeFd >= 0) close(writeFd);
    close(m_readFd);
    m_readFd = -1;
}

int SignalPipe::TakeSignal() {
    if (m_readFd < 0) return 0;
    unsigned char byte = 0;
    for (;;) {
        const ssize_t got = read(m_readFd, &byte, 1);
        if (got == 1) return byte;
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace platform
