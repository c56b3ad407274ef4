/*
 * Drives CZipManager and the password question behind it from end to end: listing and sorting an
 * archive, extracting entries by name, and asking the user when the stored passwords fail. The
 * manager finds its archive through the current path in theParaBlock, which Open sets and several
 * tests set by hand, so that path, the password list with its index and the question handler are
 * state shared across managers and threads. The password tests set the list first, then install an
 * answerer, then extract, and finally compare the questions asked and the index left behind. The
 * threaded tests run the reads through std::async, because a read that asks a question blocks
 * until an answer or a cancellation arrives.
 */
#include "archive/ZipManager.h"

#include "archive/ArchiveQuestion.h"
#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using archive_test::CurPathInZip;
using archive_test::CurrentPath;
using archive_test::FinishOrDie;
using archive_test::ScriptedAnswerer;
using archive_test::SetPasswords;
using Names = std::vector<std::string>;

const std::string kSecretPage = "<html><body>behind a password</body></html>";

// The current path, the passwords and the question handler live outside the fixture, so SetUp
// resets the archive state before each test instead of relying on a new fixture object.
class ZipManagerTest : public ::testing::Test {
protected:
    void SetUp() override { archive_test::ResetArchiveState(); }

    static Names Paths(const CZipManager& manager) { return archive_test::EntryPaths(manager); }
    static std::string Text(const std::optional<std::vector<char>>& data) { return archive_test::TextOf(data); }
    // An archive whose one page is encrypted with `password`, made current.
    std::string EncryptedArchive(const std::string& password) {
        // The file name is fixed, so a test can hold one such archive at a time. The password
        // stands between single quotes in the option string and must not contain one itself.
        const std::string archive = m_dir.File("secret.zip");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. A failed zip run is recorded and the test goes on.
        EXPECT_TRUE(archive_test::MakeZipWithTool(m_dir.File(""), archive, "-P '" + password + "'",
                                                  {{"page.htm", kSecretPage}}));
        // Extract looks the archive up through this path, so tests can read the page without
        // calling Open first.
        theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, archive, false);
        return archive;
    }

    TempDir m_dir;
};

TEST_F(ZipManagerTest, ListsDocumentEntriesCountsFilesAndSortsByDepth) {
    const std::string archive = m_dir.File("mixed.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(m_dir.File(""), archive, "-9",
                                              {{"dir/", ""}, {"dir/a.htm", "a"}, {"dir/b.jpg", "b"}, {"c.TXT", "c"}}));
    CZipManager manager;
    manager.Open(archive);
    EXPECT_TRUE(manager.HasEntries());
    // Of the four entries, dir/a.htm and c.TXT are listed, the latter in spite of its upper-case
    // extension. The picture is left out here but still counts as a file below.
    EXPECT_EQ(manager.ListedCount(), 2);
    EXPECT_EQ(manager.FileCount(), 3);  // the directory is not a file
    EXPECT_EQ(Paths(manager), (Names{"c.TXT", "dir/a.htm"}));
    EXPECT_EQ(CurrentPath(), archive);

    // The position is one-based: the first sorted entry gives 1, and 0 is kept for "nothing to
    // select", as the next test checks.
    int position = 0;
    EXPECT_EQ(manager.SelectCurrentEntry(&position), std::optional<std::string>("c.TXT"));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(CurPathInZip(), "c.TXT");
}

TEST_F(ZipManagerTest, ArchivesThatListNothingStillBecomeTheCurrentPath) {
    // Three ways to list nothing: a valid archive holding just pictures, a file that is no
    // archive, and a path that does not exist. Open must treat them alike.
    const std::string noDocuments = m_dir.File("pictures.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(m_dir.File(""), noDocuments, "-0", {{"a.jpg", "x"}, {"b.png", "y"}}));
    const std::string notAZip = m_dir.Write("fake.zip", "this is no archive at all");
    const std::string missing = m_dir.File("missing.zip");

    for (const std::string& archive : {noDocuments, notAZip, missing}) {
        // A leftover entry name is planted so that the empty value checked below proves it was
        // cleared and not merely unset.
        theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "stale.htm", false);
        CZipManager manager;
        manager.Open(archive);
        EXPECT_FALSE(manager.HasEntries()) << archive;
        EXPECT_EQ(CurrentPath(), archive);
        EXPECT_EQ(CurPathInZip(), "");
        // Starts at -1 so that the 0 expected afterwards shows that the call wrote the position
        // even though it returned nothing.
        int position = -1;
        EXPECT_EQ(manager.SelectCurrentEntry(&position), std::nullopt);
        EXPECT_EQ(position, 0);
    }
}

