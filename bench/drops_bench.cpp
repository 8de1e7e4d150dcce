// A server tick of the drops: 2,000 drops over 4 chunks with 8 players and their sessions in
// view -- the flush and AI step (age, loaded check, target search, gravity, liquids), the free
// move, the rebuild of locator grid 1, the sweep through the block collider, merging, every
// player's pick-up search and the sync to the 8 sessions -- against a plain loop moving 2,000
// boxes through the same collider (gravity, free move, sweep, the result applied).
//
// The drops lie on stepped floors 20 pixels apart (none touches another, so the count holds), and
// every player's backpack is full of another item (no pull, no pick-up), so each tick does the
// same work. Ages are reset between rounds. BM_DropTickRatio alternates the two and reports the
// best time of each, the ratio and the milliseconds per tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "drops/dropserver.h"
#include "drops/dropsynchost.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"

namespace {

constexpr int STONE = 1;
constexpr int DROPS = 2000;
constexpr int PLAYERS = 8;
constexpr int TICKS_PER_ROUND = 20;

// Eight sessions, each viewing 64 x 64 units around its player; packets are written and thrown
// away.
struct Sessions : DropNS::SyncHost {
    struct Session {
        WorldNS::ViewRect view;
        EntityNS::KnownEntityTable known;
    };
    std::vector<Session> sessions;
    Kelvane::ByteStream out;
    uint64_t packets = 0;

    void CollectDropSessions(std::vector<DropNS::SyncSession>& list) override
    {
        list.clear();
        for (Session& s : sessions) list.push_back(DropNS::SyncSession{s.view, &s.known, &s});
    }
    Kelvane::ByteStream& BeginPacket(const DropNS::SyncSession&, int32_t) override
    {
        ++packets;
        out.Clear();
        return out;
    }
    void EndPacket(const DropNS::SyncSession&) override {}
};

class World {
public:
    World()
    {
        table.blocks.resize(2);
        table.blocks[STONE].collision = BlockNS::SOLID;
        for (int cx = 0; cx < 2; ++cx)
            for (int cy = 0; cy < 2; ++cy) chunks.AddChunk(cx, cy);
        // A floor every 64 units down both chunk rows, stepping by one unit every 40 columns.
        for (int x = 0; x < 2 * WorldNS::CHUNK_UNITS; ++x)
            for (int row = 64; row < 2 * WorldNS::CHUNK_UNITS - 64; row += 64) {
                const int y = row + (x / 40) % 3;
                chunks.FindUnit(x, y)->WriteTileFront(STONE, 0);
            }
        RegisterItems();
        g_itemRegistry = &registry;
        // The drops: 25 to a floor, 20 pixels apart.
        for (int made = 0; made < DROPS; ++made) {
            double x, floorY;
            DropPlace(made, x, floorY);
            drops.CreateDrop(ore, 1 + made % 50, 0, x, floorY - 40, 0, 0);
        }
        // The players, each among the drops with a full backpack, and its session's view.
        for (int p = 0; p < PLAYERS; ++p) {
            double x, floorY;
            DropPlace(p * (DROPS / PLAYERS) + 12, x, floorY);
            const double left = x - PlayerNS::Entity::WIDTH / 2, top = floorY - PlayerNS::Entity::HEIGHT;
            PlayerNS::Entity& player = *players.GetPlayer(players.CreatePlayer(left, top, Account()));
            for (int c = 0; c < PlayerNS::Inventories::BACKPACK_SLOTS; ++c)
                player.backpackInventory->GetSlot(c)->SetStackDirect(ItemStack::Create(registry.GetItemByID(rock), 99));
            Sessions::Session s;
            s.view = WorldNS::ViewRect{static_cast<int32_t>(x / 16) - 32, static_cast<int32_t>(floorY / 16) - 32, 64, 64};
            sessions.sessions.push_back(std::move(s));
        }
        // Settle: every drop lands.
        for (int i = 0; i < 100; ++i) Tick();
        ResetAges();
        // The peer's boxes: where the drops lie.
        drops.ForEachLive([&](DropNS::Entity& d) { boxes.push_back(d); });
    }
    ~World() { g_itemRegistry = nullptr; }

