#pragma once
// GameServerScripts: the integrated server's Lua machines -- the SERVER machine on the main thread
// (switched to the server side) with the mods' server hooks, and the WORLDGEN machine on the chunk
// thread. A machine that cannot start is logged and the server goes on without it.
#include "net/serverscripts.h"

class GameServerScripts final : public ServerScripts {
public:
    void StartMachine() override;
    void StopMachine() override;
    void RunHooks(Hook hook) override;
    void StartWorldGenMachine() override;
    void StopWorldGenMachine() override;
    NpcNS::ScriptHost* NpcScripts() override;
    ProjectileNS::ScriptHost* ProjectileScripts() override;
    ModPacketReceiver* ModPackets() override;
    std::vector<std::string> TakeNotices() override;
    bool SaveModData(const Mod& mod, Kelvane::Json& data) override;
    void LoadModData(const Mod& mod, const Kelvane::Json& data) override;
};
