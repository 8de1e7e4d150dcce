// The per-tick hooks of scripted NPCs as the NPC AI runs them: 500 NPCs of one AI whose script
// defines "CanUpdate" (answering true) and "Update" (counting); each tick asks CanUpdate of every
// NPC's scripts and runs Update where it agrees, in the SERVER machine with the NPC's random seed
// switched in and out.
//
// The peer calls the same two Lua functions for the same instances by bare lua_pcall from
// registry references, in the same machine. The ratio (game over peer) is the cost of the hook
// machinery: the instance check, the data hook, the callback protocol with its operated-mod
// listeners and error handler, the stub index and the random seed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "kvbarehookpeer.h"
#include "kvinturn.h"

#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "platform/kvmessagebox.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "scripting/npcscripts.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace {

const std::string kNpcBenchRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();
constexpr int kNpcs = 500;

const char* const kNpcTickerScript = R"(
local NpcTicker = class("NpcTicker", ModNpc)
function NpcTicker:ctor() self.ticks = 0 end
function NpcTicker:CanUpdate() return self.ticks >= 0 end
function NpcTicker:Update() self.ticks = self.ticks + 1 end
return NpcTicker
)";

void WriteNpcBenchFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct ScriptedNpcs {
    ScriptedNpcs()
    {
        folder = std::filesystem::temp_directory_path() / ("kv_bench_npcscripts_" + std::to_string(::getpid()));
        const std::filesystem::path mod = folder / "mods" / "Grovanthel";
        WriteNpcBenchFile(mod / "package.json", R"({"id": "Grovanthel", "displayName": "Grovanthel", "version": "1.0",
                                                    "gameVersion": "Vorrelite Edition"})");
        WriteNpcBenchFile(mod / "data" / "npcs.json", R"([{"ticker": {"ai": "ticking", "width": 16, "height": 16, "health": 5}}])");
        WriteNpcBenchFile(mod / "data" / "npc_config.json", R"({"ai": [{"ticking": {"script": {"path": "npc/ticker.lua"}}}]})");
        WriteNpcBenchFile(mod / "scripts" / "npc" / "ticker.lua", kNpcTickerScript);

        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts",
            Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kNpcBenchRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping(
            "mods", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString((folder / "mods").string())});
        // No well-known names: the bench mod holds none of the base mod's content.
        GameData loading(progress, GameContentKinds(), {});
        loading.Start();
        loading.Join();
        if (!loading.Succeeded() || !g_npcRegistry) return;
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        GameVM::GetInstance().Start(GameVM::SERVER);
        const int type = RootRegistry(ModKind::NPC).FindID("ticker");
        if (!g_npcRegistry->IsType(type)) return;
        npcs = std::make_unique<NpcNS::Npc>(true, nullptr, nullptr, &NpcNS::GetScriptHost());
        for (int i = 0; i < kNpcs; ++i) list.push_back(&npcs->Create(type, 16.0 * (i % 64), 16.0 * (i / 64), 0, 0));
        const auto* state = dynamic_cast<const NpcNS::NpcScripts*>(list.front()->scripts.get());
        script = state && state->own ? state->own->script.get() : nullptr;
        loaded = script && script->HookOf(NpcNS::Hook::Update) && script->HookOf(NpcNS::Hook::CanUpdate);
    }
    ~ScriptedNpcs()
    {
        list.clear();
        npcs.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    LoadingProgress progress;
    std::unique_ptr<NpcNS::Npc> npcs;
    std::vector<NpcNS::Entity*> list;
    NpcNS::BaseLuaVM* script = nullptr;
    bool loaded = false;
};

ScriptedNpcs& SharedNpcs()
{
    static ScriptedNpcs shared;
    return shared;
}

// The tick's runner: both hooks in one batch.
void NpcGamePass(ScriptedNpcs& s)
{
    for (NpcNS::Entity* npc : s.list) s.script->RunCanUpdateThenUpdate(*npc);
}

