// A hosted world whose thermal generator burns its fuel into a storage through a cable while its
// chunks save every 25 ticks is killed at random moments. The child writes the machines' state
// (the generator's fuel count, remaining burn and buffer, the storage's level) after every tick
// and reports on a pipe each completed save with the tick it was asked in. After each kill the
// files hold the machines of one tick: a state the child wrote, no older than the tick before the
// last save it reported was asked for. Then the world is hosted again from those files: the
// generator goes on burning and the storage's level rises from where it was saved.
//
// The suite runs a few rounds; KV_CRASH_ROUNDS asks for more (scripts/world-crash-test.sh passes
// 200 by default), KV_CRASH_SECONDS bounds the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "blockactions/actionserver.h"
#include "blockactions/nativebehaviours.h"
#include "blockentities/electricentities.h"
#include "blockentities/entityfactory.h"
#include "blockentities/entitykinds.h"
#include "blockentities/machinerecipes.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/items/itemfixture.h"
#include "game/net/netfixture.h"
#include "items/legacyslot.h"
#include "support/kvtestfiles.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/electricnetwork.h"
#include "world/worlddata.h"
#include "world/worldlist.h"
#include "world/worldmap.h"
#include "game/world/killedsaver.h"

namespace fs = std::filesystem;
using KvTest::Logged;

namespace {

const char* const kMachineWorld = "MachineCrash";
const char* const kMachinePlayer = "Volta";
constexpr int kMachineRow = NetTest::FLOOR_ROW - 1;
// The generator, the cable and the storage side by side on the floor; the player beside them.
constexpr int kGenX = 1000, kCableX = 1001, kStoreX = 1002;
constexpr int kMachineHome = 1006;
constexpr int kFuel = 600; // gems, each burning 200 (twenty passes of 10)
enum : int { MC_CABLE = 2, MC_THERMAL, MC_STORE, MC_BLOCK_COUNT };

BlockNS::Hook MachineHook(BlockNS::HookKind kind, const char* name)
{
    return BlockNS::Hook{*BlockNS::BehaviourNames(kind).Find(name)};
}

// The blocks (named, so that the chunk file keeps them) and the fuel's value, after the items'
// names (TestItems starts the name roots afresh).
void MachineCrashContent(BlockDataTable& blocks, KvTest::TestItems& items)
{
    for (const char* name : {"stone", "cable", "thermal", "battery"}) RootRegistry(ModKind::BLOCK).Register(name);
    items.registry.rows[KvTest::TestItems::GEM].euFuelTotal = 200;
    BlockNS::RegisterServerBehaviours();
    blocks.blocks.resize(MC_BLOCK_COUNT);
    blocks.At(NetTest::STONE).collision = BlockNS::SOLID;
    const auto electric = [&](int32_t id, int32_t type, int32_t kind, const char* data) {
        BlockData& b = blocks.At(id);
        b.type = BlockNS::FURNITURE;
        b.width = b.height = 1;
        b.electricType = type;
        b.electricData = BlockNS::DeepPtr<ElectricNS::Data>(
            std::make_shared<ElectricNS::Data>(ElectricNS::Data::FromJson(Kelvane::Json::Load(data))));
        b.electricData->BuildPorts(1, 1);
        b.hasEntity = kind != 0;
        b.entityKind = kind;
        const bool cable = type == WorldNS::ELECTRIC_TRANSMITTER;
        b.pOnPlaced = MachineHook(BlockNS::HookKind::PLACED, cable ? "CablePlaced" : "ElectricMachinePlaced");
        b.pOnDestroy = MachineHook(BlockNS::HookKind::DESTROY, cable ? "CableDestroy" : "ElectricMachineDestroy");
    };
    electric(MC_CABLE, WorldNS::ELECTRIC_TRANSMITTER, 0, R"({"resistance": 1})");
    electric(MC_THERMAL, WorldNS::ELECTRIC_GENERATOR, 8 /* thermal generator */,
             R"({"outputVoltage": 10, "maxElectricStorage": 100})");
    electric(MC_STORE, WorldNS::ELECTRIC_STORAGE, BlockNS::KIND_ELECTRIC_STORAGE,
             R"({"inputVoltage": 8, "outputVoltage": 4, "maxElectricStorage": 1000000})");
}

// The machines' state as one line of the child's log and as the files hold it.
struct MachineState {
    long tick = -1;
    int fuel = 0;
    double burn = 0, genBuffer = 0, level = 0;
    bool SameMachines(const MachineState& o) const
    {
        const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); };
        return fuel == o.fuel && near(burn, o.burn) && near(genBuffer, o.genBuffer) && near(level, o.level);
    }
    std::string Text() const
    {
        char line[200];
        std::snprintf(line, sizeof line, "%ld %d %.17g %.17g %.17g", tick, fuel, burn, genBuffer, level);
        return line;
    }
};

