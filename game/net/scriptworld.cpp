/*
 * Holds one script world for the server and one for the client, and resolves entity handles
 * against them. The ForThisThread and OfThisThread functions choose the side by the current net
 * mode and give null for any other mode. A world counts as present only while its map pointer is
 * set, and each lookup also tests the table it needs.
 */
#include "net/scriptworld.h"

#include "entities/cliententityidmap.h"
#include "integrate/kvintegratedenv.h"
#include "npcs/npcmanager.h"
#include "players/playerclient.h"
#include "players/playerserver.h"

namespace ScriptWorlds {

ScriptWorld& Server()
{
    // Built on the first call and shared by all callers; the client's is a separate object, so the
    // sides never mix.
    static ScriptWorld world;
    return world;
}

ScriptWorld& Client()
{
    static ScriptWorld world;
    return world;
}

ScriptWorld* ServerForThisThread()
{
    if (Kelvane::IntegratedEnv::GetCurrentNetMode() != Kelvane::NetMode::Server) return nullptr;
    ScriptWorld& world = Server();
    return world.map ? &world : nullptr;
}

ScriptWorld* ClientWorld() { return Client().map ? &Client() : nullptr; }

ScriptWorld* ForThisThread()
{
    switch (Kelvane::IntegratedEnv::GetCurrentNetMode()) {
    case Kelvane::NetMode::Server: return ServerForThisThread();
    case Kelvane::NetMode::Client: return ClientWorld();
    default: return nullptr;
    }
}

PlayerNS::Entity* ServerPlayer(const UNIQUE_ENTITY& handle)
{
    ScriptWorld* world = ServerForThisThread();
    // Entity ids start at 1 here: a handle with 0 or a negative id is answered with null before
    // the table is asked.
    if (!world || !world->serverPlayers || handle.entityID < 1) return nullptr;
    return world->serverPlayers->Table().Resolve(handle);
}

PlayerNS::Entity* ClientPlayer(const UNIQUE_ENTITY& handle)
{
    // Reads the client's world directly, testing neither the net mode nor the map, so the player
    // pointer alone decides.
    PlayerNS::PlayerClient* players = Client().clientPlayers;
    return players ? players->ResolveServerHandle(handle) : nullptr;
}

PlayerNS::Entity* PlayerOfThisThread(const UNIQUE_ENTITY& handle)
{
    switch (Kelvane::IntegratedEnv::GetCurrentNetMode()) {
    case Kelvane::NetMode::Server: return ServerPlayer(handle);
    case Kelvane::NetMode::Client: return ClientPlayer(handle);
    default: return nullptr;
    }
}

NpcNS::Entity* ServerNpc(const UNIQUE_ENTITY& handle)
{
    ScriptWorld* world = ServerForThisThread();
    if (!world || !world->serverNpcs || handle.entityID < 1) return nullptr;
    return world->serverNpcs->Table().Resolve(handle);
}

namespace {

// The client's copy through its id map: the map is trusted, but the entry must still hold it.
NpcNS::Entity* RemoteNpc(const UNIQUE_ENTITY& handle)
{
    const ScriptWorld& world = Client();
    if (!world.clientNpcs || !world.clientNpcIds) return nullptr;
    // The handle carries the server's id, which may differ from the client's, so it is mapped to a
    // local id before the client's table is searched.
    const int32_t local = world.clientNpcIds->Resolve(handle);
    return world.clientNpcs->GetByEntityID(local);
}

} // namespace

NpcNS::Entity* ClientNpc(const UNIQUE_ENTITY& handle) { return RemoteNpc(handle); }

bool IsRemoteNpcHandleValid(const UNIQUE_ENTITY& handle) { return RemoteNpc(handle) != nullptr; }

NpcNS::Entity* NpcOfThisThread(const UNIQUE_ENTITY& handle)
{
    switch (Kelvane::IntegratedEnv::GetCurrentNetMode()) {
    case Kelvane::NetMode::Server: return ServerNpc(handle);
    case Kelvane::NetMode::Client: return ClientNpc(handle);
    default: return nullptr;
    }
}

} // namespace ScriptWorlds
