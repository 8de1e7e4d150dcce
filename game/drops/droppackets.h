#pragma once
// The bodies of the drop packets (client-bound 29 create, 80 state, 31 remove) and their client
// readers. Varints are unsigned LEB128, reals and uint32 raw little-endian. A body that ends early
// throws std::overflow_error, one that goes on past its record std::length_error, before anything
// changes; ids that name no copy, and records with numbers that are not finite, are ignored.
#include <cstdint>

#include "drops/drop.h"

namespace Kelvane {
class ByteStream;
}

namespace DropNS {

class DropClient;

enum PacketId : int32_t {
    PACKET_CREATE = 29,
    PACKET_MOTION = 30, // never sent
    PACKET_REMOVE = 31,
    PACKET_SYNC = 80,
};

// 29: varint index, varint uniqueID, f64 centre x, f64 centre y, f64 speedX, f64 speedY, varint
// item id, the stack's stream form with every field.
void WriteCreate(const Entity& drop, Kelvane::ByteStream& out);
// 80: varint index, then WriteSync.
void WriteState(const Entity& drop, Kelvane::ByteStream& out);
// 31: varint index.
void WriteRemove(int32_t index, Kelvane::ByteStream& out);

// The sync record: f64 x, f64 y (top-left), speedX, speedY, baseSpeedX, baseSpeedY, varint
// pickupDelay, varint pullTicks, uint32 target entityID, uint32 target uniqueID, byte attracted.
void WriteSync(const Entity& drop, Kelvane::ByteStream& out);
// Reads the whole record first, then stores it: a short record changes nothing.
void ReadSync(Entity& drop, Kelvane::ByteStream& in);

// The client readers. An unknown item id throws Kelvane::Exception (the packet is dropped).
void ReadCreatePacket(DropClient& drops, Kelvane::ByteStream& in);
void ReadStatePacket(DropClient& drops, Kelvane::ByteStream& in);
// 30 (never sent by this server): the entity motion record, position and speed of the copy.
void ReadMotionPacket(DropClient& drops, Kelvane::ByteStream& in);
void ReadRemovePacket(DropClient& drops, Kelvane::ByteStream& in);

} // namespace DropNS
