/*
 * Checks archive sessions against real archives that the tests write into a temporary folder. The
 * first tests cover the pure decisions, namely archive type, home page and request decoding; the
 * later ones open archives and compare what is read, shown in the status text and stored as the
 * current location. Several run reads and opens on different threads, or put in a manager of their
 * own through CreateManager to force an awkward order. The sessions share theParaBlock and the INI
 * file, so the fixture resets the archive state before each test.
 */
#include "archive/ArchiveSession.h"

#include "archive/ArchiveQuestion.h"
#include "platform/IniFile.h"
#include "support/ArchiveTestSupport.h"
#include "support/RarTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using archive_test::CurPathInZip;
using archive_test::CurrentPath;
using archive_test::FinishOrDie;
using archive_test::SetPasswords;
using archive_test::StoredZipWriter;
using Names = std::vector<std::string>;

const std::string kChinese = "\xe4\xb8\xad\xe6\x96\x87";  // UTF-8
const std::string kChineseGb = "\xd6\xd0\xce\xc4";        // the same in GB18030

// Turns a failed read into a text of its own, so one comparison covers both outcomes; an entry
// that exists but is empty gives "" instead.
std::string Text(const std::optional<std::vector<char>>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

// Collects the status texts the sessions report and builds the archives. Everything written
// through m_dir belongs to one test.
class ArchiveSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive_test::ResetArchiveState();
        SetArchiveStatusHandler([this](const std::string& text) {
            // Some tests call Open on another thread, so the handler and Status() both take the
            // lock.
            std::lock_guard lock(m_statusMutex);
            m_status.push_back(text);
        });
    }
    // The handler holds this fixture's address and must be gone before the fixture is.
    void TearDown() override { SetArchiveStatusHandler({}); }

    Names Status() {
        std::lock_guard lock(m_statusMutex);
        return m_status;
    }
    // A name ending in '/' becomes a folder entry. Any other entry's content repeats its stored
    // name, so a text that was read shows which entry it came from.
    std::string Zip(const std::string& name, const Names& entries) {
        StoredZipWriter writer;
        for (const std::string& entry : entries) {
            if (!entry.empty() && entry.back() == '/') {
                writer.AddDirectory(entry);
            } else {
                writer.Add(entry, "content of " + entry);
            }
        }
        const std::string path = m_dir.File(name);
        writer.Write(path);
        return path;
    }
    std::string EncryptedZip(const std::string& name, const std::string& password) {
        // The source files get a folder of their own, which can go when the archive is finished;
        // the archive itself is written to m_dir.
        TempDir sources;
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(archive_test::MakeZipWithTool(sources.File(""), path, "-P " + password,
                                                  {{"locked.htm", "locked page of " + name}}));
        return path;
    }

    TempDir m_dir;
    std::mutex m_statusMutex;
    Names m_status;
};

TEST_F(ArchiveSessionTest, TypeByExtensionUnlessTheFirstBytesSayOtherwise) {
    struct Case {
        std::string name;
        const char* content;  // nullptr: no such file
        int type;
    };
    // The extension decides whether a file counts as an archive at all, and the first bytes then
    // decide which kind: f.rar holding ZIP bytes is a ZIP, while j.htm with the same bytes is
    // none. Content too short to tell, as in d.zip and h.rar, leaves the extension's answer.
    const Case cases[] = {
        {"a.zip", "PK\x03\x04 rest", CArchiveSession::kTypeZip},
        {"a.ZIP", "PK\x03\x04", CArchiveSession::kTypeZip},
        {"b.maff", "PK\x03\x04", CArchiveSession::kTypeZip},
        {"c.zip", "Rar!\x1a\x07\x00", CArchiveSession::kTypeRar},
        {"d.zip", "Rar", CArchiveSession::kTypeZip},  // shorter than the signature
        {"e.zip", nullptr, CArchiveSession::kTypeZip},
        {"f.rar", "PK\x03\x04", CArchiveSession::kTypeZip},
        {"g.RAR", "Rar!\x1a\x07\x00", CArchiveSession::kTypeRar},
        {"h.rar", "P", CArchiveSession::kTypeRar},
        {"i.rar", nullptr, CArchiveSession::kTypeRar},
        {"j.htm", "PK\x03\x04", CArchiveSession::kTypeNone},
        {"noextension", "PK\x03\x04", CArchiveSession::kTypeNone},
        {"dir.zip/inner", nullptr, CArchiveSession::kTypeNone},  // the dot is in a folder
    };
    for (const Case& c : cases) {
        // Without content the path is only named and no file is made, which tests the answer for a
        // file that cannot be read.
        const std::string path = c.content ? m_dir.Write(c.name, c.content) : m_dir.File(c.name);
        EXPECT_EQ(CArchiveSession::DetectArchiveType(path), c.type) << c.name;
    }
}

