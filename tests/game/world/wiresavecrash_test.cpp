// A hosted world whose wires switch while its chunks save every 25 ticks is killed at random
// moments. Two networks lie on the floor: A (red) under a lamp, turned on by a signal that
// schedules its own "off" 16 ticks later (a trapped chest's way); B (green) from a switch (a
// trigger block toggled by signals) to a lamp across the border of chunks 0 and 1. After each kill
// the files (what the next start reads) hold one moment: every unit of a network alike, each lamp
// as its network, the switch's tag as B, and A on exactly when its "off" signal is pending in the
// signals file. Then the world is hosted again from those files: the pending signal fires (A goes
// off), and no cell bears the flood's mark.
//
// The suite runs a few rounds; KV_CRASH_ROUNDS asks for more (scripts/world-crash-test.sh passes
// 200 by default), KV_CRASH_SECONDS bounds the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "blockactions/nativebehaviours.h"
#include "blockactions/wiresystem.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/net/netfixture.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "world/chunkbuffer.h"
#include "world/chunkfiles.h"
#include "world/chunkloader.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"
#include "world/worldlist.h"
#include "world/worldmap.h"
#include "game/world/killedsaver.h"

namespace fs = std::filesystem;
using KvTest::Logged;

namespace {

const char* const kWireWorld = "WireCrash";
const char* const kWirePlayer = "Sparky";
constexpr int kWireRow = NetTest::FLOOR_ROW - 1;
// Network A: red from its source block to its lamp; network B: green from the switch to its lamp.
constexpr int kASource = 1000, kALamp = 1010;
constexpr int kBSwitch = 1016, kBLamp = 1032;
constexpr int kWireHome = 1020;
enum : int { WC_LAMP = 2, WC_SWITCH = 3, WC_BLOCK_COUNT };

// The block records and names the world is saved with.
void WireCrashContent(NetTest::ServerHarness& host)
{
    ClearRootRegistries();
    RootRegistry(ModKind::BLOCK).Register("stone");
    RootRegistry(ModKind::BLOCK).Register("lamp");
    RootRegistry(ModKind::BLOCK).Register("switch");
    BlockNS::RegisterServerBehaviours();
    host.blocks.blocks.resize(WC_BLOCK_COUNT);
    BlockData& lamp = host.blocks.At(WC_LAMP);
    lamp.pOnActivated = BlockNS::Hook{*BlockNS::BehaviourNames(BlockNS::HookKind::ACTIVATED).Find("LampActivated")};
    lamp.pOnDestroy = BlockNS::DEFAULT_DESTROY;
    BlockData& trigger = host.blocks.At(WC_SWITCH);
    trigger.isTrigger = true;
    trigger.pOnDestroy = BlockNS::DEFAULT_DESTROY;
}

bool WireCrashHost(NetTest::ServerHarness& host, NetTest::RawClient& client)
{
    WorldNS::Data world;
    if (!WorldNS::Data::Load(kWireWorld, world)) return false;
    WireCrashContent(host);
    host.keepPlayers = true;
    host.Start(world, IntegratedServer::HOSTED_PLAYER_LIMIT,
               [](IntegratedServer::Options& o) { o.serializer = std::make_shared<WorldNS::ChunkFiles>(kWireWorld); });
    if (!host.started || !client.Connect(host.server->Port())) return false;
    client.Pump();
    host.Tick();
    SessionNS::Session* s = host.Last();
    for (const auto& step : {std::make_pair(int32_t(ServerBoundId::HANDSHAKE), NetTest::HandshakeBody()),
                             std::make_pair(int32_t(ServerBoundId::LOGIN), NetTest::StringBody(kWirePlayer))}) {
        client.Send(step.first, step.second);
        client.Pump();
        host.Tick();
    }
    const auto pump = [&] { client.Pump(); };
    if (!host.TickUntil([s] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); }, pump, 60000))
        return false;
    client.Send(ServerBoundId::JOIN, NetTest::AccountBody(kWirePlayer));
    if (!host.TickUntil([s] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, pump, 60000) ||
        s->IsRequestClose())
        return false;
    // The player stands between the networks, and both of their chunks are loaded.
    PlayerNS::Entity& p = *host.Sessions().PlayerOf(*s);
    p.x = kWireHome * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    p.y = NetTest::FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    p.teleported = 1;
    WorldNS::ChunkManager& chunks = *host.server->Chunks();
    return host.TickUntil([&] { return chunks.GetChunk(0, 0) && chunks.GetChunk(1, 0); }, pump, 60000);
}