TEST_F(ZipManagerTest, SortOrders) {
    // Lower-case ASCII names order the same in every locale.
    const std::vector<ArchiveEntry> entries = {{"b/a.htm"}, {"z.htm"}, {"a\\b\\c.htm"}, {"a.htm"}, {"a/b.htm"}};
    std::vector<ArchiveEntry> byDepth = entries;
    std::sort(byDepth.begin(), byDepth.end(), CompareEntriesByDepth);
    std::vector<ArchiveEntry> byName = entries;
    std::sort(byName.begin(), byName.end(), CompareEntriesByName);
    auto paths = [](const std::vector<ArchiveEntry>& list) {
        Names out;
        for (const ArchiveEntry& e : list) out.push_back(e.path);
        return out;
    };
    // Fewer separators come first and names decide within one depth. Both kinds of separator
    // count, so a\b\c.htm with two of them ends up last.
    EXPECT_EQ(paths(byDepth), (Names{"a.htm", "z.htm", "a/b.htm", "b/a.htm", "a\\b\\c.htm"}));
    // By name the depth plays no part: a\b\c.htm now stands before b/a.htm and z.htm.
    EXPECT_EQ(paths(byName), (Names{"a.htm", "a/b.htm", "a\\b\\c.htm", "b/a.htm", "z.htm"}));
}

