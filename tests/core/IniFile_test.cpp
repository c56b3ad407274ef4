/*
 * Checks the INI store from both sides: what is read from a file's bytes, and the exact bytes that
 * an edit leaves behind. Most tests put a whole file in place, call one function and compare the
 * complete contents, so an unintended change to a neighbouring line shows up too. The rest cover
 * what lies around the text: refusals with errno, legacy encodings, the reuse of a parsed file,
 * links and permission bits, failed writes, and two threads writing at once.
 */
#include "platform/IniFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

namespace {

// Gives each test its own folder with one INI path in it. The file does not exist until a test
// puts or writes it.
class IniFileTest : public ::testing::Test {
protected:
    void Put(const std::string& bytes) const { m_dir.Write("tomelark.ini", bytes); }
    // Writes in binary mode to a path of the caller's choice, past the INI code, so line ends and
    // odd bytes arrive exactly as given.
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Contents(const std::string& path) { return TempDir::Read(path); }
    std::string Contents() const { return Contents(m_file); }
    // Directory order is unspecified, so the result can be compared as a list only where a single
    // entry is expected.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder)) names.push_back(entry.path().filename());
        return names;
    }

    TempDir m_dir;
    // This and m_file are initialised from m_dir, and members are initialised in declaration
    // order, so both must stay below it.
    const fs::path& m_folder = m_dir.path();
    const std::string m_file = m_dir.File("tomelark.ini");
};

