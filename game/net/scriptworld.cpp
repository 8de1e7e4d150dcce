#include "net/scriptworld.h"

#include "integrate/kvintegratedenv.h"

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

ScriptWorld* ForThisThread()
{
    switch (Kelvane::IntegratedEnv::GetCurrentNetMode()) {
    case Kelvane::NetMode::Server: return ServerForThisThread();
    case Kelvane::NetMode::Client: return Client().map ? &Client() : nullptr;
    default: return nullptr;
    }
}

} // namespace ScriptWorlds
