/*
 * Decodes bytes with an adaptive context model driven by a range decoder. DecodeInit reads the
 * block's parameters, primes the decoder and may rebuild the model; DecodeChar then looks for a
 * symbol in the current context, escapes to shorter contexts until one is found, and updates the
 * model. Contexts, symbol states and the decoded text share one memory block and refer to each
 * other by 32-bit offsets, with 0 for none. A successor offset up to m_text points into the text,
 * a higher one to a context. A symbol decoder sets m_lowCount and m_highCount, DecodeRange
 * consumes them, and Normalize must run before the next count is taken. When memory runs out, the
 * model restarts empty.
 */
#include "archive/RarUnpackPpm.h"

#include <algorithm>
#include <new>
#include <utility>

namespace rarunpack {

namespace {

// The highest order DecodeInit can produce: a field value of 32 gives 16 + 16 * 3 = 64. It also
// sizes the array in CreateSuccessors.
constexpr unsigned kMaxOrder = 64;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits;
constexpr unsigned kBinScale = 1u << kTotBits;
// Frequencies are bytes and grow by 4 per hit, so a value above this limit triggers Rescale long
// before the byte could overflow.
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;
// The model starts this far into its block, so that offset 0 stays free to mean "none".
constexpr std::uint32_t kHeapOffset = 4;

constexpr unsigned char kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                          0x64A1, 0x5ABC, 0x6632, 0x6051};

// Laid over a free block while GlueFreeBlocks runs. A stamp of 0xFFFF marks the block as free; a
// context in use has at most 256 there, and a state's freq byte stays below 0xFF, so live units do
// not match.
struct MemBlock {
    std::uint16_t stamp;
    std::uint16_t nu;
    std::uint32_t next;
    std::uint32_t prev;
};
static_assert(sizeof(MemBlock) == kUnitSize);

}  // namespace

// The successor is split into halves to keep the struct at 6 bytes, two to a unit. This also lets
// it fit over summFreq and stats in a Context without reaching suffix.
struct PpmModel::State {
    std::uint8_t symbol;
    std::uint8_t freq;
    std::uint16_t successorLow;
    std::uint16_t successorHigh;

    std::uint32_t Successor() const {
        return successorLow | static_cast<std::uint32_t>(successorHigh) << 16;
    }
    void SetSuccessor(std::uint32_t v) {
        successorLow = static_cast<std::uint16_t>(v);
        successorHigh = static_cast<std::uint16_t>(v >> 16);
    }
};


// A context with one symbol keeps that symbol's state in place of summFreq and stats.
struct PpmModel::Context {
    std::uint16_t numStats;
    std::uint16_t summFreq;
    std::uint32_t stats;
    // Offset of the context one order shorter, 0 for the root.
    std::uint32_t suffix;

    // Valid only while numStats is 1; writing through it overwrites summFreq and stats.
    State* OneState() { return reinterpret_cast<State*>(&summFreq); }
};


// A running estimate of the escape weight. summ holds the mean times 2^shift: after Init(10) it is
// 80, and Mean returns 10 and leaves 70.
struct PpmModel::See2 {
    std::uint16_t summ;
    std::uint8_t shift;
    std::uint8_t count;

    void Init(unsigned initVal) {
        shift = kPeriodBits - 4;
        summ = static_cast<std::uint16_t>(initVal << shift);
        count = 4;
    }
    unsigned Mean() {
        const unsigned r = summ >> shift;
        summ = static_cast<std::uint16_t>(summ - r);
        // Never returns 0, so an escape keeps some share of the range.
        return r + (r == 0);
    }
    void Update() {
        // Doubling summ while raising shift keeps the mean but makes it adapt more slowly. The
        // waits grow from 4 to 24, 48, 96 and 192 updates, after which shift stays at kPeriodBits.
        if (shift < kPeriodBits && --count == 0) {
            summ = static_cast<std::uint16_t>(summ + summ);
            count = static_cast<std::uint8_t>(3u << shift++);
        }
    }
};

// The 25 rows are the values of m_ns2Indx, 0 to 24, and the 16 columns are the four flags
// MakeEscFreq2 combines.
PpmModel::PpmModel() : m_see2(new See2[25 * 16]), m_dummySee2(new See2{}) {}

PpmModel::~PpmModel() {
    // The allocator counts in units and the model stores two states in each, as in AllocUnits(256
    // / 2) for 256 symbols, so these sizes must hold.
    static_assert(sizeof(State) == 6);
    static_assert(sizeof(Context) == kUnitSize);
}

// Does no checking; references that may be bad go through ValidContext first. Pointers from here
// die when m_base is replaced, offsets within one block do not move.
PpmModel::Context* PpmModel::Ctx(std::uint32_t ref) const {
    return reinterpret_cast<Context*>(m_base.get() + ref);
}

PpmModel::State* PpmModel::StatePtr(std::uint32_t ref) const {
    return reinterpret_cast<State*>(m_base.get() + ref);
}

std::uint32_t PpmModel::Ref(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const unsigned char*>(p) - m_base.get());
}

