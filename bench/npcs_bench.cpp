// A server tick of 500 NPCs over 4 chunks with 8 players and 8 sessions: the flush, the AI pass
// (despawn checks, liquids, sunlight, targeting, the built-in routines, the script hooks, gravity
// and counters, the free move), the rebuild of locator grid 0, the sweep through the block
// collider, and a motion record per NPC for each session. All are the base mod's: half its
// built-in types (walkers, fliers, the sheep's and villager's built-ins, worm heads), half its
// scripted ones (the wanderer and the ghoul walking, the cave bat flying, the river fish swimming
// in a pool), every scripted one carrying the mod's global mending script too. The scripts run
// their movement routines through the AI and act on the server's world as in the game.
//
// The peer moves 500 boxes through the same collider (gravity, free move, sweep, the result
// applied) and writes the same motion record per box for each session.
//
// The motion records stand in for the NPC sync: the same bytes the peer writes.
//
// BM_NpcTickRatio alternates the two sides and reports the ratio (BM_NpcTickRatioCpu by the
// thread's CPU time); BM_NpcTickSplit reports the milliseconds per tick of the AI (without hooks),
// the hooks, the moves and the sync stand-in.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>
#include <tolua++.h>

#include "kvinturn.h"

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "integrate/kvintegratedenv.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "net/scriptworld.h"
#include "npcs/npcaiserver.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "npcs/npcserver.h"
#include "platform/kvmessagebox.h"
#include "players/account.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "scripting/npcscripts.h"
#include "utils/kvassetmanager.h"
#include "utils/kvbytestream.h"
#include "utils/kvdebugconfig.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();
constexpr int kStone = 1;
constexpr int kSessions = 8;
constexpr int kTicksPerRound = 10;
// The pool the swimmers swim in: units (inclusive).
constexpr int kPoolLeft = 1200, kPoolRight = 1500, kPoolTop = 400, kPoolBottom = 440;

// The script host with the time its hooks take.
class TimedHost : public NpcNS::ScriptHost {
public:
    explicit TimedHost(NpcNS::ScriptHost& inner) : m_inner(inner) {}
    double seconds = 0.0;