// One home page choice. The entries may be given in any order, and the archive is just a path,
// since no file is opened.
struct HomeCase {
    const char* what;
    Names names;  // g_homePageNames
    Names entries;
    std::string archive;
    std::string home;
};

TEST_F(ArchiveSessionTest, HomePageChoice) {
    const Names defaults(std::begin(kDefaultHomePageNames), std::end(kDefaultHomePageNames));
    const HomeCase cases[] = {
        {"an earlier name beats a shallower entry", defaults, {"index.htm", "a/start.htm"}, "x.zip", "a/start.htm"},
        {"the suffix test fits myindex.htm", defaults, {"a.htm", "myindex.HTML"}, "x.zip", "myindex.HTML"},
        {"among entries of one name the shallowest", defaults, {"b/index.htm", "index.htm"}, "x.zip", "index.htm"},
        {"no page extension, no name fit", defaults, {"index.txt", "a.htm"}, "x.zip", "a.htm"},
        {"a name holding a dot", {"read.me", "index"}, {"index.htm", "b/read.me.HTM", "read.htm"}, "x.zip",
         "b/read.me.HTM"},
        {"the second name's first entry when the first name fits none", {"start", "index"},
         {"z/index.htm", "z/y/index.htm", "z/y/start.txt"}, "x.zip", "z/index.htm"},
        {"a page named after its folder", {}, {"Book/Book.htm", "Book/a.htm", "Book/z/x.htm"}, "x.zip",
         "Book/Book.htm"},
        {"no folder name: the first page", {}, {"Book/a.htm", "Book/z/x.htm"}, "x.zip", "Book/a.htm"},
        {"a later entry named after its folder wins, any extension", {}, {"Book/Book.htm", "Book/Book.txt"},
         "x.zip", "Book/Book.txt"},
        {"backslash folders", {}, {"Book\\a.htm", "Book\\book.htm"}, "x.rar", "Book\\book.htm"},
        // Lower-case entries: "a.htm" sorts first in every locale, so only the rule picks novel.htm.
        {"a root page named after the archive, any case", {}, {"a.htm", "novel.htm", "z.htm"}, "/books/Novel.zip",
         "novel.htm"},
        {"a deeper page named after its folder does not count", {}, {"a.htm", "b/b.htm"}, "x.zip", "a.htm"},
        {"no page at all: the first entry", {}, {"a.txt", "novel.txt"}, "/books/novel.zip", "a.txt"},
        {"the first page, however deep", {}, {"a.txt", "b/b.htm"}, "x.zip", "b/b.htm"},
    };
    for (const HomeCase& c : cases) {
        // Replaced for each case; an empty list leaves only the rules about folder and archive
        // names and the first page.
        g_homePageNames = c.names;
        std::vector<ArchiveEntry> entries;
        for (const std::string& e : c.entries) entries.push_back({e});
        // The choice expects entries in this order, so "first" in the case names means first after
        // sorting: "b/index.htm" is given before "index.htm" but comes after it here.
        std::sort(entries.begin(), entries.end(), CompareEntriesByDepth);
        const int chosen = ChooseHomePageEntry(entries, c.archive);
        // A negative result means that no entry is a page. The first entry then stands in, as
        // "a.txt" does for the archive that holds only text files.
        const std::string home = chosen >= 0 ? entries[static_cast<std::size_t>(chosen)].path : entries.front().path;
        EXPECT_EQ(home, c.home) << c.what;
    }
}