// Rejects 0 and references into the text, which are at most m_text, and requires a whole unit
// before the end of the heap.
bool PpmModel::ValidContext(std::uint32_t ref) const {
    return ref > m_text && ref <= m_heapEnd - kUnitSize;
}

void PpmModel::Release() {
    m_base.reset();
    // With size 0 DecodeInit refuses a block that wants to continue the old model, and without
    // m_base DecodeChar returns -1.
    m_allocatedSize = 0;
    m_minContext = m_maxContext = 0;
    m_foundState = nullptr;
}

// ---------------------------------------------------------------------------------------
// Sub-allocator: free lists of blocks of 1..128 units in 38 size classes.

bool PpmModel::StartSubAllocator(std::uint32_t size) {
    // A block of the same size is reused; its contents are rebuilt by InitSubAllocator.
    if (m_allocatedSize == size && m_base) return true;
    // The old block goes before the new one is requested, so the two never exist together, and a
    // failed request leaves no model.
    Release();
    // The model, one unit after it that is never free (it stops the gluing of free
    // blocks) and one for the head of the list gluing builds.
    const std::size_t total = kHeapOffset + static_cast<std::size_t>(size) + 2 * kUnitSize;
    m_base.reset(new (std::nothrow) unsigned char[total]);
    if (!m_base) return false;
    m_allocatedSize = size;
    m_heapStart = kHeapOffset;
    m_heapEnd = kHeapOffset + size;
    std::memset(m_base.get(), 0, kHeapOffset);
    // A zero stamp in the unit at m_heapEnd ends the search for free neighbours in GlueFreeBlocks.
    std::memset(m_base.get() + m_heapEnd, 0, 2 * kUnitSize);
    return true;
}

void PpmModel::InitSubAllocator() {
    std::memset(m_freeList, 0, sizeof m_freeList);
    m_text = m_heapStart;
    // About an eighth goes to text at the bottom and the rest to units. For 1 MiB that is 131128
    // bytes of text and 917448 bytes of units, the latter a whole number of units.
    const std::uint32_t size2 = kUnitSize * (m_allocatedSize / 8 / kUnitSize * 7);
    const std::uint32_t size1 = m_allocatedSize - size2;
    m_unitsStart = m_loUnit = m_heapStart + size1;
    m_hiUnit = m_loUnit + size2;
    // The class sizes come out as 1 to 4, then 6 to 12 in twos, 15 to 24 in threes and 28 to 128
    // in fours.
    unsigned i = 0, k = 1;
    for (; i < 4; ++i, k += 1) m_indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 8; ++i, k += 2) m_indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < 12; ++i, k += 3) m_indx2Units[i] = static_cast<unsigned char>(k);
    for (++k; i < kNumIndexes; ++i, k += 4) m_indx2Units[i] = static_cast<unsigned char>(k);
    m_glueCount = 0;
    // Maps a unit count to the smallest class that holds it, so a request for 5 units gets class 4
    // with 6.
    for (k = 0, i = 0; k < 128; ++k) {
        i += (m_indx2Units[i] < k + 1);
        m_units2Indx[k] = static_cast<unsigned char>(i);
    }
}

// The link to the next free block is kept in the block's own first four bytes, so the contents
// must no longer be needed.
void PpmModel::InsertNode(std::uint32_t node, unsigned index) {
    std::memcpy(m_base.get() + node, &m_freeList[index], 4);
    m_freeList[index] = node;
}

// The list must not be empty; callers test m_freeList first.
std::uint32_t PpmModel::RemoveNode(unsigned index) {
    const std::uint32_t node = m_freeList[index];
    std::memcpy(&m_freeList[index], m_base.get() + node, 4);
    return node;
}

// Keeps the first part of the block and frees the tail. If the tail is no class size it becomes
// two blocks: cutting 1 unit from 128 leaves 127, freed as 124 and 3.
void PpmModel::SplitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex) {
    unsigned diff = m_indx2Units[oldIndex] - m_indx2Units[newIndex];
    std::uint32_t p = block + kUnitSize * m_indx2Units[newIndex];
    unsigned i = m_units2Indx[diff - 1];
    if (m_indx2Units[i] != diff) {
        InsertNode(p, --i);
        p += kUnitSize * m_indx2Units[i];
        diff -= m_indx2Units[i];
    }
    InsertNode(p, m_units2Indx[diff - 1]);
}

