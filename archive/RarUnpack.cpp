#include "archive/RarUnpack.h"

#include "archive/RarUnpackLz.h"

#include <algorithm>
#include <bit>
#include <new>

using namespace rarunpack;

namespace {

enum class Family { None, V15, V20, V29 };

Family FamilyOf(unsigned version) {
    switch (version) {
        case 15: return Family::V15;
        case 20:
        case 26: return Family::V20;
        case 29:
        case 36: return Family::V29;
        default: return Family::None;
    }
}

// The largest dictionary of these formats; a header asking for more is damaged.
constexpr std::uint32_t kMaxDictionary = 4u << 20;
// The smallest window: a 1.5 stream reaches 64 KiB back whatever its header says, and a
// 2.9/3.x filter block waits in the window for its end.
constexpr std::size_t kMinWindow = 64 * 1024;
constexpr std::size_t kMinWindowWithFilters = 1u << 20;

// Passes the caller's input on, remembering whether it gave anything at all.
class CountingInput : public IRarPackedInput {
public:
    explicit CountingInput(IRarPackedInput& inner) : m_inner(inner) {}
    std::size_t Read(unsigned char* buffer, std::size_t size) override {
        const std::size_t n = m_inner.Read(buffer, size);
        m_total += n;
        return n;
    }
    std::uint64_t Total() const { return m_total; }

private:
    IRarPackedInput& m_inner;
    std::uint64_t m_total = 0;
};

}  // namespace

struct CRarUnpacker::State {
    BitInput in;
    Window window;
    Unpack15 v15;
    Unpack20 v20;
    Unpack29 v29;
    Family family = Family::None;
    bool chainValid = false;
    bool freshCoder = false;  // the chain began with an empty entry: its coder is still unset
    std::uint64_t bytesDecoded = 0;
    std::uint32_t outputCrc = 0;
};

void ReserveRarEntry(std::vector<char>& block, std::uint64_t size) {
    try {
        block.reserve(block.size() + static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
    }
}

CRarUnpacker::CRarUnpacker() : m_state(std::make_unique<State>()) {}

CRarUnpacker::~CRarUnpacker() = default;

RarUnpackResult CRarUnpacker::Decode(IRarPackedInput& input, const RarUnpackParams& params,
                                     std::vector<char>* output) {
    State& s = *m_state;
    s.outputCrc = 0;
    const Family family = FamilyOf(params.version);
    if (family == Family::None || params.dictionarySize > kMaxDictionary) {
        s.chainValid = false;
        return RarUnpackResult::Unsupported;
    }
    if (params.solid && (!s.chainValid || s.family != family)) {
        s.chainValid = false;
        return RarUnpackResult::NeedsPrevious;
    }
    s.chainValid = false;

    std::size_t windowSize = std::max<std::size_t>(params.dictionarySize, kMinWindow);
    if (family == Family::V29) windowSize = std::max(windowSize, kMinWindowWithFilters);
    if (!params.solid) {
        s.family = family;
        s.freshCoder = false;
        s.window.Restart();
        // A window left from another archive is reused when big enough, else replaced.
        if (s.window.Size() > 1 && s.window.Size() != windowSize) s.window.Release();
    }
    // An entry that starts a chain nothing continues is decoded straight into its block,
    // which is its own history; anything else goes through the ring.
    bool linear = false;
    if (output && output->empty() && !params.solid && !params.chainMayContinue && params.unpackedSize > 0) {
        const std::uint64_t room = params.unpackedSize + Window::kLinearSlack;
        ReserveRarEntry(*output, room);
        linear = output->capacity() >= room;
    }
    if (linear) {
        s.window.BeginLinear(*output, std::bit_ceil(windowSize));
    } else {
        if (!s.window.Ensure(windowSize)) {
            s.window.Release();
            return RarUnpackResult::OutOfMemory;
        }
        if (output) ReserveRarEntry(*output, params.unpackedSize);
    }

    CountingInput counted(input);
    s.in.Start(counted);
    EntryOutput out;
    out.output = output;
    out.start = s.window.pos;
    out.end = s.window.pos + params.unpackedSize;

    RarUnpackResult result;
    bool chainUsable = true;
    if (params.unpackedSize == 0 && counted.Total() == 0) {
        // An empty entry stored without data: nothing to decode. When it starts a chain,
        // the coder's state is started afresh by the next entry instead.
        result = RarUnpackResult::Ok;
        if (!params.solid) s.freshCoder = true;
    } else {
        DecodeContext ctx{s.in, s.window, out};
        const bool continues = params.solid && !s.freshCoder;
        s.freshCoder = false;
        switch (family) {
            case Family::V15: result = s.v15.Decode(ctx, continues, chainUsable); break;
            case Family::V20: result = s.v20.Decode(ctx, continues, chainUsable); break;
            default: result = s.v29.Decode(ctx, continues, chainUsable); break;
        }
    }
    if (linear) {
        if (s.window.Overran()) result = RarUnpackResult::BadData;
        // The history was the block: nothing can follow on from it.
        if (s.window.Linear()) {
            FlushPlain(s.window, out, s.window.pos);
            s.window.EndLinear(out.delivered);
            chainUsable = false;
        }
        // The room past the end is a sixteenth of the entry at most: a small entry is
        // copied into a block of its size (a copy of under 16 KB).
        if (output->capacity() - output->size() > output->size() / 16) output->shrink_to_fit();
    }
    s.bytesDecoded += out.delivered;
    s.outputCrc = out.crc;
    s.chainValid = result == RarUnpackResult::Ok && chainUsable;
    return result;
}

void CRarUnpacker::Reset() {
    State& s = *m_state;
    s.chainValid = false;
    s.freshCoder = false;
    s.family = Family::None;
    s.window.Release();
    s.v29.ReleaseMemory();
}

std::uint32_t CRarUnpacker::OutputCrc() const {
    return m_state->outputCrc;
}

std::uint64_t CRarUnpacker::BytesDecoded() const {
    return m_state->bytesDecoded;
}
