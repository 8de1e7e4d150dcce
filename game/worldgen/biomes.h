#pragma once
// The biome registry: biome types (the world's layers), biomes and wall spawns, as mods define
// them in "data\biome_types.json", "data\biomes.json", "data\biomes_externs.json",
// "data\spawns.json" and the "biome_types", "biomes" and "spawns" object folders.
//
// A biome says which blocks make up its ground and walls, what grows and stands on it, how its
// sky looks and how bright its day is, what weather and backdrops it shows, which NPCs spawn in
// it, what a broken pot drops in it and which blocks make a player count as standing in it.
//
// Filled on the loading thread (register phase of every mod, then the initialize phase of every
// mod); afterwards read-only, by the main thread, the chunk thread and every Lua machine, without
// locks. Nothing but loading and release resizes the lists, so records keep their addresses
// while the game runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/contentstore.h"

namespace Kelvane {
class Json;
}
class Mod;

// A block and the tag it is placed with.
struct ABlock {
    int32_t id = 0;
    int32_t tag = 0;
};

struct BiomeLiquidInfo {
    int32_t liquidId = 0;
    int32_t maxAllowCount = 0;
};

// Tree styles (block ids) and density, read by the world-generation scripts.
struct BiomeTreeInfo {
    std::vector<int32_t> styles;
    float density = 0.0f;
};

// Giant-mushroom cap blocks and the chance per tried position.
struct BiomeMushroomInfo {
    std::vector<int32_t> styles;
    float density = 0.0f;
};

namespace BiomeNS {

struct Composition {
    // Sub-block k (1-based) of a unit selects subs[k - 1]; 0 the main block.
    std::vector<ABlock> subs;
    ABlock main;
};

struct Distribution {
    int32_t weight = 0;
    int32_t id = 0;
    int32_t tag = 0;
    // 2 in the surface and underground lists, 1 in the hanging list.
    uint8_t kind = 0;
};

// The decorations a biome places: each pick begins with "nothing" weighted by the list's weight.
struct Distributions {
    std::vector<Distribution> surfacePlaceables;
    std::vector<Distribution> undergroundPlaceables;
    std::vector<Distribution> hangingPlaceables;
    int32_t airWeight = 0;
    int32_t underWeight = 0;
    int32_t hangingWeight = 0;
};

struct PotItem {
    int32_t itemId = 0;
    int32_t min = 0;
    int32_t max = 0;
    int32_t tag = 0;
    int32_t weight = 0;
};

struct SingleBuilding {
    int32_t buildingId = 0;
    double density = 0.0;
    int32_t specificChunkXi = 0;
    int32_t specificChunkYi = 0;
    int32_t genBeginXi = 0;
    int32_t genEndXi = 1024;
    int32_t genBeginYi = 0;
    int32_t genEndYi = 1024;
    bool isSpecificGen = false;
    bool isSpecificNoGen = false;
    bool fixSurfaceLine = false;
};

// MusicID values.
struct Musics {
    std::vector<int32_t> daySurface;
    std::vector<int32_t> nightSurface;
    std::vector<int32_t> underground;
};

// The top and bottom colours of the sky gradient at each stop of the day, red, green, blue.
struct SkyColor {
    uint8_t midDayTopColor[3] = {};
    uint8_t midDayBottomColor[3] = {};
    uint8_t midNightTopColor[3] = {};
    uint8_t midNightBottomColor[3] = {};
    uint8_t transATopColor[3] = {};
    uint8_t transABottomColor[3] = {};
    uint8_t transBTopColor[3] = {};
    uint8_t transBBottomColor[3] = {};
    uint8_t transCTopColor[3] = {};
    uint8_t transCBottomColor[3] = {};

    // The ten colours with their keys, in field order.
    struct Field {
        const char* key;
        uint8_t (SkyColor::*color)[3];
    };
    static const Field FIELDS[10];
};

struct SubBiome {
    int32_t biome = 0;
    int32_t minSize = 0;
    int32_t maxSize = 0;
    int32_t minX = 0;
    int32_t maxX = 0;
};

struct Terrain {
    // As written in the definition.
    std::string name;
    // A TerrainType value (terrains) or a SpecialTerrainType value (specialTerrains).
    int32_t id = 0;
    float times = 0.0f;
    int32_t size = 0;
    int32_t height = 0;
};

struct Parallax {
    int32_t id = 0;
    float parallel = 0.0f;
    int32_t level = 0;
};

struct Parallaxes {
    std::vector<Parallax> base;
    int32_t linked = 0;
    int32_t underground = 0;
    double deepRate = 1.0;
    double baseLight = 1.0;
};

struct NpcSpawn {
    int32_t id = 0;
    int32_t weight = 0;
};

struct SpawnInfo {
    std::vector<NpcSpawn> animals;
    std::vector<NpcSpawn> mobs;
    int32_t animalSpeed = 0;
    int32_t mobSpeed = 0;
    int32_t maxAnimalSpawn = 0;
    int32_t maxMobSpawn = 0;
};

struct WallInfo {
    ABlock block;
    // True once a definition gives "wall".
    bool isSet = false;
    bool full = false;
};

// A spawn set used instead of the biome's where world generation placed one of the walls.
struct WallSpawn {
    std::vector<ABlock> walls;
    SpawnInfo spawn;
};

// Block b counts for `biome` with `weight` in the environment of its type's layer.
struct EnvironmentBlock {
    int32_t biome = 0;
    int32_t weight = 0;
};

struct BiomeType {
    bool isSurface = false;
    // Settling writes walls for units of this type.
    bool hasWallGen = false;
    // With hasWallGen: the wall comes from the biome's sub-blocks or main block.
    bool isWallFullGen = false;
    // The biomes of this type, in the order their definitions were read.
    std::vector<int32_t> biomeIds;
    // Indexed by block id; empty until a biome of this type lists environment blocks, then
    // (block count + 1) entries.
    std::vector<EnvironmentBlock> environmentBlocks;
};

} // namespace BiomeNS