// Merges neighbouring free blocks: the free lists are emptied into one ring, adjacent blocks are
// joined there, and the results are sorted back into the lists.
void PpmModel::GlueFreeBlocks() {
    auto blk = [this](std::uint32_t ref) { return reinterpret_cast<MemBlock*>(m_base.get() + ref); };
    const std::uint32_t head = m_heapEnd + kUnitSize;
    // The start of the unused gap may hold an old stamp, which would pull the gap into a free
    // block. If the gap is empty, this address belongs to another block and must not be written.
    if (m_loUnit != m_hiUnit) m_base[m_loUnit] = 0;
    blk(head)->next = blk(head)->prev = head;
    for (unsigned i = 0; i < kNumIndexes; ++i) {
        while (m_freeList[i]) {
            const std::uint32_t p = RemoveNode(i);
            MemBlock* b = blk(p);
            b->prev = head;
            b->next = blk(head)->next;
            blk(b->next)->prev = p;
            blk(head)->next = p;
            b->stamp = 0xFFFF;
            b->nu = m_indx2Units[i];
        }
    }
    for (std::uint32_t p = blk(head)->next; p != head; p = blk(p)->next) {
        for (;;) {
            MemBlock* b = blk(p);
            const std::uint32_t p1 = p + kUnitSize * b->nu;
            MemBlock* b1 = blk(p1);
            // The sum must also fit the 16-bit nu, so very long runs stay in several blocks.
            if (b1->stamp != 0xFFFF || static_cast<unsigned>(b->nu) + b1->nu >= 0x10000) break;
            blk(b1->prev)->next = b1->next;
            blk(b1->next)->prev = b1->prev;
            b->nu = static_cast<std::uint16_t>(b->nu + b1->nu);
        }
    }
    std::uint32_t p;
    while ((p = blk(head)->next) != head) {
        MemBlock* b = blk(p);
        blk(b->prev)->next = b->next;
        blk(b->next)->prev = b->prev;
        // Read before InsertNode, whose link overwrites stamp and nu.
        unsigned sz = b->nu;
        for (; sz > 128; sz -= 128, p += 128 * kUnitSize) InsertNode(p, kNumIndexes - 1);
        unsigned i = m_units2Indx[sz - 1];
        // A size between classes is cut in two: 5 units become 4 and 1. The rest is 1 to 3 units,
        // whose class index is the size minus one.
        if (m_indx2Units[i] != sz) {
            const unsigned k = sz - m_indx2Units[--i];
            InsertNode(p + (sz - k) * kUnitSize, k - 1);
        }
        InsertNode(p, i);
    }
}

std::uint32_t PpmModel::AllocUnitsRare(unsigned index) {
    // Gluing is expensive, so it runs again only after 255 searches that found no larger free
    // block.
    if (m_glueCount == 0) {
        m_glueCount = 255;
        GlueFreeBlocks();
        if (m_freeList[index]) return RemoveNode(index);
    }
    unsigned i = index;
    do {
        if (++i == kNumIndexes) {
            --m_glueCount;
            const std::uint32_t bytes = kUnitSize * m_indx2Units[index];
            // The last resort is the free space above the text. The strict comparison keeps m_text
            // below m_unitsStart; a return of 0 makes the caller give up and the model restart.
            if (m_unitsStart - m_text > bytes) {
                m_unitsStart -= bytes;
                return m_unitsStart;
            }
            return 0;
        }
    } while (!m_freeList[i]);
    const std::uint32_t block = RemoveNode(i);
    SplitBlock(block, i, index);
    return block;
}

// Takes 1 to 128 units, from the free list first, then from the bottom of the gap, then by
// AllocUnitsRare. Returns 0 when memory is exhausted.
std::uint32_t PpmModel::AllocUnits(unsigned units) {
    const unsigned index = m_units2Indx[units - 1];
    if (m_freeList[index]) return RemoveNode(index);
    const std::uint32_t block = m_loUnit;
    const std::uint32_t bytes = kUnitSize * m_indx2Units[index];
    if (m_hiUnit - m_loUnit >= bytes) {
        m_loUnit += bytes;
        return block;
    }
    return AllocUnitsRare(index);
}

std::uint32_t PpmModel::AllocContext() {
    // Contexts come from the top of the gap, larger blocks from its bottom. The gap is a multiple
    // of a unit, so when it is not empty there is room for one.
    if (m_hiUnit != m_loUnit) return m_hiUnit -= kUnitSize;
    if (m_freeList[0]) return RemoveNode(0);
    return AllocUnitsRare(0);
}

std::uint32_t PpmModel::ExpandUnits(std::uint32_t old, unsigned oldUnits) {
    const unsigned i0 = m_units2Indx[oldUnits - 1];
    const unsigned i1 = m_units2Indx[oldUnits];
    // The class may already have room for one more unit, as with 5 and 6 units, and then nothing
    // moves.
    if (i0 == i1) return old;
    const std::uint32_t block = AllocUnits(oldUnits + 1);
    // The old block is freed only after the copy; on failure it stays valid and 0 is returned.
    if (block) {
        std::memcpy(m_base.get() + block, m_base.get() + old, kUnitSize * oldUnits);
        InsertNode(old, i0);
    }
    return block;
}

std::uint32_t PpmModel::ShrinkUnits(std::uint32_t old, unsigned oldUnits, unsigned newUnits) {
    const unsigned i0 = m_units2Indx[oldUnits - 1];
    const unsigned i1 = m_units2Indx[newUnits - 1];
    if (i0 == i1) return old;
    // Moving into a block of the right class returns the old one whole. Otherwise the block is cut
    // in place, so shrinking cannot fail.
    if (m_freeList[i1]) {
        const std::uint32_t block = RemoveNode(i1);
        std::memcpy(m_base.get() + block, m_base.get() + old, kUnitSize * newUnits);
        InsertNode(old, i0);
        return block;
    }
    SplitBlock(old, i0, i1);
    return old;
}

