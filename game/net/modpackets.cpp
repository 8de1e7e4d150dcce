/*
 * Encodes and decodes a mod packet's body and keeps the per-tick count that decides whether one
 * more message is accepted.
 */
#include "net/modpackets.h"

#include <stdexcept>
#include <string>

namespace ModPackets {

void WriteBody(Kelvane::ByteStream& out, int32_t modIndex, const Kelvane::ByteStream& payload)
{
    out.WriteVarUInt(static_cast<uint32_t>(modIndex));
    // Every byte written, whatever the writer's read position.
    out.WriteVarUInt(payload.Count());
    out.AddBatch(payload.Data(), payload.Count());
}

Body ReadBody(Kelvane::ByteStream& in)
{
    Body body;
    body.modIndex = static_cast<int32_t>(in.ReadVarUInt());
    const uint32_t length = in.ReadVarUInt();
    if (length > MAX_MOD_PACKET_BYTES)
        throw std::runtime_error("a mod packet of " + std::to_string(length) + " bytes exceeds the limit of " +
                                 std::to_string(MAX_MOD_PACKET_BYTES));
    // Must come before the copy, which reads straight from the stream's memory; Skip then moves
    // past the copied bytes.
    in.EnsureReadable(length);
    body.payload.AddBatch(in.ReadPointer(), length);
    in.Skip(length);
    return body;
}

bool Budget::Take(uint64_t tick, uint32_t size)
{
    if (tick != m_tick) {
        m_tick = tick;
        m_packets = 0;
        m_bytes = 0;
    }
    // Both limits are inclusive: four payloads of 64 KiB fill the 256 KiB, and a fifth non-empty
    // one is refused. A refusal uses up nothing.
    if (m_packets >= MOD_PACKETS_PER_TICK || m_bytes + size > MOD_PACKET_BYTES_PER_TICK) {
        ++m_refused;
        return false;
    }
    ++m_packets;
    m_bytes += size;
    return true;
}

} // namespace ModPackets