TEST_F(ArchiveSessionTest, OpenCountsChoosesTheHomePageAndWritesItThrough) {
    Names entries = {"pics/"};
    for (int i = 0; i < 12; ++i) entries.push_back("chapters/ch" + std::to_string(i) + ".htm");
    for (int i = 0; i < 28; ++i) entries.push_back("pics/p" + std::to_string(i) + ".jpg");
    entries.push_back("chapters/");
    const std::string archive = Zip("book.zip", entries);

    CArchiveSession session;
    session.Open(archive);
    // 12 pages out of 40 files, the 12 chapters and 28 pictures; the two folder entries are not
    // counted.
    EXPECT_EQ(Status(), Names{"12/40"});
    EXPECT_EQ(session.GetArchivePath(), archive);
    EXPECT_EQ(CurrentPath(), archive);
    EXPECT_EQ(CurPathInZip(), "chapters/ch0.htm");
    // Read from the INI file itself, so a value kept only in memory would fail here.
    EXPECT_EQ(platform::IniReadString(g_iniPath, "ParaBlock", "CurPathInZip"), std::optional<std::string>("chapters/ch0.htm"));
    EXPECT_EQ(Text(session.Extract("chapters/ch3.htm")), "content of chapters/ch3.htm");
    // Anything in the archive is read by name, listed or not.
    EXPECT_EQ(Text(session.Extract("pics/p1.jpg")), "content of pics/p1.jpg");
}

TEST_F(ArchiveSessionTest, AnArchiveWithoutDocumentsOpensEmptyAndANonArchiveClosed) {
    CArchiveSession session;
    const std::string pictures = Zip("pictures.zip", {"a.jpg"});
    // A leftover location, so that the empty one expected below proves that Open cleared it.
    theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "stale.htm", true);
    session.Open(pictures);
    EXPECT_TRUE(Status().empty());  // the pane keeps its text
    EXPECT_EQ(CurPathInZip(), "");
    EXPECT_EQ(session.GetArchivePath(), pictures);  // open, for reading by name
    EXPECT_EQ(Text(session.Extract("a.jpg")), "content of a.jpg");

    const std::string page = m_dir.Write("page.htm", "<html></html>");
    // Opening something that is no archive also closes the one before: a.jpg, readable a moment
    // ago, is gone.
    session.Open(page);
    EXPECT_EQ(session.GetArchivePath(), "");
    EXPECT_EQ(Text(session.Extract("a.jpg")), "<none>");
    session.Open("");
    EXPECT_EQ(session.GetArchivePath(), "");
}

