/*
 * Turns the names of enumerated values into numbers. The constant rows below are the source: the
 * fill functions copy them into the global tables, and lookups hash the name and search the table,
 * with Get built on Find. A table answers nothing until it is filled, so filling has to come
 * before the first data file is read. SearchAction has a fill function of its own, while clearing
 * covers every table as well as the advancement triggers, which live in a registry outside this
 * group.
 */
#include "content/enumnametables.h"

#include "content/jsonids.h"

const int32_t* EnumNameTable::Find(const std::string& name) const
{
    // The hash has to come from the same function Insert uses, or names that are present would not
    // be found.
    const NameTable::Entry* entry = m_map.Find(name, NameTable::Hash(name));
    // Points at the value inside the table's own entry, not at a copy, so the pointer must not be
    // kept across Clear.
    return entry ? &entry->id : nullptr;
}

int32_t EnumNameTable::Get(const std::string& name) const
{
    const int32_t* value = Find(name);
    // The pointer is tested, not the value, because 0 is a valid result: "NONE" gives 0 in
    // ToolType but throws in BlockEntityType, which has no such row.
    if (!value) ThrowMapperKeyError(name);
    return *value;
}

namespace EnumNames {
EnumNameTable ToolType;
EnumNameTable BlockPlacementType;
EnumNameTable BlockEntityType;
EnumNameTable ElectricType;
EnumNameTable RenderMode;
EnumNameTable TagUsage;
EnumNameTable NpcType;
EnumNameTable BoneStyle;
EnumNameTable ItemType;
EnumNameTable HoldType;
EnumNameTable TerrainType;
EnumNameTable SpecialTerrainType;
EnumNameTable MusicId;
EnumNameTable WeatherType;
EnumNameTable WeatherElementKind;
EnumNameTable BlockCollision;
EnumNameTable CollisionShape;
EnumNameTable AttachSide;
EnumNameTable ParentSide;
EnumNameTable SpawnPlace;
EnumNameTable ModSide;
EnumNameTable WallCheck;
EnumNameTable SearchAction;
} // namespace EnumNames