TEST_F(ZipManagerTest, KeyedSortOrdersAsTheComparisonsDoInEveryLocale) {
    // Names that collation keys could order wrongly: cases, punctuation, separators of
    // both kinds, common prefixes longer than eight bytes, non-ASCII, a NUL inside.
    std::vector<ArchiveEntry> entries;
    for (const char* path : {"b/a.htm", "B/a.htm", "z.htm", "Z.htm", "a\\b\\c.htm", "a.htm", "A.htm", "a/b.htm",
                             "a-b.htm", "a_b.htm", "ab.htm", "a b.htm", "chapter10.htm", "chapter1.htm",
                             "chapter01.htm", "chapter1.html", "\xE4\xB8\xAD\xE6\x96\x87.htm",
                             "\xC3\xA9t\xC3\xA9.htm", "ete.htm", "\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0.htm",
                             "dir/chapter0000001.htm", "dir/chapter0000002.htm", "dir/Chapter0000001.htm", "a.htm"})
        entries.push_back({path});
    // The length is passed because a plain C string would end at the NUL. Both names would then
    // become "nul", while here they differ just behind it.
    entries.push_back({std::string("nul\0b.htm", 9)});
    entries.push_back({std::string("nul\0a.htm", 9)});
    // 7919 and 1000 share no factor, so the 200 numbers are distinct and arrive scattered: 0, 919,
    // 838 and so on. The names share the prefix "many/p".
    for (int i = 0; i < 200; ++i) entries.push_back({"many/p" + std::to_string((i * 7919) % 1000) + ".htm"});
    auto paths = [](const std::vector<ArchiveEntry>& list) {
        Names out;
        for (const ArchiveEntry& e : list) out.push_back(e.path);
        return out;
    };

    // Copied into a string at once, since a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_COLLATE, nullptr);
    int locales = 0;
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8"}) {
        // A locale that is not installed makes setlocale return null and leaves the current one in
        // place, so it is skipped and not counted.
        if (!std::setlocale(LC_COLLATE, locale)) continue;
        ++locales;
        SCOPED_TRACE(locale);
        for (int mode : {CZipManager::kSortByDepth, CZipManager::kSortByName}) {
            std::vector<ArchiveEntry> expected = entries;
            // The plain comparison functions are the reference; the keyed sort must give the same
            // sequence of paths for each mode.
            std::sort(expected.begin(), expected.end(),
                      mode == CZipManager::kSortByDepth ? CompareEntriesByDepth : CompareEntriesByName);
            std::vector<ArchiveEntry> sorted = entries;
            SortArchiveEntries(sorted, mode);
            EXPECT_EQ(paths(sorted), paths(expected)) << "mode " << mode;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which let a failing run still get here.
    std::setlocale(LC_COLLATE, before.c_str());
    // "C" is available everywhere, so 2 demands at least one further locale. Otherwise the run
    // would compare orders in the C locale alone.
    EXPECT_GE(locales, 2);
}

TEST_F(ZipManagerTest, ReadsStoredDeflatedAndOddlyNamedEntriesByExactName) {
    const std::string big(100000, 'q');
    const std::string deflated = m_dir.File("deflated.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(m_dir.File(""), deflated, "-9", {{"book/ch1.htm", big}}));

    archive_test::StoredZipWriter writer;
    writer.Add("\\index.htm", "backslashed");
    writer.Add("ch1.htm", "chapter one");
    writer.Add("\xd6\xd0\xce\xc4.htm", "gb name");  // GB18030, no UTF-8 flag
    const std::string stored = m_dir.File("stored.zip");
    writer.Write(stored);

    struct Case {
        std::string archive;
        std::string request;
        std::string expected;
    };
    const Case cases[] = {
        {deflated, "book/ch1.htm", big},
        {deflated, "book/CH1.htm", "<none>"},
        {stored, "index.htm", "backslashed"},  // found on the backslash retry
        {stored, "\\index.htm", "backslashed"},
        {stored, "ch1.htm", "chapter one"},
        {stored, "ch[1].htm", "<none>"},  // no wildcard matching
        {stored, "*", "<none>"},
        {stored, "ch?.htm", "<none>"},
        {stored, "\xe4\xb8\xad\xe6\x96\x87.htm", "gb name"},  // names are UTF-8 inside
        {stored, "", "<none>"},
    };
    for (const Case& c : cases) {
        // Open is not called in this loop: setting the path is enough for Extract, and a new
        // manager per case carries nothing over from the previous one.
        theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, c.archive, false);
        CZipManager manager;
        EXPECT_EQ(Text(manager.Extract(c.request)), c.expected) << c.request;
    }

    CZipManager manager;
    manager.Open(stored);
    // The leading backslash counts as a separator.
    EXPECT_EQ(Paths(manager), (Names{"ch1.htm", "\xe4\xb8\xad\xe6\x96\x87.htm", "\\index.htm"}));
}

// Old Windows tools separate folders with backslashes; the browser asks for the
// entry (and for whatever its links name) with slashes.
TEST_F(ZipManagerTest, NamesStoredWithBackslashesAreReadWithSlashes) {
    archive_test::StoredZipWriter writer;
    writer.Add("book\\ch1.htm", "chapter one");
    writer.Add("book\\img\\pic.gif", "GIF89a");
    writer.Add("\\rooted\\x.htm", "rooted");
    // These two names differ in the separator alone. They show that the requested spelling is
    // looked up before any other spelling is tried.
    writer.Add("both/a.htm", "with slashes");
    writer.Add("both\\a.htm", "with backslashes");
    const std::string stored = m_dir.File("backslashes.zip");
    writer.Write(stored);
    theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, stored, false);

    const std::pair<std::string, std::string> cases[] = {
        {"book/ch1.htm", "chapter one"},
        {"book\\ch1.htm", "chapter one"},
        {"book/img/pic.gif", "GIF89a"},
        // A link resolved from an address that kept the backslash escaped.
        {"book\\img/pic.gif", "GIF89a"},
        {"rooted/x.htm", "rooted"},
        {"/rooted/x.htm", "rooted"},
        {"both/a.htm", "with slashes"},  // the name as asked wins
        {"both\\a.htm", "with backslashes"},
        {"BOOK/ch1.htm", "<none>"},
        {"book/missing.htm", "<none>"},
    };
    // One manager serves all the requests, so an earlier hit or miss must not influence a later
    // lookup.
    CZipManager manager;
    for (const auto& [request, expected] : cases) EXPECT_EQ(Text(manager.Extract(request)), expected) << request;
}

