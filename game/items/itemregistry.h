#pragma once
// ItemRegistry: the item types of every mod, one ItemTypeData row per item id, filled from
// "data\\items.json" and the items object folder, with the tables that group items (item groups
// and root groups, the ore dictionary), the tool grades and the ammo kinds; and, once every mod
// is read, the shared Item records built from the rows. Created empty with the game's content
// stores; written by the loading thread alone, only read afterwards.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/texture.h"
#include "blocks/toolgradelookup.h"
#include "content/contentstore.h"
#include "content/nameidmapper.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"

class Mod;
struct Item;
class ItemScriptHost;

enum ItemType : int32_t { NOTYPE = 0, BLOCKS = 1, TOOLS = 2, MATERIALS = 3, WIRES = 4, PROJECTILES = 5, CHESTS = 6 };

struct ItemBuff {
    int32_t id = 0;
    int32_t time = 0;
};
struct ItemEnchantment {
    int32_t id = 0;
    uint8_t level = 0;
};

struct ItemTypeData {
    std::vector<ItemBuff> buffs;
    std::vector<ItemEnchantment> enchantments;
    Kelvane::ArrayList<int> oreDictionaryIds;
    Kelvane::ArrayList<Kelvane::Vector2T<double>> firePoints;
    int32_t toolType = 0;
    int32_t toolGrade = 0;
    std::string toolGradeName;
    std::string toolTypeName;
    Mod* mod = nullptr;
    Kelvane::TextureLocation iconTexture;
    Kelvane::TextureLocation texture;
    uint32_t iconColor = 0, iconColor2 = 0, iconColor3 = 0, iconColor4 = 0, iconColor5 = 0, iconColor6 = 0;
    uint32_t modColor = 0;
    int32_t group = 0;
    int32_t subGroup = 0;
    int32_t type = NOTYPE;
    double speed = 0.0;
    double deviation = 0.0;
    double noConsumeChance = 0.0;
    int32_t shootTimes = 0;
    int32_t shootProjectileId = 0;
    int32_t useSound = 0;
    int32_t useSoundGroup = 0;
    int32_t max = 0;
    int32_t handX = 0, handY = 0;
    int32_t fireX = 0, fireY = 0;
    int32_t entityOffsetX = 0, entityOffsetY = 0, entityWidth = 0, entityHeight = 0;
    int32_t holdType = 0;
    int32_t blockId = 0;
    int32_t liquidId = 0;
    int32_t ai = 0;
    int32_t ammo = 0;
    int32_t projectileId = 0;
    int32_t ammoLevel = 0;
    int32_t special = 0;
    int32_t usePosture = 0;
    int32_t wireId = 0;
    int32_t durable = 0;
    int32_t fuelTime = 0;
    int32_t euFuelTotal = 0;
    int32_t fuelReturnId = 0;
    int32_t eatReturnId = 0;
    int32_t damage = 0, coldTime = 0, defense = 0, knockBack = 0, crit = 0, food = 0, foodSaturation = 0;
    int32_t addHealth = 0, addMagic = 0, addMaxMagic = 0, consumeMana = 0;
    float efficiency = 0.0f;
    bool enabled = false, showHair = false, eatable = false, twoHands = false, backForce = false, hasMod = false;
    bool isModCovering = false, isNoBreaking = false, isNoLoss = false, isArmor = false, isHandLight = false;
    bool antiLava = false, isSeed = false, dropable = false, attachThrowable = false, shootable = false;
    bool canThrow = false, watchMouse = false, noEnchanted = false, onTest = false;
};

struct ItemGroupItems {
    std::vector<int32_t> allItemIds;
    Kelvane::ArrayList<int> enabledItemIds;
};

struct ItemRootGroup {
    std::string name;
    Kelvane::ArrayList<int> groupIds;
    int32_t iconItemId = 0;
};

// Tool-grade names and their priorities; a name keeps the first priority it was given.
class ToolGradeTable : public ToolGradeLookup {
public:
    // The priority of the name, 0 when unknown.
    int32_t Find(const std::string& name) const override;
    void Insert(const std::string& name, int32_t priority) { m_map.emplace(name, priority); }
    size_t Size() const { return m_map.size(); }
    void Clear() { m_map.clear(); }

private:
    NameMap m_map;
};

class ItemRegistry : public ContentStore {
public:
    // Stack sizes by item type; a NOTYPE item keeps the "max" of its definition, within 0..MAX_STACK.
    static constexpr int32_t MAX_STACK = 9999;
    // Wire colours an item may lay: 1 red, 2 green, 3 blue, 4 yellow (0 none).
    static constexpr int32_t MAX_WIRE_ID = 4;

    ItemRegistry();
    ~ItemRegistry() override;
    ItemRegistry(const ItemRegistry&) = delete;
    ItemRegistry& operator=(const ItemRegistry&) = delete;

    void Register(Mod& mod);
    void Initialize(Mod& mod);
    // Appends every item id, 1 to ItemCount() in increasing order, to item group 0 (the enabled
    // ones to its enabled list too), so that group 0 lists every item after the items that have
    // no group of their own. Run once, after every mod is read.
    void ListEveryItemInGroupZero();
    // Builds the Item records once every mod is read.
    void Finish() override { Build(); }
    void Build();
    void Clear();

    // The number of item ids, the highest id.
    int ItemCount() const { return static_cast<int>(rows.size()) - 1; }
    // The row of an id from 1 to ItemCount(); another id throws std::out_of_range.
    const ItemTypeData& Row(int id) const;
    // The record of an id; an id without one is reported to scripts and thrown
    // ("Cannot get item from ItemRegistry: %d").
    const Item* GetItemByID(int id) const;
    // The record of a name as the mod's item registry resolves it (the root's when mod is null);
    // an unknown name is reported and thrown ("Cannot get item from ItemRegistry: %s").
    const Item* GetItemByIDName(const Mod* mod, const std::string& name) const;

    std::vector<ItemTypeData> rows;
    std::vector<ItemGroupItems> groupItems;
    std::vector<ItemRootGroup> rootGroups;
    std::vector<Kelvane::ArrayList<int>> oreDictionaryItems;
    ToolGradeTable toolGrades;
    std::unordered_map<int32_t, std::shared_ptr<Item>> items;

    // The item scripts' host that item stacks reach their scripts through (not owned; null: stacks
    // carry no script state). Installed by the script host while it exists.
    void SetScriptHost(ItemScriptHost* host) { m_scriptHost = host; }
    ItemScriptHost* ScriptHost() const { return m_scriptHost; }

private:
    ItemScriptHost* m_scriptHost = nullptr;

    void ReadItem(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ReadGroups(const Kelvane::Json& config);
    void RegisterName(Mod& mod, const std::string& name);
};

// The registry while the game's content stores exist, else null.
extern ItemRegistry* g_itemRegistry;
