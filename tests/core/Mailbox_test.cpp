/*
 * Tests the per-thread message queue: posting to a thread by id, taking a message without waiting,
 * and waiting for one with a time limit. A wait ends in one of three ways, received, timed out or
 * cancelled, and a cancel lasts until ResetThreadCancel is called on that thread.
 */
#include "platform/Mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using platform::ThreadMessage;
using platform::WaitResult;

namespace {

constexpr unsigned kQuery = 0x0411;

TEST(Mailbox, PumpNeverWaitsAndTakesOnlyTheAwaitedId) {
    // A cancel stays in force and the tests share one thread, so any earlier cancel is cleared
    // first.
    platform::ResetThreadCancel();
    ThreadMessage out;
    EXPECT_EQ(platform::PumpUntilThreadMessage(out, kQuery), 0);

    const platform::ThreadId me = platform::CurrentThreadId();
    // Message 7 is queued ahead of the awaited one, so the pump has to look past it.
    ASSERT_TRUE(platform::PostThreadMessage(me, {7, 70, 0}));
    ASSERT_TRUE(platform::PostThreadMessage(me, {kQuery, 1, 2}));
    ASSERT_EQ(platform::PumpUntilThreadMessage(out, kQuery), 1);
    EXPECT_EQ(out.wParam, 1u);
    EXPECT_EQ(out.lParam, 2);
    // The other message stays queued for its own taker.
    ASSERT_EQ(platform::PumpUntilThreadMessage(out, 7), 1);
    EXPECT_EQ(out.wParam, 70u);
}

TEST(Mailbox, AnswerFromAnotherThreadEndsTheWait) {
    platform::ResetThreadCancel();
    const platform::ThreadId me = platform::CurrentThreadId();
    std::thread answerer([me] {
        // The delay makes it likely that the wait has begun before the answer arrives.
        std::this_thread::sleep_for(20ms);
        platform::PostThreadMessage(me, {kQuery, 1, 0});
    });
    ThreadMessage out;
    EXPECT_EQ(platform::WaitThreadMessage(out, kQuery, 10s), WaitResult::Received);
    EXPECT_EQ(out.wParam, 1u);
    answerer.join();
}

TEST(Mailbox, WaitTimesOutWithoutAnswer) {
    platform::ResetThreadCancel();
    ThreadMessage out;
    EXPECT_EQ(platform::WaitThreadMessage(out, kQuery, 30ms), WaitResult::TimedOut);
}

TEST(Mailbox, CancelEndsAWaitAtOnceAndStaysInForce) {
    std::promise<platform::ThreadId> idPromise;
    // The waiter runs on its own thread, so the lasting cancel does not touch the thread that runs
    // the tests.
    auto waiter = std::async(std::launch::async, [&] {
        idPromise.set_value(platform::CurrentThreadId());
        ThreadMessage out;
        WaitResult first = platform::WaitThreadMessage(out, kQuery, 60s);
        WaitResult second = platform::WaitThreadMessage(out, kQuery, 60s);
        return std::pair(first, second);
    });
    const platform::ThreadId id = idPromise.get_future().get();
    std::this_thread::sleep_for(20ms);
    const auto start = std::chrono::steady_clock::now();
    platform::CancelThreadWait(id);
    auto [first, second] = waiter.get();
    EXPECT_EQ(first, WaitResult::Cancelled);
    EXPECT_EQ(second, WaitResult::Cancelled);
    // Far below the 60 seconds of a single wait, so neither wait ran to its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Mailbox, PostToAnEndedThreadFails) {
    platform::ThreadId ended = 0;
    // The join guarantees that the thread has ended, and that its id can be read, before anything
    // is posted.
    std::thread([&] { ended = platform::CurrentThreadId(); }).join();
    EXPECT_FALSE(platform::PostThreadMessage(ended, {kQuery, 1, 0}));
    platform::CancelThreadWait(ended);  // harmless
}

}  // namespace
