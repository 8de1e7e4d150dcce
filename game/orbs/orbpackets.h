#pragma once
// The bodies of the orb packets (client-bound 26 create, 79 state, 28 remove, 27 motion) and their client
// readers. Varints are unsigned LEB128, reals and uint32 raw little-endian. A body that ends early
// throws std::overflow_error, one that goes on past its record std::length_error, and one whose
// flag byte is neither 0 nor 1 std::invalid_argument, before anything changes; ids that name no
// copy, and records with places or speeds no orb can have (not finite, beyond the collider's
// coordinates, faster than a chunk a tick), are ignored.
#include <cstdint>

#include "orbs/orb.h"

namespace Kelvane {
class ByteStream;
}

namespace ExperienceNS {

class ExperienceClient;

enum PacketId : int32_t {
    PACKET_CREATE = 26,
    PACKET_MOTION = 27,
    PACKET_REMOVE = 28,
    PACKET_SYNC = 79,
};

// 26: varint index, varint uniqueID, byte isMana, f64 centre x, f64 centre y, f64 speedX, f64 speedY.
void WriteCreate(const Entity& orb, Kelvane::ByteStream& out);
// 79: varint index, then WriteSync.
void WriteState(const Entity& orb, Kelvane::ByteStream& out);
// 28: varint index.
void WriteRemove(int32_t index, Kelvane::ByteStream& out);

// The sync record: f64 x, f64 y (top-left), f64 speedX, f64 speedY, varint pullTicks, uint32
// target entityID, uint32 target uniqueID, byte attracted.
void WriteSync(const Entity& orb, Kelvane::ByteStream& out);
// Reads the whole record first, then stores it: a short record changes nothing. The base speeds
// are not sent and stay as they are.
void ReadSync(Entity& orb, Kelvane::ByteStream& in);

// The client readers.
void ReadCreatePacket(ExperienceClient& orbs, Kelvane::ByteStream& in);
void ReadStatePacket(ExperienceClient& orbs, Kelvane::ByteStream& in);
// 27: the entity motion record (varint index, f64 x, f64 y top-left, f32 speedX, f32 speedY); the
// server sends orbs' motion in their state packets, but a motion record moves the copy as well.
void ReadMotionPacket(ExperienceClient& orbs, Kelvane::ByteStream& in);
void ReadRemovePacket(ExperienceClient& orbs, Kelvane::ByteStream& in);

} // namespace ExperienceNS
