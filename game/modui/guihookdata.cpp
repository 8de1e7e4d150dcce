/*
 * Packs a window's four references into a fixed byte record, unpacks them, and turns each into a
 * live object for the calling thread's side. Packing writes plain numbers and valid flags, so a
 * decoded record proves nothing until a resolver has looked it up. The resolvers test the valid
 * flag first, then ask ScriptWorlds for the thread's world and search there. They cache nothing,
 * so the same data can give an object on one call and null on the next.
 */
#include "modui/guihookdata.h"

#include "blocks/blockdata.h"
#include "entities/cliententityidmap.h"
#include "integrate/kvintegratedenv.h"
#include "net/scriptworld.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileserver.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace {

// Stores the low byte first whatever the host's byte order or the alignment of the address:
// 0x01020304 becomes 04 03 02 01.
void PutWord(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetWord(const uint8_t* at)
{
    uint32_t v = 0;
    // The cast comes before the shift, because a byte of 0x80 or more shifted by 24 as a signed
    // int would run into the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

// Writes 9 of the 12 bytes a handle occupies; the 3 padding bytes stay as the caller left them.
void PutHandle(uint8_t* at, const UNIQUE_ENTITY& handle, bool valid)
{
    PutWord(at, static_cast<uint32_t>(handle.entityID));
    PutWord(at + 4, handle.uniqueID);
    at[8] = valid ? 1 : 0;
}

void GetHandle(const uint8_t* at, UNIQUE_ENTITY& handle, bool& valid)
{
    handle.entityID = static_cast<int32_t>(GetWord(at));
    handle.uniqueID = GetWord(at + 4);
    valid = at[8] != 0;
}

bool OnServerThread() { return Kelvane::IntegratedEnv::GetCurrentNetMode() == Kelvane::NetMode::Server; }

} // namespace

void GuiHookData::ToBytes(std::array<uint8_t, BYTES>& out) const
{
    // Zeroing first gives the unused bytes 16 to 19 and the padding a fixed value, so equal
    // references give equal records.
    out.fill(0);
    uint8_t* p = out.data();
    PutWord(p, static_cast<uint32_t>(blockEntityRef.x));
    PutWord(p + 4, static_cast<uint32_t>(blockEntityRef.y));
    PutWord(p + 8, static_cast<uint32_t>(blockEntityRef.key.kind));
    PutWord(p + 12, static_cast<uint32_t>(blockEntityRef.key.id));
    p[20] = blockEntityRef.valid ? 1 : 0;
    PutHandle(p + 24, npcRef.handle, npcRef.valid);
    PutHandle(p + 36, projectileRef.handle, projectileRef.valid);
    PutHandle(p + 48, playerRef.handle, playerRef.valid);
}

GuiHookData GuiHookData::FromBytes(const std::array<uint8_t, BYTES>& in)
{
    GuiHookData d;
    const uint8_t* p = in.data();
    d.blockEntityRef.x = static_cast<int32_t>(GetWord(p));
    d.blockEntityRef.y = static_cast<int32_t>(GetWord(p + 4));
    d.blockEntityRef.key.kind = static_cast<int32_t>(GetWord(p + 8));
    d.blockEntityRef.key.id = static_cast<int32_t>(GetWord(p + 12));
    d.blockEntityRef.valid = p[20] != 0;
    // The key's present flag does not travel; it is rebuilt from the valid flag.
    d.blockEntityRef.key.present = d.blockEntityRef.valid;
    GetHandle(p + 24, d.npcRef.handle, d.npcRef.valid);
    GetHandle(p + 36, d.projectileRef.handle, d.projectileRef.valid);
    GetHandle(p + 48, d.playerRef.handle, d.playerRef.valid);
    return d;
}

BlockNS::Entity* ResolveHookBlockEntity(const GuiHookData& data)
{
    const WorldNS::BlockEntityRef& r = data.blockEntityRef;
    ScriptWorld* world = r.valid ? ScriptWorlds::ForThisThread() : nullptr;
    // The unit's chunk must be loaded before the map is asked to resolve the reference.
    if (!world || !world->map || !world->chunks || !world->chunks->IsUnitLoaded(r.x, r.y)) return nullptr;
    BlockNS::Entity* e = r.Resolve(*world->map);
    // An entity that is still found but no longer alive counts as gone.
    return e && e->IsAlive() ? e : nullptr;
}

bool HookBlockEntityKind(const GuiHookData& data, int32_t& kind, int32_t& id)
{
    // Both outputs are cleared first, so a false return leaves 0 and 0 rather than the caller's
    // old values.
    kind = id = 0;
    if (!data.blockEntityRef.valid) return false;
    if (OnServerThread()) {
        const BlockNS::Entity* e = ResolveHookBlockEntity(data);
        if (!e) return false;
        kind = e->kind;
        id = e->kind == BlockNS::KIND_MOD ? e->id : 0;
        return true;
    }
    const WorldNS::BlockEntityRef& r = data.blockEntityRef;
    ScriptWorld* world = ScriptWorlds::ForThisThread();
    int front = 0;
    if (!world || !world->map || !world->chunks || !world->chunks->IsUnitLoaded(r.x, r.y) ||
        world->map->GetFrontID(r.x, r.y, front) != WorldNS::WorldMap::OK || front <= 0)
        return false;
    const BlockNS::BlockData& b = world->map->Block(front);
    const int32_t blockId = b.entityKind == BlockNS::KIND_MOD ? b.blockEntityId : 0;
    // Type ids count only for scripted entities: a KIND_MOD reference with id 7 needs a block
    // whose blockEntityId is 7, while for another kind both sides compare as 0 and the kind alone
    // decides.
    if (!b.hasEntity || b.entityKind != r.key.kind || blockId != (r.key.kind == BlockNS::KIND_MOD ? r.key.id : 0))
        return false;
    kind = b.entityKind;
    id = blockId;
    return true;
}

NpcNS::Entity* ResolveHookNpc(const GuiHookData& data)
{
    return data.npcRef.valid ? ScriptWorlds::NpcOfThisThread(data.npcRef.handle) : nullptr;
}

ProjectileNS::Entity* ResolveHookProjectile(const GuiHookData& data)
{
    const ModProjectileEntityRef& r = data.projectileRef;
    if (!r.valid || r.handle.entityID < 1) return nullptr;
    if (OnServerThread()) {
        ScriptWorld* world = ScriptWorlds::ServerForThisThread();
        return world && world->serverProjectiles ? world->serverProjectiles->ResolveProjectile(r.handle) : nullptr;
    }
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    // A thread that is not the server's need not be the client's, so the mode is checked before
    // the client world is used.
    if (Kelvane::IntegratedEnv::GetCurrentNetMode() != Kelvane::NetMode::Client || !world || !world->clientProjectiles)
        return nullptr;
    // The reference carries the server's handle, which the client maps to its own index; a result
    // of 0 or less means it has no copy.
    const int32_t local = world->clientProjectiles->ServerIds().Resolve(r.handle);
    return local > 0 ? world->clientProjectiles->At(local) : nullptr;
}

PlayerNS::Entity* ResolveHookPlayer(const GuiHookData& data)
{
    return data.playerRef.valid ? ScriptWorlds::PlayerOfThisThread(data.playerRef.handle) : nullptr;
}
