#pragma once
// The advancement packets' bodies: client-bound 66 (one advancement finished or cleared) and 67
// (the whole finished set); server-bound 29 (the client asks for its set) has none. Readers take
// the whole body, check counts against the bytes present before anything is allocated, and throw
// BadPacketError for a body that cannot be; nothing is applied here.
#include <cstdint>
#include <vector>

#include "utils/kvbytestream.h"

namespace AdvancementPackets {

// Client-bound 66: {varint id, uint8 state: 1 finished, 0 cleared}.
void WriteState(Kelvane::ByteStream& out, int32_t id, bool finished);
struct State {
    int32_t id = 0;
    bool finished = false;
};
// An id beyond int32 (a negative int32 read back) or bytes after the state fail.
State ReadState(Kelvane::ByteStream& in);

// Client-bound 67: {varint n, n x uint32 words}.
void WriteWords(Kelvane::ByteStream& out, const std::vector<uint32_t>& words);
// A count beyond the bytes left, or bytes after the last word, fail. At most keep words are kept
// (the rest are read and dropped): a set can never grow past what the local content has.
std::vector<uint32_t> ReadWords(Kelvane::ByteStream& in, size_t keep);

} // namespace AdvancementPackets