// ---------------------------------------------------------------------------------------
// The model.

void PpmModel::RestartModel() {
    std::memset(m_charMask, 0, sizeof m_charMask);
    InitSubAllocator();
    // Negative, for example -6 for order 5. DecodeBinSymbol uses the sign of m_runLength to select
    // half of its table.
    m_initRL = -static_cast<int>(m_maxOrder < 12 ? m_maxOrder : 12) - 1;
    m_minContext = m_maxContext = AllocContext();
    Context* ctx = Ctx(m_minContext);
    ctx->suffix = 0;
    m_orderFall = m_maxOrder;
    ctx->numStats = 256;
    // One count for each of the 256 symbols and one for the escape.
    ctx->summFreq = 257;
    ctx->stats = AllocUnits(256 / 2);
    State* stats = StatePtr(ctx->stats);
    // Must not be null, because the next decoded symbol looks at the previous one through it.
    m_foundState = stats;
    for (unsigned i = 0; i < 256; ++i) {
        stats[i].symbol = static_cast<std::uint8_t>(i);
        stats[i].freq = 1;
        stats[i].SetSuccessor(0);
    }
    m_runLength = m_initRL;
    m_prevSuccess = 0;
    // Row i belongs to frequency i + 1, and the starting probability of the symbol rises with it:
    // for k = 0 it is 8594 of 16384 in the first row and 16264 in the last.
    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned m = 0; m < 64; m += 8)
                m_binSumm[i][k + m] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
    for (unsigned i = 0; i < 25; ++i)
        for (unsigned k = 0; k < 16; ++k) m_see2[i * 16 + k].Init(5 * i + 10);
}

void PpmModel::StartModel(unsigned maxOrder) {
    m_escCount = 1;
    m_maxOrder = maxOrder;
    RestartModel();
    // Indexed by symbol count minus one: 1, 2, 3 to 11 and 12 to 256 symbols give 0, 2, 4 and 6.
    m_ns2BSIndx[0] = 2 * 0;
    m_ns2BSIndx[1] = 2 * 1;
    std::memset(m_ns2BSIndx + 2, 2 * 2, 9);
    std::memset(m_ns2BSIndx + 11, 2 * 3, 256 - 11);
    unsigned i = 0;
    for (; i < 3; ++i) m_ns2Indx[i] = static_cast<unsigned char>(i);
    // From index 3 on, values repeat once, twice, three times and so on, so index 255 gets 24, the
    // last row of m_see2.
    for (unsigned m = i, k = 1, step = 1; i < 256; ++i) {
        m_ns2Indx[i] = static_cast<unsigned char>(m);
        if (--k == 0) {
            k = ++step;
            ++m;
        }
    }
    std::memset(m_hb2Flag, 0, 0x40);
    std::memset(m_hb2Flag + 0x40, 0x08, 0x100 - 0x40);
    // This shift makes Update do nothing. MakeEscFreq2 does not ask this entry for its mean, so
    // what DecodeSymbol2 adds to it has no effect.
    m_dummySee2->shift = kPeriodBits;
    m_dummySee2->summ = 0;
    m_dummySee2->count = 0;
}

// A symbol is masked while its entry equals m_escCount, so raising the counter unmasks everything
// without clearing the table. Once it has come round to 0, old entries could match again and must
// go.
void PpmModel::ClearMask() {
    m_escCount = 1;
    std::memset(m_charMask, 0, sizeof m_charMask);
}

// Halves the frequencies of a context, with the found symbol moved to the front and the order kept
// descending. It needs at least two symbols.
void PpmModel::Rescale(Context* ctx) {
    const unsigned oldNS = ctx->numStats;
    unsigned i = oldNS - 1;
    State* stats = StatePtr(ctx->stats);
    State* p = m_foundState;
    for (; p != stats; --p) std::swap(p[0], p[-1]);
    stats->freq = static_cast<std::uint8_t>(stats->freq + 4);
    ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + 4);
    int escFreq = ctx->summFreq - p->freq;
    // Below the maximum order halving rounds up, so a symbol keeps at least 1. At the maximum
    // order a frequency of 1 drops to 0 and the symbol is removed.
    const unsigned adder = (m_orderFall != 0);
    p->freq = static_cast<std::uint8_t>((p->freq + adder) >> 1);
    ctx->summFreq = p->freq;
    do {
        escFreq -= (++p)->freq;
        p->freq = static_cast<std::uint8_t>((p->freq + adder) >> 1);
        ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + p->freq);
        if (p[0].freq > p[-1].freq) {
            State* p1 = p;
            const State tmp = *p1;
            do {
                p1[0] = p1[-1];
            } while (--p1 != stats && tmp.freq > p1[-1].freq);
            *p1 = tmp;
        }
    } while (--i);
    // The states are sorted, so zeros stand at the end. Each one removed adds one to the escape
    // share.
    if (p->freq == 0) {
        do {
            ++i;
        } while ((--p)->freq == 0);
        escFreq += static_cast<int>(i);
        ctx->numStats = static_cast<std::uint16_t>(ctx->numStats - i);
        if (ctx->numStats == 1) {
            // The copy is needed because the single state is stored over stats, whose block is
            // freed first.
            State tmp = *stats;
            do {
                tmp.freq = static_cast<std::uint8_t>(tmp.freq - (tmp.freq >> 1));
                escFreq >>= 1;
            } while (escFreq > 1);
            InsertNode(ctx->stats, m_units2Indx[((oldNS + 1) >> 1) - 1]);
            *(m_foundState = ctx->OneState()) = tmp;
            return;
        }
    }
    escFreq -= escFreq >> 1;
    ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + escFreq);
    const unsigned n0 = (oldNS + 1) >> 1, n1 = (ctx->numStats + 1u) >> 1;
    if (n0 != n1) ctx->stats = ShrinkUnits(ctx->stats, n0, n1);
    // The found symbol was moved to the front, and ShrinkUnits may have moved the array.
    m_foundState = StatePtr(ctx->stats);
}