    void Attach(NpcNS::Entity& n, const NpcAIRecord& ai, bool s) override { m_inner.Attach(n, ai, s); }
    Kelvane::Json RunSave(NpcNS::Entity& n) override { return m_inner.RunSave(n); }
    void RunLoad(NpcNS::Entity& n, const Kelvane::Json& v) override { m_inner.RunLoad(n, v); }
    bool RunModifyHit(NpcNS::Entity& n, BaseAttack& a) override { return m_inner.RunModifyHit(n, a); }
    void PrepareHooks(NpcNS::Entity& n) override { Timed([&] { m_inner.PrepareHooks(n); }); }
    void FinishHooks(NpcNS::Entity& n) override { Timed([&] { m_inner.FinishHooks(n); }); }
    void RunInit(NpcNS::Entity& n) override { Timed([&] { m_inner.RunInit(n); }); }
    void RunOnHit(NpcNS::Entity& n) override { Timed([&] { m_inner.RunOnHit(n); }); }
    void RunOnTileCollide(NpcNS::Entity& n, double x, double y) override
    {
        Timed([&] { m_inner.RunOnTileCollide(n, x, y); });
    }
    bool RunCanUpdate(NpcNS::Entity& n) override
    {
        bool r = false;
        Timed([&] { r = m_inner.RunCanUpdate(n); });
        return r;
    }
    bool RunUpdateHooks(NpcNS::Entity& n) override
    {
        bool r = false;
        Timed([&] { r = m_inner.RunUpdateHooks(n); });
        return r;
    }
    void RunPreUpdate(NpcNS::Entity& n) override { Timed([&] { m_inner.RunPreUpdate(n); }); }
    void RunUpdate(NpcNS::Entity& n) override { Timed([&] { m_inner.RunUpdate(n); }); }
    void RunPostUpdate(NpcNS::Entity& n) override { Timed([&] { m_inner.RunPostUpdate(n); }); }
    bool RunCanDraw(NpcNS::Entity& n) override
    {
        bool r = false;
        Timed([&] { r = m_inner.RunCanDraw(n); });
        return r;
    }
    void RunOnDraw(NpcNS::Entity& n) override { Timed([&] { m_inner.RunOnDraw(n); }); }
    void RunDrawHooks(NpcNS::Entity& n) override { Timed([&] { m_inner.RunDrawHooks(n); }); }
    void RunOnKilled(NpcNS::Entity& n) override { Timed([&] { m_inner.RunOnKilled(n); }); }

private:
    template <class F>
    void Timed(F&& f)
    {
        const auto t = std::chrono::steady_clock::now();
        f();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    }
    NpcNS::ScriptHost& m_inner;
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class World {
public:
    World()
    {
        folder = std::filesystem::temp_directory_path() / ("kv_bench_npcs_" + std::to_string(::getpid()));
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        // The base mod as it is in the source tree (the mods folder is read without following
        // links: a copy).
        std::error_code copied;
        std::filesystem::create_directories(folder / "mods", copied);
        std::filesystem::copy(kSourceRoot + "/mods/Grovanthel", folder / "mods" / "Grovanthel",
                              std::filesystem::copy_options::recursive, copied);
        Kelvane::AssetManager::AddSourceMapping(
            "mods", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString((folder / "mods").string())});
        GameData loading(progress, GameContentKinds(), GameWellKnownSteps());
        loading.Start();
        loading.Join();
        if (!loading.Succeeded() || g_npcRegistry == nullptr) {
            why = "the game data did not load: " + progress.FailureText();
            return;
        }
        Kelvane::IntegratedEnv::SetCurrentServerThread();
        water = RootRegistry(ModKind::LIQUID).FindID("water");
        if (water <= 0) {
            why = "the base mod has no water";
            return;
        }
        GameVM::GetInstance().Start(GameVM::SERVER);
        // The NPC class of the Lua API may not be bound yet: the hooks need its type name.
        lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
        luaL_getmetatable(L, "NpcNS::Entity");
        const bool known = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!known) tolua_usertype(L, "NpcNS::Entity");
        BuildWorld();
        // The scripts' world: what MapUtils, NpcUtils and the NPCs' routines and strikes reach.
        BlockNS::ActionServer::Services blockServices;
        blockServices.map = &map;
        blockServices.players = &players;
        actions.reset(new BlockNS::ActionServer(blockServices));
        ScriptWorld scriptWorld;
        scriptWorld.chunks = &chunks;
        scriptWorld.map = &map;
        scriptWorld.serverPlayers = &players;
        scriptWorld.actions = actions.get();
        scriptWorld.serverNpcs = &npcs;
        ScriptWorlds::Server() = scriptWorld;
        ai.Services().players = &players;
        ai.Services().playerLocator = &locator;
        ai.Services().isDay = [] { return true; };
        Populate();
        if (why.empty()) loaded = true;
        // Settle: the walkers land, the swimmers sink into the pool.
        for (int i = 0; i < 60; ++i) Tick();
        CaptureBoxes();
    }
    ~World()
    {
        npcs.Clear();
        ScriptWorlds::Server() = ScriptWorld();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void BuildWorld()
    {
        table.blocks.resize(2);
        table.blocks[kStone].collision = BlockNS::SOLID;
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy) {
                WorldNS::Chunk* chunk = chunks.AddChunk(cx, cy);
                for (int i = 0; i < WorldNS::SECTION_COUNT; ++i) chunk->GetSection(i).ticket = 4;
            }
        // Floors every 64 units, stepping by one unit every 40 columns, and a water pool.
        for (int x = 16; x < 2 * WorldNS::CHUNK_UNITS - 16; ++x)
            for (int row = 64; row < 2 * WorldNS::CHUNK_UNITS - 64; row += 64)
                chunks.FindUnit(x, row + (x / 40) % 3)->WriteTileFront(kStone, 0);
        // Walls at both ends keep the fliers within the loaded world.
        for (int y = 16; y < 2 * WorldNS::CHUNK_UNITS - 16; ++y)
            for (int x : {160, 161, 2 * WorldNS::CHUNK_UNITS - 162, 2 * WorldNS::CHUNK_UNITS - 161})
                chunks.FindUnit(x, y)->WriteTileFront(kStone, 0);
        // The pool's stone banks and bed hold the fish in as a lake's would.
        for (int y = kPoolTop - 8; y <= kPoolBottom + 1; ++y)
            for (int x : {kPoolLeft - 1, kPoolRight + 1}) chunks.FindUnit(x, y)->WriteTileFront(kStone, 0);
        for (int x = kPoolLeft; x <= kPoolRight; ++x) chunks.FindUnit(x, kPoolBottom + 1)->WriteTileFront(kStone, 0);
        for (int x = kPoolLeft; x <= kPoolRight; ++x)
            for (int y = kPoolTop; y <= kPoolBottom; ++y)
                if (!chunks.FindUnit(x, y)->HasFront()) chunks.SetLiquidAt(x, y, water, 63);
        for (int p = 0; p < kSessions; ++p) {
            const double x = 3000 + p * 3000.0, y = 64 * 16 * (1 + p % 20) - 64;
            players.CreatePlayer(x, y, Account());
        }
    }

    void Add(const char* name, int count, double speedX, bool swimmer)
    {
        const int type = RootRegistry(ModKind::NPC).FindID(name);
        if (type <= 0) {
            why = std::string("no NPC type ") + name;
            return;
        }
        for (int i = 0; i < count; ++i, ++placed) {
            double x, y;
            if (swimmer) {
                x = (kPoolLeft + 4 + (i * 7) % (kPoolRight - kPoolLeft - 8)) * 16.0;
                y = (kPoolTop + 4 + i % 30) * 16.0;
            } else {
                // 25 to a floor, 40 pixels apart, floors alternating between the chunk columns.
                const int floor = placed / 25;
                x = 3000 + (floor % 2) * 16384 + (placed % 25) * 40 + (floor / 2 % 4) * 1200;
                y = (64 + 64 * (floor / 8 % 28)) * 16.0 - 120;
            }
            npcs.Create(type, x, y, (i % 2 ? speedX : -speedX), 0);
        }
    }
    void Populate()
    {
        Add("cow", 50, 0, false);
        Add("sheep", 50, 0, false);
        Add("villager", 40, 0, false);
        Add("white_rabbit", 40, 0, false);
        Add("small_hell_eater", 40, 0, false);
        Add("worm_head", 30, 0, false);
        Add("wanderer", 70, 0.8, false);
        Add("ghoul", 70, 0.8, false);
        Add("cave_bat", 50, 1.5, false);
        Add("river_fish", 60, 0.5, true);
    }
    int Count()
    {
        int n = 0;
        npcs.ForEachLive([&](NpcNS::Entity&) { ++n; });
        return n;
    }

    // One server tick of the NPCs, in the server's order; the phases' times are added up.
    void Tick()
    {
        auto t = Clock::now();
        npcs.Prepare();
        players.Prepare();
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        ai.UpdateAll();
        aiSeconds += Since(t);
        t = Clock::now();
        EntityNS::RebuildLocatorAndMove(chunks, WorldNS::LOCATOR_NPC, npcs, false);
        moveSeconds += Since(t);
        t = Clock::now();
        npcs.ForEachLive([&](NpcNS::Entity& n) {
            for (int s = 0; s < kSessions; ++s) WriteMotion(n.entityID, n.x, n.y, n.spx, n.spy);
        });
        syncSeconds += Since(t);
    }
    void WriteMotion(int32_t id, double x, double y, double sx, double sy)
    {
        if (out.ReadableCount() > (1u << 20)) out.Clear();
        out.WriteIntVarLen(id);
        out.WriteDouble(x);
        out.WriteDouble(y);
        out.WriteDouble(sx);
        out.WriteDouble(sy);
    }

    void CaptureBoxes()
    {
        boxes.clear();
        npcs.ForEachLive([&](NpcNS::Entity& n) { boxes.push_back(static_cast<EntityNS::Active&>(n)); });
    }
    // The peer: every box falls, moves freely, is swept, and is written once per session.
    double PlainTick()
    {
        double sum = 0;
        for (EntityNS::Active& b : boxes) {
            b.StorePrevious();
            if (b.gravity != 0.0) {
                if (b.spy < 6.0) b.spy += b.gravity;
                else b.spy = 6.0;
            }
            b.x += b.spx;
            b.y += b.spy;
            if (collider.Move(b, false)) {
                b.x = b.resolved.x;
                b.y = b.resolved.y;
                b.spx = b.resolved.speedX;
                b.spy = b.HasState(EntityNS::STATE_STAND) ? 0.0 : b.resolved.speedY;
            }
            for (int s = 0; s < kSessions; ++s) WriteMotion(b.entityID, b.x, b.y, b.spx, b.spy);
            sum += b.y;
        }
        return sum;
    }

    std::filesystem::path folder;
    LoadingProgress progress;
    std::string why;
    bool loaded = false;
    int placed = 0;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, &table};
    PlayerNS::PlayerServer players;
    PlayerNS::Locator locator{players, chunks, nullptr};
    WorldNS::WorldMap map{chunks, table};
    std::unique_ptr<BlockNS::ActionServer> actions;
    int water = 0;
    // The server's manager, natural spawning stopped.
    NpcNS::NpcServer npcs{&collider, nullptr, &NpcNS::GetScriptHost(), 0, 1};
    NpcNS::AIServer ai{npcs, &collider};
    Kelvane::ByteStream out;
    std::vector<EntityNS::Active> boxes;
    double aiSeconds = 0, moveSeconds = 0, syncSeconds = 0;
};