TEST_F(ZipManagerTest, ExtractReadsTheArchiveNamedByCurrentPathAtEachCall) {
    archive_test::StoredZipWriter one;
    one.Add("a.htm", "from one");
    one.Write(m_dir.File("one.zip"));
    archive_test::StoredZipWriter two;
    two.Add("a.htm", "from two");
    two.Write(m_dir.File("two.zip"));

    CZipManager manager;
    // Open makes one.zip the current path. The manager must not hold on to it, because the path is
    // changed behind its back below.
    manager.Open(m_dir.File("one.zip"));
    EXPECT_EQ(Text(manager.Extract("a.htm")), "from one");
    theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, m_dir.File("two.zip"), false);
    EXPECT_EQ(Text(manager.Extract("a.htm")), "from two");
    theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, "", false);
    EXPECT_EQ(Text(manager.Extract("a.htm")), "<none>");
}

// One row of the retry table. An answer of 1 means try again and 0 means give up;
// indexAtEachQuestion fixes both how many questions are asked and where the index stands at each.
struct RetryCase {
    const char* what;
    std::vector<std::string> passwords;
    int startIndex;
    std::deque<int> answers;
    bool reads;
    std::vector<int> indexAtEachQuestion;
    int indexAfter;
};

TEST_F(ZipManagerTest, PasswordRetryProtocol) {
    // Worked example: from index 1 with three wrong passwords the tries go 1, 2, 0. The index is
    // then back at 1 and the first question is asked. Answer 1 starts the same round again, the
    // second question also sees index 1, and answer 0 ends the read.
    const RetryCase cases[] = {
        {"third of three fits: no question", {"w1", "w2", "right"}, 0, {}, true, {}, 2},
        {"the one that worked is tried first next time", {"w1", "w2", "right"}, 2, {}, true, {}, 2},
        {"none fits: asked once the index is back at the start", {"w1", "w2", "w3"}, 0, {0}, false, {0}, 0},
        {"try again starts a new round at the same index", {"w1", "w2", "w3"}, 1, {1, 0}, false, {1, 1}, 1},
        {"an empty list asks at the first failure", {}, 0, {0}, false, {0}, 0},
        {"a single wrong password asks at every failure", {"w1"}, 0, {1, 1, 0}, false, {0, 0, 0}, 0},
    };
    const std::string archive = EncryptedArchive("right");
    for (const RetryCase& c : cases) {
        SetPasswords(c.passwords, c.startIndex);
        // A new answerer for each row, so the questions compared below belong to this row alone.
        ScriptedAnswerer answerer(c.answers);
        CZipManager manager;
        EXPECT_EQ(Text(manager.Extract("page.htm")), c.reads ? kSecretPage : "<none>") << c.what;
        std::vector<int> indexes;
        for (const auto& question : answerer.Questions()) {
            EXPECT_EQ(question.kind, kQueryPasswordsFailed) << c.what;
            indexes.push_back(question.passwordIndex);
        }
        EXPECT_EQ(indexes, c.indexAtEachQuestion) << c.what;
        EXPECT_EQ(archive_test::PasswordIndex(), c.indexAfter) << c.what;
    }
}

// Two reads at once (the current archive and the pane's) move the one shared
// index between them. Each must still reach the question after its own round of
// failures: waiting for the index to come back to where a read began would ask
// one of them too early and let the other try for ever.
TEST_F(ZipManagerTest, InterleavedStreaksEachAskAfterTheirOwnRound) {
    // With two passwords a round is two failures, whichever read they belong to.
    SetPasswords({"w1", "w2"}, 0);
    ScriptedAnswerer answerer({0, 0});
    CPasswordStreak first;
    CPasswordStreak second;
    // True means keep trying. After one failure of each streak the shared index has moved twice
    // and is back at 0, yet neither has finished its own round, so no question is due. The second
    // failure of each one asks, gets 0 and returns false.
    EXPECT_TRUE(first.OnPasswordFailure());
    EXPECT_TRUE(second.OnPasswordFailure());
    EXPECT_FALSE(first.OnPasswordFailure());
    EXPECT_FALSE(second.OnPasswordFailure());
    EXPECT_EQ(first.QuestionsAsked(), 1);
    EXPECT_EQ(second.QuestionsAsked(), 1);
}

