#pragma once
// RecipeSearcher: which recipe of a config the items of some slots make. A finished store looks
// the whole grid up (QuickTables: a hash of the arranged ids for recipes of plain items; the
// occupied slots and the end slots' keys for the others), checking each recipe it finds slot by
// slot. Before Finish (or after a recipe read later) each input slot's table per match mode,
// from ingredient keys to recipes, is used: the recipe sets the present items select are
// intersected slot by slot and group by group. Neither scans the recipe list. Among several matches the highest recipe id wins (a later recipe shadows an
// earlier one with the same inputs). Nothing is consumed by a search; PlanTake says what a take
// of the found recipe uses from each slot.
//
// A searcher holds scratch state only; it is not shared between threads. The store's tables are
// only read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "recipes/recipedata.h"
#include "recipes/recipeidset.h"
#include "recipes/recipestore.h"

struct SPIE;

struct RecipeSlotItem {
    int32_t id = 0; // 0: an empty slot
    int32_t count = 0;
};

// The keys an item standing in a slot is looked up under: its id, its group's key and its
// ore-dictionary keys, in that order. Its id is its only key below RecipeNS::GROUP_KEY_BASE (the
// whole-grid tables find recipes of plain items by the ids alone).
class RecipeItemKeys {
public:
    virtual ~RecipeItemKeys() = default;
    virtual void KeysOf(int32_t itemId, std::vector<int32_t>& keys) const;
};

class RecipeSearcher {
public:
    // keys: where items' groups and ore-dictionary entries come from (null: the item registry's).
    explicit RecipeSearcher(const RecipeItemKeys* keys = nullptr);

    // The slots searched, one per input slot of the config (missing ones count as empty, extra
    // ones are ignored).
    std::vector<RecipeSlotItem> input;

    // The highest recipe of the config that the input makes, 0 for none. Through the config's
    // whole-grid tables when they are current, else through its slots' tables; both give the same.
    int32_t Search(const RecipeStore& store, int32_t configId);
    // The same through the slots' tables only (what the whole-grid tables are checked against).
    int32_t SearchBySlots(const RecipeStore& store, int32_t configId);
    // The same over legacy slots (an empty slot is {0, 0}).
    int32_t SearchFromSlots(const RecipeStore& store, int32_t configId, const SPIE* slots, int32_t count);

    // What a take of the recipe uses from each input slot: the recipe's counts mapped back
    // through the alignment and the order-free arrangement of each group. False (take left
    // empty) when the input does not hold the recipe's inputs.
    bool PlanTake(const RecipeStore& store, int32_t recipeId, std::vector<int32_t>& take);

private:
    struct Work {
        int32_t id = 0;
        int32_t count = 0;
        int32_t origin = -1; // the input slot it came from (the first of a merged run)
        int32_t keyBegin = 0; // its item's keys: m_keyPool[keyBegin, keyEnd)
        int32_t keyEnd = 0;
    };
    int32_t SearchWith(const RecipeStore& store, int32_t configId, bool quick);
    int32_t QuickSearch(const RecipeStore& store, const RecipeNS::RecipeConfig& config);
    // Every group's slots arranged for a mode (POSITIONAL: aligned; SORTED: largest id first;
    // MERGED: equal ids merged), made on first use in a search.
    const Work* ModeWork(const RecipeNS::RecipeConfig& config, int mode);
    // Whether the recipe's inputs are in the input as the modes (one per group) arrange it.
    bool Holds(const RecipeStore& store, const RecipeNS::RecipeConfig& config, const std::vector<int32_t>& modes,
               int32_t recipe);
    // The keys of the item in an input slot, looked up on first use in a search.
    void KeysOfSlot(int32_t slot, const int32_t*& begin, const int32_t*& end);
    void ArrangeInto(const RecipeNS::SourceGroup& group, Work* out) const;
    // How far an aligning group's slots move toward slot 0 (0 for a group that does not align).
    int32_t AlignShift(const RecipeNS::SourceGroup& group) const;
    // A group's input summed per mode as the store sums a recipe of plain items for its table.
    // shift: the group's AlignShift.
    void SumGroup(const RecipeNS::SourceGroup& group, int32_t shift, std::array<uint64_t, RecipeNS::MODE_COUNT>& sums) const;
    // Holds for one group in place, read straight from the input.
    bool HoldsInPlace(const RecipeNS::SourceGroup& group, const RecipeStore::InputKey* want, int32_t shift);
    static void SortSpan(Work* work, size_t n);
    static void MergeSpan(Work* work, size_t n, std::vector<std::vector<int32_t>>* runOf);
    bool MatchGroup(const RecipeStore& store, const RecipeNS::SourceGroup& group, bool& started);
    void MatchInMode(const RecipeStore& store, const RecipeNS::SourceGroup& group, int mode, bool& modeStarted);
    void CollectForKey(const RecipeStore& store, const RecipeIndex& table, int32_t key, int32_t slot, int32_t count);
    // The group's slots into work: aligned to the top-left corner when the group aligns.
    void Arrange(const RecipeNS::SourceGroup& group);
    void SortWork();
    // Merges runs of equal ids into their first entry; runOf[i] lists the work entries merged
    // into entry i.
    void MergeWork(std::vector<std::vector<int32_t>>* runOf);

    const RecipeItemKeys* m_keys;
    RecipeIdSet m_result;
    RecipeIdSet m_groupResult;
    RecipeIdSet m_modeResult[RecipeNS::MODE_COUNT];
    RecipeIdSet m_slotCandidates;
    RecipeIdSet m_keyCandidates;
    std::vector<Work> m_work;
    // The keys of the group's items, looked up once per group.
    std::vector<int32_t> m_keyPool;
    // The whole-grid search's arrangements per mode, and its keys per input slot (a range of
    // m_keyPool, looked up in this search when its stamp is the search's).
    std::vector<Work> m_modeWork[RecipeNS::MODE_COUNT];
    bool m_modeReady[RecipeNS::MODE_COUNT] = {};
    struct SlotKeys {
        uint32_t stamp = 0;
        int32_t begin = 0;
        int32_t end = 0;
    };
    std::vector<SlotKeys> m_slotKeys;
    uint32_t m_keyStamp = 0;
    std::vector<std::array<uint64_t, RecipeNS::MODE_COUNT>> m_groupSums;
    // Each group's AlignShift in the current whole-grid search.
    std::vector<int32_t> m_groupShifts;
    struct Probe {
        const RecipeShapeTable* table;
        uint64_t hash;
        const std::vector<int32_t>* modes;
    };
    std::vector<Probe> m_probes;
};
