// Hand-made streams for what the samples do not reach: 2.0 audio blocks and table
// changes, solid continuation of 2.0 and 2.9 entries, and the 2.9 filter definitions.
#include "archive/RarUnpack.h"

#include "support/RarSampleEntries.h"
#include "support/RarStreamWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rar_stream;

namespace {

RarUnpackParams Params(unsigned version, std::uint64_t size, bool solid = false) {
    RarUnpackParams p;
    p.version = version;
    p.dictionarySize = 1u << 20;
    p.solid = solid;
    p.unpackedSize = size;
    return p;
}

RarUnpackResult Decode(CRarUnpacker& unpacker, const BitWriter& w, const RarUnpackParams& p,
                       std::vector<unsigned char>& out) {
    std::vector<unsigned char> bytes = w.Bytes();
    bytes.resize(bytes.size() + 2, 0);  // the coder's last code may end mid-byte
    MemoryPackedInput input(bytes);
    std::vector<char> decoded;
    const RarUnpackResult result = unpacker.Decode(input, p, &decoded);
    out.assign(decoded.begin(), decoded.end());
    return result;
}

std::string Text(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

// ---------------------------------------------------------------------------------------
// 2.0

TEST(RarUnpackStreamTest, Rar20SwitchesBetweenLzAndAudioBlocks) {
    const FlatCode lz = Lz20Code(), audio = AudioCode();
    BitWriter w;
    PutTables20(w, 0);
    for (char c : std::string("abc")) lz.Put(w, static_cast<unsigned char>(c));
    lz.Put(w, 261);  // distance 1 + 2 bits, length 2: "cc"
    w.Put(0, 2);
    lz.Put(w, 269);  // new tables: two audio channels
    PutTables20(w, 2);
    // While the weights are still zero, a sample is the channel's previous one minus
    // the delta sent.
    const int deltas[6] = {-10, 5, -3, 1, 2, -4};
    for (int d : deltas) audio.Put(w, static_cast<unsigned char>(d));
    audio.Put(w, 256);  // new tables: back to LZ
    PutTables20(w, 0);
    lz.Put(w, 'z');

    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, w, Params(20, 12), out), RarUnpackResult::Ok);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(Text(out).substr(0, 5), "abccc");
    const unsigned char expected[6] = {10, static_cast<unsigned char>(-5), 13, static_cast<unsigned char>(-6), 11,
                                       static_cast<unsigned char>(-2)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[5 + i], expected[i]) << i;
    EXPECT_EQ(out[11], 'z');
}

TEST(RarUnpackStreamTest, Rar20SolidEntryContinuesWithTheTablesAndWindow) {
    const FlatCode lz = Lz20Code(), audio = AudioCode();
    BitWriter first;
    PutTables20(first, 0);
    for (char c : std::string("hello")) lz.Put(first, static_cast<unsigned char>(c));
    // Tables for the next entry, written right after this one's last byte.
    lz.Put(first, 269);
    PutTables20(first, 1);
    BitWriter second;  // no tables of its own
    audio.Put(second, static_cast<unsigned char>(-7));
    audio.Put(second, 256);
    PutTables20(second, 0);
    lz.Put(second, 261);  // 2 bytes from 4 back
    second.Put(3, 2);

    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, first, Params(20, 5), out), RarUnpackResult::Ok);
    EXPECT_EQ(Text(out), "hello");
    ASSERT_EQ(Decode(unpacker, second, Params(20, 3, true), out), RarUnpackResult::Ok);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], 7);
    // Four back from the end of "hello" and 0x07: the "ll" of hello.
    EXPECT_EQ(out[1], 'l');
    EXPECT_EQ(out[2], 'l');
}

TEST(RarUnpackStreamTest, Rar20DamagedTablesFail) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Code-length code over-subscribed (19 lengths of 1), and a repeat at the very start.
    BitWriter repeatFirst;
    repeatFirst.Put(0, 2);
    for (int i = 0; i < 19; ++i) repeatFirst.Put(5, 4);
    repeatFirst.Put(16, 5);
    BitWriter oversubscribed;
    oversubscribed.Put(0, 2);
    for (int i = 0; i < 19; ++i) oversubscribed.Put(1, 4);
    for (const BitWriter* w : {&repeatFirst, &oversubscribed}) {
        CRarUnpacker unpacker;
        std::vector<unsigned char> out;
        EXPECT_EQ(Decode(unpacker, *w, Params(20, 10), out), RarUnpackResult::BadData);
        EXPECT_TRUE(out.empty());
    }
}