World& TheWorld()
{
    static World world;
    return world;
}

bool Ready(benchmark::State& state, World& w)
{
    if (w.loaded) return true;
    state.SkipWithError(w.why.c_str());
    return false;
}

void BM_NpcTick(benchmark::State& state)
{
    World& w = TheWorld();
    if (!Ready(state, w)) return;
    for (auto _ : state) w.Tick();
    state.counters["npcs"] = w.Count();
}
BENCHMARK(BM_NpcTick)->Unit(benchmark::kMillisecond);

void BM_NpcPlainBoxes(benchmark::State& state)
{
    World& w = TheWorld();
    if (!Ready(state, w)) return;
    for (auto _ : state) benchmark::DoNotOptimize(w.PlainTick());
    state.counters["boxes"] = static_cast<double>(w.boxes.size());
}
BENCHMARK(BM_NpcPlainBoxes)->Unit(benchmark::kMillisecond);

// Ten NPC ticks and ten plain ticks in turn, timed by Clock.
template <class Clock>
void TickRatio(benchmark::State& state, const KvBench::InTurnNames& names)
{
    World& w = TheWorld();
    if (!Ready(state, w)) return;
    double sum = 0;
    KvBench::InTurn<std::milli, Clock>(
        state, names,
        [&] {
            for (int i = 0; i < kTicksPerRound; ++i) w.Tick();
        },
        [&] {
            for (int i = 0; i < kTicksPerRound; ++i) sum += w.PlainTick();
        },
        [] {}, kTicksPerRound);
    benchmark::DoNotOptimize(sum);
    state.counters["npcs"] = w.Count();
}

