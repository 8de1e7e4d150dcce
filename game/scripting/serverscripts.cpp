/*
 * Forwards the server's calls to the GameVM singleton and the script hosts. It keeps no state of
 * its own: stopping a machine or running the SERVER hooks first asks GameVM whether that machine
 * is started, so after a failed start these calls do nothing.
 */
#include "scripting/serverscripts.h"

#include <exception>

#include "scripting/gamevm.h"
#include "scripting/modlisteners.h"
#include "scripting/npcscripts.h"
#include "scripting/projectilescripts.h"
#include "utils/kvlog.h"

namespace {

GameVM::Hook HookOf(ServerScripts::Hook hook)
{
    switch (hook) {
    case ServerScripts::INIT: return GameVM::INIT;
    case ServerScripts::START: return GameVM::START;
    case ServerScripts::PRE_UPDATE: return GameVM::PRE_UPDATE;
    case ServerScripts::UPDATE: return GameVM::UPDATE;
    case ServerScripts::EXIT: return GameVM::EXIT;
    }
    // Reached by a value that none of the cases names; it runs as UPDATE.
    return GameVM::UPDATE;
}

void StartOrLog(GameVM::VMIndex index)
{
    GameVM& gameVM = GameVM::GetInstance();
    try {
        gameVM.Start(index);
    } catch (const std::exception& e) {
        Kelvane::Log::ServerError("The %s Lua machine could not start; the server goes on without it: %s",
                                  GameVM::IndexName(index), e.what());
        // Stopped without the IsStarted test used elsewhere, since Start may have thrown partway
        // through.
        gameVM.Stop(index);
    }
}

} // namespace

void GameServerScripts::StartMachine() { StartOrLog(GameVM::SERVER); }

std::vector<std::string> GameServerScripts::TakeNotices() { return GameVM::GetInstance().TakeRunawayNotices(true); }

void GameServerScripts::StopMachine()
{
    GameVM& gameVM = GameVM::GetInstance();
    if (gameVM.IsStarted(GameVM::SERVER)) gameVM.Stop(GameVM::SERVER);
}

void GameServerScripts::RunHooks(Hook hook)
{
    GameVM& gameVM = GameVM::GetInstance();
    if (gameVM.IsStarted(GameVM::SERVER)) gameVM.RunHooks(GameVM::SERVER, HookOf(hook));
}

// When this has run before WorldGenScripts::ThreadStarted, that method finds the machine started
// and does not take it over, so stopping it falls to StopWorldGenMachine.
void GameServerScripts::StartWorldGenMachine() { StartOrLog(GameVM::WORLDGEN); }

void GameServerScripts::StopWorldGenMachine()
{
    GameVM& gameVM = GameVM::GetInstance();
    if (gameVM.IsStarted(GameVM::WORLDGEN)) gameVM.Stop(GameVM::WORLDGEN);
}

NpcNS::ScriptHost* GameServerScripts::NpcScripts() { return &NpcNS::GetScriptHost(); }

ProjectileNS::ScriptHost* GameServerScripts::ProjectileScripts() { return &ProjectileNS::GetScriptHost(); }

ModPacketReceiver* GameServerScripts::ModPackets() { return &ModListeners::Of(true); }

bool GameServerScripts::SaveModData(const Mod& mod, Kelvane::Json& data)
{
    // The lists are keyed by the loaded mod; saving changes nothing of it.
    return ModListeners::Of(true).SaveWorldData(const_cast<Mod&>(mod), data);
}

void GameServerScripts::LoadModData(const Mod& mod, const Kelvane::Json& data)
{
    // Uses the same server-side listeners as SaveModData, so saved data goes back to where it was
    // taken from.
    ModListeners::Of(true).LoadWorldData(const_cast<Mod&>(mod), data);
}
