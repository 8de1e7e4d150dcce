// Chat lines as the server takes them: a command line through CommandServer::Execute (the parse
// with the sender's rights, the integer, number and item arguments read whole, the script's
// RunCommand called with a command source and the arguments) for a command whose script returns
// at once. The peer reads the same two numbers with std::from_chars, looks the item name up in
// its registry and calls the same Lua function by bare lua_pcall with the same four values.
//
// Both run 100,000 lines a side per iteration, in turns, so that the ratio (ours over the peer)
// comes from one run: the cost of the command machinery over the least the work can take.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <ratio>
#include <string>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "commands/commandchatlines.h"
#include "commands/commandluavm.h"
#include "commands/commandregistry.h"
#include "content/loadingprogress.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "kvinturn.h"
#include "loader/gamedata.h"
#include "loader/kindstable.h"
#include "net/chatserver.h"
#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "platform/kvmessagebox.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

namespace {

const std::string kSourceRoot = std::filesystem::path(KV_BENCH_DATA_DIR).parent_path().parent_path().string();
constexpr int LINES = 100000;
const char* const kLine = "/quick 12 3.5 dirt";

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A base mod of one item name and one command, loaded by the game's loader; a session in game
// with its player; the server's command handling.
struct CommandWorld {
    CommandWorld()
    {
        folder = std::filesystem::temp_directory_path() / ("kvbench-commands-" + std::to_string(std::random_device()()));
        const std::filesystem::path mod = folder / "mods/Grovanthel";
        WriteFile(mod / "package.json", R"({"id": "Grovanthel", "displayName": "Grovanthel", "version": "1.0",
            "gameVersion": "Vorrelite Edition"})");
        WriteFile(mod / "data/commands.json", R"([{"quick": {"parameters": [{"type": "CP_INTEGER", "min": 0, "max": 64},
            {"type": "CP_DOUBLE"}, {"type": "CP_ENCHANTMENT"}], "script": {"path": "quick.lua"}}}])");
        WriteFile(mod / "data/enchantments.json", R"([{"dirt": {}}])");
        WriteFile(mod / "scripts/quick.lua", "function RunCommand(source, n, x, id) end\n");
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::g_debugConfig.SetDevMode(true);
        Kelvane::AssetManager::ClearSourceMappings();
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(kSourceRoot + "/assets_src/Builtin/Scripts")});
        Kelvane::AssetManager::AddSourceMapping(
            "mods", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString((folder / "mods").string())});
        GameData loading(progress, GameContentKinds(), {});
        loading.Start();
        loading.Join();
        if (!loading.Succeeded() || !g_commandRegistry) return;
        definition = g_commandRegistry->Find("quick");
        if (!definition || !definition->serverVM || !definition->serverVM->HasRunCommand()) return;

        blocks.blocks.resize(2);
        chunks.AddChunk(0, 0);
        map.reset(new WorldNS::WorldMap(chunks, blocks));
        world.worldName = "bench";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.map = map.get();
        c.clock = [] { return uint64_t(1); };
        sessions.SetContext(c);
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine);
        sessions.Add(entity);
        session = static_cast<SessionNS::Session*>(entity.get());
        session->state = SessionNS::IN_GAME;
        session->name = "Ann";
        Account account;
        account.name = "Ann";
        session->playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
        chat.reset(new ChatServer(sessions, writer));
        lines.reset(new CommandNS::CommandChatLines(sessions, writer, *chat));
        // The peer's function: the script's own RunCommand.
        L = definition->serverVM->GetState();
        lua_getglobal(L, "RunCommand");
        function = luaL_ref(L, LUA_REGISTRYINDEX);
        enchantments = &RootRegistry(ModKind::ENCHANTMENT);
        loaded = sessions.PlayerOf(*session) != nullptr;
    }
    ~CommandWorld()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::filesystem::path folder;
    LoadingProgress progress;
    const CommandDefinition* definition = nullptr;
    BlockDataTable blocks;
    WorldNS::ChunkManager chunks;
    std::unique_ptr<WorldNS::WorldMap> map;
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    Kelvane::Session engine;
    SessionNS::Session* session = nullptr;
    std::unique_ptr<ChatServer> chat;
    std::unique_ptr<CommandNS::CommandChatLines> lines;
    lua_State* L = nullptr;
    int function = 0;
    const NameIdMapper* enchantments = nullptr;
    bool loaded = false;
};

CommandWorld& Shared()
{
    static CommandWorld world;
    return world;
}

void Ours(CommandWorld& w)
{
    const std::string line = kLine;
    CommandNS::CommandServer& server = w.lines->Server();
    for (int i = 0; i < LINES; ++i) server.Execute(line, true, true, 0, 0, *w.session);
}

void Peer(CommandWorld& w)
{
    const std::string line = kLine;
    for (int i = 0; i < LINES; ++i) {
        int32_t n = 0;
        double x = 0;
        std::from_chars(line.data() + 7, line.data() + 9, n);
        std::from_chars(line.data() + 10, line.data() + 13, x);
        const int id = w.enchantments->FindID(std::string_view(line.data() + 14, 4));
        lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.function);
        lua_pushnil(w.L);
        lua_pushinteger(w.L, n);
        lua_pushnumber(w.L, x);
        lua_pushinteger(w.L, id);
        if (lua_pcall(w.L, 4, 0, 0) != 0) lua_pop(w.L, 1);
    }
}

void BM_CommandsThroughExecute(benchmark::State& state)
{
    CommandWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the bench mod's command did not load");
        return;
    }
    for (auto _ : state) Ours(w);
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_CommandsThroughExecute)->Unit(benchmark::kMillisecond);

void BM_CommandsFromCharsAndBarePcallPeer(benchmark::State& state)
{
    CommandWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the bench mod's command did not load");
        return;
    }
    for (auto _ : state) Peer(w);
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_CommandsFromCharsAndBarePcallPeer)->Unit(benchmark::kMillisecond);

// Both in turns, so the ratio comes from one run under the same load.
void BM_CommandsRatio(benchmark::State& state)
{
    CommandWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the bench mod's command did not load");
        return;
    }
    KvBench::InTurn<std::nano>(
        state, {"execute_ns", "peer_ns"}, [&] { Ours(w); }, [&] { Peer(w); }, [] {}, double(LINES));
}
BENCHMARK(BM_CommandsRatio)->Unit(benchmark::kMillisecond)->Iterations(6);

// The same turns timed by the thread's CPU clock: on a shared core the wall clock charges the
// longer run through the server with more of the other programs' time slices than the peer's.
void BM_CommandsRatioCpu(benchmark::State& state)
{
    CommandWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the bench mod's command did not load");
        return;
    }
    KvBench::InTurn<std::nano, KvBench::ThreadCpuClock>(
        state, {"execute_cpu_ns", "peer_cpu_ns"}, [&] { Ours(w); }, [&] { Peer(w); }, [] {}, double(LINES));
}
BENCHMARK(BM_CommandsRatioCpu)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

namespace {
// The parse alone, for looking at where the time goes.
void BM_CommandsParseOnly(benchmark::State& state)
{
    CommandWorld& w = Shared();
    if (!w.loaded) {
        state.SkipWithError("the bench mod's command did not load");
        return;
    }
    const std::string line = kLine;
    CommandNS::CommandServer& server = w.lines->Server();
    for (auto _ : state)
        for (int i = 0; i < LINES; ++i) benchmark::DoNotOptimize(server.Parse(line, true, true, 0, 0, false));
    state.SetItemsProcessed(state.iterations() * LINES);
}
BENCHMARK(BM_CommandsParseOnly)->Unit(benchmark::kMillisecond);
} // namespace