TEST_F(ZipManagerTest, TryAgainUsesTheListTheDialogReloaded) {
    EncryptedArchive("added later");
    // Starting at index 2 matters: the list reloaded during the question has one entry, so the old
    // index would point past its end. The new round has to begin at 0.
    SetPasswords({"w1", "w2", "w3"}, 2);
    // The dialog saves a shorter list with the right password and reloads it.
    ScriptedAnswerer answerer({kAnswerTryAgain}, [] {
        ASSERT_TRUE(SavePasswordList({"added later"}));
        LoadPasswordList();
    });
    CZipManager manager;
    EXPECT_EQ(Text(manager.Extract("page.htm")), kSecretPage);
    EXPECT_EQ(answerer.Questions().size(), 1u);
    EXPECT_EQ(archive_test::PasswordIndex(), 0);
}

// Reads of one archive run side by side; a page's encrypted parts that all find
// no fitting password at once bring up one question, and its answer serves all.
TEST_F(ZipManagerTest, ReadsThatFailTogetherAskOnceAndShareTheAnswer) {
    EncryptedArchive("late");
    SetPasswords({"wrong"});
    // Atomic because the handler may be called from any of the reading threads; the mutex below
    // guards the vector of answering threads for the same reason.
    std::atomic<int> questions{0};
    std::vector<std::thread> answers;
    std::mutex answersLock;
    // The handler returns at once. The answer comes later as a message posted to the asking
    // thread, here from a helper thread that plays the user.
    SetArchiveQueryHandler([&](platform::ThreadId asker, int, const std::string&) {
        ++questions;
        std::lock_guard lock(answersLock);
        // The user takes a while: the other reads fail meanwhile and wait.
        answers.emplace_back([asker] {
            std::this_thread::sleep_for(300ms);
            // The new password is stored before the answer is posted. The other way round, the
            // woken read could start its new round with the old list.
            SetPasswords({"late"});
            platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, kAnswerTryAgain, 0});
        });
    });
    CZipManager manager;
    std::vector<std::future<std::string>> reads;
    for (int i = 0; i < 4; ++i) {
        // launch::async forces a thread per read. The default policy may defer the work until
        // get(), and the reads would then run one after another and never fail together.
        reads.push_back(std::async(std::launch::async, [&] { return Text(manager.Extract("page.htm")); }));
    }
    for (auto& read : reads) {
        FinishOrDie(read, "a read");
        EXPECT_EQ(read.get(), kSecretPage);
    }
    EXPECT_EQ(questions.load(), 1);
    // The handler refers to local variables of this test, so it is removed before they go. The
    // helper threads are then joined, as destroying a joinable std::thread ends the program.
    SetArchiveQueryHandler({});
    for (std::thread& answer : answers) answer.join();
}

// An archive encrypted on a Chinese system: zip gets the GBK bytes of the password.
TEST_F(ZipManagerTest, ChinesePasswordOfTheListOpensAnArchiveMadeWithItsGbkBytes) {
    EncryptedArchive("\xC3\xDC\xC2\xEB");                     // 密码 in GBK
    SetPasswords({"wrong", "\xE5\xAF\x86\xE7\xA0\x81"}, 0);  // 密码 in UTF-8
    ScriptedAnswerer answerer({});
    CZipManager manager;
    EXPECT_EQ(Text(manager.Extract("page.htm")), kSecretPage);
    // The list holds the password in UTF-8 while the archive was made with its GBK bytes. The
    // second entry must open it without a question, which leaves the index at 1.
    EXPECT_TRUE(answerer.Questions().empty());
    EXPECT_EQ(archive_test::PasswordIndex(), 1);
}

TEST_F(ZipManagerTest, NoAnswererMeansGiveUp) {
    // No handler is installed here. Once the list is used up, the read must end with nothing
    // instead of waiting for an answer.
    EncryptedArchive("right");
    SetPasswords({"wrong"});
    CZipManager manager;
    EXPECT_EQ(Text(manager.Extract("page.htm")), "<none>");
}