// ---------------------------------------------------------------------------------------
// 2.9

struct Stream29 {
    FlatCode lz = Lz29Code();
    BitWriter w;
    Stream29() { PutTables29(w); }
    void Literals(const std::vector<unsigned char>& bytes) {
        for (unsigned char b : bytes) lz.Put(w, b);
    }
    void Filter(const FilterRecord& f) { PutFilter(w, lz, f); }
    // End of the entry; with newTables the next entry of a solid chain starts with its own.
    void End(bool newTables = false) {
        lz.Put(w, 256);
        w.Put(newTables ? 1 : 0, 2);
    }
};

constexpr std::uint32_t kDeltaCrc = 0x0E06077Du;
constexpr std::uint32_t kE8E9Crc = 0x3CD7E57Eu;

FilterRecord DeltaFilter(std::uint32_t start, std::uint32_t length, std::uint32_t channels) {
    FilterRecord f;
    f.blockStart = start;
    f.blockLength = length;
    f.registers = {{0, channels}};
    f.program = ProgramWithCrc(29, kDeltaCrc);
    return f;
}

TEST(RarUnpackStreamTest, Rar29FiltersRunOnTheirBlocks) {
    // "ab" then a two-channel delta block of 6 bytes, then "yz".
    const std::vector<unsigned char> plain = {10, 100, 13, 90, 20, 95};
    std::vector<unsigned char> packed;
    for (unsigned ch = 0; ch < 2; ++ch) {
        unsigned char prev = 0;
        for (std::size_t i = ch; i < plain.size(); i += 2) {
            packed.push_back(static_cast<unsigned char>(prev - plain[i]));
            prev = plain[i];
        }
    }
    Stream29 s;
    s.Literals({'a', 'b'});
    s.Filter(DeltaFilter(0, 6, 2));
    s.Literals(packed);
    s.Literals({'y', 'z'});
    s.End();
    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, s.w, Params(29, 10), out), RarUnpackResult::Ok);
    std::vector<unsigned char> expected = {'a', 'b'};
    expected.insert(expected.end(), plain.begin(), plain.end());
    expected.insert(expected.end(), {'y', 'z'});
    EXPECT_EQ(out, expected);
}

TEST(RarUnpackStreamTest, Rar29AFilterAfterManyBytesDecodesAsThroughTheWindow) {
    // Decoded straight into its block, an entry goes over to the window at its first
    // filter: the bytes before it stay as they are, a match right after it reaches back
    // into them, and a match after the filtered block reads that block's bytes as decoded,
    // not as filtered.
    std::vector<unsigned char> head(3000);
    for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<unsigned char>(i * 7);
    const std::vector<unsigned char> packed = {10, 246, 3, 100, 200, 7};
    Stream29 s;
    s.Literals(head);
    s.Filter(DeltaFilter(4, 6, 2));  // the block starts 4 bytes on
    s.lz.Put(s.w, 263);              // 2 bytes from 4 back: head[2996] and head[2997]
    s.w.Put(3, 2);
    s.Literals({'m', 'n'});
    s.Literals(packed);
    s.lz.Put(s.w, 263);  // 2 bytes from 4 back: packed[2] and packed[3]
    s.w.Put(3, 2);
    s.Literals({'y', 'z'});
    s.End();
    std::vector<unsigned char> plain(6);
    for (std::size_t ch = 0, src = 0; ch < 2; ++ch) {  // each channel's deltas in turn, interleaved
        unsigned char prev = 0;
        for (std::size_t i = ch; i < plain.size(); i += 2) plain[i] = prev = static_cast<unsigned char>(prev - packed[src++]);
    }
    std::vector<unsigned char> expected = head;
    expected.insert(expected.end(), {head[2996], head[2997], 'm', 'n'});
    expected.insert(expected.end(), plain.begin(), plain.end());
    expected.insert(expected.end(), {packed[2], packed[3], 'y', 'z'});
    for (const bool mayContinue : {true, false}) {
        RarUnpackParams p = Params(29, expected.size());
        p.chainMayContinue = mayContinue;
        CRarUnpacker unpacker;
        std::vector<unsigned char> out;
        ASSERT_EQ(Decode(unpacker, s.w, p, out), RarUnpackResult::Ok) << mayContinue;
        EXPECT_EQ(out, expected) << mayContinue;
    }
}

