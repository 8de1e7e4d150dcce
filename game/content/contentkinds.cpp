#include "startup/contentkinds.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "items/itemregistry.h"
#include "startup/contentdigest.h"
#include "startup/datafileprefetch.h"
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
        {"blocks", 2, 15, On(g_blockDataTable, &BlockDataTable::Register), On(g_blockDataTable, &BlockDataTable::Initialize),
         {"data\\blocks.json", "data\\block_config.json", "data\\mod_textures.json", "data\\block_config.json"},
         {"data\\mod_textures.json", "data\\block_config.json", "data\\block_config.json", "data\\blocks.json"}},
        {"items", 15, 30, On(g_itemRegistry, &ItemRegistry::Register), On(g_itemRegistry, &ItemRegistry::Initialize),
         {"data\\items.json", "data\\ammos.json", "data\\item_config.json"},
         {"data\\items.json", "data\\item_config.json"}},
        {"skeletons", 30, 35, nullptr, nullptr},        // "data\\skeletons.json"
        {"npcs", 35, 45, nullptr, nullptr},             // "data\\npcs.json", "data\\npc_config.json"
        {"trees", 45, 47, nullptr, nullptr},            // "data\\trees.json"
        {"sounds", 47, 49, On(g_soundRegistry, &SoundRegistry::Register), On(g_soundRegistry, &SoundRegistry::Initialize),
         {"data\\sounds.json", "data\\sound_config.json"}, {"data\\sounds.json", "data\\sound_config.json"}},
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

std::vector<const char*> KindFiles(const ContentKindTable& kinds, std::vector<const char*> ContentKindRow::*files)
{
    std::vector<const char*> out;
    for (const ContentKindRow& row : kinds) out.insert(out.end(), (row.*files).begin(), (row.*files).end());
    return out;
}

namespace {

// A data file read for a kind operation: taken from the prefetch serving this thread, or read here.
struct DataFile : DataFilePrefetch::File {
    bool parsed = false;
    bool hashed = false;
};

DataFile FetchDataFile(Mod& mod, const char* file, bool strict)
{
    DataFile got;
    DataFilePrefetch* prefetch = DataFilePrefetch::OfThisThread();
    if (prefetch && prefetch->Take(mod.modPath, file, got)) {
        got.parsed = got.hashed = true;
        return got;
    }
    got.exists = !strict || mod.Exists(file);
    if (got.exists) got.text = mod.ReadFile(file, false);
    return got;
}

void ParseDataFile(DataFile& file)
{
    if (file.parsed) return;
    file.value = Kelvane::Json::Parse(file.text, file.end, &file.diagnostics);
    file.parsed = true;
}

void FoldDataFile(const DataFile& file)
{
    if (file.hashed) FoldContentMd5(file.md5);
    else FoldContentText(file.text);
}

} // namespace

Kelvane::Json ReadModDataFile(Mod& mod, const char* file)
{
    DataFile data = FetchDataFile(mod, file, false);
    Kelvane::Json value;
    if (!data.text.empty()) {
        ParseDataFile(data);
        WarnBadModJson(data.diagnostics, Kelvane::IString(file));
        value = std::move(data.value);
    }
    FoldDataFile(data);
    return value;
}

Kelvane::Json ReadModDataFileStrict(Mod& mod, const char* file)
{
    // Only files the mod has are read, and so folded into its digest.
    DataFile data = FetchDataFile(mod, file, true);
    if (!data.exists) return Kelvane::Json();
    if (data.text.find_first_not_of(" \t\r\n") == std::string::npos) {
        FoldDataFile(data);
        return Kelvane::Json();
    }
    ParseDataFile(data);
    std::vector<std::string>& diagnostics = data.diagnostics;
    if (diagnostics.empty()) {
        const size_t rest = data.text.find_first_not_of(" \t\r\n", data.end);
        if (rest != std::string::npos)
            diagnostics.push_back("unexpected text after the value at byte " + std::to_string(rest));
    }
    FoldDataFile(data);
    if (!diagnostics.empty()) throw std::runtime_error(std::string("Cannot parse ") + file + ": " + diagnostics.front());
    return std::move(data.value);
}

void ThrowReaderError(const std::string& file, const char* phase, const std::exception& cause)
{
    throw std::runtime_error(file + " " + phase + " Error:\n" + cause.what());
}
