#pragma once
// The bodies of the projectile packets and their client readers. Client-bound: 22 create, 23
// motion, 24 remove, 25 property, 45 the spare float, 72 kill (the sync record in kill form), 74
// full state (normal form). Varints are unsigned LEB128; reals, int32 and the float raw little
// endian; bools one byte.
//
// The readers take the whole body before they change anything. A body that ends early throws the
// stream's overflow error, one that goes on past its record, or carries a type the client lacks,
// a place or speed no projectile can have, or a property code outside 0..5, throws
// std::runtime_error naming the fault; nothing of it is applied. A server id the client does not
// hold (gone, stale or never made) changes nothing: the reader answers false.
#include <cstdint>

#include "projectiles/projectile.h"

namespace Kelvane {
class ByteStream;
}

namespace ProjectileNS {

class ProjectileClient;

enum PacketId : int32_t {
    PACKET_CREATE = 22,
    PACKET_MOTION = 23,
    PACKET_REMOVE = 24,
    PACKET_PROPERTY = 25,
    PACKET_FLOAT = 45,
    PACKET_KILL = 72,
    PACKET_FULL = 74,
};

// Property codes of packet 25.
enum PropertyCode : int32_t {
    PROP_STAND = 0,
    PROP_DIRECTION = 1,
    PROP_STATE = 2,
    PROP_STATE_TIMER = 3,
    PROP_SPARE_INT = 4,
    PROP_TARGET_TIME = 5,
    PROP_COUNT = 6,
};

// Places and speeds no projectile can have: beyond the collider's coordinates, or faster than the
// server ever lets one fly.
constexpr double MAX_PACKET_PLACE = 2145386496.0;
constexpr double MAX_PACKET_SPEED = 4096.0;
// The longest eventArgs a kill record carries.
constexpr uint32_t MAX_EVENT_ARGS = 1 << 16;

void WriteCreate(const Entity& p, Kelvane::ByteStream& out);
void WriteMotion(const Entity& p, Kelvane::ByteStream& out);
void WriteRemove(int32_t id, uint32_t uniqueID, Kelvane::ByteStream& out);
void WriteProperty(const Entity& p, int32_t code, Kelvane::ByteStream& out);
void WriteFloat(const Entity& p, Kelvane::ByteStream& out);
// 72 and 74: varint id, then the sync record.
void WriteKill(const Entity& p, Kelvane::ByteStream& out);
void WriteFull(const Entity& p, Kelvane::ByteStream& out);

// The sync record in either form.
void WriteEntitySync(Kelvane::ByteStream& out, const Entity& p, bool killForm);
void ReadEntitySync(Kelvane::ByteStream& in, Entity& p, bool killForm);

// The client's reader of one packet (id one of the PacketIds); false when its server id names no
// projectile the client holds.
bool ReadPacket(int32_t packetId, ProjectileClient& client, Kelvane::ByteStream& in);
bool IsProjectilePacket(int32_t packetId);

} // namespace ProjectileNS