void BM_NpcTickRatio(benchmark::State& state)
{
    TickRatio<std::chrono::steady_clock>(state, {"npc_ms_per_tick", "plain_ms_per_tick"});
}
BENCHMARK(BM_NpcTickRatio)->Iterations(40)->Unit(benchmark::kMillisecond);

// The same turns timed by the thread's CPU clock: on a shared core the wall clock charges the
// longer NPC run with more of the other programs' time slices than the short plain one.
void BM_NpcTickRatioCpu(benchmark::State& state)
{
    TickRatio<KvBench::ThreadCpuClock>(state, {"npc_cpu_ms_per_tick", "plain_cpu_ms_per_tick"});
}
BENCHMARK(BM_NpcTickRatioCpu)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_NpcTickSplit(benchmark::State& state)
{
    World& w = TheWorld();
    if (!Ready(state, w)) return;
    TimedHost timed(NpcNS::GetScriptHost());
    w.npcs.SetScriptHost(&timed);
    w.aiSeconds = w.moveSeconds = w.syncSeconds = 0;
    int ticks = 0;
    for (auto _ : state) {
        w.Tick();
        ++ticks;
    }
    w.npcs.SetScriptHost(&NpcNS::GetScriptHost());
    const double perTick = 1e3 / (ticks > 0 ? ticks : 1);
    state.counters["ai_ms"] = (w.aiSeconds - timed.seconds) * perTick;
    state.counters["hooks_ms"] = timed.seconds * perTick;
    state.counters["moves_ms"] = w.moveSeconds * perTick;
    state.counters["sync_standin_ms"] = w.syncSeconds * perTick;
    state.counters["npcs"] = w.Count();
}
BENCHMARK(BM_NpcTickSplit)->Unit(benchmark::kMillisecond);

