#include "archive/RarUnpack.h"

struct CRarUnpacker::State {
    std::uint64_t bytesDecoded = 0;
};

CRarUnpacker::CRarUnpacker() : m_state(std::make_unique<State>()) {}

CRarUnpacker::~CRarUnpacker() = default;

RarUnpackResult CRarUnpacker::Decode(IRarPackedInput& /*input*/, const RarUnpackParams& /*params*/,
                                     std::vector<unsigned char>* /*output*/) {
    return RarUnpackResult::Unsupported;
}

void CRarUnpacker::Reset() {}

std::uint64_t CRarUnpacker::BytesDecoded() const {
    return m_state->bytesDecoded;
}