    // Drop n lies on floor n / 25 (alternating between the two chunk columns, 28 floors to a
    // column), at place n % 25 of its row; the floor's top in pixels.
    static void DropPlace(int n, double& x, double& floorY)
    {
        const int floor = n / 25;
        const int row = 64 + 64 * (floor / 2 % 28);
        const int column = floor % 2;
        x = 200 + column * 16384 + (floor / 56) * 600 + (n % 25) * 20;
        const int unitX = static_cast<int>(x / 16);
        floorY = (row + (unitX / 40) % 3) * 16.0;
    }

    void RegisterItems()
    {
        NameIdMapper& names = RootRegistry(ModKind::ITEM);
        names.Clear();
        for (const char* name : {"ore", "rock"}) {
            const int id = names.Register(name);
            if (static_cast<int>(registry.rows.size()) <= id) registry.rows.resize(static_cast<size_t>(id) + 1);
            registry.rows[static_cast<size_t>(id)].type = MATERIALS;
            registry.rows[static_cast<size_t>(id)].max = 99;
            registry.rows[static_cast<size_t>(id)].enabled = true;
        }
        ore = names.GetID("ore");
        rock = names.GetID("rock");
        registry.Build();
    }

    // One server tick of the drops, in the server's order.
    void Tick()
    {
        players.Prepare();
        drops.Prepare();
        drops.UpdateAI();
        EntityNS::RebuildLocator(chunks, WorldNS::LOCATOR_PLAYER, players);
        drops.RebuildLocator();
        drops.Update();
        drops.MergeNearby();
        players.ForEachLive([&](PlayerNS::Entity& p) { drops.PickUpTouchingDrops(p); });
        drops.SyncToSessions(sessions);
    }
    void ResetAges()
    {
        drops.ForEachLive([](DropNS::Entity& d) { d.age = 0; });
    }

    // The peer: every box falls by the drops' gravity, moves freely and is swept.
    double PlainTick()
    {
        double sum = 0;
        for (EntityNS::Active& b : boxes) {
            b.StorePrevious();
            if (b.spy < 6.0) b.spy += 0.1;
            b.x += b.spx;
            b.y += b.spy;
            if (!collider.Move(b, false)) continue;
            b.x = b.resolved.x;
            b.y = b.resolved.y;
            b.spx = b.resolved.speedX;
            b.spy = b.HasState(EntityNS::STATE_STAND) ? 0.0 : b.resolved.speedY;
            sum += b.y;
        }
        return sum;
    }

    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{true, chunks, &table};
    PlayerNS::PlayerServer players;
    ItemRegistry registry;
    int ore = 0, rock = 0;
    DropNS::DropServer drops{chunks, collider, players};
    Sessions sessions;
    std::vector<EntityNS::Active> boxes;
};

World& TheWorld()
{
    static World world;
    return world;
}

double DropRound(World& w)
{
    w.ResetAges();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TICKS_PER_ROUND; ++i) w.Tick();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PlainRound(World& w)
{
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < TICKS_PER_ROUND; ++i) sum += w.PlainTick();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DropTick(benchmark::State& state)
{
    World& w = TheWorld();
    int ticks = 0;
    for (auto _ : state) {
        w.Tick();
        // No drop reaches its lifetime, however many ticks the library runs.
        if (++ticks % 1000 == 0) w.ResetAges();
    }
    w.ResetAges();
    state.counters["drops"] = w.drops.DropCount();
}

void BM_PlainBoxes(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(w.PlainTick());
    state.counters["boxes"] = static_cast<double>(w.boxes.size());
}

void BM_DropTickRatio(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        double bestDrops = 1e9, bestPlain = 1e9;
        for (int round = 0; round < 30; ++round) {
            bestDrops = std::min(bestDrops, DropRound(w));
            bestPlain = std::min(bestPlain, PlainRound(w));
        }
        state.counters["drops"] = w.drops.DropCount();
        state.counters["drop_ms_per_tick"] = bestDrops * 1e3 / TICKS_PER_ROUND;
        state.counters["plain_ms_per_tick"] = bestPlain * 1e3 / TICKS_PER_ROUND;
        state.counters["ratio"] = bestDrops / bestPlain;
        state.counters["packets"] = static_cast<double>(w.sessions.packets);
    }
}

} // namespace

BENCHMARK(BM_DropTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropTickRatio)->Iterations(1)->Unit(benchmark::kMillisecond);