TEST(RarUnpackStreamTest, NothingContinuesAnEntryDecodedIntoItsBlock) {
    // Its history was the block it went to: a solid entry after it has none to go on from.
    Stream29 first;
    first.Literals({'a', 'b', 'c'});
    first.End(true);
    Stream29 second;
    second.lz.Put(second.w, 263);
    second.w.Put(2, 2);  // 2 bytes from 3 back: "ab" of the first entry
    second.End();
    for (const bool mayContinue : {true, false}) {
        RarUnpackParams p = Params(29, 3);
        p.chainMayContinue = mayContinue;
        CRarUnpacker unpacker;
        std::vector<unsigned char> out;
        ASSERT_EQ(Decode(unpacker, first.w, p, out), RarUnpackResult::Ok);
        RarUnpackParams next = Params(29, 2, true);
        next.chainMayContinue = mayContinue;
        if (mayContinue) {
            ASSERT_EQ(Decode(unpacker, second.w, next, out), RarUnpackResult::Ok);
            EXPECT_EQ(Text(out), "ab");
        } else {
            EXPECT_EQ(Decode(unpacker, second.w, next, out), RarUnpackResult::NeedsPrevious);
        }
    }
}

TEST(RarUnpackStreamTest, Rar29FiltersForTheSameBlockRunOneAfterTheOther) {
    // Two one-channel delta filters on one block: the data is differenced twice.
    const std::vector<unsigned char> plain = {1, 2, 4, 8, 16};
    auto difference = [](const std::vector<unsigned char>& in) {
        std::vector<unsigned char> d;
        unsigned char prev = 0;
        for (unsigned char b : in) d.push_back(static_cast<unsigned char>(prev - b)), prev = b;
        return d;
    };
    Stream29 s;
    s.Filter(DeltaFilter(0, 5, 1));
    FilterRecord again = DeltaFilter(0, 5, 1);
    again.newProgram = false;  // the same filter once more
    s.Filter(again);
    s.Literals(difference(difference(plain)));
    s.End();
    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, s.w, Params(29, 5), out), RarUnpackResult::Ok);
    EXPECT_EQ(out, plain);
}

TEST(RarUnpackStreamTest, Rar29SolidEntryReusesFiltersAndWindow) {
    Stream29 first;
    FilterRecord e8;
    e8.blockStart = 0;
    e8.blockLength = 8;
    e8.program = ProgramWithCrc(57, kE8E9Crc);
    first.Filter(e8);
    // An E9 jump at entry offset 0 to absolute 0x10: relative 0x10 - 1 after decoding.
    first.Literals({0xE9, 0x10, 0, 0, 0, 0x90, 0x90, 0x90});
    first.End(true);

    Stream29 second;  // new tables, but the filter is the one defined before
    FilterRecord reuse;
    reuse.newProgram = false;
    reuse.blockStart = 0;  // from where it is defined: entry offset 2
    reuse.blockLength = 8;
    second.Literals({'x', 'y'});
    second.Filter(reuse);
    second.Literals({0xE8, 0x20, 0, 0, 0, 0x90, 0x90, 0x90});
    second.lz.Put(second.w, 263);  // 2 bytes from 1 back
    second.w.Put(0, 2);
    second.End();

    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, first.w, Params(29, 8), out), RarUnpackResult::Ok);
    EXPECT_EQ(out, (std::vector<unsigned char>{0xE9, 0x0F, 0, 0, 0, 0x90, 0x90, 0x90}));
    ASSERT_EQ(Decode(unpacker, second.w, Params(29, 12, true), out), RarUnpackResult::Ok);
    // The block starts at entry offset 2: the call's address field is at 3.
    EXPECT_EQ(out, (std::vector<unsigned char>{'x', 'y', 0xE8, 0x20 - 3, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90}));
}