TEST_F(IniFileTest, ReadsValuesTheWayTheProfileFunctionsDo) {
    Put("\xEF\xBB\xBF"
        "orphan=before any section\r\n"
        "[ParaBlock]\r\n"
        "PARA_ESC_KEY=1\r\n"
        "  Padded Key  =   spaced value \t\r\n"
        "para_esc_key=2\r\n"
        "Empty=\r\n"
        "Quoted=\"  keep inner blanks  \"\r\n"
        "Single='x'\r\n"
        "HalfQuoted=\"x\r\n"
        "Equals=a=b\r\n"
        "this line has no equals sign\r\n"
        "; Comment=not a key\r\n"
        "=no key\r\n"
        "[ Other ]\n"
        "Key=other\n"
        "[PARABLOCK]\n"
        "Late=in the second copy\n"
        "PARA_ESC_KEY=3\n"
        "[Tail]\n"
        "Last=no newline at end");
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // Blanks around names and values are trimmed, then one matching pair of quotes is taken off,
    // which is how quoted inner blanks survive. A lone quote is kept as part of the value. The
    // line is split at its first equals sign, so Equals=a=b gives a=b. An empty value is found and
    // differs from nullopt, which means there is no such key.
    const std::vector<Case> cases = {
        {"ParaBlock", "PARA_ESC_KEY", "1"},   // first match of a repeated key
        {"parablock", "Para_Esc_Key", "1"},   // names ignore case
        {"ParaBlock", "Padded Key", "spaced value"},
        {" ParaBlock ", " Padded Key ", "spaced value"},
        {"ParaBlock", "Empty", ""},
        {"ParaBlock", "Quoted", "  keep inner blanks  "},
        {"ParaBlock", "Single", "x"},
        {"ParaBlock", "HalfQuoted", "\"x"},
        {"ParaBlock", "Equals", "a=b"},
        {"ParaBlock", "this line has no equals sign", std::nullopt},
        {"ParaBlock", "; Comment", std::nullopt},
        {"ParaBlock", "", std::nullopt},
        {"ParaBlock", "Late", std::nullopt},  // only the first copy of a section counts
        {"ParaBlock", "orphan", std::nullopt},
        {"Other", "Key", "other"},
        {"Tail", "Last", "no newline at end"},
        {"Missing", "Key", std::nullopt},
        {"ParaBlock", "Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IniReadString(m_file, c.section, c.key), c.expected) << c.section << "/" << c.key;
    }
    // A file that does not exist answers like one without the key.
    EXPECT_EQ(platform::IniReadString((m_folder / "none.ini").string(), "ParaBlock", "PARA_ESC_KEY"),
              std::nullopt);
}

TEST_F(IniFileTest, ListsSectionsAndKeysOnceEachInFileOrder) {
    Put("[B]\nz=1\ny=2\nZ=3\njunk\n[a]\nk=v\n[b]\nx=4\n");
    // Names keep the spelling of their first appearance: [b] is a second copy of [B] and adds no
    // entry.
    EXPECT_EQ(platform::IniSectionNames(m_file), (std::vector<std::string>{"B", "a"}));
    // Z repeats z and is left out, the line without an equals sign is no key, and x belongs to the
    // second copy of the section.
    EXPECT_EQ(platform::IniSectionKeys(m_file, "b"), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(platform::IniReadSection(m_file, "b"), (Entries{{"z", "1"}, {"y", "2"}}));
    EXPECT_TRUE(platform::IniReadSection(m_file, "none").empty());
    EXPECT_TRUE(platform::IniSectionNames((m_folder / "none.ini").string()).empty());
}

// One edit as text before and after; the edit gets the file's path and returns whether it
// succeeded.
struct EditCase {
    const char* name;
    std::string before;
    std::function<bool(const std::string&)> edit;
    std::string after;
};

// Compares whole files, so lines the edit does not concern must come back with their text intact.
// A heading without its closing bracket is an ordinary line: in the case with [broken, the key k
// below it still belongs to S.
TEST_F(IniFileTest, EditsChangeOnlyTheirOwnLines) {
    using namespace platform;
    // A replaced line is written anew as key=value, with the key as the file spells it: KEY = old
    // becomes KEY=new although the call said key. A new key goes after the last line that is not
    // blank, even one that is no entry, so b=2 follows the stray text and the blank line still
    // separates the sections. With several keys, those already there are replaced where they stand
    // and the others follow in the order given: A changes a=1, then b and c are added.
    const std::vector<EditCase> cases = {
        {"replace in place, stored key spelling kept",
         "; top\n[S]\na=1\n  KEY = old \nb=2\n",
         [](const std::string& f) { return IniWriteString(f, "s", "key", "new"); },
         "; top\n[S]\na=1\nKEY=new\nb=2\n"},
        {"new key after the section's last line, before the blank separator",
         "[S]\na=1\nstray text\n\n[T]\nt=1\n",
         [](const std::string& f) { return IniWriteString(f, "S", "b", "2"); },
         "[S]\na=1\nstray text\nb=2\n\n[T]\nt=1\n"},
        {"new section at the end, after a blank line",
         "[S]\na=1",
         [](const std::string& f) { return IniWriteString(f, "New", "k", "v"); },
         "[S]\na=1\n\n[New]\nk=v\n"},
        {"only the first of repeated keys is replaced",
         "[S]\nk=1\nk=2\n",
         [](const std::string& f) { return IniWriteString(f, "S", "K", "9"); },
         "[S]\nk=9\nk=2\n"},
        {"several keys at once",
         "[S]\na=1\n",
         [](const std::string& f) { return IniWriteStrings(f, "S", {{"b", "2"}, {"A", "3"}, {"c", "4"}}); },
         "[S]\na=3\nb=2\nc=4\n"},
        {"CRLF and byte-order mark give way to plain LF UTF-8",
         "\xEF\xBB\xBF[S]\r\na=1\r\n",
         [](const std::string& f) { return IniWriteString(f, "S", "a", "2"); },
         "[S]\na=2\n"},
        {"delete a key removes each of its lines in that section",
         "[S]\nk=1\nx=0\nK=2\n[T]\nk=3\n",
         [](const std::string& f) { return IniDeleteKey(f, "S", "k"); },
         "[S]\nx=0\n[T]\nk=3\n"},
        {"delete a section removes every copy of it",
         "[A]\na=1\n\n[S]\ns=1\n\n[B]\nb=1\n[s]\ns=2\n",
         [](const std::string& f) { return IniDeleteSection(f, "S"); },
         "[A]\na=1\n\n[B]\nb=1\n"},
        {"replace a section in place, its later copies dropped",
         "[Recent File List]\nFile1=a\nFile2=b\n\n[X]\nx=1\n[recent file list]\nFile3=c\n",
         [](const std::string& f) {
             // The heading keeps its old spelling and its place, and the blank line after the
             // section stays. The second copy goes together with its File3, which would otherwise
             // be left as a stale entry.
             return IniReplaceSection(f, "Recent File List", {{"File1", "new"}, {"File2", "a"}});
         },
         "[Recent File List]\nFile1=new\nFile2=a\n\n[X]\nx=1\n"},
        {"replace an absent section appends it",
         "[X]\nx=1\n",
         [](const std::string& f) { return IniReplaceSection(f, "R", {{"File1", "a"}}); },
         "[X]\nx=1\n\n[R]\nFile1=a\n"},
        {"replace with no entries removes the section",
         "[R]\nFile1=a\n[X]\nx=1\n",
         [](const std::string& f) { return IniReplaceSection(f, "R", {}); },
         "[X]\nx=1\n"},
        {"malformed lines survive a rewrite",
         "garbage\n[S]\n[broken\nno equals\n=\nk=1\n",
         [](const std::string& f) { return IniWriteString(f, "S", "k", "2"); },
         "garbage\n[S]\n[broken\nno equals\n=\nk=2\n"},
        {"stray carriage returns before a line end go with it",
         "junk\r\r\n[S]\r\nk=1\r\n",
         [](const std::string& f) { return IniWriteString(f, "S", "k", "2"); },
         "junk\n[S]\nk=2\n"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the whole file, so none depends on the one before it.
        Put(c.before);
        EXPECT_TRUE(c.edit(m_file)) << c.name;
        EXPECT_EQ(Contents(), c.after) << c.name;
    }
}

// There is no file at first: the first write creates it along with the section, and the second
// adds a key under the same heading.
TEST_F(IniFileTest, CreatesTheFileAndReadsBackWhatItWrote) {
    ASSERT_TRUE(platform::IniWriteString(m_file, "ParaBlock", "PARA_WIDTH_LIMITED_BG_COLOR", "-16777216"));
    ASSERT_TRUE(platform::IniWriteString(m_file, "ParaBlock", "CurrentPath", "/books/\xE4\xB8\xAD.htm"));
    EXPECT_EQ(Contents(), "[ParaBlock]\nPARA_WIDTH_LIMITED_BG_COLOR=-16777216\nCurrentPath=/books/\xE4\xB8\xAD.htm\n");
    EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "CurrentPath"), "/books/\xE4\xB8\xAD.htm");
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldChangeTheFileStructure) {
    const std::string before = "[S]\nk=1\n";
    Put(before);
    using namespace platform;
    // Written as it is, this value would add a heading and a key of its own to the file.
    EXPECT_FALSE(IniWriteString(m_file, "S", "k", "1\n[Injected]\nx=1"));
    EXPECT_FALSE(IniWriteString(m_file, "S", "k", "1\r"));
    EXPECT_FALSE(IniWriteString(m_file, "S", "k", std::string("a\0b", 3)));
    // Reading splits at the first equals sign, so this would come back as key a with the value
    // b=1.
    EXPECT_FALSE(IniWriteString(m_file, "S", "a=b", "1"));
    // A key of blanks only is empty once trimmed. The two after it would read back as a heading
    // and as a comment.
    EXPECT_FALSE(IniWriteString(m_file, "S", "  ", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "S", "[T]", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "S", ";k", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "Name\n[S]", "k", "1"));
    EXPECT_FALSE(IniWriteString(m_file, "", "k", "1"));
    // One bad entry refuses the whole batch: the contents checked below hold no ok=1 either.
    EXPECT_FALSE(IniWriteStrings(m_file, "S", {{"ok", "1"}, {"bad", "x\ny"}}));
    EXPECT_FALSE(IniReplaceSection(m_file, "S", {{"ok", "1"}, {"bad=", "1"}}));
    // A refusal is told apart from a failed write.
    errno = 0;
    EXPECT_FALSE(IniWriteString(m_file, "Name\r\nNext", "k", "1"));
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(Contents(), before);
    // A section name may hold a ']' and still read back.
    ASSERT_TRUE(IniWriteString(m_file, "a]b", "k", "2"));
    // The heading is stored as [a]b], so the name has to run to the last bracket on the line, not
    // to the first.
    EXPECT_EQ(IniReadString(m_file, "A]B", "k"), "2");
}

TEST_F(IniFileTest, EditsThatChangeNothingLeaveTheFileAlone) {
    const std::string missing = (m_folder / "missing.ini").string();
    // Deleting from a file that does not exist succeeds, since the wanted state is already there,
    // and must not create the file.
    EXPECT_TRUE(platform::IniDeleteKey(missing, "S", "k"));
    EXPECT_TRUE(platform::IniDeleteSection(missing, "S"));
    EXPECT_TRUE(platform::IniReplaceSection(missing, "S", {}));
    EXPECT_FALSE(fs::exists(missing));

    const std::string crlf = "[S]\r\nk=1\r\n";
    Put(crlf);
    EXPECT_TRUE(platform::IniDeleteKey(m_file, "S", "absent"));
    EXPECT_TRUE(platform::IniWriteString(m_file, "S", "k", "1"));
    // A rewrite would have turned the CRLF line ends into LF, so finding them still there shows
    // that neither call wrote. The second one asked for the value already stored.
    EXPECT_EQ(Contents(), crlf);
}

TEST_F(IniFileTest, ReadsGb18030FilesAndRewritesThemAsUtf8) {
    // "[书签]" / "名称=中文" / "旧=值" in GB18030, with a line no parser understands.
    Put("[\xCA\xE9\xC7\xA9]\r\n\xC3\xFB\xB3\xC6=\xD6\xD0\xCE\xC4\r\n\xBE\xC9\r\n");
    const std::string section = "\xE4\xB9\xA6\xE7\xAD\xBE";  // 书签
    const std::string key = "\xE5\x90\x8D\xE7\xA7\xB0";      // 名称
    // Lookups are made in UTF-8 whatever the file holds, so the names have to be converted before
    // they are compared.
    EXPECT_EQ(platform::IniReadString(m_file, section, key), std::string("\xE4\xB8\xAD\xE6\x96\x87"));
    EXPECT_EQ(platform::IniSectionNames(m_file), std::vector<std::string>{section});

    ASSERT_TRUE(platform::IniWriteString(m_file, section, "k", "v"));
    // The line without an equals sign is converted along with the rest. It is the section's last
    // line, so the new key lands below it.
    EXPECT_EQ(Contents(), "[" + section + "]\n" + key + "=\xE4\xB8\xAD\xE6\x96\x87\n\xE6\x97\xA7\nk=v\n");
}

// One line in the legacy code page must not make the whole file read as one: the
// UTF-8 lines around it keep their meaning, and their bytes when the file is written.
TEST_F(IniFileTest, AStrayLegacyLineIsReadAloneAndTheRestKeepsItsBytes) {
    const std::string path = "/home/\xE8\xAF\xBB\xE8\x80\x85/\xE4\xB9\xA6.zip";  // /home/读者/书.zip
    const std::string pathLine = "CurrentPath=" + path + "\r\n";
    Put("[ParaBlock]\r\n" + pathLine +
        "Title=\xD6\xD0\xCE\xC4\r\n"  // 中文 in GB18030
        "CurPathInZip=*/ch1.htm\r\n");
    // The encoding has to be judged line by line. Read as GB18030, the bytes of this UTF-8 path
    // would give other characters and name a file that does not exist.
    EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "CurrentPath"), path);
    EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "Title"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "CurPathInZip"), "*/ch1.htm");

    ASSERT_TRUE(platform::IniWriteString(m_file, "ParaBlock", "PARA_STARTPOINT_Y", "120"));
    // The write adds one key, yet the whole file comes out as UTF-8: the path keeps its bytes and
    // only the title's are converted.
    EXPECT_EQ(Contents(), "[ParaBlock]\nCurrentPath=" + path +
                              "\nTitle=\xE4\xB8\xAD\xE6\x96\x87\nCurPathInZip=*/ch1.htm\nPARA_STARTPOINT_Y=120\n");
    EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "CurrentPath"), path);
}

