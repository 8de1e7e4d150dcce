/*
 * Gives buff names their ids and keeps one row per id for its icon. Register must run before
 * Initialize, which looks the names up again to find their rows. The free functions ask the root
 * name registry rather than a BuffRegistry, so they work from the names alone. Once the names
 * exist, WellKnownBuffNames copies the ids that native code uses into g_buffs.
 */
#include "buffs/buffregistry.h"

#include <stdexcept>

#include "blocks/blockfiles.h"
#include "content/builtinnames.h"
#include "content/jsonids.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/topodata.h"
#include "utils/kvjson.h"

using Kelvane::Json;

BuffRegistry* g_buffRegistry = nullptr;
WellKnownBuffs g_buffs;

namespace {

const char* const kBuffsFile = "data\\buffs.json";
// Icons load with one texel covering 2 x 2 logical pixels.
constexpr int ICON_SCALE = 2;

// Makes a mod the current g_loadingMod for one scope. The destructor restores the former one, also
// when loading throws.
struct BuffLoadingScope {
    Mod* saved;
    explicit BuffLoadingScope(Mod& mod) : saved(g_loadingMod) { g_loadingMod = &mod; }
    ~BuffLoadingScope() { g_loadingMod = saved; }
};

} // namespace

// The table starts with the unused row 0, so Count() is 0 before the first registration.
BuffRegistry::BuffRegistry() : m_types(1) { g_buffRegistry = this; }

BuffRegistry::~BuffRegistry()
{
    // A registry constructed later may have taken the pointer over; it is then left alone.
    if (g_buffRegistry == this) g_buffRegistry = nullptr;
}

void BuffRegistry::RegisterBuff(Mod& mod, const std::string& name)
{
    NameIdMapper& registry = mod.registries[ModKind::BUFF];
    registry.Register(name);
    // The completion entry carries the mod's prefix, except for the base mod, whose names stand
    // bare.
    CompletionTrie(TrieKind::BUFFS).Insert(mod.isBase ? name : registry.Prefix() + name);
    // Sized from the root registry, whose count gives the highest id of the mods registered so
    // far. With 40 names there are 41 rows, so an id serves directly as the index.
    m_types.resize(static_cast<size_t>(registry.Root().Count()) + 1);
}

void BuffRegistry::Register(Mod& mod)
{
    ContentFiles::RegisterNames(mod, kBuffsFile, mod.contents[CONTAINER],
                                [&](const std::string& name) { RegisterBuff(mod, name); });
}

void BuffRegistry::InitializeBuff(Mod& mod, const std::string& name, const Json& definition)
{
    const int id = mod.registries[ModKind::BUFF].GetID(name);
    // Guards the index below: an id without a row throws instead of reading past the table.
    if (!IsBuff(id)) throw std::out_of_range("buff id " + std::to_string(id) + " has no row");
    BuffType& type = m_types[static_cast<size_t>(id)];
    const Json* texture = definition.TryGetMember("textureData");
    // Other keys are the scripts' business; a non-string texture names no icon.
    if (texture == nullptr || !texture->IsString() || texture->ToString().empty()) return;
    ContentFiles::LoadTexture(type.icon, texture->ToIString(), ICON_SCALE);
    // Set after the load, so a LoadTexture that throws leaves the buff marked as having no icon.
    type.hasIcon = true;
}

void BuffRegistry::Initialize(Mod& mod)
{
    // Must outlive both reads below, since their callbacks run under this mod.
    BuffLoadingScope loading(mod);
    int done = 0;
    const TopoData& folder = mod.contents[CONTAINER];
    ContentFiles::ReadDataFile(mod, kBuffsFile, "Register", done, static_cast<int>(folder.ordered.size()),
                               [&](const std::string& name, const Json& definition) { InitializeBuff(mod, name, definition); });
    ContentFiles::ReadFolder(mod, folder, "Initialize", done,
                             [&](const std::string& name, const Json& definition) { InitializeBuff(mod, name, definition); });
}

int32_t RegisteredBuffCount() { return RootRegistry(ModKind::BUFF).Count(); }

bool IsRegisteredBuff(int32_t id) { return id > 0 && id <= RegisteredBuffCount(); }

Json BuffIdToJson(int32_t id)
{
    Json out;
    if (IsRegisteredBuff(id)) JsonFromId(out, id, RootRegistry(ModKind::BUFF));
    return out;
}

const std::vector<const char*>& WellKnownBuffNameList()
{
    // WellKnownBuffNames does not read this list but repeats the names, so a name added or dropped
    // here needs the same change there.
    static const std::vector<const char*> names = {
        "absorption", "blindness",   "fire",           "fire_defense",  "glowing",      "happiness",
        "health_boost", "hunger",    "hurt",           "invisibility",  "jump_boost",   "levitation",
        "luck",       "mining_fatique", "nausea",      "poison",        "regeneration", "resistance",
        "sadness",    "slow_falling", "slow_mining",   "slowness",      "speed",        "strength",
        "vision",     "water_breathing", "weak",       "wither",        "health_cold"};
    return names;
}

void WellKnownBuffNames()
{
    const NameIdMapper& root = RootRegistry(ModKind::BUFF);
    auto id = [&](const char* name) { return root.GetID(name); };
    WellKnownBuffs b;
    // The id is not kept; the lookup is made because it throws when the name is not registered.
    id("absorption");
    id("blindness");
    b.fire = id("fire");
    b.fireDefense = id("fire_defense");
    b.glowing = id("glowing");
    b.happiness = id("happiness");
    b.healthBoost = id("health_boost");
    b.hunger = id("hunger");
    b.hurt = id("hurt");
    b.invisibility = id("invisibility");
    id("jump_boost");
    b.levitation = id("levitation");
    id("luck");
    b.miningFatique = id("mining_fatique");
    id("nausea");
    b.poison = id("poison");
    b.regeneration = id("regeneration");
    b.resistance = id("resistance");
    b.sadness = id("sadness");
    b.slowFalling = id("slow_falling");
    b.slowMining = id("slow_mining");
    id("slowness");
    b.speed = id("speed");
    b.strength = id("strength");
    id("vision");
    b.waterBreathing = id("water_breathing");
    b.weak = id("weak");
    b.wither = id("wither");
    b.healthCold = id("health_cold");
    // Assigned after the last lookup, so a missing name leaves the former ids untouched.
    g_buffs = b;
}

void ClearWellKnownBuffs() { g_buffs = WellKnownBuffs(); }

bool BuffRegistry::SetIcon(int id, const Kelvane::TextureLocation& icon)
{
    if (!IsBuff(id)) return false;
    BuffType& type = m_types[static_cast<size_t>(id)];
    type.icon = icon;
    // A texture whose _id is 0 takes the icon away.
    type.hasIcon = icon._id != 0;
    return true;
}
