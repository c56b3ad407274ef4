/*
 * Drives a CArchiveListWorker from the test thread: a request returns a generation number, the
 * listing runs on the worker's thread, and the result comes back through a callback tagged with
 * that number. Some tests list real zip files; others plug in a lister that stops at a gate or at
 * a question, so that a new request, a drop or a stop falls exactly in the middle of a listing.
 * The inbox and the gate each guard their state with a mutex and a condition variable. They are
 * declared before the worker, so they normally outlive its thread.
 */
#include "frame/ArchiveListWorker.h"

#include "archive/ArchiveQuestion.h"
#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

struct Delivered {
    std::uint64_t generation;
    Names entries;
};

// What the worker handed over, as the pane would receive it.
class Inbox {
public:
    // The callback holds a bare pointer to this Inbox, so the Inbox must live as long as
    // deliveries can still come.
    CArchiveListWorker::Delivery Deliver() {
        return [this](std::uint64_t generation, Names entries) {
            std::lock_guard lock(m_mutex);
            m_items.push_back({generation, std::move(entries)});
            m_changed.notify_all();
        };
    }
    // Waits until `count` deliveries are there; false after 20 s.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_items.size() >= count; });
    }
    std::vector<Delivered> Items() {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivered> m_items;
};

// A lister that holds each listing until the test lets it go, and tells when
// one has begun.
class GatedLister {
public:
    CArchiveListWorker::Lister Lister() {
        return [this](const std::string& path) {
            std::unique_lock lock(m_mutex);
            m_started.push_back(path);
            m_changed.notify_all();
            // m_open counts permits instead of being a flag, so a Release that comes before the
            // lister gets here is not lost, and each permit lets exactly one listing go. The start
            // is recorded before the wait, which lets WaitStarted return while the listing is
            // still held.
            m_changed.wait(lock, [&] { return m_open > 0; });
            --m_open;
            return Names{"listed " + path};
        };
    }
    bool WaitStarted(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_started.size() >= count; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        ++m_open;
        // WaitStarted and the lister sleep on the same condition variable, so waking just one
        // thread could wake the wrong one.
        m_changed.notify_all();
    }
    Names Started() {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Names m_started;
    int m_open = 0;
};

class ArchiveListWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { archive_test::ResetArchiveState(); }
    // A handler set by a test refers to that test's local variables and must not stay installed
    // after it.
    void TearDown() override { SetArchiveQueryHandler({}); }

    std::string Zip(const std::string& name, const Names& entries) {
        archive_test::StoredZipWriter writer;
        for (const std::string& entry : entries) writer.Add(entry, "page " + entry);
        const std::string path = m_dir.File(name);
        writer.Write(path);
        return path;
    }

    TempDir m_dir;
};

TEST_F(ArchiveListWorkerTest, ListsAnArchiveInNameOrderAndAnUnreadableOneAsEmpty) {
    const std::string book = Zip("book.zip", {"z.htm", "a b.htm", "text/ch1.htm"});
    Inbox inbox;
    CArchiveListWorker worker(inbox.Deliver());

    const std::uint64_t first = worker.Request(book);
    ASSERT_TRUE(inbox.WaitFor(1));
    // This request is made only after the first delivery has arrived; made earlier, it could
    // supersede the first listing.
    const std::uint64_t second = worker.Request(m_dir.Write("broken.zip", "PK but nothing else"));
    ASSERT_TRUE(inbox.WaitFor(2));

    const std::vector<Delivered> items = inbox.Items();
    // Zero is kept for a refused request, as after Stop, so an accepted one must differ from it.
    EXPECT_NE(first, 0u);
    EXPECT_GT(second, first);
    EXPECT_EQ(items[0].generation, first);
    EXPECT_EQ(items[0].entries, (Names{"a b.htm", "text/ch1.htm", "z.htm"}));
    EXPECT_EQ(items[1].generation, second);
    EXPECT_TRUE(items[1].entries.empty());
}

