// The advancement triggers: 8 players each gaining 1,000 stacks a tick (each stack an item event:
// get_item, get_item_group, get_item_sub_group) against a table of 300 advancements, through the
// players' per-trigger lists (PlayerNS::Advancements::FireItem), against the plain peer -- one
// array of condition ids per trigger, scanned for every stack, a match marked and taken out. Both
// start every tick from the same unfinished sets, so both finish the same advancements; the goal
// is the game within 1.5x of the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "advancements/advancementregistry.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "kvinturn.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"

namespace {

constexpr int ITEMS = 1000;
constexpr int ADVANCEMENTS = 300;
constexpr int PLAYERS = 8;
constexpr int STACKS = 1000;

struct TriggerWorld {
    TriggerWorld()
    {
        items.rows.resize(ITEMS + 1);
        for (int id = 1; id <= ITEMS; ++id) {
            items.rows[static_cast<size_t>(id)].group = 1 + id % 12;
            items.rows[static_cast<size_t>(id)].subGroup = id % 40 == 0 ? 1 + id % 7 : 0;
        }
        table.Resize(ADVANCEMENTS);
        for (int id = 1; id <= ADVANCEMENTS; ++id) {
            AdvanceNS::Data& a = table.At(id);
            // Item conditions over the whole range, most never met in a tick; groups and
            // sub-groups a few.
            if (id % 10 == 0) {
                a.triggerId = AdvanceNS::GET_ITEM_GROUP;
                a.conditionId = 1 + id % 12;
            } else if (id % 10 == 1) {
                a.triggerId = AdvanceNS::GET_ITEM_SUB_GROUP;
                a.conditionId = 1 + id % 7;
            } else if (id % 10 == 2) {
                a.triggerId = AdvanceNS::KILL_ENEMY;
            } else {
                a.triggerId = AdvanceNS::GET_ITEM;
                a.conditionId = 1 + (id * 37) % (ITEMS * 4);
            }
        }
        for (int s = 0; s < STACKS; ++s) stacks.push_back(1 + (s * 7919) % ITEMS);
        players.resize(PLAYERS);
        Reset();
    }
    void Reset()
    {
        for (auto& p : players) p.advancements.Reset();
    }

    ItemRegistry items;
    AdvancementRegistry table;
    std::vector<PlayerNS::Entity> players;
    std::vector<int32_t> stacks;
};

// The peer: per player, one array of {condition, id} per item trigger and a finished flag per id.
struct PlainTriggers {
    struct Waiting {
        int32_t condition;
        int32_t id;
    };
    std::vector<Waiting> byItem, byGroup, bySubGroup;
    std::vector<uint8_t> finished;

    void Reset(const AdvancementRegistry& table)
    {
        byItem.clear();
        byGroup.clear();
        bySubGroup.clear();
        finished.assign(static_cast<size_t>(table.Size()), 0);
        for (int id = 1; id < table.Size(); ++id) {
            const AdvanceNS::Data& a = *table.Find(id);
            if (a.triggerId == AdvanceNS::GET_ITEM) byItem.push_back({a.conditionId, id});
            else if (a.triggerId == AdvanceNS::GET_ITEM_GROUP) byGroup.push_back({a.conditionId, id});
            else if (a.triggerId == AdvanceNS::GET_ITEM_SUB_GROUP) bySubGroup.push_back({a.conditionId, id});
        }
    }
    int Scan(std::vector<Waiting>& list, int32_t value)
    {
        int n = 0;
        for (size_t i = 0; i < list.size();) {
            if (list[i].condition == value) {
                finished[static_cast<size_t>(list[i].id)] = 1;
                list.erase(list.begin() + static_cast<ptrdiff_t>(i));
                ++n;
            } else {
                ++i;
            }
        }
        return n;
    }
    int Item(const ItemRegistry& items, int32_t itemId)
    {
        const ItemTypeData& row = items.rows[static_cast<size_t>(itemId)];
        return Scan(byItem, itemId) + Scan(byGroup, row.group) + Scan(bySubGroup, row.subGroup);
    }
};

void BM_AdvancementTriggersAgainstPlainArraysInTurn(benchmark::State& state)
{
    TriggerWorld world;
    std::vector<PlainTriggers> plain(PLAYERS);
    for (auto& p : plain) p.Reset(world.table);
    int oursFinished = 0, plainFinished = 0;
    KvBench::InTurn<std::micro>(
        state, {"game_us", "plain_us"},
        [&] {
            for (PlayerNS::Entity& p : world.players)
                for (int32_t item : world.stacks) oursFinished += PlayerNS::Advancements::FireItem(p, item, nullptr);
        },
        [&] {
            for (PlainTriggers& p : plain)
                for (int32_t item : world.stacks) plainFinished += p.Item(world.items, item);
        },
        [&] {
            if (oursFinished != plainFinished) state.SkipWithError("the two sides finished different advancements");
            world.Reset();
            for (auto& p : plain) p.Reset(world.table);
        });
    state.counters["finished_per_tick"] = static_cast<double>(oursFinished) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AdvancementTriggersAgainstPlainArraysInTurn)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
