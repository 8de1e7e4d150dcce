#include "startup/contentkinds.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "items/itemregistry.h"
#include "startup/contentdigest.h"
#include "startup/mod.h"
#include "startup/modjson.h"
#include "startup/soundregistry.h"

namespace {

// A row operation on a store; like a row without operations it does nothing while the store does
// not exist (a loader run without the game's content stores).
template <class Store>
KindOperation On(Store*& store, void (Store::*step)(Mod&))
{
    return [&store, step](Mod& mod) {
        if (store) (store->*step)(mod);
    };
}

} // namespace

const ContentKindTable& GameContentKinds()
{
    // Each kind's subsystem fills in its operations; until then its row is skipped.
    static const ContentKindTable kinds = {
        {"buildings (initialised first)", 0, 2, nullptr, nullptr},
        // "data\\blocks.json", "data\\block_config.json", "data\\mod_textures.json"
        {"blocks", 2, 15, On(g_blockDataTable, &BlockDataTable::Register), On(g_blockDataTable, &BlockDataTable::Initialize)},
        // "data\\items.json", "data\\ammos.json", "data\\item_config.json"
        {"items", 15, 30, On(g_itemRegistry, &ItemRegistry::Register), On(g_itemRegistry, &ItemRegistry::Initialize)},
        {"skeletons", 30, 35, nullptr, nullptr},        // "data\\skeletons.json"
        {"npcs", 35, 45, nullptr, nullptr},             // "data\\npcs.json", "data\\npc_config.json"
        {"trees", 45, 47, nullptr, nullptr},            // "data\\trees.json"
        // "data\\sounds.json", "data\\sound_config.json"
        {"sounds", 47, 49, On(g_soundRegistry, &SoundRegistry::Register), On(g_soundRegistry, &SoundRegistry::Initialize)},
        {"projectiles", 49, 58, nullptr, nullptr},      // "data\\projectiles.json", "data\\projectile_config.json"
        {"effects", 58, 65, nullptr, nullptr},          // "data\\effects.json", "data\\effect_config.json"
        {"buffs", 65, 70, nullptr, nullptr},            // "data\\buffs.json"
        {"enchantments", 70, 73, nullptr, nullptr},     // "data\\enchantments.json"
        {"advancements", 73, 76, nullptr, nullptr},     // "data\\advancements.json"
        {"commands", 76, 78, nullptr, nullptr},         // "data\\commands.json"
        {"liquids", 78, 80, nullptr, nullptr},          // "data\\liquids.json"
        {"item AIs", 80, 84, nullptr, nullptr},         // "data\\item_config.json"
        {"recipe configurations", 84, 86, nullptr, nullptr}, // "data\\recipe_config.json"
        {"backgrounds", 86, 88, nullptr, nullptr},      // "data\\backgrounds.json"
        {"biomes", 88, 92, nullptr, nullptr},           // "data\\biome_types.json", "data\\biomes.json"
        {"buildings", 92, 94, nullptr, nullptr},        // "data\\buildings.json"; initialised in the first row
        {"skins", 94, 96, nullptr, nullptr},            // "data\\skins.json"
        {"block entities", 96, 98, nullptr, nullptr},   // "data\\block_entities.json"
        {"mod UIs", 98, 100, nullptr, nullptr},         // "data\\mod_uis.json"
    };
    return kinds;
}

Kelvane::Json ReadModDataFile(Mod& mod, const char* file)
{
    // Folded once parsed, so that the worker hashing it takes the text instead of a copy.
    std::string text = mod.ReadFile(file, false);
    Kelvane::Json value = text.empty() ? Kelvane::Json() : ParseModJson(text, Kelvane::IString(file));
    FoldContentText(std::move(text));
    return value;
}

Kelvane::Json ReadModDataFileStrict(Mod& mod, const char* file)
{
    // Only files the mod has are read, and so folded into its digest.
    if (!mod.Exists(file)) return Kelvane::Json();
    std::string text = mod.ReadFile(file, false);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        FoldContentText(std::move(text));
        return Kelvane::Json();
    }
    std::vector<std::string> diagnostics;
    size_t offset = 0;
    Kelvane::Json value = Kelvane::Json::Parse(text, offset, &diagnostics);
    if (diagnostics.empty()) {
        const size_t rest = text.find_first_not_of(" \t\r\n", offset);
        if (rest != std::string::npos)
            diagnostics.push_back("unexpected text after the value at byte " + std::to_string(rest));
    }
    FoldContentText(std::move(text));
    if (!diagnostics.empty()) throw std::runtime_error(std::string("Cannot parse ") + file + ": " + diagnostics.front());
    return value;
}

void ThrowReaderError(const std::string& file, const char* phase, const std::exception& cause)
{
    throw std::runtime_error(file + " " + phase + " Error:\n" + cause.what());
}