// Requests made while a listing runs: only the latest one is listed after it,
// and the running one, superseded, is not delivered.
TEST_F(ArchiveListWorkerTest, TheLatestRequestWins) {
    Inbox inbox;
    GatedLister gate;
    CArchiveListWorker worker(inbox.Deliver(), gate.Lister());

    worker.Request("large.zip");
    ASSERT_TRUE(gate.WaitStarted(1));
    worker.Request("middle.zip");
    const std::uint64_t latest = worker.Request("small.zip");
    gate.Release();
    ASSERT_TRUE(gate.WaitStarted(2));
    gate.Release();
    ASSERT_TRUE(inbox.WaitFor(1));
    // After Stop the worker delivers nothing more, so the count checked below is final and a late
    // second delivery could not slip past it.
    worker.Stop();

    EXPECT_EQ(gate.Started(), (Names{"large.zip", "small.zip"}));
    const std::vector<Delivered> items = inbox.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].generation, latest);
    EXPECT_EQ(items[0].entries, Names{"listed small.zip"});
}

TEST_F(ArchiveListWorkerTest, DropForgetsTheListingUnderWay) {
    Inbox inbox;
    GatedLister gate;
    CArchiveListWorker worker(inbox.Deliver(), gate.Lister());

    worker.Request("dropped.zip");
    ASSERT_TRUE(gate.WaitStarted(1));
    // The listing is held at the gate here, so it finishes only after the drop and its result has
    // to be discarded.
    worker.Drop();
    gate.Release();
    const std::uint64_t next = worker.Request("next.zip");
    ASSERT_TRUE(gate.WaitStarted(2));
    gate.Release();
    ASSERT_TRUE(inbox.WaitFor(1));
    worker.Stop();

    const std::vector<Delivered> items = inbox.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].generation, next);
}

// Closing while the listing waits for the user's password: the question is given
// up, the thread ends, nothing is delivered and nothing more is listed.
TEST_F(ArchiveListWorkerTest, StopGivesUpTheQuestionTheListingAskedAndWaitsForIt) {
    std::promise<void> asked;
    SetArchiveQueryHandler([&](platform::ThreadId, int, const std::string&) { asked.set_value(); });  // never answers
    // Starts at -1 so that a question given up, which yields 0, differs from one that never
    // returned.
    std::atomic<int> answer{-1};
    Inbox inbox;
    CArchiveListWorker worker(inbox.Deliver(), [&](const std::string&) {
        answer = AskArchiveQuestion(kQueryPasswordsFailed);
        return Names{"after the question"};
    });

    worker.Request("locked.rar");
    auto question = asked.get_future();
    ASSERT_EQ(question.wait_for(20s), std::future_status::ready);
    // Stop runs on a second thread, which leaves the test thread free to notice when it hangs.
    auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
    archive_test::FinishOrDie(stopped, "Stop");

    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(inbox.Items().empty());
    EXPECT_EQ(worker.Request("later.zip"), 0u);
}

// A real listing of many entries under way when the pane goes: the worker and
// what it delivers to end before the receiver does.
TEST_F(ArchiveListWorkerTest, StopDuringALargeListingEndsWithNothingDeliveredAfterIt) {
    Names entries;
    // Spreads the files over 60 folders of 1000 each: i = 1234 gives "d1/f1234.htm".
    for (int i = 0; i < 60000; ++i) entries.push_back("d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".htm");
    const std::string large = Zip("large.zip", entries);

    std::atomic<bool> stopped{false};
    std::atomic<bool> deliveredAfterStop{false};
    {
        auto inbox = std::make_unique<Inbox>();
        // The flag is set only once Stop has returned, so a delivery that finds it set has come
        // too late.
        CArchiveListWorker worker([&, deliver = inbox->Deliver()](std::uint64_t generation, Names names) {
            if (stopped) deliveredAfterStop = true;
            deliver(generation, std::move(names));
        });
        worker.Request(large);
        std::this_thread::sleep_for(5ms);
        auto stop = std::async(std::launch::async, [&] {
            worker.Stop();
            stopped = true;
        });
        archive_test::FinishOrDie(stop, "Stop");
        // Frees the receiver while the worker object still exists, the reverse of the usual order
        // of destruction, so Stop alone has to guarantee that no delivery follows.
        inbox.reset();
    }
    EXPECT_FALSE(deliveredAfterStop);
}

}  // namespace
