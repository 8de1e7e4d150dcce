#pragma once
// GuiHookData: the four things a mod window is about -- a block entity, an NPC, a projectile and a
// player -- each kept as a reference that holds no pointer and is resolved on the side that reads
// it. It travels as 60 bytes inside the mod-UI record of client-bound 85:
//   block entity: int32 x, int32 y, int32 kind, int32 id, 4 unused, uint8 valid, 3 padding (24)
//   NPC, projectile, player: uint32 index, uint32 generation, uint8 valid, 3 padding (12 each)
// all little-endian. Reading takes any bytes: a reference names nothing it cannot resolve.
#include <array>
#include <cstdint>

#include "npcs/npcref.h"
#include "players/playerref.h"
#include "projectiles/projectileref.h"
#include "world/blockentityref.h"

struct GuiHookData {
    static constexpr unsigned BYTES = 60;

    WorldNS::BlockEntityRef blockEntityRef;
    ModNpcEntityRef npcRef;
    ModProjectileEntityRef projectileRef;
    ModPlayerEntityRef playerRef;

    void ToBytes(std::array<uint8_t, BYTES>& out) const;
    static GuiHookData FromBytes(const std::array<uint8_t, BYTES>& in);
};

// The referenced objects on the calling thread's side (server or client); null when the reference
// is not valid, the object has gone, its chunk is not loaded, or the thread is of neither side.
BlockNS::Entity* ResolveHookBlockEntity(const GuiHookData& data);
// The kind and type id (0 but for a scripted one) of the block entity the reference names, as the
// calling thread's side can tell: on the server the live entity's; on the client, which keeps no
// block entities, those of the block that stands at the unit when it carries an entity of the
// reference's kind. False when the side cannot find it.
bool HookBlockEntityKind(const GuiHookData& data, int32_t& kind, int32_t& id);
NpcNS::Entity* ResolveHookNpc(const GuiHookData& data);
ProjectileNS::Entity* ResolveHookProjectile(const GuiHookData& data);
PlayerNS::Entity* ResolveHookPlayer(const GuiHookData& data);
