// A server tick of the data watchers of 32 sessions, each session's player with its watcher (its
// backpack, equipment, ender and trash slots) and an open 30-slot container window over backpack
// cells 10-39; every tick 5% of the windows' slots change (48 of 960: a stack's count). The tick:
// every watcher collects its changes, each session gets its player's and its window's changes
// written into its stream (what client-bound 86 and 89 carry), every watcher ends its tick.
//
// The peer copies the same changed slots' bytes into per-session streams by hand: for each
// session it walks its player's 105 slots and its window's 30, writes the changed ones (count,
// then index and the slot's change form, the same bytes) and clears the player's marks. The slots
// keep their change marks themselves, so both have to look at every slot.
//
// Ratio: BM_WatcherTick / BM_PlainCopy (ContainerSyncRatio reports both and the ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "containers/basecontainer.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "net/watchersync.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"

namespace {

constexpr int SESSIONS = 32;
constexpr int WINDOW = 30;
constexpr int FIRST_CELL = 10;
constexpr int CHANGES = SESSIONS * WINDOW * 5 / 100;

struct Items {
    ItemRegistry registry;
    Items()
    {
        ClearRootRegistries();
        RootRegistry(ModKind::ITEM).Register("dirt");
        ItemTypeData row;
        row.type = BLOCKS;
        row.max = 64;
        registry.rows.push_back(row);
        registry.Build();
    }
};

Items& TheItems()
{
    static Items items;
    return items;
}

struct World {
    PlayerNS::PlayerServer players;
    std::vector<PlayerNS::Entity*> list;
    std::vector<std::shared_ptr<BaseContainer>> windows;
    std::vector<Kelvane::ByteStream> streams{SESSIONS};
    uint32_t random = 12345;
    int tick = 0;

