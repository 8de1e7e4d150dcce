#pragma once
// AdvancementRegistry: the advancements mods name in "data\advancements.json" (an array of objects
// mapping names to advancement objects) and in their "advancements" object folder. The register
// phase gives the names their ids (and the completion trie its names); the initialize phase reads
// each object: its cell on the screen's grid, its icon item, its parent and the side the parent's
// link arrives on, whether it shows a tip and is announced, and its trigger with one condition.
//
// The screen's grid is 256 x 256 cells, so "cellX" and "cellY" outside 0..255 are refused with the
// key named (the loader adds the file), as is a parent that is the advancement itself.
//
// Filled on the loading thread before the game data are marked loaded; only read afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "content/contentstore.h"

namespace Kelvane {
class Json;
}
class Mod;

namespace AdvanceNS {

// The side of a cell on which the link from the parent arrives.
enum ParentSide : int32_t { LEFT = 0, TOP = 1, BOTTOM = 2, RIGHT = 3 };

// The triggers, with the ids their fixed registration order gives them.
enum Trigger : int32_t {
    NO_TRIGGER = 0,
    OPEN_ADVANCE_UI = 1,
    GET_ITEM_GROUP = 2,
    GET_ITEM = 3,
    GET_CRAFTING_ITEM = 4,
    GET_CRAFTING_ITEM_GROUP = 5,
    KILL_ENEMY = 6,
    OPEN_PORTAL = 7,
    MAGIC_LIMIT_UP = 8,
    GO_NETHER_BIOME = 9,
    KILL_TARGET_NPC = 10,
    SNOW_QUEEN_WAKE = 11,
    SNOW_QUEEN_KILLED = 12,
    NETHER_DESTROYER_WAKE = 13,
    NETHER_DESTROYER_KILLED = 14,
    GET_ITEM_SUB_GROUP = 15,
    FULL_WEAR_SUB_GROUP = 16,
    TRIGGER_COUNT = 16,
};

// One advancement. A new record is all zero.
struct Data {
    static constexpr int32_t GRID_SIZE = 256;

    int32_t cellX = 0;
    int32_t cellY = 0;
    int32_t itemId = 0;
    int32_t parentId = 0;
    int32_t parentSide = LEFT;
    bool showTip = false;
    bool broadcase = false;
    int32_t triggerId = NO_TRIGGER;
    int32_t conditionId = 0;
};

// The condition key a trigger reads from "conditions" ("" for none) and the kind of its value
// (a ModKind), -1 for none.
const char* ConditionKey(int32_t trigger);
int ConditionKind(int32_t trigger);

} // namespace AdvanceNS

class AdvancementRegistry : public ContentStore {
public:
    AdvancementRegistry();
    ~AdvancementRegistry() override;
    AdvancementRegistry(const AdvancementRegistry&) = delete;
    AdvancementRegistry& operator=(const AdvancementRegistry&) = delete;

    // Register phase of one mod: the names of the file (elements and members in order), then of
    // the folder. Errors "data\advancements.json Register Error:\n..." or "<path> Register Error".
    void Register(Mod& mod);
    void RegisterName(Mod& mod, const std::string& name);
    // Initialize phase: the objects of the file (its errors read "Register Error" here too), then
    // of the folder ("<path> Initialize Error:\n...").
    void Initialize(Mod& mod);
    // One advancement object into the record of the name's id; keys not known are ignored. A
    // failing object leaves the record as it was.
    void ReadTrigger(Mod& mod, const std::string& name, const Kelvane::Json& object);

    // The number of records: the highest id + 1 (entry 0 is never an advancement).
    int32_t Size() const { return static_cast<int32_t>(m_records.size()); }
    // The highest advancement id.
    int32_t Count() const { return Size() - 1; }
    // The record of an id from 0 to Count() (0: the blank entry), else null.
    const AdvanceNS::Data* Find(int32_t id) const;
    AdvanceNS::Data& At(int32_t id);
    // Sizes the table to count + 1 records (tests and tools without a mod).
    void Resize(int32_t count);

private:
    std::vector<AdvanceNS::Data> m_records;
};

// The registry while the game's content stores exist, else null.
extern AdvancementRegistry* g_advancementRegistry;

// Looks up the 16 triggers (each must exist) and the advancement "inventory", whose id becomes
// g_inventoryAdvancementId; the first missing name throws "Cannot get id from key: \"%s\"\n".
void WellKnownAdvancementTriggers();