TEST_F(ArchiveSessionTest, DecodingRequestPaths) {
    struct Case {
        std::string raw;
        std::optional<std::string> decoded;
    };
    // A '%' without two hex digits after it stays as it is, and a coded zero byte refuses the
    // whole path. The query is cut off before the escapes are decoded, so "%3F" ends up as a '?'
    // in the name. The last two cases stand on either side of the length limit, which does not
    // count the leading slash.
    const Case cases[] = {
        {"/a%20b.htm", "/a b.htm"},
        {"/%E4%B8%AD%E6%96%87.htm", "/" + kChinese + ".htm"},
        {"/%e4%b8%ad%e6%96%87.htm", "/" + kChinese + ".htm"},
        {"/" + kChinese + ".htm", "/" + kChinese + ".htm"},
        {"/" + kChineseGb + ".htm", "/" + kChinese + ".htm"},  // raw legacy bytes, no escapes
        {"/%D6%D0%CE%C4.htm", "/" + kChineseGb + ".htm"},    // escaped legacy bytes stay bytes
        {"/100%.htm", "/100%.htm"},
        {"/bad%zz.htm", "/bad%zz.htm"},
        {"/end%4", "/end%4"},
        {"/pic.gif?123", "/pic.gif"},
        {"/ch1.htm#p3", "/ch1.htm"},
        {"/a%3Fb.htm", "/a?b.htm"},
        {"/nul%00.htm", std::nullopt},
        {"/", "/"},
        {"/" + std::string(kMaxEntryNameLength, 'a'), "/" + std::string(kMaxEntryNameLength, 'a')},
        {"/" + std::string(kMaxEntryNameLength + 1, 'a'), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeUrlPath(c.raw), c.decoded) << c.raw.substr(0, 40);
}

TEST_F(ArchiveSessionTest, ExtractByUrlPathFindsTheEntryTheBrowserAskedFor) {
    StoredZipWriter writer;
    // The names are stored as GB18030 bytes, so the requests in UTF-8 below can only match if the
    // session converts names.
    writer.Add(kChineseGb + "/" + kChineseGb + ".htm", "chinese page");  // legacy names, no UTF-8 flag
    writer.Add("a b.htm", "blank in the name");
    writer.Add("/rooted.htm", "leading slash");
    writer.Add("pic.gif", "GIF89a");
    const std::string archive = m_dir.File("requests.zip");
    writer.Write(archive);
    theArchiveSession.Open(archive);

    struct Case {
        std::string request;
        std::string expected;
    };
    // Raw legacy bytes are converted to UTF-8 and find the page, but the same bytes written as
    // escapes stay bytes and match nothing. Slashes are not adjusted either: "/rooted.htm" is
    // found only with the slash it is stored with.
    const Case cases[] = {
        {"%E4%B8%AD%E6%96%87/%E4%B8%AD%E6%96%87.htm", "chinese page"},
        {kChineseGb + "/" + kChineseGb + ".htm", "chinese page"},
        {"%D6%D0%CE%C4/%D6%D0%CE%C4.htm", "<none>"},
        {"a%20b.htm", "blank in the name"},
        {"/rooted.htm", "leading slash"},  // reaches the archive with its slash
        {"rooted.htm", "<none>"},
        {"pic.gif?v=2", "GIF89a"},
        {"missing.htm", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(theArchiveSession.ExtractByUrlPath(c.request)), c.expected) << c.request;
    // This session outlives the test, so it must not keep an archive whose folder is about to be
    // removed.
    theArchiveSession.Close();
}

// A ZIP book whose names hold backslashes is addressed with slashes, and the
// slashed request paths its pages' links make read the stored entries.
TEST_F(ArchiveSessionTest, ABackslashInZipNamesSeparatesFolders) {
    CArchiveSession session;
    // False before anything is open, and false again after the non-archive at the end: the answer
    // belongs to the open archive.
    EXPECT_FALSE(session.SeparatesWithBackslash());
    session.Open(Zip("old.zip", {"book\\index.htm", "book\\img\\pic.gif", "book\\ch 2.htm"}));
    EXPECT_EQ(CurPathInZip(), "book\\index.htm");
    EXPECT_TRUE(session.SeparatesWithBackslash());
    // The content quotes the stored name with its backslashes, which shows that the slashed
    // request reached that very entry.
    EXPECT_EQ(Text(session.ExtractByUrlPath("book/img/pic.gif")), "content of book\\img\\pic.gif");
    EXPECT_EQ(Text(session.ExtractByUrlPath("book/ch%202.htm")), "content of book\\ch 2.htm");
    // "%5C" decodes to a backslash, so this request already spells the stored name.
    EXPECT_EQ(Text(session.ExtractByUrlPath("book%5Cindex.htm")), "content of book\\index.htm");
    session.Open(m_dir.Write("page.htm", "<html></html>"));
    EXPECT_FALSE(session.SeparatesWithBackslash());
}

// The pane lists beside the reader, on a thread of its own: whatever it lists,
// the reader keeps its archive, its location and the page it serves.
TEST_F(ArchiveSessionTest, ListEntriesFillsTheListInNameOrderAndLeavesTheReaderAlone) {
    const std::string archive = Zip("pane.zip", {"z.htm", "b/", "b/a.htm", "a.txt", "c.jpg", "b/c/d.htm"});
    const std::string current = Zip("current.zip", {"index.htm"});
    theArchiveSession.Open(current);
    ASSERT_EQ(CurPathInZip(), "index.htm");

    CArchiveSession pane;
    // The old line must vanish: a listing replaces the list and does not add to it.
    Names list = {"stale line"};
    pane.ListEntries(archive, list);
    // The order is by name and not by depth, so "b/c/d.htm" comes before "z.htm". The folder and
    // the picture are left out, while a text file counts as a document.
    EXPECT_EQ(list, (Names{"a.txt", "b/a.htm", "b/c/d.htm", "z.htm"}));
    pane.ListEntries(Zip("pictures.zip", {"a.jpg"}), list);  // lists nothing
    EXPECT_TRUE(list.empty());
    pane.ListEntries(m_dir.Write("notes.htm", "x"), list);
    EXPECT_TRUE(list.empty());

    EXPECT_EQ(pane.GetArchivePath(), "");
    EXPECT_TRUE(Status().size() == 1);  // only the current archive's Open reported
    EXPECT_EQ(theArchiveSession.GetArchivePath(), current);
    EXPECT_EQ(CurrentPath(), current);
    EXPECT_EQ(CurPathInZip(), "index.htm");
    EXPECT_EQ(platform::IniReadString(g_iniPath, "ParaBlock", "CurPathInZip"), std::optional<std::string>("index.htm"));
    EXPECT_EQ(Text(theArchiveSession.ExtractByUrlPath("index.htm")), "content of index.htm");
    theArchiveSession.Close();
}

// A read waits for the user's answer; meanwhile the main thread opens another
// archive (the pane sent the frame a path while the dialog was up). The Open
// must not wait for the read, and the read must finish with what it started on.
TEST_F(ArchiveSessionTest, AnOpenWhileAReadWaitsForTheAnswerFinishesAndSoDoesTheRead) {
    const std::string first = EncryptedZip("first.zip", "right");
    const std::string second = Zip("second.zip", {"start.htm"});
    // With only a wrong password known, the read cannot finish by itself and has to ask.
    SetPasswords({"wrong"});
    CArchiveSession session;
    session.Open(first);
    ASSERT_EQ(session.GetArchivePath(), first);

    std::promise<platform::ThreadId> asked;
    // Hands over the asking thread's id, to which the answer is posted later. A promise takes one
    // value, so a second question would throw here.
    SetArchiveQueryHandler([&](platform::ThreadId asker, int, const std::string&) { asked.set_value(asker); });
    auto read = std::async(std::launch::async, [&] { return session.ExtractByUrlPath("locked.htm"); });
    auto askedFuture = asked.get_future();
    // The Open may start only once the read is known to be waiting; otherwise the two might merely
    // run one after the other.
    FinishOrDie(askedFuture, "the question");
    const platform::ThreadId asker = askedFuture.get();

    // Runs on a thread of its own, so that an Open blocked by the read would show as one that does
    // not finish.
    auto open = std::async(std::launch::async, [&] { session.Open(second); });
    FinishOrDie(open, "the Open");
    EXPECT_EQ(session.GetArchivePath(), second);
    EXPECT_EQ(CurPathInZip(), "start.htm");
    EXPECT_EQ(Text(session.Extract("start.htm")), "content of start.htm");

    // The user adds the right password (the dialog saves and reloads the list
    // while the question waits) and tries again: the waiting read ends with the
    // entry of the archive it started on.
    ASSERT_TRUE(SavePasswordList({"wrong", "right"}));
    // Has to come before the answer is posted, or the read would try again with the old list.
    LoadPasswordList();
    ASSERT_TRUE(platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, kAnswerTryAgain, 0}));
    FinishOrDie(read, "the read");
    // The session has second.zip open by now, yet the text names first.zip: the read kept the
    // archive it began with.
    EXPECT_EQ(Text(read.get()), "locked page of first.zip");
    // The handler refers to the local promise and must not outlive it.
    SetArchiveQueryHandler({});
}

