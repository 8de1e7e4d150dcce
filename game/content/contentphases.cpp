// The content phases of a mod: its object folders read into its containers, then its names
// registered and its data read in the fixed order of kinds.
#include <exception>
#include <stdexcept>
#include <string>

#include "content/contentdigest.h"
#include "content/jsonids.h"
#include "content/loadingprogress.h"
#include "content/mod.h"
#include "type/kvstring.h"
#include "utils/kvlog.h"

using Kelvane::IString;

namespace {

// One step of the first phase: an object folder read into a container, or a container's
// objects linked by a key.
struct ContainerStep {
    enum Action { LOAD, LINK } action;
    int container;
    const char* folderKey; // LOAD
    const char* jsonKey;   // LOAD: the member holding the objects, or "" for the file's top level
    bool strict;           // LOAD
    const char* linkKey;   // LINK
};

ContainerStep Load(int container, const char* folderKey, const char* jsonKey = "", bool strict = true)
{
    return {ContainerStep::LOAD, container, folderKey, jsonKey, strict, nullptr};
}
ContainerStep LinkBy(int container, const char* linkKey)
{
    return {ContainerStep::LINK, container, nullptr, nullptr, false, linkKey};
}

const ContainerStep kContainerSteps[] = {
    // blocks
    Load(17, "mod_textures"), Load(8, "block_presets"), Load(7, "blocks", "block"), Load(12, "blocks", "item", false),
    // items
    Load(12, "items"),
    // skeletons
    Load(16, "skeletons"), LinkBy(16, "defaultSkeleton"),
    // NPCs
    Load(1, "npc_ai"), Load(0, "npcs"), LinkBy(1, "defaultAI"),
    // trees and their blocks
    Load(11, "trees", "tree"), Load(7, "trees", "block", false),
    // projectiles
    Load(3, "projectile_ai"), Load(2, "projectiles"), LinkBy(3, "defaultAI"),
    // effects
    Load(5, "effect_ai"), Load(4, "effects"), LinkBy(5, "defaultAI"),
    Load(6, "buffs"), Load(14, "enchantments"), Load(27, "advancements"), Load(25, "commands"), Load(10, "liquids"),
    // item AIs
    Load(13, "item_ai"), LinkBy(13, "defaultAI"),
    // recipes
    Load(24, "recipe_config"), Load(23, "recipes", "recipe"),
    // biomes and spawns
    Load(19, "biome_types"), Load(20, "biomes"), Load(22, "spawns", "spawn"),
    Load(18, "buildings"), Load(15, "skins"), Load(9, "block_entity_ai"),
    // mod UIs
    Load(28, "guis"), LinkBy(28, "defaultAI"),
    // The global scripts of the NPC AI, projectile AI, player and item AI kinds are loaded after
    // these by the script host.
};

template <class F>
void Phase(const char* wording, F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        throw std::runtime_error(IString("%s%s", wording, e.what()).Str());
    }
}

} // namespace

void Mod::LoadContents()
{
    Phase("An error occurred while loading contents:\n", [this] {
        for (const ContainerStep& step : kContainerSteps) {
            TopoData& container = contents[static_cast<size_t>(step.container)];
            if (step.action == ContainerStep::LINK) {
                container.LinkBy(step.linkKey);
                continue;
            }
            auto folder = objectFolders.find(step.folderKey);
            if (folder != objectFolders.end())
                container.LoadFolder(*this, IString(folder->second), IString(step.jsonKey), step.strict);
        }
        for (TopoData& container : contents) container.Sort();
    });
}

void Mod::RegisterIDs(const ContentKindTable& kinds)
{
    // Two lines a mod each load are for whoever reads the log file (which gets every level), not
    // for a player's terminal; the loader's passes hold them for the file in a batch.
    Kelvane::Log::Debug("Registering Mod: %s(%s)", displayName.c_str(), modId.c_str());
    LoadContentDigest(digest);
    Phase("An error occurred while registering IDs:\n", [&] {
        // Told for every kind of every mod: the text is made once.
        static const std::string kRegistering = "ModLoader - Registering";
        SetLoadingProgress(1, 0, 2, kRegistering);
        for (size_t i = 1; i < kinds.size(); ++i) {
            SetLoadingProgress(1, kinds[i].from, kinds[i].to, kRegistering);
            if (kinds[i].registerIds) kinds[i].registerIds(*this);
        }
    });
    StoreContentDigest(digest);
}

void Mod::RegisterData(const ContentKindTable& kinds)
{
    Kelvane::Log::Debug("Initializing Mod: %s(%s)", displayName.c_str(), modId.c_str());
    g_loadingMod = this;
    LoadContentDigest(digest);
    // Every name the data use is looked up in the mod's registries first; since this mod
    // registered them, every other mod has, and they have gone cold.
    for (const NameIdMapper& registry : registries) registry.PrefetchAll();
    Phase("An error occurred while registering data:\n", [&] {
        static const std::string kLoading = "ModLoader - Loading";
        for (const ContentKindRow& row : kinds) {
            SetLoadingProgress(1, row.from, row.to, kLoading);
            if (row.initialize) row.initialize(*this);
        }
        // The global scripts' data (NPC AI, projectile AI, player, item AI) come here with the
        // script host.
    });
    g_loadingMod = nullptr;
    for (TopoData& container : contents) container.Clear();
    StoreContentDigest(digest);
}
