#pragma once

// Decompresses the packed data of RAR (format 1.5 to 4.x) entries: the LZ coders of
// unpack versions 15, 20/26 (with audio mode) and 29/36 (LZ, PPMd variant H and the
// standard filters). The block layer (headers, volumes, decryption, CRC) is the reader's:
// it feeds the decoder the decrypted packed bytes of one entry and checks the CRC of what
// comes out.
//
// One CRarUnpacker decodes the entries of one archive in order. For a solid archive it
// keeps its window, tables and models between entries, so each entry flagged solid
// continues from the one decoded before it. Not thread-safe: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The packed bytes of one entry, pulled by the decoder in pieces. Read fills up to `size`
// bytes and returns how many it gave; 0 means the entry's packed data is at its end (or
// could not be read: the reader remembers why). It is called for a few KiB at a time.
class IRarPackedInput {
public:
    virtual ~IRarPackedInput() = default;
    virtual std::size_t Read(unsigned char* buffer, std::size_t size) = 0;
};

struct RarUnpackParams {
    // UNP_VER of the file header: 15, 20, 26, 29 or 36 (others are Unsupported).
    unsigned version = 0;
    // Dictionary (window) size in bytes, from the file header's flags: 64 KiB << n.
    // Distances beyond it are refused as bad data.
    std::uint32_t dictionarySize = 0;
    // The entry's solid flag: it continues from the state the previous entry left.
    bool solid = false;
    // Declared size of the decoded entry: decoding stops there, and data ending short of
    // it is bad data. The caller refuses sizes it cannot hold before calling.
    std::uint64_t unpackedSize = 0;
    // A later entry may continue this one's solid chain (the archive is solid). When not,
    // an entry that starts a chain is decoded straight into its output, with no window
    // of its own, and no entry can continue from it.
    bool chainMayContinue = true;
};

// Ok: exactly unpackedSize bytes were produced. BadData: the packed data is damaged or
// ends early (also what a wrong password gives). Unsupported: an unknown unpack version
// or filter code. NeedsPrevious: a solid entry with no usable state before it (nothing
// decoded yet, or the previous decode failed or was not the previous entry). OutOfMemory:
// the window or the PPMd model could not be had (the model is refused beyond 256 MiB).
enum class RarUnpackResult { Ok, BadData, Unsupported, NeedsPrevious, OutOfMemory };

// Makes room in `block` for `size` more bytes at once, so that an entry grows in one
// block that is never moved or copied. The caller refused sizes it cannot hold;
// reserving touches no page yet, so a header that declares more than its data gives
// costs only address space. Where even that is refused (strict overcommit), the block
// grows as bytes come instead.
void ReserveRarEntry(std::vector<char>& block, std::uint64_t size);

class CRarUnpacker {
public:
    CRarUnpacker();
    ~CRarUnpacker();
    CRarUnpacker(const CRarUnpacker&) = delete;
    CRarUnpacker& operator=(const CRarUnpacker&) = delete;

    // Decodes one entry, appending its bytes to *output, which is first reserved to hold
    // all of them (so that the entry is one block, never moved while it grows; its
    // capacity may exceed the entry by up to a kilobyte, a sixteenth of it at most); with
    // output null the bytes are decoded and dropped (an earlier entry of a solid archive
    // passed on the way to a later one). On failure *output holds what came before the
    // failure (the caller drops it) and the solid state is lost: a later solid entry
    // gives NeedsPrevious until a non-solid entry or Reset starts afresh.
    RarUnpackResult Decode(IRarPackedInput& input, const RarUnpackParams& params, std::vector<char>* output);

    // CRC-32 of the bytes the last Decode appended to its output, taken as they came out
    // (while they were still in the processor's caches).
    std::uint32_t OutputCrc() const;

    // Forgets the solid state (window, tables, models) and frees the large buffers.
    void Reset();

    // Bytes produced by Decode since construction, dropped ones included; never reset.
    // Tells a test how much work a read of a solid archive really did.
    std::uint64_t BytesDecoded() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
