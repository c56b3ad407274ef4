// Termination signals turned into bytes on a pipe, so that the program can end
// the way its window's close does, from its own loop, instead of at any point
// inside a signal handler.
#pragma once

#include <initializer_list>

namespace platform {

// While installed, each of the signals given writes its number as one byte to a
// pipe whose read end is ReadFd(); nothing else happens in the handler. One
// installation at a time per process.
class SignalPipe {
public:
    SignalPipe() = default;
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe or a handler could not be set up (nothing stays installed).
    bool Install(std::initializer_list<int> numbers);
    // Puts back the dispositions found at Install and closes the pipe.
    void Uninstall();
    // Puts back those dispositions, keeping the pipe: a further signal does what
    // it did before, so a program that hangs while it closes can still be ended.
    void RestoreDispositions();

    // -1 while not installed. Non-blocking and close-on-exec.
    int ReadFd() const { return m_readFd; }
    // The oldest signal not taken yet, or 0 when none is waiting.
    int TakeSignal();

private:
    static constexpr int kMaxSignals = 8;
    int m_readFd = -1;
    int m_signals[kMaxSignals] = {};
    int m_signalCount = 0;
    bool m_dispositionsSaved = false;
};

}  // namespace platform