    World()
    {
        for (int i = 0; i < SESSIONS; ++i) {
            Account account;
            account.name = "P" + std::to_string(i);
            PlayerNS::Entity* p = players.GetPlayer(players.CreatePlayer(512.0 * 16, 380.0 * 16, account));
            for (int c = 0; c < 50; ++c)
                p->backpackInventory->GetSlot(c)->PushStack(ItemStack::Create(TheItems().registry.GetItemByID(1), 10));
            auto window = std::make_shared<BaseContainer>(true, nullptr, ContainerScripts::NO_REF, 1, 0, 0);
            for (int c = 0; c < WINDOW; ++c) window->AddSlotToContainer(p->backpackInventory, FIRST_CELL + c, false);
            p->AddOpenContainer(window);
            p->containerElements.back().state = 2;
            list.push_back(p);
            windows.push_back(window);
        }
    }
    // 48 of the windows' slots change their count.
    void Change()
    {
        for (int k = 0; k < CHANGES; ++k) {
            random = random * 1194211693u + 12345u;
            const uint32_t r = random >> 16;
            PlayerNS::Entity* p = list[r % SESSIONS];
            ItemStack& s = *p->backpackInventory->GetSlot(FIRST_CELL + int(r / SESSIONS % WINDOW))->GetStack();
            s.SetStackSize(s.GetStackSize() == 10 ? 11 : 10);
        }
        ++tick;
    }
    void WatcherTick()
    {
        Change();
        for (PlayerNS::Entity* p : list) PlayerNS::CollectWatchers(*p);
        for (int s = 0; s < SESSIONS; ++s) {
            Kelvane::ByteStream& out = streams[size_t(s)];
            out.Clear();
            PlayerNS::Entity& p = *list[size_t(s)];
            p.dataWatcher.WriteChangedFor(s, out);
            windows[size_t(s)]->dataWatcher.WriteChangedFor(s, out);
            windows[size_t(s)]->dataWatcher.EndTick();
        }
        for (PlayerNS::Entity* p : list) PlayerNS::EndWatchers(*p);
    }
    // The same bytes by hand.
    void PlainTick()
    {
        Change();
        int32_t changed[135];
        for (int s = 0; s < SESSIONS; ++s) {
            Kelvane::ByteStream& out = streams[size_t(s)];
            out.Clear();
            PlayerNS::Entity& p = *list[size_t(s)];
            const Inventory* inventories[] = {p.backpackInventory.get(), p.equipmentInventory.get(), p.enderInventory.get(),
                                              p.trashInventory.get()};
            int n = 0, index = 0;
            for (const Inventory* inv : inventories)
                for (int i = 0; i < inv->GetSlotCount(); ++i, ++index)
                    if (inv->GetSlotRaw(i)->HasChanges()) changed[n++] = index;
            if (n) {
                out.WriteVarUInt(uint32_t(n));
                for (int k = 0; k < n; ++k) {
                    out.WriteVarUInt(uint32_t(changed[k]));
                    p.backpackInventory->GetSlotRaw(changed[k])->WriteChanges(out); // changes lie in the backpack
                }
            }
            n = 0;
            for (int c = 0; c < WINDOW; ++c)
                if (p.backpackInventory->GetSlotRaw(FIRST_CELL + c)->HasChanges()) changed[n++] = c;
            if (n) {
                out.WriteVarUInt(uint32_t(n));
                for (int k = 0; k < n; ++k) {
                    out.WriteVarUInt(uint32_t(changed[k]));
                    p.backpackInventory->GetSlotRaw(FIRST_CELL + changed[k])->WriteChanges(out);
                }
            }
            for (const Inventory* inv : inventories)
                for (int i = 0; i < inv->GetSlotCount(); ++i) {
                    Slot* slot = inv->GetSlotRaw(i);
                    if (slot->HasChanges()) slot->ClearChanges();
                }
        }
    }
    size_t Bytes() const
    {
        size_t n = 0;
        for (const Kelvane::ByteStream& s : streams) n += s.Count();
        return n;
    }
};

void Settle(World& w)
{
    // The first ticks send the stacks pushed at set-up.
    for (int i = 0; i < 2; ++i) w.WatcherTick();
}

void BM_WatcherTick(benchmark::State& state)
{
    World w;
    Settle(w);
    for (auto _ : state) w.WatcherTick();
    state.counters["bytes"] = static_cast<double>(w.Bytes());
}
BENCHMARK(BM_WatcherTick)->Unit(benchmark::kMicrosecond);

void BM_PlainCopy(benchmark::State& state)
{
    World w;
    Settle(w);
    for (auto _ : state) w.PlainTick();
    state.counters["bytes"] = static_cast<double>(w.Bytes());
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond);

// Both in one run: the best of many alternating rounds of each, and their ratio. Both worlds
// change the same slots in the same order, so they write the same bytes.
void BM_ContainerSyncRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        World watcher, plain;
        Settle(watcher);
        Settle(plain);
        const int ticks = 64;
        double bestWatcher = 1e9, bestPlain = 1e9;
        bool same = true;
        for (int round = 0; round < 60; ++round) {
            auto t0 = Clock::now();
            for (int i = 0; i < ticks; ++i) watcher.WatcherTick();
            auto t1 = Clock::now();
            for (int i = 0; i < ticks; ++i) plain.PlainTick();
            auto t2 = Clock::now();
            bestWatcher = std::min(bestWatcher, std::chrono::duration<double>(t1 - t0).count() / ticks);
            bestPlain = std::min(bestPlain, std::chrono::duration<double>(t2 - t1).count() / ticks);
            for (int s = 0; s < SESSIONS; ++s) {
                const Kelvane::ByteStream& a = watcher.streams[size_t(s)];
                const Kelvane::ByteStream& b = plain.streams[size_t(s)];
                same = same && a.Count() == b.Count() && std::equal(a.Data(), a.Data() + a.Count(), b.Data());
            }
        }
        state.counters["watcher_us"] = bestWatcher * 1e6;
        state.counters["plain_us"] = bestPlain * 1e6;
        state.counters["ratio"] = bestWatcher / bestPlain;
        state.counters["same_bytes"] = same ? 1 : 0;
        state.counters["bytes_per_tick"] = static_cast<double>(watcher.Bytes());
    }
}
BENCHMARK(BM_ContainerSyncRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