// The hooks as the AI's tick runs them: through the script host, each NPC's step prepared and
// finished around its update step.
void NpcHostPass(ScriptedNpcs& s, NpcNS::ScriptHost& host)
{
    for (NpcNS::Entity* npc : s.list) {
        host.PrepareHooks(*npc);
        host.RunUpdateHooks(*npc);
        host.FinishHooks(*npc);
    }
}

// The two runners one after the other, each a batch of its own.
void NpcGamePassSeparate(ScriptedNpcs& s)
{
    for (NpcNS::Entity* npc : s.list)
        if (s.script->RunCanUpdate(*npc)) s.script->RunUpdate(*npc);
}

// The peer: the same two hooks on every instance by bare lua_pcall.
KvBench::BareHookPeer MakeNpcPeer(lua_State* L, ScriptedNpcs& s)
{
    std::vector<int> instances;
    for (NpcNS::Entity* npc : s.list) instances.push_back(static_cast<NpcNS::NpcScripts&>(*npc->scripts).own->ref);
    return KvBench::BareHookPeer(L, s.script->HookOf(NpcNS::Hook::CanUpdate)->GetRef(0),
                                 s.script->HookOf(NpcNS::Hook::Update)->GetRef(0), std::move(instances));
}

void BM_NpcHookPass(benchmark::State& state)
{
    ScriptedNpcs& s = SharedNpcs();
    if (!s.loaded) {
        state.SkipWithError("the scripted NPC type did not load");
        return;
    }
    for (auto _ : state) NpcGamePass(s);
    state.SetItemsProcessed(state.iterations() * kNpcs);
}
BENCHMARK(BM_NpcHookPass)->Unit(benchmark::kMicrosecond);

void BM_NpcHookPassBareLuaPeer(benchmark::State& state)
{
    ScriptedNpcs& s = SharedNpcs();
    if (!s.loaded) {
        state.SkipWithError("the scripted NPC type did not load");
        return;
    }
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    const KvBench::BareHookPeer peer = MakeNpcPeer(L, s);
    for (auto _ : state) peer.Pass();
    state.SetItemsProcessed(state.iterations() * kNpcs);
}
BENCHMARK(BM_NpcHookPassBareLuaPeer)->Unit(benchmark::kMicrosecond);

// A runner of the 500 NPCs' hooks and the peer in turns (the first side alternating), so the ratio
// comes from one run under the same load; the medians are per pass of the 500 NPCs. The goal:
// ratio_med within 2.
template <class Pass>
void HookPassAgainstPeer(benchmark::State& state, Pass pass)
{
    ScriptedNpcs& s = SharedNpcs();
    if (!s.loaded) {
        state.SkipWithError("the scripted NPC type did not load");
        return;
    }
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    const KvBench::BareHookPeer peer = MakeNpcPeer(L, s);
    KvBench::InTurn(state, {"hook_us", "bare_pcall_us"}, [&] { pass(s); }, [&] { peer.Pass(); });
}

void BM_NpcHookPassRatio(benchmark::State& state) { HookPassAgainstPeer(state, NpcGamePass); }
BENCHMARK(BM_NpcHookPassRatio)->Unit(benchmark::kMicrosecond);

// The same 500 NPCs' hooks through the script host, as the AI's tick runs them.
void BM_NpcHookPassThroughHostRatio(benchmark::State& state)
{
    NpcNS::ScriptHost& host = NpcNS::GetScriptHost();
    HookPassAgainstPeer(state, [&host](ScriptedNpcs& s) { NpcHostPass(s, host); });
}
BENCHMARK(BM_NpcHookPassThroughHostRatio)->Unit(benchmark::kMicrosecond);

void BM_NpcHookPassSeparateRunnersRatio(benchmark::State& state) { HookPassAgainstPeer(state, NpcGamePassSeparate); }
BENCHMARK(BM_NpcHookPassSeparateRunnersRatio)->Unit(benchmark::kMicrosecond);

} // namespace
