#include "net/scriptworld.h"

#include "integrate/kvintegratedenv.h"
#include "players/playerclient.h"
#include "players/playerserver.h"

namespace ScriptWorlds {

ScriptWorld& Server()
{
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
    if (!world || !world->serverPlayers || handle.entityID < 1) return nullptr;
    return world->serverPlayers->Table().Resolve(handle);
}

PlayerNS::Entity* ClientPlayer(const UNIQUE_ENTITY& handle)
{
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

} // namespace ScriptWorlds