// Whatever reaches the writer, the file holds UTF-8: text in another encoding is
// refused and the file stays as it was.
TEST_F(IniFileTest, RefusesNamesAndValuesThatAreNotUtf8) {
    const std::string before = "[S]\nk=1\n";
    Put(before);
    // D6 opens a two-byte UTF-8 sequence, but D0 cannot continue one, so the text is invalid at
    // its first character.
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    // E4 announces three bytes and only two are there, as happens when text is cut at a byte
    // count.
    const std::string cutCharacter = "ab\xE4\xB8";  // a name cut inside its last character
    using namespace platform;
    EXPECT_FALSE(IniWriteString(m_file, "S", "k", gbk));
    EXPECT_FALSE(IniWriteString(m_file, "S", gbk, "1"));
    EXPECT_FALSE(IniWriteString(m_file, cutCharacter, "k", "1"));
    EXPECT_FALSE(IniWriteStrings(m_file, "S", {{"ok", "1"}, {"bad", cutCharacter}}));
    EXPECT_FALSE(IniReplaceSection(m_file, gbk, {{"k", "1"}}));
    EXPECT_FALSE(IniReplaceSection(m_file, "S", {{"k", gbk}}));
    // Checked after all the refusals, including the batch whose first entry was good.
    EXPECT_EQ(Contents(), before);
    ASSERT_TRUE(IniWriteString(m_file, "S", "k", "\xE4\xB8\xAD"));
    EXPECT_EQ(Contents(), "[S]\nk=\xE4\xB8\xAD\n");
}