// Reading threads and an opening thread at once: each read sees one whole
// archive or none, and no manager is freed under a read.
TEST_F(ArchiveSessionTest, ReadsDuringRepeatedOpensUseAWholeManager) {
    const std::string one = Zip("one.zip", {"a.htm"});
    const std::string two = Zip("two.zip", {"a.htm"});
    CArchiveSession session;
    session.Open(one);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // Each reader stops after 300 reads or when the opens are over, whichever comes first.
            for (int i = 0; i < 300 && !stop; ++i) {
                const std::string text = Text(session.ExtractByUrlPath("a.htm"));
                if (text != "content of a.htm" && text != "<none>") ++bad;
            }
        });
    }
    // Switches archive every time, beginning with two.zip since one.zip is already open.
    for (int i = 0; i < 40; ++i) session.Open(i % 2 ? one : two);
    stop = true;
    // The readers use the local session and counters, so they must have ended before the result is
    // read and the test returns.
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// A session whose listing of one archive runs a nested Open of another, as the
// main thread's message pump can while a RAR listing waits for the user.
class NestingSession : public CArchiveSession {
public:
    // The archive to open from inside the next listing; empty for none. It is used once.
    std::string nestedArchive;

protected:
    std::shared_ptr<CZipManager> CreateManager(int type) override {
        class NestingManager : public CZipManager {
        public:
            NestingManager(NestingSession& session) : m_session(session) {}
            void Open(const std::string& path) override {
                // The outer archive is listed first, so the nested Open runs while the session's
                // outer Open is still on the stack.
                CZipManager::Open(path);
                if (!m_session.nestedArchive.empty()) {
                    // Emptied before the nested Open, because that one creates another
                    // NestingManager, which would otherwise nest again without end.
                    const std::string nested = std::exchange(m_session.nestedArchive, {});
                    m_session.Open(nested);
                }
            }

        private:
            NestingSession& m_session;
        };
        if (type != kTypeZip) return nullptr;
        return std::make_shared<NestingManager>(*this);
    }
};

