#pragma once

// PPMd variant H with its range decoder, as RAR 2.9/3.x blocks use it. The model lives in
// one block of at most 256 MiB (the size the stream asks for) in 12-byte units addressed
// by 32-bit offsets, so that its memory runs out exactly where the encoder's did: the
// model restarts at that point on both sides.

#include "archive/RarUnpackCore.h"

#include <cstdint>
#include <memory>

namespace rarunpack {

class PpmModel {
public:
    enum class InitResult { Ok, Bad, NoMemory };

    PpmModel();
    ~PpmModel();
    PpmModel(const PpmModel&) = delete;
    PpmModel& operator=(const PpmModel&) = delete;

    // Reads a PPMd block's parameters (flags, memory size, escape character), restarts
    // the model when asked, and starts the range decoder.
    InitResult DecodeInit(BitInput& in, int& escChar);
    // The next byte, or -1 when the data cannot be from this model.
    int DecodeChar(BitInput& in);
    void Release();
    // Forgets the model but keeps its memory: the next block must start a new model.
    void DropModel() {
        m_minContext = m_maxContext = 0;
        m_foundState = nullptr;
    }

    static constexpr std::uint32_t kMaxMemory = 256u << 20;

private:
    struct State;
    struct Context;
    struct See2;

    // Sub-allocator.
    bool StartSubAllocator(std::uint32_t size);
    void InitSubAllocator();
    void InsertNode(std::uint32_t node, unsigned index);
    std::uint32_t RemoveNode(unsigned index);
    void SplitBlock(std::uint32_t block, unsigned oldIndex, unsigned newIndex);
    void GlueFreeBlocks();
    std::uint32_t AllocUnitsRare(unsigned index);
    std::uint32_t AllocUnits(unsigned units);
    std::uint32_t AllocContext();
    std::uint32_t ExpandUnits(std::uint32_t old, unsigned oldUnits);
    std::uint32_t ShrinkUnits(std::uint32_t old, unsigned oldUnits, unsigned newUnits);

    // Model.
    void RestartModel();
    void StartModel(unsigned maxOrder);
    std::uint32_t CreateSuccessors(bool skip, State* p1);
    bool UpdateModel();
    void Rescale(Context* ctx);
    void ClearMask();
    bool DecodeSymbol1(Context* ctx);
    void DecodeBinSymbol(Context* ctx);
    bool DecodeSymbol2(Context* ctx);
    See2* MakeEscFreq2(Context* ctx, unsigned diff);
    void Update1(Context* ctx, State* p);
    void Update2(Context* ctx, State* p);

    // Range decoder.
    void InitDecoder(BitInput& in);
    std::uint32_t GetCurrentCount();
    std::uint32_t GetCurrentShiftCount(unsigned shift);
    void DecodeRange();
    void Normalize(BitInput& in);

    Context* Ctx(std::uint32_t ref) const;
    State* StatePtr(std::uint32_t ref) const;
    std::uint32_t Ref(const void* p) const;
    bool ValidContext(std::uint32_t ref) const;

    // Memory: one block, offsets from m_base; offset 0 is never a unit (null).
    std::unique_ptr<unsigned char[]> m_base;
    std::uint32_t m_allocatedSize = 0;  // the model's size in bytes, 0 = none
    std::uint32_t m_heapStart = 0, m_heapEnd = 0;
    std::uint32_t m_text = 0, m_unitsStart = 0, m_loUnit = 0, m_hiUnit = 0;
    std::uint32_t m_freeList[38] = {};
    unsigned char m_indx2Units[38] = {};
    unsigned char m_units2Indx[128] = {};
    unsigned m_glueCount = 0;

    std::uint32_t m_minContext = 0, m_maxContext = 0;
    State* m_foundState = nullptr;
    unsigned m_numMasked = 0, m_initEsc = 0, m_orderFall = 0, m_maxOrder = 0, m_prevSuccess = 0;
    unsigned m_hiBitsFlag = 0;
    int m_runLength = 0, m_initRL = 0;
    unsigned char m_escCount = 0;
    unsigned char m_charMask[256] = {};
    unsigned char m_ns2Indx[256] = {}, m_ns2BSIndx[256] = {}, m_hb2Flag[256] = {};
    std::unique_ptr<See2[]> m_see2;  // 25 x 16
    std::unique_ptr<See2> m_dummySee2;
    std::uint16_t m_binSumm[128][64] = {};

    // Range decoder state.
    std::uint32_t m_low = 0, m_code = 0, m_range = 0;
    std::uint32_t m_lowCount = 0, m_highCount = 0, m_scale = 0;
};

}  // namespace rarunpack
