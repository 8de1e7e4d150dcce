#pragma once
// ServerScripts: what the integrated server asks of the game's Lua machines, which stand above
// the network layer: the SERVER machine with the mods' server hooks, and the world-generation
// machine of the chunk thread. The scripting layer implements it (GameServerScripts); a server
// built without one runs no scripts.
#include <string>
#include <vector>

#include "utils/kvjson.h"

class Mod;
class ModPacketReceiver;
namespace NpcNS {
class ScriptHost;
}
namespace ProjectileNS {
class ScriptHost;
}

class ServerScripts {
public:
    // The mods' server hooks, in the order the server calls them.
    enum Hook : int { INIT, START, PRE_UPDATE, UPDATE, EXIT };

    virtual ~ServerScripts() = default;

    // Main thread, on the server side. A machine that cannot start is logged; the server goes on
    // without scripts.
    virtual void StartMachine() = 0;
    virtual void StopMachine() = 0;
    // Every mod's hook that runs on the server, in mod order; a failing hook is reported and the
    // others run.
    virtual void RunHooks(Hook hook) = 0;

    // The chunk thread, before its first job and after its last.
    virtual void StartWorldGenMachine() = 0;
    virtual void StopWorldGenMachine() = 0;

    // The NPCs' scripts on the server (null: NPCs run without scripts).
    virtual NpcNS::ScriptHost* NpcScripts() { return nullptr; }
    // The projectiles' scripts on the server (null: projectiles run without scripts).
    virtual ProjectileNS::ScriptHost* ProjectileScripts() { return nullptr; }

    // Main thread: the lines to tell every player of the mods' hooks (of the server and the world
    // generation) that ran past their time budget since the last call and were switched off.
    virtual std::vector<std::string> TakeNotices() { return {}; }

    // Where the mods' own messages (server-bound 52) go (null: dropped).
    virtual ModPacketReceiver* ModPackets() { return nullptr; }
    // A mod's world data, as its first world saver returns it; false when it has none or the saver
    // failed (the world then keeps what it held for the mod).
    virtual bool SaveModData(const Mod& mod, Kelvane::Json& data)
    {
        (void)mod;
        (void)data;
        return false;
    }
    // A mod's saved world data handed to its first world loader.
    virtual void LoadModData(const Mod& mod, const Kelvane::Json& data)
    {
        (void)mod;
        (void)data;
    }
};