bool MachinesOf(WorldNS::WorldMap& map, MachineState& s)
{
    auto* gen = dynamic_cast<BlockNS::ThermalGeneratorEntity*>(map.GetBlockEntity(kGenX, kMachineRow));
    auto* store = dynamic_cast<BlockNS::ElectricStorageEntity*>(map.GetBlockEntity(kStoreX, kMachineRow));
    if (!gen || !store) return false;
    s.fuel = SPIE::Count(gen->slots[BlockNS::ElectricGeneratorEntity::FUEL]);
    s.burn = gen->remainingBurn;
    s.genBuffer = gen->storage.electricStorage;
    s.level = store->storage.electricStorage;
    return true;
}

bool MachineCrashHost(NetTest::ServerHarness& host, NetTest::RawClient& client, KvTest::TestItems& items)
{
    WorldNS::Data world;
    if (!WorldNS::Data::Load(kMachineWorld, world)) return false;
    MachineCrashContent(host.blocks, items);
    host.keepPlayers = true;
    host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT,
               [](IntegratedServer::Options& o) { o.serializer = std::make_shared<WorldNS::ChunkFiles>(kMachineWorld); });
    if (!host.started || !client.Connect(host.server->Port())) return false;
    client.Pump();
    host.Tick();
    SessionNS::Session* s = host.Last();
    for (const auto& step : {std::make_pair(int32_t(ServerBoundId::HANDSHAKE), NetTest::HandshakeBody()),
                             std::make_pair(int32_t(ServerBoundId::LOGIN), NetTest::StringBody(kMachinePlayer))}) {
        client.Send(step.first, step.second);
        client.Pump();
        host.Tick();
    }
    const auto pump = [&] { client.Pump(); };
    if (!host.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); }, pump, 60000))
        return false;
    client.Send(ServerBoundId::JOIN, NetTest::AccountBody(kMachinePlayer));
    if (!host.TickUntil([s] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, pump, 60000) ||
        s->IsRequestClose())
        return false;
    // The player stands by the machines, whose sections it keeps active.
    PlayerNS::Entity& p = *host.Sessions().PlayerOf(*s);
    p.x = kMachineHome * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    p.y = NetTest::FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    p.teleported = 1;
    WorldNS::ChunkManager& chunks = *host.server->Chunks();
    return host.TickUntil([&] { return chunks.GetChunk(0, 0) != nullptr; }, pump, 60000);
}