// The per-tick hooks of the scripted NPCs as the AI runs them (readied once, then CanUpdate,
// PreUpdate, Update, PostUpdate, CanDraw, OnDraw through the script host), against the same
// functions the scripts define (the own CanUpdate, Update and CanDraw and the global Update, each
// where the script has it) called for the same instances by bare lua_pcall.
struct HookPeer {
    struct Call {
        int function, instance;
        bool answers;
    };
    std::vector<Call> calls;
    std::vector<int> refs;
};

int FunctionRef(lua_State* L, Kelvane::LuaCallback* cb, HookPeer& peer)
{
    if (cb == nullptr) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cb->GetRef(0));
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    peer.refs.push_back(ref);
    return ref;
}

HookPeer MakeHookPeer(lua_State* L, World& w, std::vector<NpcNS::Entity*>& scripted)
{
    HookPeer peer;
    w.npcs.ForEachLive([&](NpcNS::Entity& n) {
        auto* state = dynamic_cast<NpcNS::NpcScripts*>(n.scripts.get());
        if (state == nullptr || !state->own || state->own->ref == 0) return;
        scripted.push_back(&n);
        NpcNS::BaseLuaVM& own = *state->own->script;
        const int canUpdate = FunctionRef(L, own.HookOf(NpcNS::Hook::CanUpdate), peer);
        const int update = FunctionRef(L, own.HookOf(NpcNS::Hook::Update), peer);
        const int canDraw = FunctionRef(L, own.HookOf(NpcNS::Hook::CanDraw), peer);
        if (canUpdate != 0) peer.calls.push_back({canUpdate, state->own->ref, true});
        if (update != 0) peer.calls.push_back({update, state->own->ref, false});
        for (const NpcNS::NpcScripts::GlobalElement& g : state->globals) {
            if (!g.instance || g.instance->ref == 0) continue;
            const int globalUpdate = FunctionRef(L, g.instance->script->HookOf(NpcNS::Hook::Update), peer);
            if (globalUpdate != 0) peer.calls.push_back({globalUpdate, g.instance->ref, false});
        }
        if (canDraw != 0) peer.calls.push_back({canDraw, state->own->ref, true});
    });
    return peer;
}

int PeerHooks(lua_State* L, const HookPeer& peer)
{
    int failed = 0;
    for (const HookPeer::Call& c : peer.calls) {
        if (c.function == 0) {
            ++failed;
            continue;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.function);
        lua_rawgeti(L, LUA_REGISTRYINDEX, c.instance);
        if (lua_pcall(L, 1, c.answers ? 1 : 0, 0) != 0) {
            lua_pop(L, 1);
            ++failed;
            continue;
        }
        if (c.answers) {
            benchmark::DoNotOptimize(lua_toboolean(L, -1));
            lua_pop(L, 1);
        }
    }
    return failed;
}

// The AI's hooks of a tick; separateSteps: the update step hook by hook, as the host's default
// runs it, rather than as the script host's one batch.
void GameHooks(NpcNS::ScriptHost& host, const std::vector<NpcNS::Entity*>& scripted, bool separateSteps = false)
{
    for (NpcNS::Entity* n : scripted) {
        host.PrepareHooks(*n);
        if (separateSteps) host.ScriptHost::RunUpdateHooks(*n);
        else host.RunUpdateHooks(*n);
        host.RunDrawHooks(*n);
        host.FinishHooks(*n);
    }
}

void BM_NpcHooksRatio(benchmark::State& state)
{
    const bool separateSteps = state.range(0) != 0;
    World& w = TheWorld();
    if (!Ready(state, w)) return;
    lua_State* L = GameVM::GetInstance().GetVM(GameVM::SERVER)->GetState();
    std::vector<NpcNS::Entity*> scripted;
    const HookPeer peer = MakeHookPeer(L, w, scripted);
    NpcNS::ScriptHost& host = NpcNS::GetScriptHost();
    int failed = 0;
    KvBench::InTurn(
        state, {"hooks_us", "bare_pcall_us"}, [&] { GameHooks(host, scripted, separateSteps); },
        [&] { failed = PeerHooks(L, peer); }, [] {});
    state.counters["peer_calls"] = static_cast<double>(peer.calls.size());
    state.counters["peer_failed_calls"] = failed;
    for (int ref : peer.refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    state.counters["scripted_npcs"] = static_cast<double>(scripted.size());
}
// 0: the update step in one batch (what the AI runs); 1: hook by hook.
BENCHMARK(BM_NpcHooksRatio)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