TEST(RarUnpackStreamTest, Rar29TablesChangedAfterAnEntrysEndServeTheNextEntry) {
    // Past its last byte the first entry changes tables (a code without 'q', so every
    // later literal has another code) and only then ends: the solid entry after it is
    // written in the new code.
    FlatCode changed = Lz29Code();
    changed.symbols.erase(changed.symbols.begin() + 'q');
    Stream29 first;
    first.Literals({'a', 'b', 'c'});
    first.lz.Put(first.w, 256);
    first.w.Put(1, 1);  // new tables, same entry
    PutTables29(first.w, changed);
    changed.Put(first.w, 256);
    first.w.Put(0, 2);  // end of entry, tables kept
    BitWriter second;
    for (char c : std::string("xyz")) changed.Put(second, static_cast<unsigned char>(c));
    changed.Put(second, 256);
    second.Put(0, 2);

    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    ASSERT_EQ(Decode(unpacker, first.w, Params(29, 3), out), RarUnpackResult::Ok);
    EXPECT_EQ(Text(out), "abc");
    ASSERT_EQ(Decode(unpacker, second, Params(29, 3, true), out), RarUnpackResult::Ok);
    EXPECT_EQ(Text(out), "xyz");
}

TEST(RarUnpackStreamTest, Rar29RefusesFiltersItCannotRun) {
    struct Case {
        const char* what;
        FilterRecord filter;
        RarUnpackResult result;
    };
    FilterRecord unknown = DeltaFilter(0, 4, 1);
    unknown.program = ProgramWithCrc(40, 0x12345678u);
    FilterRecord tooLong = DeltaFilter(0, 0x40001, 1);
    FilterRecord empty = DeltaFilter(0, 0, 1);
    FilterRecord noChannels = DeltaFilter(0, 4, 0);
    FilterRecord beyondWindow = DeltaFilter(3u << 20, 4, 1);
    FilterRecord noSuchFilter;
    noSuchFilter.numbered = true;
    noSuchFilter.filterNumber = 5;
    noSuchFilter.newProgram = false;
    noSuchFilter.blockLength = 4;
    const Case cases[] = {
        {"a program that is no standard filter", unknown, RarUnpackResult::Unsupported},
        {"a block longer than the filter memory", tooLong, RarUnpackResult::BadData},
        {"an empty block", empty, RarUnpackResult::BadData},
        {"no channels", noChannels, RarUnpackResult::BadData},
        {"a block beyond the window", beyondWindow, RarUnpackResult::BadData},
        {"a filter never defined", noSuchFilter, RarUnpackResult::BadData},
    };
    for (const Case& c : cases) {
        Stream29 s;
        s.Filter(c.filter);
        s.Literals({1, 2, 3, 4, 5, 6, 7, 8});
        s.End();
        CRarUnpacker unpacker;
        std::vector<unsigned char> out;
        EXPECT_EQ(Decode(unpacker, s.w, Params(29, 8), out), c.result) << c.what;
        EXPECT_LE(out.size(), 8u) << c.what;
    }
}

TEST(RarUnpackStreamTest, Rar29FilterCountIsBounded) {
    // Each definition starts a new filter: past 1024 the stream is refused.
    Stream29 s;
    FilterRecord f = DeltaFilter(0, 4, 1);
    for (std::uint32_t i = 0; i < 1100; ++i) {
        f.numbered = true;
        f.filterNumber = i + 1;
        s.Filter(f);
    }
    s.Literals({1, 2, 3, 4});
    s.End();
    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    EXPECT_EQ(Decode(unpacker, s.w, Params(29, 4), out), RarUnpackResult::BadData);
}

TEST(RarUnpackStreamTest, DistancesBeforeTheStartAreRefused) {
    Stream29 s;
    s.Literals({'a'});
    s.lz.Put(s.w, 263);  // 2 bytes from 3 back: only 1 byte exists
    s.w.Put(2, 2);
    s.End();
    CRarUnpacker unpacker;
    std::vector<unsigned char> out;
    EXPECT_EQ(Decode(unpacker, s.w, Params(29, 3), out), RarUnpackResult::BadData);
    EXPECT_LE(out.size(), 1u);
}

}  // namespace
