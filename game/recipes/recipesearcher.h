#pragma once
// RecipeSearcher: which recipe of a config the items of some slots make. Each input slot of a
// config has a table per match mode from ingredient keys to recipes; a search intersects the
// recipe sets the present items select, slot by slot and group by group, and never scans the
// recipe list. Among several matches the highest recipe id wins (a later recipe shadows an
// earlier one with the same inputs). Nothing is consumed by a search; PlanTake says what a take
// of the found recipe uses from each slot.
//
// A searcher holds scratch state only; it is not shared between threads. The store's tables are
// only read.
#include <cstdint>
#include <vector>

#include "recipes/recipedata.h"
#include "recipes/recipeidset.h"

class RecipeStore;
struct SPIE;

struct RecipeSlotItem {
    int32_t id = 0; // 0: an empty slot
    int32_t count = 0;
};

// The keys an item standing in a slot is looked up under: its id, its group's key and its
// ore-dictionary keys, in that order.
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

    // The highest recipe of the config that the input makes, 0 for none.
    int32_t Search(const RecipeStore& store, int32_t configId);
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
};