// A parsed document answers from its name index, an edited one by scanning its lines:
// both must give the same answers.
TEST(IniDocumentTest, EditedDocumentsAnswerAsParsedOnes) {
    const platform::IniDocument parsed = platform::IniDocument::Parse(
        "orphan=1\n[A]\nk=1\nK=2\n x = 3 \njunk\n[b]\ny=4\n[a]\nlate=5\nk=6\n[ B ]\nz=7\n[C]\n");
    platform::IniDocument edited = parsed;
    // Nothing matches, so the text stays equal, as the next line confirms. Any difference found
    // below then comes from the way of looking up, not from the content.
    edited.RemoveKey("absent", "absent");
    ASSERT_EQ(edited.Serialize(), parsed.Serialize());

    // Covers the places where an index and a scan could part: a repeated key, names with blanks
    // around them, keys in a later copy of a section, a section without keys, one that is absent,
    // and empty names.
    const std::pair<const char*, const char*> lookups[] = {
        {"A", "k"}, {"a", "K"}, {"A", "x"}, {" a ", " X "}, {"A", "late"}, {"A", "junk"}, {"B", "y"},
        {"b", "z"}, {"C", "k"}, {"D", "k"}, {"", "orphan"}, {"A", ""},
    };
    for (const auto& [section, key] : lookups) {
        EXPECT_EQ(edited.Get(section, key), parsed.Get(section, key)) << section << "/" << key;
    }
    // C has a heading but no keys, while D does not exist at all.
    for (const char* section : {"A", "a", "B", "C", "D"}) {
        EXPECT_EQ(edited.Section(section), parsed.Section(section)) << section;
        EXPECT_EQ(edited.HasSection(section), parsed.HasSection(section)) << section;
    }
    // K=2 repeats k and is dropped; late and k=6 stand in the second copy of the section and do
    // not count.
    EXPECT_EQ(parsed.Section("a"), (Entries{{"k", "1"}, {"x", "3"}}));
    EXPECT_EQ(edited.SectionNames(), parsed.SectionNames());
    EXPECT_EQ(parsed.SectionNames(), (std::vector<std::string>{"A", "b", "C"}));
}