TEST_F(ArchiveSessionTest, ANestedOpenWinsAndFreesNothingStillInUse) {
    const std::string outer = Zip("outer.zip", {"outer.htm"});
    const std::string inner = Zip("inner.zip", {"inner.htm"});
    NestingSession session;
    session.nestedArchive = inner;
    session.Open(outer);
    // The outer Open returns last but must not put its own archive back over the newer one.
    EXPECT_EQ(session.GetArchivePath(), inner);
    EXPECT_EQ(CurPathInZip(), "inner.htm");
    EXPECT_EQ(CurrentPath(), inner);
    // Both archives would report "1/1", so the single line shows that the overtaken Open reported
    // nothing.
    EXPECT_EQ(Status(), Names{"1/1"});
    EXPECT_EQ(Text(session.Extract("inner.htm")), "content of inner.htm");
}

// A session whose manager counts how many of its reads run at once; whether it
// needs serial reads is the test's choice.
class OverlapSession : public CArchiveSession {
public:
    explicit OverlapSession(bool serial) : m_serial(serial) {}
    // inside is the number of reads running at this moment, most the highest number seen so far.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};

protected:
    std::shared_ptr<CZipManager> CreateManager(int type) override {
        class OverlapManager : public CZipManager {
        public:
            explicit OverlapManager(OverlapSession& session) : m_session(session) {}
            bool NeedsSerialReads() const override { return m_session.m_serial; }
            std::optional<std::vector<char>> Extract(const std::string& entry) override {
                const int now = ++m_session.inside;
                // Raises the maximum without a lock. With now 2 and most 1 the swap stores 2; if
                // another thread has stored 3 meanwhile, the failed swap loads 3 into seen and the
                // loop ends.
                for (int seen = m_session.most; now > seen && !m_session.most.compare_exchange_weak(seen, now);) {
                }
                // Long enough for the other readers to arrive while this one reads.
                std::this_thread::sleep_for(20ms);
                // Counted down before the real read, so just the pause is measured.
                --m_session.inside;
                return CZipManager::Extract(entry);
            }

        private:
            OverlapSession& m_session;
        };
        if (type != kTypeZip) return nullptr;
        return std::make_shared<OverlapManager>(*this);
    }

private:
    const bool m_serial;
};