// Turns a successor that points into the text into real contexts. It collects the states along the
// suffix chain that share this text position, then creates one-symbol contexts for them from the
// shortest up, each the suffix of the next. Returns the longest, or 0 if memory or the data fails.
// With skip the found state is left to the caller; p1 is its counterpart in the first suffix, if
// already located.
std::uint32_t PpmModel::CreateSuccessors(bool skip, State* p1) {
    Context* pc = Ctx(m_minContext);
    const std::uint32_t upBranch = m_foundState->Successor();
    State* ps[kMaxOrder];
    unsigned n = 0;
    State* p = nullptr;
    bool loop = true;
    if (!skip) {
        ps[n++] = m_foundState;
        if (!pc->suffix) loop = false;
    }
    if (loop) {
        bool entry = false;
        if (p1) {
            p = p1;
            pc = Ctx(pc->suffix);
            entry = true;
        }
        do {
            if (!entry) {
                pc = Ctx(pc->suffix);
                if (pc->numStats != 1) {
                    p = StatePtr(pc->stats);
                    State* const end = p + pc->numStats;
                    while (p->symbol != m_foundState->symbol)
                        if (++p == end) return 0;
                } else {
                    p = pc->OneState();
                }
            }
            entry = false;
            // A different successor is a context that already exists, and the new chain is hung on
            // it.
            if (p->Successor() != upBranch) {
                pc = Ctx(p->Successor());
                break;
            }
            if (n >= kMaxOrder) return 0;
            ps[n++] = p;
        } while (pc->suffix);
    }
    if (n == 0) return Ref(pc);

    State upState;
    // The text byte at the old successor is the symbol that followed, and the position after it
    // becomes the new state's successor.
    upState.symbol = m_base[upBranch];
    upState.SetSuccessor(upBranch + 1);
    if (pc->numStats != 1) {
        if (Ref(pc) <= m_text) return 0;
        p = StatePtr(pc->stats);
        State* const end = p + pc->numStats;
        while (p->symbol != upState.symbol)
            if (++p == end) return 0;
        // The starting frequency is estimated from the share in the parent. With freq 5, summFreq
        // 12 and 4 symbols, cf and s0 are both 4 and the result is 1 + 19 / 8 = 3.
        const std::uint32_t cf = p->freq - 1u;
        const std::uint32_t s0 = pc->summFreq - pc->numStats - cf;
        if (2 * cf > s0 && s0 == 0) return 0;
        upState.freq = static_cast<std::uint8_t>(
            1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    } else {
        upState.freq = pc->OneState()->freq;
    }
    do {
        const std::uint32_t child = AllocContext();
        if (!child) return 0;
        Context* c = Ctx(child);
        c->numStats = 1;
        *c->OneState() = upState;
        c->suffix = Ref(pc);
        ps[--n]->SetSuccessor(child);
        pc = c;
    } while (n != 0);
    return Ref(pc);
}

// Adds the decoded symbol to the contexts that escaped and moves on to the next context. On false
// the model may be half changed, and DecodeChar restarts it.
bool PpmModel::UpdateModel() {
    State fs = *m_foundState;
    State* p = nullptr;
    Context* minCtx = Ctx(m_minContext);
    // A symbol that is still rare is also counted in the next shorter context; a swap with the
    // state before it keeps frequent symbols in front.
    if (fs.freq < kMaxFreq / 4 && minCtx->suffix != 0) {
        Context* pc = Ctx(minCtx->suffix);
        if (pc->numStats != 1) {
            p = StatePtr(pc->stats);
            if (p->symbol != fs.symbol) {
                State* const end = p + pc->numStats;
                do {
                    if (++p == end) return false;
                } while (p->symbol != fs.symbol);
                if (p[0].freq >= p[-1].freq) {
                    std::swap(p[0], p[-1]);
                    --p;
                }
            }
            if (p->freq < kMaxFreq - 9) {
                p->freq = static_cast<std::uint8_t>(p->freq + 2);
                pc->summFreq = static_cast<std::uint16_t>(pc->summFreq + 2);
            }
        } else {
            p = pc->OneState();
            p->freq = static_cast<std::uint8_t>(p->freq + (p->freq < 32));
        }
    }
    // The context has full length, so there is nothing longer to extend; only its successor has to
    // become a real context.
    if (m_orderFall == 0) {
        const std::uint32_t c = CreateSuccessors(true, p);
        m_minContext = m_maxContext = c;
        m_foundState->SetSuccessor(c);
        return c != 0;
    }
    m_base[m_text++] = fs.symbol;
    // The position after the appended byte stands for contexts not yet built, which
    // CreateSuccessors makes when they are first needed.
    std::uint32_t successor = m_text;
    if (m_text >= m_unitsStart) return false;
    if (fs.Successor()) {
        if (fs.Successor() <= m_text) {
            const std::uint32_t c = CreateSuccessors(false, p);
            fs.SetSuccessor(c);
            if (!c) return false;
        }
        // At full order the new states point directly to the context, so the byte just appended
        // can be taken back.
        if (--m_orderFall == 0) {
            successor = fs.Successor();
            m_text -= (m_maxContext != m_minContext);
        }
    } else {
        // Without a successor the state gets the text position, and decoding goes on from the same
        // context.
        m_foundState->SetSuccessor(successor);
        fs.SetSuccessor(m_minContext);
    }
    const unsigned ns = minCtx->numStats;
    const std::uint32_t s0 = minCtx->summFreq - ns - (fs.freq - 1u);
    unsigned guard = 0;
    // Runs from the longest context down to the one where the symbol was found, which already has
    // it.
    for (std::uint32_t pcRef = m_maxContext; pcRef != m_minContext;) {
        if (!ValidContext(pcRef) || ++guard > kMaxOrder + 1) return false;
        Context* pc = Ctx(pcRef);
        unsigned ns1 = pc->numStats;
        if (ns1 != 1) {
            // Two states fill a unit, so an even count means the array is full.
            if ((ns1 & 1) == 0) {
                const std::uint32_t st = ExpandUnits(pc->stats, ns1 >> 1);
                if (!st) return false;
                pc->stats = st;
            }
            pc->summFreq = static_cast<std::uint16_t>(
                pc->summFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (pc->summFreq <= 8 * ns1)));
        } else {
            const std::uint32_t st = AllocUnits(1);
            if (!st) return false;
            // The single state lies over summFreq and stats and must be copied out before either
            // is written.
            State* q = StatePtr(st);
            *q = *pc->OneState();
            pc->stats = st;
            if (q->freq < kMaxFreq / 4 - 1)
                q->freq = static_cast<std::uint8_t>(q->freq + q->freq);
            else
                q->freq = kMaxFreq - 4;
            pc->summFreq = static_cast<std::uint16_t>(q->freq + m_initEsc + (ns > 3));
        }
        // Gives the new symbol a frequency of 1 to 7 according to its weight in the context that
        // had it. With fs.freq 2, s0 10 and summFreq 14, cf is 80 and sf 24, so it starts at 2.
        std::uint32_t cf = 2u * fs.freq * (pc->summFreq + 6u);
        const std::uint32_t sf = s0 + pc->summFreq;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            pc->summFreq = static_cast<std::uint16_t>(pc->summFreq + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            pc->summFreq = static_cast<std::uint16_t>(pc->summFreq + cf);
        }
        State* q = StatePtr(pc->stats) + ns1;
        q->SetSuccessor(successor);
        q->symbol = fs.symbol;
        q->freq = static_cast<std::uint8_t>(cf);
        pc->numStats = static_cast<std::uint16_t>(ns1 + 1);
        pcRef = pc->suffix;
    }
    m_maxContext = m_minContext = fs.Successor();
    return true;
}

