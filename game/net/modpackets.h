#pragma once
// The mods' own packets: server-bound 52 and client-bound 95 carry one message of a mod's script,
// the mod's load-order index, then the payload's length and its bytes, as the script wrote them.
// The receiving side hands the payload to the mod's first reader callback of that direction
// (ModPacketReceiver, implemented by the scripting layer).
//
// A client is not trusted with either size or number: a payload is at most MAX_MOD_PACKET_BYTES,
// and each session may have at most MOD_PACKETS_PER_TICK messages and MOD_PACKET_BYTES_PER_TICK
// bytes handed to scripts per server tick; the rest are read and dropped.
#include <cstdint>

#include "utils/kvbytestream.h"

class Mod;
namespace PlayerNS {
class Entity;
}

namespace ModPackets {

constexpr uint32_t MAX_MOD_PACKET_BYTES = 64 * 1024;
constexpr uint32_t MOD_PACKETS_PER_TICK = 32;
constexpr uint64_t MOD_PACKET_BYTES_PER_TICK = 256 * 1024;

// The body of 52 and 95 after the id: index (unsigned varint), length, payload.
void WriteBody(Kelvane::ByteStream& out, int32_t modIndex, const Kelvane::ByteStream& payload);

struct Body {
    // As sent: a client may send any 32-bit value (0xFFFFFFFF reads as -1).
    int32_t modIndex = 0;
    Kelvane::ByteStream payload;
};
// Reads a whole body; throws std::runtime_error when the length exceeds MAX_MOD_PACKET_BYTES or
// the bytes present (the stream's overflow error for a short varint).
Body ReadBody(Kelvane::ByteStream& in);

// A session's share of the server's attention for mod packets, counted per server tick.
class Budget {
public:
    // Whether one more message of size bytes fits in the tick's share (and takes it).
    bool Take(uint64_t tick, uint32_t size);
    uint64_t Refused() const { return m_refused; }

private:
    uint64_t m_tick = UINT64_MAX;
    uint32_t m_packets = 0;
    uint64_t m_bytes = 0;
    uint64_t m_refused = 0;
};

} // namespace ModPackets

// What a received mod packet is handed to. Main thread; the server's calls run with the thread
// on the server side. The payload is positioned at 0 and may be read by the callee.
class ModPacketReceiver {
public:
    virtual ~ModPacketReceiver() = default;
    // Server-bound 52 from the player's session.
    virtual void OnServerBound(Mod& mod, PlayerNS::Entity& player, Kelvane::ByteStream& payload) = 0;
    // Client-bound 95.
    virtual void OnClientBound(Mod& mod, Kelvane::ByteStream& payload) = 0;
};