TEST_F(ArchiveSessionTest, ZipReadsRunSideBySideAndSerialManagersOneAtATime) {
    const std::string path = Zip("overlap.zip", {"a.htm"});
    for (const bool serial : {false, true}) {
        // A new session for each mode starts both counters at zero.
        OverlapSession session(serial);
        session.Open(path);
        std::vector<std::future<std::string>> reads;
        for (int t = 0; t < 4; ++t) {
            reads.push_back(std::async(std::launch::async, [&] { return Text(session.Extract("a.htm")); }));
        }
        // get() waits for each read, so the maximum is final when it is checked below.
        for (auto& read : reads) EXPECT_EQ(read.get(), "content of a.htm");
        if (serial) {
            EXPECT_EQ(session.most.load(), 1);
        } else {
            // At least two of the four reads have to fall into the same pause of 20 ms.
            EXPECT_GT(session.most.load(), 1);
        }
    }
}

TEST_F(ArchiveSessionTest, ReadEntriesAreKeptUntilTheArchiveChangesOrAnotherOpens) {
    const std::string path = m_dir.File("kept.zip");
    // One byte more than a quarter of the cache's budget, a size the checks below expect not to be
    // kept.
    const std::string large(CArchiveSession::kEntryCacheBudgetBytes / 4 + 1, 'L');
    StoredZipWriter first;
    first.Add("a.htm", "first");
    first.Add("large.htm", large);
    first.Write(path);
    CArchiveSession session;
    session.Open(path);

    // Only what was read is found without a read.
    EXPECT_FALSE(session.FindSharedByUrlPath("a.htm"));
    const auto once = session.ExtractSharedByUrlPath("a.htm");
    ASSERT_TRUE(once);
    EXPECT_EQ(std::string(once->begin(), once->end()), "first");
    // Compares the pointers and not the bytes: the second call must return the very same buffer.
    EXPECT_EQ(session.ExtractSharedByUrlPath("a.htm"), once) << "read again instead of kept";
    EXPECT_EQ(session.FindSharedByUrlPath("a.htm"), once);
    EXPECT_EQ(session.FindShared("a.htm"), once);
    // Too large to keep: read anew each time, and the same bytes.
    const auto big = session.ExtractShared("large.htm");
    ASSERT_TRUE(big);
    // big still holds its buffer, so a new read cannot land at the same address by chance and pass
    // for the old one.
    EXPECT_NE(session.ExtractShared("large.htm"), big);
    EXPECT_EQ(*session.ExtractShared("large.htm"), *big);
    EXPECT_FALSE(session.FindShared("large.htm"));
    EXPECT_FALSE(session.ExtractShared("missing.htm"));
    EXPECT_FALSE(session.FindShared("missing.htm"));

    // The file rewritten in place: what was kept is not served any more.
    StoredZipWriter second;
    // Differs from the first file in size as well as content: a.htm grows from 5 to 14 bytes and
    // large.htm is gone.
    second.Add("a.htm", "second, longer");
    second.Write(path);
    EXPECT_FALSE(session.FindSharedByUrlPath("a.htm")) << "found as the file was";
    const auto changed = session.ExtractSharedByUrlPath("a.htm");
    ASSERT_TRUE(changed);
    EXPECT_EQ(std::string(changed->begin(), changed->end()), "second, longer");

    // Another archive opened with an entry of the same name.
    const std::string other = Zip("other.zip", {"a.htm"});
    // The entry name is the same in both archives, so a cache that went by the name alone would
    // serve the wrong page.
    session.Open(other);
    EXPECT_FALSE(session.FindSharedByUrlPath("a.htm")) << "found in the archive before";
    const auto opened = session.ExtractSharedByUrlPath("a.htm");
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), "content of a.htm");
    session.Close();
    // Closing drops what was kept, too: neither call may answer from memory.
    EXPECT_FALSE(session.ExtractSharedByUrlPath("a.htm"));
    EXPECT_FALSE(session.FindSharedByUrlPath("a.htm"));
}