PpmModel::See2* PpmModel::MakeEscFreq2(Context* ctx, unsigned diff) {
    if (ctx->numStats != 256) {
        const Context* suffix = Ctx(ctx->suffix);
        // diff counts the symbols not yet masked. It selects the row, and three comparisons and
        // m_hiBitsFlag select one of 16 columns. The suffix is read, so it must be valid unless
        // the context has 256 symbols.
        See2* s = &m_see2[m_ns2Indx[diff - 1] * 16u +
                          (static_cast<int>(diff) < static_cast<int>(suffix->numStats) - ctx->numStats) +
                          2u * (ctx->summFreq < 11u * ctx->numStats) + 4u * (m_numMasked > diff) +
                          m_hiBitsFlag];
        m_scale = s->Mean();
        return s;
    }
    m_scale = 1;
    return m_dummySee2.get();
}

// p is not the first state, since DecodeSymbol1 handles that one itself, so p[-1] exists. Its
// frequency is within kMaxFreq, hence p can exceed the limit only by overtaking it.
void PpmModel::Update1(Context* ctx, State* p) {
    m_foundState = p;
    p->freq = static_cast<std::uint8_t>(p->freq + 4);
    ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + 4);
    if (p[0].freq > p[-1].freq) {
        std::swap(p[0], p[-1]);
        m_foundState = --p;
        if (p->freq > kMaxFreq) Rescale(ctx);
    }
}

