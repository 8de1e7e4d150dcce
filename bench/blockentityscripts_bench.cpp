// A pass of scripted block entities' hooks as the block-entity pass runs them: 1,000 entities of
// one AI whose script defines "CanUpdate" (answering true) and "Update" (counting), each entity's
// Update running both hooks in the SERVER machine with its random seed switched in and out.
//
// The peer calls the same two Lua functions for the same instances by bare lua_pcall from
// registry references, in the same machine. The ratio (game over peer) is the cost of the hook
// machinery: the type lookup, the instance check, the callback protocol with its operated-mod
// listeners and error handler, the stub index and the random seed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "kvbarehookpeer.h"
#include "kvinturn.h"

#include "blockentities/definitions.h"
#include "blockentities/modentity.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "integrate/kvintegratedenv.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "platform/kvmessagebox.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/blockentityscripts.h"
#include "scripting/gamevm.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();
constexpr int kEntities = 1000;

const char* const kTickerScript = R"(
local Ticker = class("Ticker", ModBlockEntity)
function Ticker:ctor() self.ticks = 0 end
function Ticker:CanUpdate() return self.ticks >= 0 end
function Ticker:Update() self.ticks = self.ticks + 1 end
return Ticker
)";

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct ScriptedEntities {
    ScriptedEntities()
    {
        folder = std::filesystem::temp_directory_path() / ("kv_bench_bescripts_" + std::to_string(::getpid()));
        const std::filesystem::path mod = folder / "mods" / "Grovanthel";
        WriteFile(mod / "package.json", R"({"id": "Grovanthel", "displayName": "Grovanthel", "version": "1.0",
                                            "gameVersion": "Vorrelite Edition"})");
        WriteFile(mod / "data" / "block_entities.json",
                  R"({"ai": [{"ticker": {"script": {"path": "be/ticker.lua"}, "modData": [["int", "ticks"]]}}]})");
        WriteFile(mod / "scripts" / "be" / "ticker.lua", kTickerScript);

        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping(
            "mods", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString((folder / "mods").string())});
        // No well-known names: the bench mod holds none of the base mod's blocks.
        GameData loading(progress, GameContentKinds(), {});
        loading.Start();
        loading.Join();
        if (!loading.Succeeded() || !g_blockEntityDefinitions) return;
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        GameVM::GetInstance().Start(GameVM::SERVER);
        const int type = RootRegistry(ModKind::BLOCK_ENTITY).FindID("ticker");
        const BlockEntityAIData* ai = g_blockEntityDefinitions->Find(type);
        script = ai ? dynamic_cast<BlockNS::EntityLuaVM*>(ai->serverScript.get()) : nullptr;
        if (script == nullptr || !script->Running()) return;
        for (int i = 0; i < kEntities; ++i) {
            auto e = std::static_pointer_cast<BlockNS::ModEntity>(g_blockEntityDefinitions->Create(type));
            e->SetPlace(i % 1024, i / 1024, 0, 0);
            entities.push_back(e);
        }
        loaded = entities.front()->updating && entities.front()->instance != nullptr;
    }
    ~ScriptedEntities()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    LoadingProgress progress;
    BlockNS::EntityLuaVM* script = nullptr;
    std::vector<std::shared_ptr<BlockNS::ModEntity>> entities;
    bool loaded = false;
};

ScriptedEntities& Shared()
{
    static ScriptedEntities shared;
    return shared;
}

void GamePass(ScriptedEntities& s)
{
    for (const auto& e : s.entities) e->Update();
}

// The peer: the same two hooks on every instance by bare lua_pcall.
KvBench::BareHookPeer MakeEntityPeer(lua_State* L, ScriptedEntities& s)
{
    std::vector<int> instances;
    for (const auto& e : s.entities) instances.push_back(static_cast<BlockNS::EntityInstance&>(*e->instance).ref);
    return KvBench::BareHookPeer(L, s.script->HookOf(BlockNS::EntityHook::CanUpdate)->GetRef(0),
                                 s.script->HookOf(BlockNS::EntityHook::Update)->GetRef(0), std::move(instances));
}

void BM_ScriptedEntityHookPass(benchmark::State& state)
{
    ScriptedEntities& s = Shared();
    if (!s.loaded) {
        state.SkipWithError("the scripted block-entity type did not load");
        return;
    }
    for (auto _ : state) GamePass(s);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_ScriptedEntityHookPass)->Unit(benchmark::kMicrosecond);

void BM_ScriptedEntityHookPassBareLuaPeer(benchmark::State& state)
{
    ScriptedEntities& s = Shared();
    if (!s.loaded) {
        state.SkipWithError("the scripted block-entity type did not load");
        return;
    }
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    const KvBench::BareHookPeer peer = MakeEntityPeer(L, s);
    for (auto _ : state) peer.Pass();
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_ScriptedEntityHookPassBareLuaPeer)->Unit(benchmark::kMicrosecond);

// Both in turns (the first side alternating), so the ratio comes from one run under the same load;
// the medians are per thousand entities.
void BM_ScriptedEntityHookPassRatio(benchmark::State& state)
{
    ScriptedEntities& s = Shared();
    if (!s.loaded) {
        state.SkipWithError("the scripted block-entity type did not load");
        return;
    }
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    const KvBench::BareHookPeer peer = MakeEntityPeer(L, s);
    KvBench::InTurn(
        state, {"hook_us", "bare_pcall_us"}, [&] { GamePass(s); }, [&] { peer.Pass(); }, [] {},
        static_cast<double>(kEntities) / 1000.0);
}
BENCHMARK(BM_ScriptedEntityHookPassRatio)->Unit(benchmark::kMicrosecond);

} // namespace