namespace {

using Row = EnumNameTable::Row;

// MAX_TOOL equals the number of names before it (0 to 19 make 20). It is a row like the others, so
// a lookup of "MAX_TOOL" gives 20 instead of throwing.
const Row kToolType[] = {{"NONE", 0},         {"AXE", 1},         {"PICKAXE", 2},  {"SWORD", 3},      {"CHARGE_BOW", 4},
                         {"BOW", 5},          {"CROSS_BOW", 6},   {"GUN", 7},      {"FISHING_ROD", 8}, {"HELMET", 9},
                         {"CHESTPLATE", 10},  {"LEGGINGS", 11},   {"BOOK", 12},    {"SHEARS", 13},    {"HOE", 14},
                         {"WIRE_CUTTER", 15}, {"BOOMERANG", 16},  {"DRILL", 17},   {"SAW", 18},       {"STAFF", 19},
                         {"MAX_TOOL", 20}};
const Row kBlockPlacementType[] = {{"TILE", 0}, {"FURNITURE", 1}};
// Values start at 1, so no name here yields 0.
const Row kBlockEntityType[] = {
    {"Storage", 1},           {"Shooter", 2},          {"Smelt", 3},                {"Tower", 4},
    {"Brew", 5},              {"Modder", 6},           {"Mod", 7},                  {"ThermalGenerator", 8},
    {"GeoGenerator", 9},      {"SolarGenerator", 10},  {"WaterGenerator", 11},      {"WindGenerator", 12},
    {"ElectricFurnace", 13},  {"ElectricMacerator", 14}, {"ElectricExtractor", 15}, {"ElectricCompressor", 16},
    {"ElectricMetalFormer", 17}, {"ElectricRecycler", 18}, {"ElectricStorage", 19}};
const Row kElectricType[] = {
    {"Transmitter", 1}, {"Generator", 2}, {"Storage", 3}, {"Appliance", 4}, {"Transformer", 5}};
// "RENDER_PLATEFORM" is the data files' own spelling.
const Row kRenderMode[] = {{"RENDER_NONE", 0},       {"RENDER_BLOCK", 1},     {"RENDER_CUT", 2},
                           {"RENDER_BORDER_CUT", 3}, {"RENDER_PLATEFORM", 4}, {"RENDER_PIPE", 5}};
const Row kTagUsage[] = {
    {"TAG_NO_USAGE", 0}, {"TAG_ADD_FRAME_INDEX_X", 1}, {"TAG_ADD_FRAME_INDEX_Y", 2}, {"TAG_NO_ZERO_CONDITION", 3}};
const Row kNpcType[] = {{"NORMAL", 0}, {"ANIMAL", 1}, {"VILLAGER", 2}, {"ARTHROPODS", 3}, {"SMITE", 4}, {"BOSS", 5}};
const Row kBoneStyle[] = {{"ARM_EXTEND", 0}, {"ARM_NORMAL", 1}};
const Row kItemType[] = {{"NOTYPE", 0}, {"BLOCKS", 1},      {"TOOLS", 2}, {"MATERIALS", 3},
                         {"WIRES", 4},  {"PROJECTILES", 5}, {"CHESTS", 6}};
const Row kHoldType[] = {{"NO_ACTION", 0}, {"NORMAL", 1}, {"FOLLOW_MOUSE", 2}, {"HOLD_STAFF", 3}};
const Row kTerrainType[] = {{"NoTerrain", 0},       {"FlatTerrain", 1}, {"BasinTerrain", 2},
                            {"MountainTerrain", 3}, {"HillTerrain", 4}, {"PlateauTerrain", 5}};
const Row kSpecialTerrainType[] = {{"NoSpecialTerrain", 0}, {"SurfaceCave", 1}, {"Chasm", 2},   {"Lake", 3},
                                   {"IceLake", 4},          {"Gap", 5},         {"LavaLake", 6}};
// MAX_MUSIC_ID closes the list as the count of the names before it, 0 to 22.
const Row kMusicId[] = {{"noMusic", 0},   {"day1", 1},      {"day2", 2},      {"day3", 3},      {"day4", 4},
                        {"day5", 5},      {"mcday1", 6},    {"mcday2", 7},    {"mcday3", 8},    {"mcday4", 9},
                        {"mcday5", 10},   {"mcday6", 11},   {"mcunder1", 12}, {"mcunder2", 13}, {"mcunder3", 14},
                        {"mcunder4", 15}, {"night1", 16},   {"night2", 17},   {"night3", 18},   {"night4", 19},
                        {"menu1", 20},    {"menu2", 21},    {"mcnether1", 22}, {"MAX_MUSIC_ID", 23}};
const Row kWeatherType[] = {{"no_weather", 0},   {"rain", 1},        {"overcast", 2},
                            {"snow", 3},         {"volcano_snow", 4}, {"MAX_WEATHER", 5}};
// Not interchangeable with kWeatherType: "rain" is 1 in both, but "snow" is 2 here and 3 there.
const Row kWeatherElementKind[] = {{"rain", 1}, {"snow", 2}, {"flame", 3}};
const Row kBlockCollision[] = {{"NONE", 0}, {"SOLID", 1}, {"PLATFORM", 2}};
// The value comes from the row, not from its position: CIRCLE stands third and is 1.
const Row kCollisionShape[] = {{"BOX", 0}, {"ROTATED_BOX", 2}, {"CIRCLE", 1}};
// TORCH is BOTTOM, LEFT, RIGHT and WALL; ALL is every side.
const Row kAttachSide[] = {{"NONE", 0}, {"TOP", 1},   {"BOTTOM", 2}, {"LEFT", 4},
                           {"RIGHT", 8}, {"WALL", 16}, {"TORCH", 30}, {"ALL", 31}};
// Plain numbers, not bits as in kAttachSide. TOP and BOTTOM are 1 and 2 in both, but LEFT is 0
// here and 4 there, and RIGHT 3 against 8.
const Row kParentSide[] = {{"LEFT", 0}, {"TOP", 1}, {"BOTTOM", 2}, {"RIGHT", 3}};
const Row kSpawnPlace[] = {{"LAND", 0}, {"AIR", 1}, {"WATER", 2}, {"LAVA", 3}, {"DUNGEON", 4}};
const Row kModSide[] = {{"CLIENT_SERVER", 0}, {"CLIENT_ONLY", 1}, {"SERVER_ONLY", 2}};
const Row kWallCheck[] = {{"GENERABLE", 0}, {"NATURE_GENERABLE_ONLY", 1}, {"NO_GENERABLE", 2}};
const Row kSearchAction[] = {{"SA_NORMAL", 0}, {"SA_FIX", 1}, {"SA_UNORDER", 2}};

// Registered in this order, which gives them the ids 1 to 16.
const char* const kAdvancementTriggers[] = {
    "open_advance_ui",       "get_item_group",    "get_item",           "get_crafting_item",
    "get_crafting_item_group", "kill_enemy",      "open_portal",        "magic_limit_up",
    "go_nether_biome",       "kill_target_npc",   "snow_queen_wake",    "snow_queen_killed",
    "nether_destroyer_wake", "nether_destroyer_killed", "get_item_sub_group", "full_wear_sub_group"};

// The list ClearEnumNameTables walks. A table left out would keep its rows through a clear, and
// since Insert keeps the value already present, a later fill could not change them.
EnumNameTable* const kAllTables[] = {
    &EnumNames::ToolType,      &EnumNames::BlockPlacementType, &EnumNames::BlockEntityType,
    &EnumNames::ElectricType,  &EnumNames::RenderMode,         &EnumNames::TagUsage,
    &EnumNames::NpcType,       &EnumNames::BoneStyle,          &EnumNames::ItemType,
    &EnumNames::HoldType,      &EnumNames::TerrainType,        &EnumNames::SpecialTerrainType,
    &EnumNames::MusicId,       &EnumNames::WeatherType,        &EnumNames::WeatherElementKind,
    &EnumNames::BlockCollision, &EnumNames::CollisionShape,    &EnumNames::AttachSide,
    &EnumNames::ParentSide,    &EnumNames::SpawnPlace,         &EnumNames::ModSide,
    &EnumNames::WallCheck,     &EnumNames::SearchAction};

} // namespace

