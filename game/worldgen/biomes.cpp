/*
 * Holds the loaded biome data and gives checked access to it by id. A registry publishes itself
 * through a global pointer when constructed, the loader then sizes its lists and fills the
 * records, and readers fetch them by reference through one shared bounds check. Building entries
 * can be put in order of size by a separate helper. Once names have ids, a binding pass copies
 * some of them into a global struct, which the registry's destructor resets along with the
 * pointer.
 */
#include "worldgen/biomes.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "content/modkind.h"
#include "content/nameidmapper.h"

BiomeNS::Registry* g_biomeRegistry = nullptr;
WellKnownBiomeIds g_wellKnownBiomes;

namespace BiomeNS {

// Pairs each key with a pointer to its array member, so one loop can read or write all ten colours
// by name.
const SkyColor::Field SkyColor::FIELDS[10] = {
    {"midDayTopColor", &SkyColor::midDayTopColor},       {"midDayBottomColor", &SkyColor::midDayBottomColor},
    {"midNightTopColor", &SkyColor::midNightTopColor},   {"midNightBottomColor", &SkyColor::midNightBottomColor},
    {"transATopColor", &SkyColor::transATopColor},       {"transABottomColor", &SkyColor::transABottomColor},
    {"transBTopColor", &SkyColor::transBTopColor},       {"transBBottomColor", &SkyColor::transBBottomColor},
    {"transCTopColor", &SkyColor::transCTopColor},       {"transCBottomColor", &SkyColor::transCBottomColor},
};

namespace {

// List deduces as const or non-const, so this one body serves both overloads of the accessors.
template <class List>
auto& CheckedAt(List& list, int index)
{
    // The sign is tested before the cast, which would turn -1 into a huge size_t. With one record,
    // only index 0 passes.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) throw std::out_of_range("invalid vector<T> subscript");
    return list[static_cast<size_t>(index)];
}

} // namespace

// Record 0 of each id-indexed list stands for "none" from the start, so a reader that meets id 0
// finds a default record.
Registry::Registry() : biomes(1), types(1) { g_biomeRegistry = this; }

Registry::~Registry()
{
    // If a later registry has replaced the pointer, it is left alone.
    if (g_biomeRegistry == this) g_biomeRegistry = nullptr;
    ClearWellKnownBiomeNames();
}

// A negative count is treated as 0, which also removes record 0. Growth can move the records, so
// references obtained from Biome() earlier must not be kept across this call.
void Registry::ResizeBiomes(int count) { biomes.resize(static_cast<size_t>(std::max(count, 0))); }

void Registry::ResizeTypes(int count) { types.resize(static_cast<size_t>(std::max(count, 0))); }

int Registry::AddWallSpawn(WallSpawn entry)
{
    wallSpawns.push_back(std::move(entry));
    return static_cast<int>(wallSpawns.size()) - 1;
}

const BiomeData& Registry::Biome(int id) const { return CheckedAt(biomes, id); }

BiomeData& Registry::Biome(int id) { return CheckedAt(biomes, id); }

const BiomeType& Registry::Type(int id) const { return CheckedAt(types, id); }

BiomeType& Registry::Type(int id) { return CheckedAt(types, id); }

// The type is checked first, then the index within its list; either one out of range throws.
int32_t Registry::BiomeIdByType(int type, int index) const { return CheckedAt(Type(type).biomeIds, index); }

int Registry::BiomeCountByType(int type) const { return static_cast<int>(Type(type).biomeIds.size()); }

// Sizes 5, 20, 10 give keys (0,5), (1,20), (2,10); sorted ascending and walked backwards, they
// yield entries 1, 2, 0.
void SortBuildingInfo(std::vector<SingleBuilding>& list, const std::function<int32_t(int32_t buildingId)>& limitSize)
{
    std::vector<std::pair<size_t, int32_t>> keys;
    keys.reserve(list.size());
    // limitSize runs once per entry here, so the comparator works on stored values.
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(i, limitSize(list[i].buildingId));
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<SingleBuilding> sorted;
    sorted.reserve(list.size());
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) sorted.push_back(list[it->first]);
    list = std::move(sorted);
}

} // namespace BiomeNS

namespace {

struct WellKnownName {
    const char* name;
    int32_t WellKnownBiomeIds::*id; // null: only resolved
};

// In binding order. Names without a field are looked up all the same: content relies on them.
const WellKnownName kBiomes[] = {
    {"forest", &WellKnownBiomeIds::forest},
    {"desert", nullptr},
    {"snow_land", nullptr},
    {"jungle", nullptr},
    {"tainted_land", nullptr},
    {"ocean", &WellKnownBiomeIds::ocean},
    {"badland", nullptr},
    {"flesh", &WellKnownBiomeIds::flesh},
    {"mushroom_fields", nullptr},
    {"volcano", nullptr},
    {"nether", &WellKnownBiomeIds::nether},
    {"normal_cave", &WellKnownBiomeIds::normalCave},
    {"mud_cave", &WellKnownBiomeIds::mudCave},
    {"stone_cave", &WellKnownBiomeIds::stoneCave},
    {"lava_cave", &WellKnownBiomeIds::lavaCave},
    {"desert_cave", nullptr},
    {"tainted_cave", nullptr},
    {"jungle_cave", nullptr},
    {"ice_cave", nullptr},
    {"waste_cave", nullptr},
    {"flesh_cave", nullptr},
    {"mushroom_cave", nullptr},
    {"magma_cave", nullptr},
    {"andesite_cave", nullptr},
    {"diorite_cave", nullptr},
    {"granite_cave", nullptr},
};

const WellKnownName kLayers[] = {
    {"Surface", &WellKnownBiomeIds::surface},
    {"Underground", &WellKnownBiomeIds::underground},
    {"Nether", &WellKnownBiomeIds::netherLayer},
};

template <size_t N>
void Bind(int kind, const WellKnownName (&names)[N])
{
    const NameIdMapper& root = RootRegistry(kind);
    for (const WellKnownName& n : names) {
        // The lookup comes before the null test, so an unregistered name throws even when it has
        // no field to fill.
        const int32_t id = root.GetID(n.name);
        if (n.id) g_wellKnownBiomes.*(n.id) = id;
    }
}

} // namespace

void WellKnownBiomeNames()
{
    Bind(ModKind::BIOME, kBiomes);
    Bind(ModKind::BIOME_TYPE, kLayers);
}

// Assigning a fresh struct puts every id back to its default of 0.
void ClearWellKnownBiomeNames() { g_wellKnownBiomes = WellKnownBiomeIds(); }