// The child: hosts the world and switches A every 40 ticks (on, with its "off" delayed 16 ticks)
// and B every 25, saving every 25 ticks; each completed save is reported on the pipe.
[[noreturn]] void WireCrashRunForever(uint32_t seed, int reportFd)
{
    NetTest::ServerHarness host;
    NetTest::RawClient client;
    if (!WireCrashHost(host, client)) _exit(7);
    std::mt19937 random(seed);
    WorldNS::ChunkLoader& loader = *host.server->Loader();
    BlockNS::WireSystem& wires = *host.server->Wires();
    WorldNS::ChunkManager& chunks = *host.server->Chunks();
    bool saving = false;
    int32_t saves = 0;
    const int phase = static_cast<int>(random() % 40);
    for (int tick = 0;; ++tick) {
        if ((tick + phase) % 40 == 0) {
            wires.TriggerSignal(kASource, kWireRow, true, false);
            wires.DelayTriggerSignal(kASource, kWireRow, 16, false, false);
        }
        if (tick % 25 == 7) {
            const WorldNS::Unit* sw = chunks.FindUnit(kBSwitch, kWireRow);
            if (sw) wires.TriggerSignal(kBSwitch, kWireRow, sw->frontTag == 0, true);
        }
        if (tick % 25 == 0) loader.SaveAll();
        client.Pump();
        host.Tick();
        usleep(200 + random() % 400);
        const bool running = loader.IsSavePassRunning();
        if (saving && !running) {
            ++saves;
            if (write(reportFd, &saves, sizeof saves) != static_cast<ssize_t>(sizeof saves)) _exit(5);
        }
        saving = running;
    }
}

// A new world with both networks laid, saved and shut down cleanly.
void WireCrashSetUp()
{
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kWireWorld).Str()));
    Logged([] { ASSERT_EQ(WorldNS::CreateWorld(kWireWorld, 7, 0), WorldNS::CreateWorldResult::CREATED); });
    Logged([] {
        NetTest::ServerHarness host;
        NetTest::RawClient client;
        ASSERT_TRUE(WireCrashHost(host, client));
        WorldNS::WorldMap& map = *host.server->Map();
        WorldNS::ChunkManager& chunks = *host.server->Chunks();
        map.SetFront(kASource, kWireRow, NetTest::STONE, 0, false);
        map.SetFront(kALamp, kWireRow, WC_LAMP, 0, false);
        for (int x = kASource; x <= kALamp; ++x) chunks.SetWire(x, kWireRow, 1);
        map.SetFront(kBSwitch, kWireRow, WC_SWITCH, 0, false);
        map.SetFront(kBLamp, kWireRow, WC_LAMP, 0, false);
        for (int x = kBSwitch; x <= kBLamp; ++x) chunks.SetWire(x, kWireRow, 2);
        host.TickN(10, [&] { client.Pump(); });
        host.server->Loader()->SaveAll();
        host.TickN(60, [&] { client.Pump(); });
        host.Destroy();
    });
}

// The saved cells of the networks' row and the pending signals, as the next start reads them.
struct WireCrashState {
    std::vector<WorldNS::Unit> row; // units kASource .. kBLamp
    bool aPending = false;
    std::string problem;
    const WorldNS::Unit& At(int x) const { return row[static_cast<size_t>(x - kASource)]; }
};

WireCrashState WireCrashRead()
{
    WireCrashState s;
    WorldNS::ChunkFiles files(kWireWorld);
    Logged([&] { files.FinishInterruptedSave(); });
    WorldNS::ChunkBuffer c0(WorldNS::ChunkBuffer::LOAD, 0, 0), c1(WorldNS::ChunkBuffer::LOAD, 1, 0);
    bool read0 = false, read1 = false;
    Logged([&] {
        read0 = files.Load(c0);
        read1 = files.Load(c1);
    });
    if (!read0 || !read1) {
        s.problem = "a chunk file did not read";
        return s;
    }
    for (int x = kASource; x <= kBLamp; ++x) {
        const WorldNS::Chunk& c = x < WorldNS::CHUNK_UNITS ? static_cast<WorldNS::Chunk&>(c0) : c1;
        s.row.push_back(c.At(WorldNS::LocalOf(x), WorldNS::LocalOf(kWireRow)));
    }
    std::string text;
    const fs::path path = fs::path(WorldNS::Data::WorldFolder(kWireWorld).Str()) / BlockNS::WireSystem::SAVE_FOLDER /
                          BlockNS::WireSystem::SAVE_NAME;
    if (Kelvane::File::ReadQuietly(Kelvane::IString(path.string()), text)) {
        std::istringstream in(text);
        std::string line;
        const std::string wanted = "D " + std::to_string(kASource) + " " + std::to_string(kWireRow) + " ";
        while (std::getline(in, line))
            if (line.compare(0, wanted.size(), wanted) == 0) s.aPending = true;
    }
    return s;
}