// Fills every table but SearchAction, which waits for FillSearchActionTable. Fill takes the row
// count from the array's type, so a new row needs no change here; of two rows with the same name,
// the first wins.
void FillEnumNameTables()
{
    using namespace EnumNames;
    ToolType.Fill(kToolType);
    BlockPlacementType.Fill(kBlockPlacementType);
    BlockEntityType.Fill(kBlockEntityType);
    ElectricType.Fill(kElectricType);
    RenderMode.Fill(kRenderMode);
    TagUsage.Fill(kTagUsage);
    NpcType.Fill(kNpcType);
    BoneStyle.Fill(kBoneStyle);
    ItemType.Fill(kItemType);
    HoldType.Fill(kHoldType);
    TerrainType.Fill(kTerrainType);
    SpecialTerrainType.Fill(kSpecialTerrainType);
    MusicId.Fill(kMusicId);
    WeatherType.Fill(kWeatherType);
    WeatherElementKind.Fill(kWeatherElementKind);
    // The ids come from the order of these calls, so a name inserted into the array shifts all
    // that follow: one put ahead of "get_item", now 3, would make it 4.
    for (const char* trigger : kAdvancementTriggers) AdvancementTriggerRoot().Register(trigger);
    BlockCollision.Fill(kBlockCollision);
    CollisionShape.Fill(kCollisionShape);
    AttachSide.Fill(kAttachSide);
    ParentSide.Fill(kParentSide);
    SpawnPlace.Fill(kSpawnPlace);
    // Written in full, the name means the table even where a global ModSide is also declared,
    // which the using directive alone would leave ambiguous.
    EnumNames::ModSide.Fill(kModSide);
    WallCheck.Fill(kWallCheck);
    // The native-behaviour tables ("pOnDraw", "pAIServer" ...) are filled here, after these,
    // by the subsystems that own the behaviours.
}

// Until this runs, Get on SearchAction throws even for "SA_NORMAL". Running it twice changes
// nothing, as names already present keep their values.
void FillSearchActionTable() { EnumNames::SearchAction.Fill(kSearchAction); }

// Empties SearchAction too, so filling again takes both fill functions.
void ClearEnumNameTables()
{
    for (EnumNameTable* table : kAllTables) table->Clear();
    // Filled beside the tables, so emptied with them: filling again must not meet its old names.
    AdvancementTriggerRoot().Clear();
}