TEST_F(ZipManagerTest, AQuestionGivesUpWhenCancelledOrWhenTheAnswererGoes) {
    EncryptedArchive("right");
    SetPasswords({"wrong"});
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"cancelled at shutdown", [] { CancelArchiveQuestions(); }},
        {"the answerer removed", [] { SetArchiveQueryHandler({}); }},
    };
    for (const Case& c : cases) {
        // Signals that the question is out. A promise can be set just once and throws the second
        // time, hence the exchange on the flag in the handler.
        std::promise<void> asked;
        std::atomic<bool> once{false};
        SetArchiveQueryHandler([&](platform::ThreadId, int, const std::string&) {
            if (!once.exchange(true)) asked.set_value();  // never answers
        });
        auto read = std::async(std::launch::async, [] {
            CZipManager manager;
            return manager.Extract("page.htm");
        });
        auto askedFuture = asked.get_future();
        // Waits for the question before ending it, so that the cancellation meets a read that is
        // really blocked and not one still on its way there.
        FinishOrDie(askedFuture, c.what);
        c.end();
        FinishOrDie(read, c.what);
        EXPECT_EQ(read.get(), std::nullopt) << c.what;
        // The handler refers to the promise and flag of this round, so it is removed before they
        // are destroyed.
        SetArchiveQueryHandler({});
    }
}

TEST_F(ZipManagerTest, ALateAnswerToAnEarlierQuestionDoesNotAnswerTheNextOne) {
    const platform::ThreadId me = platform::CurrentThreadId();
    // Plants an answer in this thread's queue before any question exists. If the next question
    // took it, the result would be kAnswerTryAgain and not the scripted 0.
    ASSERT_TRUE(platform::PostThreadMessage(me, {WM_ARCHIVEQUERY, kAnswerTryAgain, 0}));
    ScriptedAnswerer answerer({0});
    EXPECT_EQ(AskArchiveQuestion(kQueryPasswordsFailed), 0);
}

// A thread whose waits were cancelled (the server shutting down) gives up
// without putting a question to the user that nobody would wait for.
TEST_F(ZipManagerTest, ACancelledThreadGivesUpWithoutAsking) {
    // The answerer would say try again, so a result of 0 can come just from the cancellation.
    ScriptedAnswerer answerer({kAnswerTryAgain});
    platform::CancelThreadWait(platform::CurrentThreadId());
    EXPECT_EQ(AskArchiveQuestion(kQueryPasswordsFailed), 0);
    EXPECT_TRUE(answerer.Questions().empty());
    // The cancelled state belongs to the thread that also runs the later tests, whose waits would
    // otherwise give up at once.
    platform::ResetThreadCancel();
}

TEST_F(ZipManagerTest, ListingsOnTwoThreadsStayApart) {
    archive_test::StoredZipWriter small;
    small.Add("a.htm", "a");
    small.Add("b.jpg", "b");
    small.Write(m_dir.File("small.zip"));
    archive_test::StoredZipWriter large;
    for (int i = 0; i < 200; ++i) large.Add("p" + std::to_string(i) + ".htm", "x");
    large.Add("z.gif", "z");
    large.Write(m_dir.File("large.zip"));

    // Returns a bool so that the worker stops at its first mismatch and the test thread does the
    // checking. Counts mixed up between the two archives would show, as they expect 1 of 2 and 200
    // of 201.
    auto listRepeatedly = [](std::string archive, int listed, int files) {
        for (int i = 0; i < 50; ++i) {
            CZipManager manager;
            manager.Open(archive);
            if (manager.ListedCount() != listed || manager.FileCount() != files ||
                static_cast<int>(manager.Entries().size()) != listed) {
                return false;
            }
        }
        return true;
    };
    auto first = std::async(std::launch::async, listRepeatedly, m_dir.File("small.zip"), 1, 2);
    auto second = std::async(std::launch::async, listRepeatedly, m_dir.File("large.zip"), 200, 201);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
}

}  // namespace
