/*
 * Turns the loaded item rows into shared Item records and resolves the item ids that native code
 * needs by name. Build runs after the rows have been read and copies them into records kept in the
 * registry's items map, where the two lookups find them by id or by name. WellKnownItemNames needs
 * the item names registered first; it fills g_wellKnownItems, which ClearWellKnownItemNames sets
 * back to zeros. GetWoolItemID resolves a valid colour index by name on each call and otherwise
 * falls back to white wool from that shared state.
 */
#include "items/item.h"

#include <exception>
#include <memory>
#include <string>

#include "core/kvscriptnotify.h"
#include "items/itemregistry.h"
#include "content/builtinnames.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"

// Written by WellKnownItemNames and set back to zeros when an item registry is destroyed.
WellKnownItemIds g_wellKnownItems;

// Walks ids from 1, since row 0 is a placeholder. An id that already has a record is skipped, so
// pointers handed out earlier stay valid, but a later change to its row does not reach the record.
void ItemRegistry::Build()
{
    const NameIdMapper& names = RootRegistry(ModKind::ITEM);
    for (int id = 1; id <= ItemCount(); ++id) {
        if (items.count(id)) continue;
        const ItemTypeData& r = rows[static_cast<size_t>(id)];
        auto item = std::make_shared<Item>();
        Item& i = *item;
        i.idName = names.GetName(id);
        i.maxStackSize = r.max;
        i.iconTextureLocation = r.iconTexture;
        i.entityTextureLocation = r.texture;
        i.iconColor = r.iconColor;
        i.iconColor2 = r.iconColor2;
        i.iconColor3 = r.iconColor3;
        i.iconColor4 = r.iconColor4;
        i.iconColor5 = r.iconColor5;
        i.iconColor6 = r.iconColor6;
        i.speed = r.speed;
        i.deviation = r.deviation;
        i.noConsumeChance = r.noConsumeChance;
        i.efficiency = r.efficiency;
        i.type = r.type;
        i.shootTimes = r.shootTimes;
        i.maxDurable = r.durable;
        i.coldTime = r.coldTime;
        i.entityWidth = r.entityWidth;
        i.entityHeight = r.entityHeight;
        i.entityOffsetX = r.entityOffsetX;
        i.entityOffsetY = r.entityOffsetY;
        i.handX = r.handX;
        i.handY = r.handY;
        i.blockID = r.blockId;
        // The wire id is kept for wires alone: a tool whose row says 3 gets 0 here.
        i.wireID = r.type == WIRES ? r.wireId : 0;
        i.toolGrade = r.toolGrade;
        i.usePosture = r.usePosture;
        i.ammoID = r.ammo;
        i.ammoLevel = r.ammoLevel;
        i.shootProjectileID = r.shootProjectileId;
        i.projectileID = r.projectileId;
        i.fuelTime = r.fuelTime;
        i.fuelReturnItemID = r.fuelReturnId;
        i.useSoundID = r.useSound;
        i.useSoundGroupID = r.useSoundGroup;
        // The attack numbers are stored twice, grouped here and as the separate damage, knockBack
        // and crit fields below, so both copies must change together.
        i.baseAttack = BaseAttack{r.damage, r.knockBack, r.crit};
        i.defense = r.defense;
        i.addHealth = r.addHealth;
        i.addMagic = r.addMagic;
        i.addMaxMagic = r.addMaxMagic;
        i.food = r.food;
        i.foodSaturation = r.foodSaturation;
        i.damage = r.damage;
        i.knockBack = r.knockBack;
        i.crit = r.crit;
        i.consumeMana = r.consumeMana;
        i.antiLava = r.antiLava;
        // True for tools, and for items of other types that the row marks as hand lights.
        i.hasEntity = r.type == TOOLS || r.isHandLight;
        i.isBlock = r.type == BLOCKS;
        i.isTool = r.type == TOOLS;
        i.isMaterial = r.type == MATERIALS;
        i.isProjectile = r.type == PROJECTILES;
        i.isWire = r.type == WIRES;
        i.twoHands = r.twoHands;
        i.shootable = r.shootable;
        i.showHair = r.showHair;
        i.eatable = r.eatable;
        i.eatReturnID = r.eatReturnId;
        i.canThrow = r.canThrow;
        i.isSeed = r.isSeed;
        i.toolGradeName = r.toolGradeName;
        i.toolType = r.toolTypeName;
        for (const ItemBuff& b : r.buffs) i.buffs.Add(BuffNS::Entity{b.id, b.time});
        for (const ItemEnchantment& e : r.enchantments) i.enchantments.Add(EnchantmentNS::Entity{e.id, e.level});
        i.oreDictionaryIDs = r.oreDictionaryIds;
        i.firePoints = r.firePoints;
        i.groupID = r.group;
        // Borrowed, not owned: the mod must stay alive as long as pMod is used.
        i.pMod = r.mod;
        i.id = id;
        items.emplace(id, std::move(item));
    }
}