TEST_F(ArchiveSessionTest, AVolumeSetIsReadAfreshWhenAnyOfItsVolumesChanges) {
    // a.htm lies in the first volume; big.htm goes on through the second into the third.
    rar_test::StoredRarWriter writer;
    // 400 and 2000 bytes of data at 900 bytes a volume need three volumes, with a.htm whole in the
    // first.
    writer.Add("a.htm", std::string(400, 'a'));
    writer.Add("big.htm", std::string(2000, 'b'));
    const std::string big(2000, 'b');

    struct Case {
        const char* what;
        // Receives the volume paths in order and alters the set on disk while the session has it
        // open.
        std::function<void(const std::vector<std::string>&)> change;
        bool readable;  // big.htm still comes back
    };
    const Case cases[] = {
        {"the last volume deleted", [](const std::vector<std::string>& v) { std::filesystem::remove(v.back()); },
         false},
        {"the last volume replaced by a damaged copy",
         [this](const std::vector<std::string>& v) {
             std::string bytes = TempDir::Read(v.back());
             // One flipped bit leaves the volume's size as it was but spoils the entry's data, so
             // a new read must fail.
             bytes[bytes.size() / 2] ^= 0x20;  // inside big.htm's last part
             std::filesystem::rename(m_dir.Write("damaged.tmp", bytes), v.back());
         },
         false},
        {"the middle volume replaced by a copy of itself",
         [this](const std::vector<std::string>& v) {
             // The bytes are the same but the file is another one. That alone has to bring a new
             // read, which succeeds.
             std::filesystem::rename(m_dir.Write("copy.tmp", TempDir::Read(v[1])), v[1]);
         },
         true},
    };
    for (const Case& c : cases) {
        // The set is written anew for each case, as the case before may have left it broken.
        const std::vector<std::string> volumes = writer.WriteVolumes(m_dir.File("book.part1.rar"), 900);
        ASSERT_EQ(volumes.size(), 3u);
        CArchiveSession session;
        session.Open(volumes[0]);
        const auto once = session.ExtractShared("big.htm");
        ASSERT_TRUE(once) << c.what;
        EXPECT_EQ(std::string(once->begin(), once->end()), big) << c.what;
        // Proves that the entry is kept before the change; without this, a session that keeps
        // nothing would pass the checks below.
        ASSERT_EQ(session.ExtractShared("big.htm"), once) << c.what << ": read again instead of kept";

        c.change(volumes);
        const auto after = session.ExtractShared("big.htm");
        if (c.readable) {
            ASSERT_TRUE(after) << c.what;
            EXPECT_NE(after, once) << c.what << ": served from memory";
            EXPECT_EQ(*after, *once) << c.what;
        } else {
            // Returning nothing is right even though a good copy was in memory a moment ago: the
            // files on disk decide.
            EXPECT_FALSE(after) << c.what;
        }
        // The volume that holds it whole still serves its entry.
        EXPECT_EQ(Text(session.Extract("a.htm")), std::string(400, 'a')) << c.what;
    }
}

}  // namespace
