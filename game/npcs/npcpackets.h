#pragma once
// The bodies of the client-bound NPC packets and their client readers. Varints are unsigned
// LEB128, reals raw little-endian.
//
//   37 create        varint id, varint uniqueID, varint type, f64 centre x, f64 centre y,
//                    f64 speedX, f64 speedY, buff list (varint n, n x {varint id, varint ticks})
//   38 motion        the entity motion record
//   39 remove        varint id
//   40 property      varint id, varint index, value (NpcProperty)
//   41 item slot     varint id, varint slot (0-based), the slot's full form (Slot::WriteFull)
//   43 anim. reset   varint id
//   44 watch angle   varint id, f32 angle
//   46 add buff      varint id, varint buff, varint ticks, bool accumulate
//   47 remove buff   varint id, varint buff (-1 all, -2 all but health_cold)
//   75 all data      varint id, bool baselineMode, full sync record, data watcher (all values)
//   76 hurt          varint id, f64 x, f64 y, f64 speedX, f64 speedY, bool angry, varint target
//                    id, varint target uniqueID
//   77 sync data     varint id, short sync record
//   78 all data (AI) varint id, full sync record in baseline mode
//   92 watcher       varint id, varint length, the change batch
//   93 base attack   varint id, varint attack, varint knockBack, varint crit
//   94 remove conf.  varint id
//
// Readers read the whole body and check it before anything is applied. A body that ends early
// throws the stream's overflow error; one that goes on past its record, a place, speed or angle
// no NPC can have, an item slot the NPC does not have, and a type the registry lacks (37) throw
// too (the packet is logged and dropped). A reader answers false, having changed nothing, when
// its id names no copy. A buff the client does not know (37, 46, 47) is logged and dropped.
#include <cstdint>

namespace Kelvane {
class ByteStream;
}

namespace NpcNS {

struct Entity;
class NpcClient;

enum PacketId : int32_t {
    PACKET_CREATE = 37,
    PACKET_MOTION = 38,
    PACKET_REMOVE = 39,
    PACKET_PROPERTY = 40,
    PACKET_ITEM_SLOT = 41,
    PACKET_ANIMATION_RESET = 43,
    PACKET_WATCH_ANGLE = 44,
    PACKET_ADD_BUFF = 46,
    PACKET_REMOVE_BUFF = 47,
    PACKET_ALL_DATA = 75,
    PACKET_HURT = 76,
    PACKET_SYNC_DATA = 77,
    PACKET_ALL_DATA_AI = 78,
    PACKET_WATCHER_CHANGES = 92,
    PACKET_BASE_ATTACK = 93,
    PACKET_REMOVE_CONFIRM = 94,
};

// The numbered properties of client-bound 40.
enum NpcProperty : int32_t {
    PROPERTY_STAND = 0,
    PROPERTY_DIR = 1,
    PROPERTY_STATE = 2,
    PROPERTY_TAG = 3,
    PROPERTY_HEALTH = 4,
    PROPERTY_MAX_HEALTH = 5,
    PROPERTY_TOUCH_LIQUID = 6,
    PROPERTY_ANGRY = 7,
    PROPERTY_HURT = 8,
    PROPERTY_STRUCK = 9,
    PROPERTY_COUNT = 10,
};
// Whether a property's value is a bool (else an int32).
bool IsBoolProperty(int32_t index);
// The NPC's current value of a property (bools as 0 or 1), and its last-sent copy.
int32_t PropertyValue(const Entity& npc, int32_t index);
int32_t SentPropertyValue(const Entity& npc, int32_t index);

// ---- writers (server) ----------------------------------------------------------------------
void WriteCreate(const Entity& npc, Kelvane::ByteStream& out);
void WriteMotion(const Entity& npc, Kelvane::ByteStream& out);
void WriteIdOnly(int32_t entityID, Kelvane::ByteStream& out);
void WriteProperty(const Entity& npc, int32_t index, Kelvane::ByteStream& out);
void WriteWatchAngle(int32_t entityID, float angle, Kelvane::ByteStream& out);
void WriteAllData(const Entity& npc, bool baselineMode, Kelvane::ByteStream& out);
void WriteHurt(const Entity& npc, Kelvane::ByteStream& out);
void WriteShortSync(const Entity& npc, Kelvane::ByteStream& out);
void WriteWatcherChanges(int32_t entityID, const Kelvane::ByteStream& batch, Kelvane::ByteStream& out);
void WriteItemSlot(const Entity& npc, int32_t slot, Kelvane::ByteStream& out);
void WriteBaseAttack(const Entity& npc, Kelvane::ByteStream& out);

// ---- readers (client) ----------------------------------------------------------------------
// The reader of a client-bound id: false when the id is none of the NPC rows.
bool IsNpcPacket(int32_t id);
// Reads and applies one NPC packet of that id; false (nothing changed) when it names no copy.
bool ReadPacket(int32_t id, NpcClient& npcs, Kelvane::ByteStream& in);

} // namespace NpcNS
