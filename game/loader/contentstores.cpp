/*
 * Owns the single store of each content kind in a process-wide array and carries it through its
 * life. A table of rows pairs each StoreKind with a factory: CreateContentStores runs the
 * factories, the mod passes fill the stores, FinishContentStores closes the pass and RegistryReset
 * empties the array. A load that leaves out a mod goes through RegistryReset and then creates the
 * stores anew, so nothing here may count on running once per process.
 */
#include "loader/contentstores.h"
#include "buildings/buildings.h"

#include "advancements/advancementregistry.h"
#include "blocks/blockdatatable.h"
#include "buffs/buffregistry.h"
#include "commands/commandregistry.h"
#include "blockentities/definitions.h"
#include "enchantments/enchantmentregistry.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "modui/moduiregistry.h"
#include "npcs/npcregistry.h"
#include "content/enumnametables.h"
#include "entities/skeletonregistry.h"
#include "players/skinregistry.h"
#include "projectiles/projectileregistry.h"
#include "recipes/recipestore.h"
#include "render/backgrounds.h"
#include "effects/effectregistry.h"
#include "effects/soundregistry.h"
#include "scripting/blockentityscripts.h"
#include "scripting/blockscripts.h"
#include "scripting/itemscripts.h"
#include "scripting/npcscripts.h"
#include "scripting/projectilescripts.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/treetypes.h"

namespace {

// The index is the StoreKind value, and a null slot means that the kind has no store. Finishing
// and deletion walk these slots while creation walks the rows, so the enum and the rows must keep
// the same order.
std::array<std::unique_ptr<ContentStore>, static_cast<size_t>(StoreKind::COUNT)> g_stores;

template <class Store>
std::unique_ptr<ContentStore> Create()
{
    return std::make_unique<Store>();
}

// Blocks read the tool grades of the item registry of the moment (0 without one).
class ItemToolGrades : public ToolGradeLookup {
public:
    int32_t Find(const std::string& name) const override
    {
        // The global is looked up at each call because the block table is created before the item
        // registry, and a restarted load brings another registry.
        return g_itemRegistry ? g_itemRegistry->toolGrades.Find(name) : 0;
    }
};

std::unique_ptr<ContentStore> CreateBlockDataTable()
{
    // Static, so that the address handed to the table stays valid after this function returns.
    static const ItemToolGrades grades;
    auto table = std::make_unique<BlockDataTable>();
    table->SetToolGrades(&grades);
    // Presets make their scripts through the script host.
    table->SetScriptMaker(&BlockNS::GetBlockScriptMaker());
    return table;
}

// Stacks reach their item scripts through the script host.
std::unique_ptr<ContentStore> CreateItemRegistry()
{
    auto registry = std::make_unique<ItemRegistry>();
    registry->SetScriptHost(&ToolNS::GetScriptHost());
    return registry;
}

// The item AIs make their scripts through the script host.
std::unique_ptr<ContentStore> CreateItemAIRegistry()
{
    return std::make_unique<ItemAIRegistry>(&ToolNS::GetScriptMaker());
}

// The block-entity AIs make their scripts through the script host.
std::unique_ptr<ContentStore> CreateBlockEntityDefinitions()
{
    return std::make_unique<BlockEntityDefinitions>(&BlockNS::GetEntityScriptHost());
}

// The projectile AIs make their scripts through the script host.
std::unique_ptr<ContentStore> CreateProjectileRegistry()
{
    return std::make_unique<ProjectileRegistry>(&ProjectileNS::GetScriptMaker());
}

// The NPC AIs make their scripts through the script host.
std::unique_ptr<ContentStore> CreateNpcRegistry() { return std::make_unique<NpcRegistry>(&NpcNS::GetScriptMaker()); }

} // namespace

// The array has COUNT entries. One row too many does not compile, but one too few leaves a zeroed
// entry at the end: kind BLOCKS with a null factory, which creation skips without a message.
const std::array<ContentStoreRow, static_cast<size_t>(StoreKind::COUNT)>& ContentStoreRows()
{
    // Each kind's subsystem sets its factory.
    static const std::array<ContentStoreRow, static_cast<size_t>(StoreKind::COUNT)> rows = {{
        {StoreKind::BLOCKS, "blocks", CreateBlockDataTable},
        {StoreKind::ITEMS, "items", CreateItemRegistry},
        {StoreKind::SKELETONS, "skeletons", Create<SkeletonRegistry>},
        {StoreKind::NPCS, "NPCs", CreateNpcRegistry},
        {StoreKind::TREES, "trees", Create<TreeRegistry>},
        {StoreKind::SOUNDS, "sounds", Create<SoundRegistry>},
        {StoreKind::PROJECTILES, "projectiles", CreateProjectileRegistry},
        {StoreKind::EFFECTS, "effects", Create<EffectRegistry>},
        {StoreKind::BUFFS, "buffs", Create<BuffRegistry>},
        {StoreKind::ENCHANTMENTS, "enchantments", Create<EnchantmentRegistry>},
        {StoreKind::ADVANCEMENTS, "advancements", Create<AdvancementRegistry>},
        {StoreKind::COMMANDS, "commands", Create<CommandRegistry>},
        {StoreKind::LIQUIDS, "liquids", Create<LiquidRegistry>},
        {StoreKind::ITEM_CONFIG, "item configuration", CreateItemAIRegistry},
        {StoreKind::RECIPE_CONFIG, "recipe configuration", Create<RecipeStore>},
        {StoreKind::BACKGROUNDS, "backgrounds", Create<BgpNS::BackgroundRegistry>},
        {StoreKind::BIOMES, "biomes", Create<BiomeNS::Registry>},
        {StoreKind::BUILDINGS, "buildings", Create<BuildingNS::Registry>},
        {StoreKind::SKINS, "skins", Create<SkinRegistry>},
        {StoreKind::BLOCK_ENTITIES, "block entities", CreateBlockEntityDefinitions},
        {StoreKind::MOD_UIS, "mod UIs", Create<ModUIRegistry>},
    }};
    return rows;
}

// at() throws std::out_of_range for COUNT or a value outside the enum. The array keeps ownership,
// so a pointer taken here must not be used after RegistryReset.
ContentStore* GetContentStore(StoreKind kind) { return g_stores.at(static_cast<size_t>(kind)).get(); }

void CreateContentStores()
{
    for (const ContentStoreRow& row : ContentStoreRows()) {
        // Assigning to an occupied slot would delete the old store only after the new one is
        // built; FreeGameData empties the slots before a load starts again.
        if (row.create) g_stores[static_cast<size_t>(row.kind)] = row.create();
        // The recipe search actions belong with the recipe configuration, whose data use them.
        if (row.kind == StoreKind::RECIPE_CONFIG) FillSearchActionTable();
    }
}

void FinishContentStores()
{
    // An exception from one Finish leaves the later stores unfinished and ends the pass in
    // GameData::Load.
    for (auto& store : g_stores)
        if (store) store->Finish();
}

void RegistryReset()
{
    // reset() nulls the slot before the destructor runs, so a store being deleted can no longer be
    // found through GetContentStore, while the kinds before it still can.
    for (auto it = g_stores.rbegin(); it != g_stores.rend(); ++it) it->reset();
}
