#pragma once
// The content stores: one process-wide store per content kind, created empty by the loading
// thread in a fixed order, filled by the mod content phases and deleted in the reverse order when
// the game data are released. Each kind's subsystem defines its store (derived from ContentStore)
// and its row's factory; a row without a factory creates nothing.
#include <array>
#include <memory>

#include "content/contentstore.h"

enum class StoreKind : int {
    BLOCKS, ITEMS, SKELETONS, NPCS, TREES, SOUNDS, PROJECTILES, EFFECTS, BUFFS, ENCHANTMENTS, ADVANCEMENTS,
    COMMANDS, LIQUIDS, ITEM_CONFIG, RECIPE_CONFIG, BACKGROUNDS, BIOMES, BUILDINGS, SKINS, BLOCK_ENTITIES, MOD_UIS,
    COUNT
};

struct ContentStoreRow {
    StoreKind kind;
    const char* name;
    std::unique_ptr<ContentStore> (*create)();
};

// The rows in creation order.
const std::array<ContentStoreRow, static_cast<size_t>(StoreKind::COUNT)>& ContentStoreRows();

// The store of a kind, or null while it does not exist.
ContentStore* GetContentStore(StoreKind kind);
// Creates the stores in the order of the rows. Creating the recipe configuration store's row
// also fills the SearchAction name table.
void CreateContentStores();
// Runs every existing store's Finish, in the order of the rows.
void FinishContentStores();
// Deletes the stores in the reverse order (mod UIs first, blocks last).
void RegistryReset();