// A file read again while unchanged is not parsed again; any change after that read,
// in place with its size kept or by a new file put in its place, must still be seen.
TEST_F(IniFileTest, ChangesToAFileAlreadyReadAreSeen) {
    Put("[S]\nk=old\n");
    // Only a file that has stood unchanged for a few seconds is kept parsed.
    std::this_thread::sleep_for(std::chrono::milliseconds(4200));
    ASSERT_EQ(platform::IniReadString(m_file, "S", "k"), "old");
    // The second read is the one a kept parse can answer; the first only puts it there.
    ASSERT_EQ(platform::IniReadString(m_file, "S", "k"), "old");

    // Old and new are both three letters, so the size cannot show the change.
    Put("[S]\nk=new\n");  // the same file, the same size
    EXPECT_EQ(platform::IniReadString(m_file, "S", "k"), "new");

    const std::string other = m_dir.Write("other.ini", "[S]\nk=two\n");
    // Again the same size, but now a different file stands under the name.
    ASSERT_EQ(std::rename(other.c_str(), m_file.c_str()), 0);
    EXPECT_EQ(platform::IniReadString(m_file, "S", "k"), "two");

    // The program's own write must replace the kept parse as well.
    ASSERT_TRUE(platform::IniWriteString(m_file, "S", "k", "own"));
    EXPECT_EQ(platform::IniReadString(m_file, "S", "k"), "own");
}

