/*
 * Builds the two tables that drive the loading of content: the rows of kinds, each with its
 * register and initialize operations, and the steps that bind the well-known names. GameData takes
 * both as its defaults and hands the rows to ModLoader, which takes every mod through registration
 * before it initializes the first one; the name steps run between those two passes. The operations
 * reach their stores through global pointers at the time of the call, so the tables are built once
 * and serve each restarted load, whatever stores exist by then.
 */
#include "loader/kindstable.h"

#include "advancements/advancementregistry.h"
#include "blockentities/definitions.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "buffs/buffregistry.h"
#include "commands/commandregistry.h"
#include "buildings/buildings.h"
#include "content/mod.h"
#include "enchantments/enchantmentregistry.h"
#include "entities/skeletonregistry.h"
#include "items/item.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "modui/moduiregistry.h"
#include "npcs/npcregistry.h"
#include "players/skinregistry.h"
#include "projectiles/projectileregistry.h"
#include "recipes/recipestore.h"
#include "render/backgrounds.h"
#include "render/soundevents.h"
#include "effects/effectregistry.h"
#include "effects/soundregistry.h"
#include "scripting/itemscripts.h"
#include "scripting/npcscripts.h"
#include "scripting/playerscripts.h"
#include "scripting/projectilescripts.h"
#include "world/liquidregistry.h"
#include "worldgen/biomes.h"
#include "worldgen/treetypes.h"

namespace {

// A row operation on a store; like a row without operations it does nothing while the store does
// not exist (a loader run without the game's content stores).
template <class Store>
KindOperation On(Store*& store, void (Store::*step)(Mod&))
{
    // The capture refers to the global pointer itself, not to its value at this moment. The table
    // is built once, but the stores are deleted and created again when a load restarts, and a
    // copied pointer would then lead to a deleted store or stay null. Only a variable that lives
    // as long as the table may be passed in, which is why the parameter is a reference to the
    // pointer. The member pointer is copied, since the parameter is gone once this function
    // returns.
    return [&store, step](Mod& mod) {
        // The test is made for every mod, not once when the row is built, so a row made before its
        // store exists starts to work as soon as the pointer is set.
        if (store) (store->*step)(mod);
    };
}

} // namespace

