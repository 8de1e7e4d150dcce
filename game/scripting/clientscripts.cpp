/*
 * Carries the CLIENT machine of GameVM from start through the hooks of each update and frame to
 * its exit. PreUpdate only notes a reload request; Update carries it out after the update hooks,
 * so scripts are not swapped between the two hook runs.
 */
#include "scripting/clientscripts.h"

#include <exception>

#include "scripting/gamevm.h"
#include "gui/clientinput.h"
#include "integrate/kvintegratedenv.h"
#include "script/luacallback.h"
#include "utils/kvlog.h"

ScriptClient* g_pScriptClient = nullptr;

namespace ClientScripts {

namespace {

bool s_hotUpdateRequested = false;

} // namespace

void Start()
{
    GameVM& gameVM = GameVM::GetInstance();
    try {
        gameVM.Start(GameVM::CLIENT);
    } catch (const std::exception& e) {
        Kelvane::Log::Error("The client's Lua machine could not start; the client goes on without scripts: %s",
                            e.what());
        // GameVM::Start stores the machine before filling it, so a throw leaves a half-built one
        // behind; with it removed, later RunHooks calls return at once.
        gameVM.Stop(GameVM::CLIENT);
        return;
    }
    gameVM.RunHooks(GameVM::CLIENT, GameVM::INIT);
    gameVM.RunHooks(GameVM::CLIENT, GameVM::START);
}

bool IsStarted() { return GameVM::GetInstance().IsStarted(GameVM::CLIENT); }

void PreUpdate(const ClientInput& input)
{
    if (input.WentDown(HOT_UPDATE_KEY)) s_hotUpdateRequested = true;
    GameVM::GetInstance().RunHooks(GameVM::CLIENT, GameVM::PRE_UPDATE);
}

void Update(bool hosting)
{
    GameVM& gameVM = GameVM::GetInstance();
    gameVM.RunHooks(GameVM::CLIENT, GameVM::UPDATE);
    if (!s_hotUpdateRequested) return;
    // Cleared before the reload, so one that throws is not repeated at every update.
    s_hotUpdateRequested = false;
    if (hosting) {
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        Kelvane::LuaCallback::SetCurrentStubIndex(1);
        try {
            gameVM.HotUpdate(GameVM::SERVER);
        } catch (...) {
            // Without this the client would go on running as the server side after a throw, which
            // also skips the client's own reload.
            Kelvane::IntegratedEnv::SetCurrentClientThread();
            Kelvane::LuaCallback::SetCurrentStubIndex(0);
            throw;
        }
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        Kelvane::LuaCallback::SetCurrentStubIndex(0);
    }
    gameVM.HotUpdate(GameVM::CLIENT);
}

void Render() { GameVM::GetInstance().RunHooks(GameVM::CLIENT, GameVM::RENDER); }

void RunExitHooks()
{
    GameVM& gameVM = GameVM::GetInstance();
    if (gameVM.IsStarted(GameVM::CLIENT)) gameVM.RunHooks(GameVM::CLIENT, GameVM::EXIT);
}

void Stop()
{
    GameVM& gameVM = GameVM::GetInstance();
    // GameVM::Stop runs no EXIT hooks, so RunExitHooks must come first.
    if (gameVM.IsStarted(GameVM::CLIENT)) gameVM.Stop(GameVM::CLIENT);
}

} // namespace ClientScripts