struct BiomeTerrains {
    std::vector<BiomeNS::Terrain> terrains;
    std::vector<BiomeNS::Terrain> specialTerrains;
    int32_t transitionTag = 0;
    std::string transitionName;
};

struct BiomeData {
    int32_t biomeType = 0;
    double scale = 1.0;
    BiomeNS::Composition composition;
    BiomeLiquidInfo liquidInfo;
    BiomeTreeInfo treeInfo;
    BiomeMushroomInfo mushroomInfo;
    BiomeNS::Distributions distributions;
    uint8_t grass = 0;
    // A WeatherType value; 0 none.
    int32_t weather = 0;
    int32_t ores = 0;
    std::vector<BiomeNS::PotItem> pot;
    std::vector<BiomeNS::SingleBuilding> buildingInfo;
    BiomeNS::Musics musics;
    // The environment picks the biome whose environment-block sum divided by total is largest and
    // above 1; a total of 0 or less is never picked that way.
    int32_t total = 0;
    float dayLight = 1.0f;
    BiomeNS::SkyColor skyColor;
    std::vector<BiomeNS::SubBiome> subBiomes;
    BiomeTerrains terrains;
    BiomeNS::Parallaxes parallaxes;
    int32_t wallParallaxe = 0;
    bool makeKelp = false;
    bool makeSugarcane = false;
    // Underground and nether layers.
    BiomeNS::SpawnInfo spawn;
    // Surface layer by day and by night above the underground line, and below it.
    BiomeNS::SpawnInfo daySpawn;
    BiomeNS::SpawnInfo nightSpawn;
    BiomeNS::SpawnInfo underSpawn;
    BiomeNS::WallInfo wall;
    std::string oreGroupName = "none";
};

namespace BiomeNS {

class Registry : public ContentStore {
public:
    Registry();
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // ---- loading (the mod loader's phases) ---------------------------------------------------
    // Names of "data\biomes.json", the "biomes" container, "data\biome_types.json" and the
    // "biome_types" container, each in file and member order.
    void Register(Mod& mod);
    // The mod's biomes and biome types, then its extensions, then its wall spawns.
    void Initialize(Mod& mod);

    // One definition into the record of its name's id (the mod's mapper of the kind).
    void ReadBiomeType(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ReadBiomeDefinition(Mod& mod, const std::string& name, const Kelvane::Json& definition);
    void ReadBiomeExtension(Mod& mod, const std::string& name, const Kelvane::Json& extension);
    // One wall-spawn entry, appended.
    void ReadWallSpawn(const Kelvane::Json& entry);

    // Exactly count entries: new ones are default records, removed ones destroyed.
    void ResizeBiomes(int count);
    void ResizeTypes(int count);
    // Appends the entry and returns its position.
    int AddWallSpawn(WallSpawn entry);

    // ---- reading ----------------------------------------------------------------------------
    // The highest ids: the lists' counts - 1 (0 before anything is registered).
    int MaxBiomeID() const { return static_cast<int>(biomes.size()) - 1; }
    int MaxBiomeTypeID() const { return static_cast<int>(types.size()) - 1; }
    // The record of an id; outside the list std::out_of_range "invalid vector<T> subscript".
    const BiomeData& Biome(int id) const;
    BiomeData& Biome(int id);
    const BiomeType& Type(int id) const;
    BiomeType& Type(int id);
    // The index-th biome of a type (range-checked the same way) and the type's biome count.
    int32_t BiomeIdByType(int type, int index) const;
    int BiomeCountByType(int type) const;

    std::vector<BiomeData> biomes;
    std::vector<BiomeType> types;
    std::vector<WallSpawn> wallSpawns;
};

// Orders one biome's building entries by the limit size of their buildings, largest first (the
// order of equal sizes is not defined).
void SortBuildingInfo(std::vector<SingleBuilding>& list, const std::function<int32_t(int32_t buildingId)>& limitSize);

// The environment-block reader: sizes the table to (block count + 1) when it is not, then sets
// table[block] = {biome, weight} for every entry of json's "blocks" array.
void ReadEnvironmentBlocks(int32_t biome, std::vector<EnvironmentBlock>& table, const Kelvane::Json& json);
// A block reference {"id": root block name, "tag": integer}; missing members leave out's fields.
void ReadBlockRef(const Kelvane::Json& json, ABlock& out);

} // namespace BiomeNS

// The registry while the game's content stores exist, else null.
extern BiomeNS::Registry* g_biomeRegistry;

// The biomes and layers the game's own code refers to; 0 until bound.
struct WellKnownBiomeIds {
    int32_t forest = 0;
    int32_t ocean = 0;
    int32_t flesh = 0;
    int32_t nether = 0;
    int32_t normalCave = 0;
    int32_t mudCave = 0;
    int32_t stoneCave = 0;
    int32_t lavaCave = 0;
    // biome types
    int32_t surface = 0;
    int32_t underground = 0;
    int32_t netherLayer = 0;
};
extern WellKnownBiomeIds g_wellKnownBiomes;

// Looks up the 26 well-known biomes in the root biome registry, then "Surface", "Underground" and
// "Nether" in the root biome-type registry; the first name no mod registered throws "Cannot get id
// from key: \"%s\"\n" and the ids after it stay 0.
void WellKnownBiomeNames();
void ClearWellKnownBiomeNames();