void PpmModel::Update2(Context* ctx, State* p) {
    m_foundState = p;
    p->freq = static_cast<std::uint8_t>(p->freq + 4);
    ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + 4);
    if (p->freq > kMaxFreq) Rescale(ctx);
    // Unmasks the symbols that were excluded during the escapes.
    ++m_escCount;
    m_runLength = m_initRL;
}

bool PpmModel::DecodeSymbol1(Context* ctx) {
    // Frequencies 6, 3 and 1 with summFreq 12 give the ranges 0 to 5, 6 to 8 and 9, and 10 to 11
    // mean escape.
    m_scale = ctx->summFreq;
    State* p = StatePtr(ctx->stats);
    const std::uint32_t count = GetCurrentCount();
    if (count >= m_scale) return false;
    unsigned hiCnt = p->freq;
    if (count < hiCnt) {
        // Set from the frequency before it grows, since the range was divided by the old total.
        m_highCount = hiCnt;
        m_prevSuccess = (2 * hiCnt > m_scale);
        m_runLength += static_cast<int>(m_prevSuccess);
        m_foundState = p;
        hiCnt += 4;
        p->freq = static_cast<std::uint8_t>(hiCnt);
        ctx->summFreq = static_cast<std::uint16_t>(ctx->summFreq + 4);
        if (hiCnt > kMaxFreq) Rescale(ctx);
        m_lowCount = 0;
        return true;
    }
    if (!m_foundState) return false;
    m_prevSuccess = 0;
    unsigned i = ctx->numStats - 1u;
    while ((hiCnt += (++p)->freq) <= count) {
        if (--i == 0) {
            // Must be read before m_foundState is set to null, which is how DecodeChar sees an
            // escape.
            m_hiBitsFlag = m_hb2Flag[m_foundState->symbol];
            m_lowCount = hiCnt;
            m_charMask[p->symbol] = m_escCount;
            m_numMasked = ctx->numStats;
            i = m_numMasked - 1;
            m_foundState = nullptr;
            do {
                m_charMask[(--p)->symbol] = m_escCount;
            } while (--i);
            m_highCount = m_scale;
            return true;
        }
    }
    m_highCount = hiCnt;
    m_lowCount = hiCnt - p->freq;
    Update1(ctx, p);
    return true;
}

bool PpmModel::DecodeSymbol2(Context* ctx) {
    // DecodeChar has skipped contexts where this would be 0. Only symbols not masked in longer
    // contexts take part.
    unsigned i = ctx->numStats - m_numMasked;
    See2* see = MakeEscFreq2(ctx, i);
    State* ps[256];
    unsigned n = 0;
    State* p = StatePtr(ctx->stats) - 1;
    State* const end = StatePtr(ctx->stats) + ctx->numStats;
    unsigned hiCnt = 0;
    do {
        do {
            if (++p == end) return false;
        } while (m_charMask[p->symbol] == m_escCount);
        hiCnt += p->freq;
        if (n >= 256) return false;
        ps[n++] = p;
    } while (--i);
    // MakeEscFreq2 has put the escape weight into m_scale; with the frequencies added it becomes
    // the total.
    m_scale += hiCnt;
    const std::uint32_t count = GetCurrentCount();
    if (count >= m_scale) return false;
    if (count < hiCnt) {
        unsigned k = 0;
        p = ps[0];
        hiCnt = 0;
        while ((hiCnt += p->freq) <= count) p = ps[++k];
        m_highCount = hiCnt;
        m_lowCount = hiCnt - p->freq;
        see->Update();
        Update2(ctx, p);
    } else {
        m_lowCount = hiCnt;
        m_highCount = m_scale;
        for (unsigned k = 0; k < n; ++k) m_charMask[ps[k]->symbol] = m_escCount;
        // Mean took its share out of summ; adding the total after an escape raises the estimate
        // for the next time.
        see->summ = static_cast<std::uint16_t>(see->summ + m_scale);
        m_numMasked = ctx->numStats;
    }
    return true;
}