// The registry keeps ownership, so the pointer must not be used once the items map is cleared. Id
// 0 and ids that Build has not reached are reported and thrown.
const Item* ItemRegistry::GetItemByID(int id) const
{
    auto it = items.find(id);
    if (it == items.end()) Kelvane::ReportAndThrow("Cannot get item from ItemRegistry: %d", id);
    return it->second.get();
}

// A null mod looks the name up in the root registry; otherwise the mod's own item registry
// translates it. A standard exception from either lookup is caught and reported with the name,
// which tells more than an id.
const Item* ItemRegistry::GetItemByIDName(const Mod* mod, const std::string& name) const
{
    try {
        const NameIdMapper& registry = mod ? mod->registries[ModKind::ITEM] : RootRegistry(ModKind::ITEM);
        return GetItemByID(registry.GetID(name));
    } catch (const std::exception&) {
        Kelvane::ReportAndThrow("Cannot get item from ItemRegistry: %s", name.c_str());
    }
}

namespace {

// Pairs a name with the field of WellKnownItemIds that receives its id, so one loop can fill them.
struct Name {
    const char* name;
    int32_t WellKnownItemIds::*id; // null: only resolved
};

const Name kItems[] = {
    {"dirt", nullptr},
    {"grass_sword", &WellKnownItemIds::grassSword},
    {"grass_axe", &WellKnownItemIds::grassAxe},
    {"grass_pickaxe", &WellKnownItemIds::grassPickaxe},
    {"bowl", &WellKnownItemIds::bowl},
    {"glass_bottle", &WellKnownItemIds::glassBottle},
    {"bucket_empty", &WellKnownItemIds::bucketEmpty},
    {"bucket_milk", &WellKnownItemIds::bucketMilk},
    {"bucket_lava", &WellKnownItemIds::bucketLava},
    {"bucket_water", &WellKnownItemIds::bucketWater},
    {"bone_meal", &WellKnownItemIds::boneMeal},
    {"blaze_rod", nullptr},
    {"blaze_powder", &WellKnownItemIds::blazePowder},
    {"book", &WellKnownItemIds::book},
    {"ender_pearl", &WellKnownItemIds::enderPearl},
    {"enchanted_book", &WellKnownItemIds::enchantedBook},
    {"totem_of_undying", nullptr},
    {"cake_piece", &WellKnownItemIds::cakePiece},
    {"wheat", nullptr},
    {"seed", &WellKnownItemIds::seed},
    {"carrot", nullptr},
    {"potato", nullptr},
    {"nether_wart", nullptr},
    {"mushroom_stew", &WellKnownItemIds::mushroomStew},
    {"potion_water", nullptr},
    {"wool_white", &WellKnownItemIds::woolWhite},
    {"red_wire", &WellKnownItemIds::redWire},
    {"green_wire", &WellKnownItemIds::greenWire},
    {"blue_wire", &WellKnownItemIds::blueWire},
    {"yellow_wire", &WellKnownItemIds::yellowWire},
    {"egg", nullptr},
    {"mana_piece", &WellKnownItemIds::manaPiece},
    {"wood_oak", nullptr},
    {"sapling_oak", nullptr},
    {"apple", nullptr},
    {"wood_birch", nullptr},
    {"sapling_birch", nullptr},
    {"wood_spruce", nullptr},
    {"sapling_spruce", nullptr},
    {"wood_jungle", nullptr},
    {"sapling_jungle", nullptr},
    {"cocoa_bean", nullptr},
    {"wood_acacia", nullptr},
    {"sapling_acacia", nullptr},
    {"wood_dark_oak", nullptr},
    {"sapling_dark_oak", nullptr},
    {"sapling_cactus", nullptr},
    {"wood_tainted", nullptr},
    {"sapling_tainted", nullptr},
    {"wood_palm", nullptr},
    {"sapling_palm", nullptr},
    {"sapling_bare_oak", nullptr},
    {"wood_volcano", nullptr},
    {"sapling_volcano", nullptr},
    {"sugar_cane", nullptr},
};
// Adding or removing an entry must change this count too, or the build stops.
static_assert(sizeof(kItems) / sizeof(kItems[0]) == 55, "the base content's well-known items");

} // namespace

// A name with a null field is still looked up, so missing base content such as "dirt" shows while
// loading and not later in play. When a name throws, the fields of the entries before it are
// already set.
void WellKnownItemNames()
{
    const NameIdMapper& root = RootRegistry(ModKind::ITEM);
    for (const Name& n : kItems) {
        const int32_t id = root.GetID(n.name);
        if (n.id) g_wellKnownItems.*(n.id) = id;
    }
}

void ClearWellKnownItemNames() { g_wellKnownItems = WellKnownItemIds(); }

// For example, 0 and 15 are looked up by name, while -1 and 16 return the stored white wool id,
// which is 0 before WellKnownItemNames has run.
int32_t GetWoolItemID(int colourIndex)
{
    if (colourIndex < 0 || colourIndex > 15) return g_wellKnownItems.woolWhite;
    return RootRegistry(ModKind::ITEM).GetID(std::string("wool_") + DyeColorNames[static_cast<size_t>(colourIndex)]);
}