// A row gives the name, the start and end of its progress span, the register and initialize
// operations, and the data files that each of the two reads. ModLoader passes those file lists to
// the prefetch of the matching pass, so a changed file list belongs with a changed operation. The
// spans join end to end: blocks run from 2 to 15 and items start at 15, so a new row has to take
// its span from a neighbour. The global script rows sit at 100 to 100 and take no share. They also
// have no store test, so they run even when no content stores were created.
const ContentKindTable& GameContentKinds()
{
    // Every kind has its operations; the buildings' are split over their two rows.
    static const ContentKindTable kinds = {
        {"buildings (initialised first)", 0, 2, nullptr, On(g_buildingRegistry, &BuildingNS::Registry::Initialize),
         {}, {"data\\buildings.json"}},
        {"blocks", 2, 15, On(g_blockDataTable, &BlockDataTable::Register), On(g_blockDataTable, &BlockDataTable::Initialize),
         {"data\\blocks.json", "data\\block_config.json", "data\\mod_textures.json", "data\\block_config.json"},
         {"data\\mod_textures.json", "data\\block_config.json", "data\\block_config.json", "data\\blocks.json"}},
        {"items", 15, 30, On(g_itemRegistry, &ItemRegistry::Register), On(g_itemRegistry, &ItemRegistry::Initialize),
         {"data\\items.json", "data\\ammos.json", "data\\item_config.json"},
         {"data\\items.json", "data\\item_config.json"}},
        {"skeletons", 30, 35, On(g_skeletonRegistry, &SkeletonRegistry::Register),
         On(g_skeletonRegistry, &SkeletonRegistry::Initialize), {"data\\skeletons.json"}, {"data\\skeletons.json"}},
        {"npcs", 35, 45, On(g_npcRegistry, &NpcRegistry::Register), On(g_npcRegistry, &NpcRegistry::Initialize),
         {"data\\npcs.json", "data\\npc_config.json"}, {"data\\npc_config.json", "data\\npcs.json"}},
        {"trees", 45, 47, On(g_treeRegistry, &TreeRegistry::Register), On(g_treeRegistry, &TreeRegistry::Initialize),
         {"data\\trees.json"}, {"data\\trees.json"}},
        {"sounds", 47, 49, On(g_soundRegistry, &SoundRegistry::Register), On(g_soundRegistry, &SoundRegistry::Initialize),
         {"data\\sounds.json", "data\\sound_config.json"}, {"data\\sounds.json", "data\\sound_config.json"}},
        {"projectiles", 49, 58, On(g_projectileRegistry, &ProjectileRegistry::Register),
         On(g_projectileRegistry, &ProjectileRegistry::Initialize), {"data\\projectiles.json", "data\\projectile_config.json"},
         {"data\\projectile_config.json", "data\\projectiles.json"}},
        {"effects", 58, 65, On(g_effectRegistry, &EffectRegistry::Register), On(g_effectRegistry, &EffectRegistry::Initialize),
         {"data\\effects.json", "data\\effect_config.json"}, {"data\\effect_config.json", "data\\effects.json"}},
        {"buffs", 65, 70, On(g_buffRegistry, &BuffRegistry::Register), On(g_buffRegistry, &BuffRegistry::Initialize),
         {"data\\buffs.json"}, {"data\\buffs.json"}},
        {"enchantments", 70, 73, On(g_enchantmentRegistry, &EnchantmentRegistry::Register),
         On(g_enchantmentRegistry, &EnchantmentRegistry::Initialize), {"data\\enchantments.json"},
         {"data\\enchantments.json"}},
        {"advancements", 73, 76, On(g_advancementRegistry, &AdvancementRegistry::Register),
         On(g_advancementRegistry, &AdvancementRegistry::Initialize), {"data\\advancements.json"},
         {"data\\advancements.json"}},
        {"commands", 76, 78, On(g_commandRegistry, &CommandRegistry::RegisterNames),
         On(g_commandRegistry, &CommandRegistry::Initialize), {"data\\commands.json"}, {"data\\commands.json"}},
        {"liquids", 78, 80, On(g_liquidRegistry, &LiquidRegistry::Register), On(g_liquidRegistry, &LiquidRegistry::Initialize),
         {"data\\liquids.json"}, {"data\\liquids.json"}},
        {"item AIs", 80, 84, On(g_itemAIRegistry, &ItemAIRegistry::Register), On(g_itemAIRegistry, &ItemAIRegistry::Initialize),
         {"data\\item_config.json"}, {"data\\item_config.json"}},
        {"recipe configurations", 84, 86, On(g_recipeStore, &RecipeStore::Register), On(g_recipeStore, &RecipeStore::Initialize),
         {"data\\recipe_config.json"}, {"data\\recipe_config.json", "data\\recipes.json"}},
        {"backgrounds", 86, 88, On(g_backgroundRegistry, &BgpNS::BackgroundRegistry::Register),
         On(g_backgroundRegistry, &BgpNS::BackgroundRegistry::Initialize), {"data\\backgrounds.json"},
         {"data\\backgrounds.json"}},
        {"biomes", 88, 92, On(g_biomeRegistry, &BiomeNS::Registry::Register),
         On(g_biomeRegistry, &BiomeNS::Registry::Initialize), {"data\\biomes.json", "data\\biome_types.json"},
         {"data\\biomes.json", "data\\biome_types.json", "data\\biomes_externs.json", "data\\spawns.json"}},
        // "data\\buildings.json" and the "buildings" folder; initialised in the first row.
        {"buildings", 92, 94, On(g_buildingRegistry, &BuildingNS::Registry::Register), nullptr, {"data\\buildings.json"}},
        {"skins", 94, 96, On(g_skinRegistry, &SkinRegistry::Register), On(g_skinRegistry, &SkinRegistry::Initialize),
         {"data\\skins.json"}, {"data\\skins.json"}},
        {"block entities", 96, 98, On(g_blockEntityDefinitions, &BlockEntityDefinitions::Register),
         On(g_blockEntityDefinitions, &BlockEntityDefinitions::Initialize), {"data\\block_entities.json"},
         {"data\\block_entities.json"}},
        {"mod UIs", 98, 100, On(g_modUIRegistry, &ModUIRegistry::Register), On(g_modUIRegistry, &ModUIRegistry::Initialize),
         {"data\\mod_uis.json", "data\\mod_uis.json"}, {"data\\mod_uis.json"}},
        // The mods' global scripts once every kind is in, in the order NPC, projectile, player,
        // item: the global NPC scripts ("npc_ai_global", "GlobalNpc.json"), projectile scripts
        // ("projectile_ai_global", "GlobalProjectile.json"), player scripts ("player",
        // "GlobalPlayer.json") and item scripts ("item_ai_global", "GlobalItem.json").
        {"NPC scripts", 100, 100, [](Mod& mod) { NpcNS::GetGlobalScripts().Reserve(mod); },
         [](Mod& mod) { NpcNS::GetGlobalScripts().Create(mod); }},
        {"projectile scripts", 100, 100, [](Mod& mod) { ProjectileNS::GetGlobalScripts().Reserve(mod); },
         [](Mod& mod) { ProjectileNS::GetGlobalScripts().Create(mod); }},
        {"player scripts", 100, 100, [](Mod& mod) { PlayerNS::GetGlobalScripts().Reserve(mod); },
         [](Mod& mod) { PlayerNS::GetGlobalScripts().Create(mod); }},
        {"item scripts", 100, 100, [](Mod& mod) { ToolNS::GetGlobalScripts().Reserve(mod); },
         [](Mod& mod) { ToolNS::GetGlobalScripts().Create(mod); }},
    };
    // GameData and ModLoader keep a reference to this table instead of a copy, and the loading
    // thread reads it during the whole load. The static gives it that lifetime; a table returned
    // by value would be gone too early.
    return kinds;
}

// GameData::Steps runs these through BindWellKnownNames after ModLoader::Register and before
// ModLoader::Initialize: the mods' names are registered by then, and initialization can already
// use what was bound. They run again in each restarted load, after FreeGameData has cleared the
// earlier results, so a step must not rely on being called only once. Sounds take two steps, one
// for names and one for groups.
const std::vector<WellKnownStep>& GameWellKnownSteps()
{
    // One step a kind, in binding order: blocks (names, groups, place checks), items, sounds,
    // sound groups, projectiles, effects, buffs, enchantments, the advancement "inventory",
    // advancement triggers, NPCs, recipe kinds, biomes and layers, liquids. Each kind's subsystem
    // adds its step here as it is built.
    static const std::vector<WellKnownStep> steps = {WellKnownBlockNames,      WellKnownItemNames,
                                                     WellKnownSoundNames,      WellKnownSoundGroupNames,
                                                     WellKnownProjectileNames, WellKnownEffectNames,
                                                     WellKnownBuffNames,       WellKnownEnchantmentNames,
                                                     WellKnownAdvancementTriggers, WellKnownNpcNames,        WellKnownRecipeConfigs,
                                                     WellKnownBiomeNames,      WellKnownLiquidNames};
    // GameData takes the list by value, so each instance works on its own copy and a caller with
    // other rows leaves this one unchanged.
    return steps;
}