TEST_F(IniFileTest, WritesThroughASymbolicLinkAndKeepsPermissionBits) {
    const std::string target = (m_folder / "real.ini").string();
    Put(target, "[S]\nk=1\n");
    // Set explicitly, because the mode a new file gets depends on the umask.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    fs::create_symlink(target, m_file);

    ASSERT_TRUE(platform::IniWriteString(m_file, "S", "k", "2"));
    // Replacing the file at the link's own path would turn the link into a plain file and leave
    // the target with its old text, so the link has to be followed first.
    EXPECT_TRUE(fs::is_symlink(m_file));
    EXPECT_EQ(Contents(target), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // A file the program creates is its owner's alone.
    const std::string fresh = (m_folder / "fresh.ini").string();
    ASSERT_TRUE(platform::IniWriteString(fresh, "S", "k", "1"));
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(IniFileTest, FailedWritesLeaveTheOldFileAndNoTemporary) {
    // No folder: nothing can be created.
    const std::string nowhere = (m_folder / "missing-folder" / "x.ini").string();
    // errno tells why, for the notice the user gets.
    errno = 0;
    EXPECT_FALSE(platform::IniWriteString(nowhere, "S", "k", "v"));
    // The missing folder is reported and not created on the way.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(m_folder / "missing-folder"));

    // A path that is a folder cannot be read as a file, nor replaced by one.
    const std::string folderAsFile = (m_folder / "dir.ini").string();
    fs::create_directory(folderAsFile);
    errno = 0;
    EXPECT_FALSE(platform::IniWriteString(folderAsFile, "S", "k", "v"));
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    // A deletion fails here, although it succeeds on a missing file: a path that cannot be read is
    // not the same as one with nothing to delete.
    EXPECT_FALSE(platform::IniDeleteSection(folderAsFile, "S"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(fs::is_directory(folderAsFile));
    // Removed so that the folder listing at the end can expect the INI file alone.
    fs::remove(folderAsFile);

    // A full disk, by a file size limit the new content exceeds.
    const std::string before = "[S]\nk=old\n";
    Put(before);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // The old text is 10 bytes and the new one 207, so a limit of 64 is hit in the middle of
    // writing. Only the soft limit is lowered, which lets it be raised again afterwards.
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept and checked later, because the limit holds for the whole process and has
    // to be lifted before anything else writes a file.
    const bool written = platform::IniWriteString(m_file, "S", "k", std::string(200, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    const int error = errno;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(Contents(), before);
    // The half-written new content must be gone too, not just kept away from the INI file.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"tomelark.ini"});
}

TEST_F(IniFileTest, SuccessfulWritesLeaveNoTemporary) {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(platform::IniWriteString(m_file, "S", "k" + std::to_string(i), "v"));
    // The file stays even when its only section is removed, as the listing below expects.
    ASSERT_TRUE(platform::IniDeleteSection(m_file, "S"));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"tomelark.ini"});
}

// Adding a key means reading the file and writing it back whole. If two threads did that at once,
// the later write would drop the other's key, so the two steps must be one unit across threads.
TEST_F(IniFileTest, TwoThreadsWritingOneFileLoseNoValue) {
    constexpr int kWrites = 1000;
    auto writer = [this](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i) {
            // The prefix and number make each key unique, so no write replaces another. The result
            // is not checked here; a failed write shows as a missing entry in the count.
            platform::IniWriteString(m_file, "ParaBlock", prefix + std::to_string(i), std::to_string(i));
        }
    };
    std::thread first(writer, "A");
    std::thread second(writer, "B");
    // Both threads must have finished before the file is counted.
    first.join();
    second.join();

    const auto entries = platform::IniReadSection(m_file, "ParaBlock");
    EXPECT_EQ(entries.size(), 2u * kWrites);
    // Steps of 111 sample ten keys of each thread, from 0 to 999.
    for (int i = 0; i < kWrites; i += 111) {
        EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "A" + std::to_string(i)), std::to_string(i));
        EXPECT_EQ(platform::IniReadString(m_file, "ParaBlock", "B" + std::to_string(i)), std::to_string(i));
    }
}

}  // namespace