// The one-moment rules of a saved state; an empty text when they hold.
std::string WireCrashCheck(const WireCrashState& s)
{
    if (!s.problem.empty()) return s.problem;
    std::string problem;
    const bool aOn = (s.At(kASource).WiresActive() & 1) != 0;
    const bool bOn = (s.At(kBSwitch).WiresActive() & 2) != 0;
    for (int x = kASource; x <= kALamp; ++x)
        if (((s.At(x).WiresActive() & 1) != 0) != aOn) problem += " A is split at " + std::to_string(x);
    for (int x = kBSwitch; x <= kBLamp; ++x)
        if (((s.At(x).WiresActive() & 2) != 0) != bOn) problem += " B is split at " + std::to_string(x);
    if ((s.At(kALamp).frontTag == 1) != aOn) problem += " lamp A is not as A";
    if ((s.At(kBLamp).frontTag == 1) != bOn) problem += " lamp B is not as B";
    if ((s.At(kBSwitch).frontTag == 1) != bOn) problem += " the switch is not as B";
    if (aOn != s.aPending) problem += aOn ? " A is on with no signal pending to turn it off" : " a signal is pending for A while A is off";
    return problem;
}

} // namespace

TEST(WireSaveCrash, AKilledWorldKeepsItsNetworksAndPendingSignalsOfOneMoment)
{
    NetTest::LoadTestLanguage();
    WireCrashSetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(WireCrashCheck(WireCrashRead()), "");

    const char* roundsText = std::getenv("KV_CRASH_ROUNDS");
    const char* secondsText = std::getenv("KV_CRASH_SECONDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 3;
    const int seconds = secondsText ? std::atoi(secondsText) : 0;
    const auto began = std::chrono::steady_clock::now();
    std::mt19937 random(13579);
    int done = 0, pendingSeen = 0, bOnSeen = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0 && seconds > 0 && std::chrono::steady_clock::now() - began >= std::chrono::seconds(seconds)) break;
        const uint32_t seed = static_cast<uint32_t>(random());
        // Up to about two saves more (a save of the two chunks takes a while), the kill landing
        // anywhere in one.
        const KvTest::KilledSaver run =
            KvTest::RunAndKillSaver(random, [&](int fd) { WireCrashRunForever(seed, fd); }, 4e6);
        const int status = run.status;
        const bool reported = run.reported;
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended with status " << status;
        ASSERT_TRUE(reported) << "round " << round << ": the child saved nothing";
        const WireCrashState saved = WireCrashRead();
        ASSERT_EQ(WireCrashCheck(saved), "") << "round " << round;
        pendingSeen += saved.aPending;
        bOnSeen += (saved.At(kBSwitch).WiresActive() & 2) != 0;

        // The next start: the pending signal fires, no cell is marked, B stays as saved.
        NetTest::ServerHarness host;
        NetTest::RawClient client;
        bool hosted = false;
        Logged([&] { hosted = WireCrashHost(host, client); });
        ASSERT_TRUE(hosted) << "round " << round;
        host.TickN(40, [&] { client.Pump(); });
        WorldNS::ChunkManager& chunks = *host.server->Chunks();
        for (int x = kASource; x <= kBLamp; ++x) {
            const WorldNS::Unit* u = chunks.FindUnit(x, kWireRow);
            ASSERT_NE(u, nullptr);
            EXPECT_FALSE(u->WireWalkMark()) << "round " << round << " at " << x;
            EXPECT_EQ(u->WiresActive() & 1, 0u) << "round " << round << ": A stayed on at " << x;
            if (x >= kBSwitch) {
                EXPECT_EQ((u->WiresActive() & 2) != 0, (saved.At(kBSwitch).WiresActive() & 2) != 0)
                    << "round " << round << " at " << x << " switch tag " << chunks.FindUnit(kBSwitch, kWireRow)->frontTag;
            }
        }
        EXPECT_EQ(chunks.FindUnit(kALamp, kWireRow)->frontTag, 0u) << "round " << round << ": lamp A stayed lit";
        EXPECT_EQ(host.server->Wires()->PendingDelayed(), 0u);
        host.Destroy();
        ASSERT_FALSE(HasFailure());
        ++done;
    }
    std::printf("%d killed rounds of one moment each; A's off pending in %d, B on in %d\n", done, pendingSeen, bOnSeen);
    RecordProperty("Rounds", done);
    ClearRootRegistries();
    fs::remove_all(fs::path(WorldNS::Data::WorldFolder(kWireWorld).Str()));
}