// The child: hosts the world, asks for a save every 25 ticks and writes the machines after every
// tick to the log (a write each, which a kill does not undo); each completed save's asking tick
// goes on the pipe.
[[noreturn]] void MachineCrashRunForever(uint32_t seed, int reportFd, const std::string& logPath)
{
    KvTest::TestItems items;
    NetTest::ServerHarness host;
    NetTest::RawClient client;
    if (!MachineCrashHost(host, client, items)) _exit(7);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (log < 0) _exit(6);
    std::mt19937 random(seed);
    WorldNS::ChunkLoader& loader = *host.server->Loader();
    // The machines as the loop starts (the join's ticks ran their passes), as tick -1.
    MachineState start;
    if (!MachinesOf(*host.server->Map(), start)) _exit(8);
    const std::string first = start.Text() + "\n";
    if (write(log, first.data(), first.size()) != static_cast<ssize_t>(first.size())) _exit(4);
    bool saving = false;
    int32_t askedAt = -1, savingAsked = -1;
    for (int32_t tick = 0;; ++tick) {
        if (tick % 25 == 0) {
            loader.SaveAll();
            askedAt = tick;
        }
        client.Pump();
        host.Tick();
        MachineState s;
        s.tick = tick;
        if (!MachinesOf(*host.server->Map(), s)) _exit(8);
        const std::string line = s.Text() + "\n";
        if (write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
        usleep(200 + random() % 400);
        const bool running = loader.IsSavePassRunning();
        if (running && !saving) savingAsked = askedAt;
        if (saving && !running && write(reportFd, &savingAsked, sizeof savingAsked) != static_cast<ssize_t>(sizeof savingAsked))
            _exit(5);
        saving = running;
    }
}

// A new world with the machines placed and fuelled, saved and shut down cleanly.
void MachineCrashSetUp()
{
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kMachineWorld).Str()));
    Logged([] { ASSERT_EQ(WorldNS::CreateWorld(kMachineWorld, 7, 0), WorldNS::CreateWorldResult::CREATED); });
    Logged([] {
        KvTest::TestItems items;
        NetTest::ServerHarness host;
        NetTest::RawClient client;
        ASSERT_TRUE(MachineCrashHost(host, client, items));
        BlockNS::ActionServer& actions = *host.server->Actions();
        ASSERT_TRUE(actions.PlaceFront(kStoreX, kMachineRow, MC_STORE, 0, true, false, false));
        ASSERT_TRUE(actions.PlaceFront(kCableX, kMachineRow, MC_CABLE, 0, true, false, false));
        ASSERT_TRUE(actions.PlaceFront(kGenX, kMachineRow, MC_THERMAL, 0, true, false, false));
        auto* gen = dynamic_cast<BlockNS::ThermalGeneratorEntity*>(host.server->Map()->GetBlockEntity(kGenX, kMachineRow));
        ASSERT_NE(gen, nullptr);
        SPIE::Create(gen->slots[BlockNS::ElectricGeneratorEntity::FUEL], KvTest::TestItems::GEM, kFuel);
        gen->OnContentsChanged();
        host.server->Loader()->SaveAll();
        host.TickN(60, [&] { client.Pump(); });
        host.Destroy();
    });
}

// The machines as the next start reads them from the files.
bool MachineCrashRead(MachineState& s, std::string& problem)
{
    KvTest::TestItems items;
    BlockDataTable blocks;
    MachineCrashContent(blocks, items);
    WorldNS::ChunkFiles files(kMachineWorld);
    Logged([&] { files.FinishInterruptedSave(); });
    WorldNS::ChunkBuffer chunk(WorldNS::ChunkBuffer::LOAD, 0, 0);
    bool read = false;
    Logged([&] { read = files.Load(chunk); });
    if (!read) {
        problem = "the chunk file did not read";
        return false;
    }
    BlockNS::MachineRecipeTable recipes;
    BlockNS::EntityFactory factory{&recipes};
    Logged([&] { chunk.AdoptSavedEntities(blocks, factory); });
    auto* gen = dynamic_cast<BlockNS::ThermalGeneratorEntity*>(chunk.EntityAt(kGenX, kMachineRow));
    auto* store = dynamic_cast<BlockNS::ElectricStorageEntity*>(chunk.EntityAt(kStoreX, kMachineRow));
    if (!gen || !store) {
        problem = "a machine is missing";
        return false;
    }
    s.fuel = SPIE::Count(gen->slots[BlockNS::ElectricGeneratorEntity::FUEL]);
    s.burn = gen->remainingBurn;
    s.genBuffer = gen->storage.electricStorage;
    s.level = store->storage.electricStorage;
    return true;
}

