/*
 * Writes and reads the bodies of client-bound 66, an advancement id with its finished flag, and
 * 67, a list of 32-bit words. Each reader must take the fields in its writer's order and widths,
 * and throws BadPacketError on a bad id or length.
 */
#include "net/advancementpackets.h"

#include <string>

#include "net/clientboundshapes.h"
#include "net/packetids.h"

namespace AdvancementPackets {

void WriteState(Kelvane::ByteStream& out, int32_t id, bool finished)
{
    out.WriteVarUInt(static_cast<uint32_t>(id));
    out.Write<uint8_t>(finished ? 1 : 0);
}

State ReadState(Kelvane::ByteStream& in)
{
    State state;
    const uint32_t id = in.ReadVarUInt();
    // A larger value would turn negative in the cast below.
    if (id > 0x7FFFFFFFu) throw BadPacketError("Client-bound 66: the advancement id " + std::to_string(id) + " is no id");
    state.id = static_cast<int32_t>(id);
    state.finished = in.Read<uint8_t>() != 0;
    ClientBoundShapes::ExpectEnd(in, 66);
    return state;
}

void WriteWords(Kelvane::ByteStream& out, const std::vector<uint32_t>& words)
{
    out.WriteVarUInt(static_cast<uint32_t>(words.size()));
    for (uint32_t word : words) out.Write<uint32_t>(word);
}

std::vector<uint32_t> ReadWords(Kelvane::ByteStream& in, size_t keep)
{
    const uint32_t n = in.ReadVarUInt();
    // Multiplied in 64 bits: in 32 bits a count of 0x40000001 would wrap to 4 bytes and pass.
    if (static_cast<uint64_t>(n) * 4u != in.ReadableCount())
        throw BadPacketError("Client-bound 67: " + std::to_string(n) + " words in " + std::to_string(in.ReadableCount()) +
                             " bytes");
    std::vector<uint32_t> words;
    words.reserve(n < keep ? n : keep);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = in.Read<uint32_t>();
        // Words past keep are still read, so the stream ends up fully consumed.
        if (words.size() < keep) words.push_back(word);
    }
    return words;
}

} // namespace AdvancementPackets
