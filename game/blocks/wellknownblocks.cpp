/*
 * Binds the names that game code refers to directly to the numeric ids the registries gave them.
 * Static tables pair each name with an optional field of the global id record, and one template
 * walks a table, looks up each name in the root registry of its kind and stores the id where a
 * field is given. The binding must run after the names are registered and before code compares
 * against the ids. The sub-group test at the end reads the block table instead of this record.
 */
#include "blocks/wellknownblocks.h"

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"

WellKnownBlockIds g_wellKnownBlocks;

namespace {

// A pointer to member lets a constant table say which field of the global record receives the id.
struct Name {
    const char* name;
    int32_t WellKnownBlockIds::*id; // null: only resolved
};

// In binding order. Names without a field are looked up all the same: content relies on them.
const Name kBlocks[] = {
    {"farmland", &WellKnownBlockIds::farmland}, {"dirt", &WellKnownBlockIds::dirt},
    {"sugar_cane", &WellKnownBlockIds::sugarCane}, {"kelp", &WellKnownBlockIds::kelp},
    {"coarse_dirt", &WellKnownBlockIds::coarseDirt}, {"sandstone", &WellKnownBlockIds::sandstone},
    {"sand", &WellKnownBlockIds::sand}, {"soul_sand", nullptr}, {"tainted_dirt", nullptr}, {"flesh_dirt", nullptr},
    {"vine", &WellKnownBlockIds::vine}, {"tainted_vine", &WellKnownBlockIds::taintedVine},
    {"eyeball_vine", &WellKnownBlockIds::eyeballVine}, {"wet_sponge", &WellKnownBlockIds::wetSponge},
    {"ice", nullptr}, {"bedrock", &WellKnownBlockIds::bedrock}, {"aurora_block", nullptr}, {"aurora_pillar", nullptr},
    {"snow_glass_ball", &WellKnownBlockIds::snowGlassBall}, {"prismarine_mud", nullptr}, {"wheat", nullptr},
    {"carrot", nullptr}, {"potato", nullptr}, {"nether_wart", nullptr}, {"book", &WellKnownBlockIds::book},
    {"ender_chest", &WellKnownBlockIds::enderChest}, {"obsidian", &WellKnownBlockIds::obsidian}, {"cobweb", nullptr},
    {"mushroom_stem", &WellKnownBlockIds::mushroomStem},
    {"brown_mushroom_block", &WellKnownBlockIds::brownMushroomBlock}, {"cobblestone", nullptr}, {"stone", nullptr},
    {"snow", nullptr}, {"ice_cobblestone", nullptr}, {"red_sand_stone", nullptr}, {"tainted_stone", nullptr},
    {"andesite", nullptr}, {"diorite", nullptr}, {"granite", nullptr}, {"red_mushroom_block", nullptr},
    {"flesh_stone", nullptr}, {"flesh_gut", nullptr}, {"mycelium", nullptr}, {"volcano_dirt", nullptr},
    {"volcano_stone", nullptr}, {"sandstone_smooth", nullptr}, {"ice_packed", nullptr}, {"red_sand", nullptr},
    {"clay", nullptr}, {"netherrack", nullptr}};

// The strings are lookup keys: changing a spelling, even that of THRON or ARTIFICAL, asks the
// registry for a different name. Only three groups here keep their id.
const Name kGroups[] = {
    {"ORE_GOLD", nullptr}, {"ORE_DIAMOND", nullptr}, {"ORE_REDSTONE", nullptr}, {"ORE_IRON", nullptr},
    {"ORE_EMERALD", nullptr}, {"ORE_LAPIS", nullptr}, {"ORE_COAL", nullptr}, {"MUSHROOM", nullptr},
    {"DIRT", &WellKnownBlockIds::groupDirt}, {"COARSE_DIRT", nullptr}, {"TAINTED_DIRT", nullptr},
    {"COBBLESTONE", nullptr}, {"TAINTED_STONE", nullptr}, {"STONE", nullptr}, {"OBSIDIAN", nullptr},
    {"PRISMARINE", nullptr}, {"DIORITE", nullptr}, {"GRANITE", nullptr}, {"ANDESITE", nullptr}, {"GRAVEL", nullptr},
    {"CLAY", nullptr}, {"SNOW", nullptr}, {"ICE", nullptr}, {"SAND", nullptr}, {"REDSAND", nullptr},
    {"FLESH_DIRT", nullptr}, {"FLESH_STONE", nullptr}, {"FLESH_GUT", nullptr}, {"MYCELIUM", nullptr},
    {"GLOWSTONE", nullptr}, {"SOUL_SAND", nullptr}, {"NETHERRACK", nullptr}, {"MAGMA_BLOCK", nullptr},
    {"ENDSTONE", nullptr}, {"ICECOBBLESTONE", nullptr}, {"SANDSTONE", nullptr}, {"RED_SAND_STONE", nullptr},
    {"SPONGE", nullptr}, {"SLIME_BLOCK", nullptr}, {"THRON", nullptr}, {"STONE_BRICK", nullptr},
    {"SANDSTONE_CARVED", nullptr}, {"SANDSTONE_SMOOTH", nullptr}, {"WOOD_A", nullptr}, {"WOOD_B", nullptr},
    {"ARTIFICAL", nullptr}, {"PLATFORM", nullptr}, {"FENCE", nullptr}, {"BAR", nullptr}, {"GLASS", nullptr},
    {"FURNITURE_ALL", &WellKnownBlockIds::groupFurnitureAll}, {"TREE_ALL", &WellKnownBlockIds::groupTreeAll}};

const Name kSubGroups[] = {
    {"BED", &WellKnownBlockIds::subGroupBed},           {"CLOSED_DOOR", &WellKnownBlockIds::subGroupClosedDoor},
    {"OPENED_DOOR", &WellKnownBlockIds::subGroupOpenedDoor}, {"BOOKCASE", &WellKnownBlockIds::subGroupBookcase},
    {"PRESSURE_PLATE", nullptr},                       {"WOOD", &WellKnownBlockIds::subGroupWood},
    {"LOG", &WellKnownBlockIds::subGroupLog}};

const Name kPlaceChecks[] = {
    {"PLACE_TREE_CHECK", &WellKnownBlockIds::placeTreeCheck}, {"PLACE_PLANT_CHECK", &WellKnownBlockIds::placePlantCheck},
    {"PLACE_VINE_CHECK", nullptr}, {"PLACE_STONE_DECO_CHECK", nullptr}, {"PLACE_ICE_DECO_CHECK", nullptr},
    {"PLACE_JUNGLE_DECO_CHECK", nullptr}, {"PLACE_SAND_DECO_CHECK", nullptr}, {"PLACE_TAINTED_DECO_CHECK", nullptr},
    {"PLACE_WASTE_DECO_CHECK", nullptr}, {"PLACE_UNDERWATER_CHECK", &WellKnownBlockIds::placeUnderwaterCheck},
    {"PLACE_ANDESITE_DECO_CHECK", nullptr}, {"PLACE_DIORITE_DECO_CHECK", nullptr},
    {"PLACE_GRANITE_DECO_CHECK", nullptr}, {"PLACE_OBSIDIAN_DECO_CHECK", nullptr},
    {"PLACE_MUSHROOM_CHECK", nullptr}};

// A table of one entry, so that the texture name goes through the same binding as the others.
const Name kModTextures[] = {{"crack", &WellKnownBlockIds::crackTexture}};

// Taking the table by reference lets the compiler deduce its length, so the tables need no end
// marker and an added row is picked up by itself.
template <size_t N>
void Bind(int kind, const Name (&names)[N])
{
    const NameIdMapper& root = RootRegistry(kind);
    for (const Name& n : names) {
        // The lookup comes before the null test on purpose: a missing name stops the binding even
        // when nothing stores its id. Ids stored by earlier rows stay in place when that happens.
        const int32_t id = root.GetID(n.name);
        if (n.id) g_wellKnownBlocks.*(n.id) = id;
    }
}

} // namespace

void WellKnownBlockNames()
{
    // Each table must go with its own kind, since a name is looked up only in that kind's
    // registry; "obsidian" is a block while "OBSIDIAN" is a block group.
    Bind(ModKind::BLOCK, kBlocks);
    Bind(ModKind::BLOCK_GROUP, kGroups);
    Bind(ModKind::BLOCK_SUB_GROUP, kSubGroups);
    Bind(ModKind::PLACE_CHECK, kPlaceChecks);
    Bind(ModKind::MOD_TEXTURE, kModTextures);
}

// Assigning a fresh record resets every field through its own initializer, so a new field is
// covered as long as it is declared with = 0.
void ClearWellKnownBlockNames() { g_wellKnownBlocks = WellKnownBlockIds(); }

bool IsBlockOfSubGroup(int32_t blockId, int32_t subGroupId)
{
    // Without a block table, the answer is false for any id, so the test can be called before the
    // table exists.
    if (blockId < 1 || !g_blockDataTable) return false;
    // This is plain equality, so a sub-group id that is still 0 matches a block whose subGroup is
    // 0; pass ids only after they have been bound.
    return g_blockDataTable->Get(blockId).subGroup == subGroupId;
}