std::vector<MachineState> MachineLog(const std::string& path)
{
    std::vector<MachineState> out;
    std::ifstream in(path);
    MachineState s;
    while (in >> s.tick >> s.fuel >> s.burn >> s.genBuffer >> s.level) out.push_back(s);
    return out;
}

} // namespace

TEST(ElectricSaveCrash, AKilledWorldKeepsItsMachinesFuelBurnAndLevelsOfOneTick)
{
    NetTest::LoadTestLanguage();
    MachineCrashSetUp();
    ASSERT_FALSE(HasFatalFailure());
    MachineState initial;
    std::string problem;
    ASSERT_TRUE(MachineCrashRead(initial, problem)) << problem;
    ASSERT_GT(initial.fuel, kFuel - 10) << initial.Text();
    ASSERT_LE(initial.fuel, kFuel) << initial.Text();

    const char* roundsText = std::getenv("KV_CRASH_ROUNDS");
    const char* secondsText = std::getenv("KV_CRASH_SECONDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    const int seconds = secondsText ? std::atoi(secondsText) : 0;
    const auto began = std::chrono::steady_clock::now();
    const std::string logPath = (fs::path(KvTest::TempRoot()) / "machine-crash.log").string();
    std::mt19937 random(24680);
    int done = 0, burnt = 0;
    MachineState previous = initial;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0 && seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds)) break;
        const uint32_t seed = static_cast<uint32_t>(random());
        const KvTest::KilledSaver run = KvTest::RunAndKillSaver(
            random, [&](int fd) { MachineCrashRunForever(seed, fd, logPath); }, 4e6);
        const int status = run.status;
        const bool reported = run.reported;
        // Every save reported before the kill; the last one's asking tick bounds the saved tick.
        const int32_t asked = run.done;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child saved nothing";

        MachineState saved;
        ASSERT_TRUE(MachineCrashRead(saved, problem)) << "round " << round << ": " << problem;
        const std::vector<MachineState> log = MachineLog(logPath);
        ASSERT_FALSE(log.empty());
        // The files hold the machines of a tick the child logged (tick -1: as its loop began),
        // no older than the tick before the last reported save was asked for.
        long newest = -2;
        for (const MachineState& s : log)
            if (s.SameMachines(saved)) newest = std::max(newest, s.tick);
        ASSERT_GE(newest, -1) << "round " << round << ": the files hold machines of no tick: " << saved.Text()
                              << "; before the round " << previous.Text() << ", logged from " << log.front().Text()
                              << " to " << log.back().Text() << ", last save asked at " << asked;
        ASSERT_GE(newest, asked - 1) << "round " << round << ": saved " << saved.Text() << " is older than save " << asked;
        // Fuel burns, the level only rises.
        EXPECT_LE(saved.fuel, previous.fuel) << "round " << round;
        EXPECT_GE(saved.level, previous.level) << "round " << round;
        burnt += saved.fuel < previous.fuel;

        // The next start: the generator burns on and the level rises from the saved one.
        KvTest::TestItems items;
        NetTest::ServerHarness host;
        NetTest::RawClient client;
        bool hosted = false;
        Logged([&] { hosted = MachineCrashHost(host, client, items); });
        ASSERT_TRUE(hosted) << "round " << round;
        Logged([&] { host.TickN(80, [&] { client.Pump(); }); });
        MachineState after;
        ASSERT_TRUE(MachinesOf(*host.server->Map(), after)) << "round " << round;
        EXPECT_GT(after.level, saved.level) << "round " << round;
        EXPECT_LE(after.fuel, saved.fuel) << "round " << round;
        Logged([&] { host.Destroy(); });
        // What the restart ran is saved at its shut-down: the next round starts from there.
        ASSERT_TRUE(MachineCrashRead(previous, problem)) << problem;
        ASSERT_FALSE(HasFailure());
        ++done;
    }
    std::printf("%d killed rounds of one tick each; fuel burnt in %d\n", done, burnt);
    EXPECT_GT(burnt, 0) << "no round saw the generator burn";
    RecordProperty("Rounds", done);
    ClearRootRegistries();
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kMachineWorld).Str()));
}