void PpmModel::DecodeBinSymbol(Context* ctx) {
    State& rs = *ctx->OneState();
    m_hiBitsFlag = m_hb2Flag[m_foundState->symbol];
    const Context* suffix = Ctx(ctx->suffix);
    // The entry is the probability, of 16384, that the context's one symbol comes. DecodeChar has
    // checked that freq is 1 to 128, the rows of the table.
    std::uint16_t& bs = m_binSumm[rs.freq - 1][m_prevSuccess + m_ns2BSIndx[suffix->numStats - 1] +
                                               m_hiBitsFlag + 2 * m_hb2Flag[rs.symbol] +
                                               ((m_runLength >> 26) & 0x20)];
    if (GetCurrentShiftCount(kTotBits) < bs) {
        m_foundState = &rs;
        rs.freq = static_cast<std::uint8_t>(rs.freq + (rs.freq < 128));
        m_lowCount = 0;
        m_highCount = bs;
        // Moves the probability about 1/128 of the way to its limit: 8192 becomes 8256 here and
        // 8128 after an escape. m_highCount keeps the value from before.
        bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        m_prevSuccess = 1;
        ++m_runLength;
    } else {
        m_lowCount = bs;
        bs = static_cast<std::uint16_t>(bs - ((bs + (1u << (kPeriodBits - 2))) >> kPeriodBits));
        m_highCount = kBinScale;
        // The top four bits of the updated probability pick the escape weight that UpdateModel
        // uses when this context gets a second symbol.
        m_initEsc = kExpEscape[bs >> 10];
        m_numMasked = 1;
        m_charMask[rs.symbol] = m_escCount;
        m_prevSuccess = 0;
        m_foundState = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// Range decoder.

void PpmModel::InitDecoder(BitInput& in) {
    m_low = m_code = 0;
    m_range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) m_code = (m_code << 8) | in.GetByte();
}

std::uint32_t PpmModel::GetCurrentCount() {
    // Leaves m_range as the width of a single count, which DecodeRange depends on; calling this
    // twice for one symbol would divide twice.
    m_range /= m_scale;
    // Avoids the division by zero and returns a count the callers reject as at least m_scale.
    if (m_range == 0) return 0xFFFFFFFFu;
    return (m_code - m_low) / m_range;
}

std::uint32_t PpmModel::GetCurrentShiftCount(unsigned shift) {
    m_range >>= shift;
    return (m_code - m_low) / m_range;
}

void PpmModel::DecodeRange() {
    m_low += m_range * m_lowCount;
    m_range *= m_highCount - m_lowCount;
}

void PpmModel::Normalize(BitInput& in) {
    for (;;) {
        // While the top bytes of both ends agree, that byte is settled and is shifted out. If they
        // differ but the range is below kBot, it is cut to end at the next multiple of kBot: low
        // 0x00FFFF00 with range 0x1000 gets range 0x100.
        if ((m_low ^ (m_low + m_range)) >= kTop) {
            if (m_range >= kBot) return;
            m_range = (0u - m_low) & (kBot - 1);
        }
        m_code = (m_code << 8) | in.GetByte();
        m_range <<= 8;
        m_low <<= 8;
    }
}

// ---------------------------------------------------------------------------------------

PpmModel::InitResult PpmModel::DecodeInit(BitInput& in, int& escChar) {
    // The low five bits hold the order, 0x20 asks for a new model and 0x40 for a new escape
    // character. Their optional bytes follow in that order, then the four of the range decoder.
    unsigned maxOrder = in.GetByte();
    const bool reset = (maxOrder & 0x20) != 0;
    unsigned maxMB = 0;
    if (reset)
        maxMB = in.GetByte();
    else if (m_allocatedSize == 0)
        return InitResult::Bad;
    if (maxOrder & 0x40) escChar = static_cast<int>(in.GetByte());
    InitDecoder(in);
    if (reset) {
        maxOrder = (maxOrder & 0x1F) + 1;
        // Values up to 16 are taken as they are, higher ones in steps of 3, so 17 becomes 19.
        if (maxOrder > 16) maxOrder = 16 + (maxOrder - 16) * 3;
        if (maxOrder == 1) {
            Release();
            return InitResult::Bad;
        }
        const std::uint32_t size = (maxMB + 1) << 20;  // at most kMaxMemory
        if (!StartSubAllocator(size)) return InitResult::NoMemory;
        StartModel(maxOrder);
    }
    return m_minContext != 0 ? InitResult::Ok : InitResult::Bad;
}

int PpmModel::DecodeChar(BitInput& in) {
    if (!m_base || !ValidContext(m_minContext)) return -1;
    Context* ctx = Ctx(m_minContext);
    if (ctx->numStats != 1) {
        // Offsets come from a model shaped by the input, so they are checked before they are
        // followed; -1 reports failure.
        if (ctx->stats <= m_text || ctx->stats > m_heapEnd - kUnitSize) return -1;
        if (!DecodeSymbol1(ctx)) return -1;
    } else {
        if (!ValidContext(ctx->suffix) || Ctx(ctx->suffix)->numStats == 0 ||
            ctx->OneState()->freq == 0 || ctx->OneState()->freq > 128)
            return -1;
        DecodeBinSymbol(ctx);
    }
    DecodeRange();
    while (!m_foundState) {
        Normalize(in);
        do {
            ++m_orderFall;
            m_minContext = ctx->suffix;
            if (!ValidContext(m_minContext)) return -1;
            ctx = Ctx(m_minContext);
        } while (ctx->numStats == m_numMasked);
        // MakeEscFreq2 reads the suffix of a context with fewer than 256 symbols.
        if (ctx->numStats != 256 && !ValidContext(ctx->suffix)) return -1;
        if (!DecodeSymbol2(ctx)) return -1;
        DecodeRange();
    }
    // Copied now, because updating or restarting the model can overwrite the state.
    const int symbol = m_foundState->symbol;
    // At full order with an existing successor context the model needs no new entries, so moving
    // on is enough.
    if (m_orderFall == 0 && m_foundState->Successor() > m_text) {
        m_minContext = m_maxContext = m_foundState->Successor();
    } else {
        if (!UpdateModel()) {
            RestartModel();
            // Forces ClearMask below, which sets the counter back to 1.
            m_escCount = 0;
        }
        if (m_escCount == 0) ClearMask();
    }
    Normalize(in);
    return symbol;
}

}  // namespace rarunpack
