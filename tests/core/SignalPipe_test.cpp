/*
 * Raises real signals in the test process and checks that SignalPipe turns them into numbers read
 * by TakeSignal, which gives 0 when nothing waits. A counting handler is installed before the
 * pipe's own, so a count shows who received a signal.
 */
#include "platform/SignalPipe.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The type a signal handler may portably write to.
volatile sig_atomic_t g_earlierHandlerCalls = 0;
void EarlierHandler(int) { g_earlierHandlerCalls = g_earlierHandlerCalls + 1; }

// Puts a handler of the test's own in place for a signal, and the original back.
class EarlierDisposition {
public:
    // Declare this before the pipe: destruction runs in reverse, so the pipe lets go of the signal
    // before the original disposition returns.
    explicit EarlierDisposition(int number) : m_number(number) {
        struct sigaction action {};
        action.sa_handler = &EarlierHandler;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, &m_original);
    }
    ~EarlierDisposition() { sigaction(m_number, &m_original, nullptr); }

private:
    int m_number;
    struct sigaction m_original {};
};

TEST(SignalPipeTest, EachSignalArrivesOnThePipeInTheOrderRaised) {
    EarlierDisposition term(SIGTERM), interrupt(SIGINT), hangUp(SIGHUP);
    platform::SignalPipe pipe;
    ASSERT_TRUE(pipe.Install({SIGTERM, SIGINT, SIGHUP}));
    ASSERT_GE(pipe.ReadFd(), 0);
    EXPECT_EQ(pipe.TakeSignal(), 0);
    g_earlierHandlerCalls = 0;
    // raise returns only after the handler has run, so the order in the pipe is certain.
    for (int number : {SIGHUP, SIGTERM, SIGINT}) raise(number);
    EXPECT_EQ(pipe.TakeSignal(), SIGHUP);
    EXPECT_EQ(pipe.TakeSignal(), SIGTERM);
    EXPECT_EQ(pipe.TakeSignal(), SIGINT);
    EXPECT_EQ(pipe.TakeSignal(), 0);
    // The handler replaced the earlier one; it did not chain to it.
    EXPECT_EQ(g_earlierHandlerCalls, 0);
}

TEST(SignalPipeTest, RestoringGivesTheEarlierHandlerBackAndKeepsWhatWaits) {
    EarlierDisposition term(SIGTERM);
    platform::SignalPipe pipe;
    ASSERT_TRUE(pipe.Install({SIGTERM}));
    raise(SIGTERM);
    pipe.RestoreDispositions();
    g_earlierHandlerCalls = 0;
    raise(SIGTERM);
    // The earlier handler got the second signal; the first still waits in the pipe.
    EXPECT_EQ(g_earlierHandlerCalls, 1);
    EXPECT_EQ(pipe.TakeSignal(), SIGTERM);
    EXPECT_EQ(pipe.TakeSignal(), 0);

    pipe.Uninstall();
    EXPECT_EQ(pipe.ReadFd(), -1);
    EXPECT_EQ(pipe.TakeSignal(), 0);
}

TEST(SignalPipeTest, OneInstallationAtATime) {
    EarlierDisposition term(SIGTERM);
    platform::SignalPipe first;
    platform::SignalPipe second;
    ASSERT_TRUE(first.Install({SIGTERM}));
    EXPECT_FALSE(second.Install({SIGTERM}));
    first.Uninstall();
    EXPECT_TRUE(second.Install({SIGTERM}));
    // A signal number that does not exist installs nothing.
    platform::SignalPipe bad;
    second.Uninstall();
    // SIGTERM itself is valid, yet it must not stay installed when its neighbour fails. The raise
    // below proves that by reaching the earlier handler.
    EXPECT_FALSE(bad.Install({SIGTERM, NSIG + 5}));
    EXPECT_EQ(bad.ReadFd(), -1);
    g_earlierHandlerCalls = 0;
    raise(SIGTERM);
    EXPECT_EQ(g_earlierHandlerCalls, 1);
}

}  // namespace
