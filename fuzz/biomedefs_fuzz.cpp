// Biome definitions: the input is cut at "|||" into "data\biome_types.json", "data\biomes.json",
// "data\biomes_externs.json", "data\spawns.json", a file of the "biomes" object folder and one of
// the "spawns" folder, read by the biome registry's two phases beside registries of the blocks,
// items and liquids the base mod's biomes name. Whatever the files hold, the registry either
// refuses them with a message or ends with records whose ids all name something.
#include <set>

#include "contentfuzz.h"
#include "content/modkind.h"
#include "worldgen/biomes.h"

namespace {

// Block names registered before a load, so that definitions can refer to them by name. A block
// name missing here has no id in the block registry during a run.
const char* const kBlocks[] = {
    "andesite", "andesite_pebble", "brown_mushroom", "brown_mushroom_block", "clay", "coal_ore", "coarse_dirt",
    "cobblestone", "dead_bush", "diamond_ore", "diorite", "diorite_pebble", "dirt", "emerald_ore", "eyeball_vine", "fern",
    "flesh_dirt", "flesh_gut", "flesh_stone", "glowstone", "gold_ore", "granite", "granite_pebble", "gravel", "ice",
    "ice_cobblestone", "ice_packed", "ice_shard", "iron_ore", "lapis_ore", "leaves_oak", "log_oak", "magma_block",
    "mushroom_stem", "mycelium", "nether_wart", "netherrack", "obsidian", "obsidian_shard", "pebble", "prismarine_mud",
    "red_flower", "red_mushroom", "red_mushroom_block", "red_sand", "red_sand_stone", "redstone_ore", "rubble", "sand",
    "sandstone", "sandstone_carved", "sandstone_smooth", "sapling_acacia", "sapling_bare_oak", "sapling_birch",
    "sapling_cactus", "sapling_dark_oak", "sapling_jungle", "sapling_oak", "sapling_palm", "sapling_spruce",
    "sapling_tainted", "sapling_volcano", "seagrass", "snow", "soul_sand", "stalactite", "stone", "stone_brick",
    "tainted_dirt", "tainted_stone", "tainted_vine", "tainted_weed", "tall_grass", "vine", "volcano_dirt",
    "volcano_stone", "wood_birch", "wood_oak", "wood_spruce", "yellow_flower"};
const char* const kItems[] = {"apple",      "blaze_powder", "bone_meal", "coal",          "diamond", "emerald", "ender_pearl",
                              "gold_ingot", "iron_ingot",   "lapis_lazuli", "mana_piece", "redstone_dust", "torch"};

void Check(bool ok)
{
    // The trap ends the process at once and is no C++ exception, so a failed check cannot be
    // swallowed by a catch block.
    if (!ok) __builtin_trap();
}

// Registered ids run from 1 to Count(), and 0 passes too, as the id that names nothing. With 3
// names, 0 to 3 pass while -1 and 4 fail.
bool InRange(int32_t id, int kind) { return id >= 0 && id <= RootRegistry(kind).Count(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("biomedefs");
    return 0;
}

// A refused load and an accepted one both return 0; only a trap reports a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared first, so it is destroyed last, after the registry and the mod below.
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 6);
    // The order is the input format: piece i becomes names[i], so reordering changes what existing
    // inputs mean. The count must match the 6 asked of Pieces.
    const char* const names[] = {"data/biome_types.json", "data/biomes.json", "data/biomes_externs.json",
                                 "data/spawns.json",      "biomes/a.json",    "spawns/a.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size(); ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);

    // The root registries outlive a run while the biome registry is new each time; names left over
    // would upset the count comparisons below.
    ClearRootRegistries();
    BiomeNS::Registry biomes;
    Mod mod;
    mod.modId = "fuzz";
    mod.modPath = "mods/fuzz";
    mod.isBase = true;
    for (NameIdMapper& registry : mod.registries) {
        registry.SetBase(true);
        registry.SetPrefix("fuzz:");
    }
    for (const char* block : kBlocks) mod.registries[ModKind::BLOCK].Register(block);
    for (const char* item : kItems) mod.registries[ModKind::ITEM].Register(item);
    for (const char* liquid : {"water", "lava"}) mod.registries[ModKind::LIQUID].Register(liquid);
    // Two of the input's bytes decide whether the folders exist: with a "spawns" folder every
    // element of "data\spawns.json" is an entry.
    if (size > 0 && (data[0] & 1)) mod.objectFolders["biomes"] = "biomes";
    // The byte is still part of the text: a final "}" (0x7D, odd) adds the folder, a final newline
    // (0x0A, even) does not. The size test also keeps size - 1 from wrapping on empty input.
    if (size > 0 && (data[size - 1] & 1)) mod.objectFolders["spawns"] = "spawns";
    bool loaded = true;
    try {
        mod.LoadContents();
        biomes.Register(mod);
        biomes.Initialize(mod);
    } catch (const std::exception& e) {
        Check(!std::string(e.what()).empty());
        loaded = false;
    }
    // Even a refused load leaves the lists in step with the names registered.
    Check(biomes.MaxBiomeID() == RootRegistry(ModKind::BIOME).Count());
    Check(biomes.MaxBiomeTypeID() == RootRegistry(ModKind::BIOME_TYPE).Count());
    // The record checks below hold only for a completed load, since an exception may have stopped
    // either phase halfway.
    if (!loaded) return 0;

    // One slot per block id plus slot 0, so a block's id can index the table directly: 3 blocks
    // need 4 slots.
    const size_t blockTable = static_cast<size_t>(RootRegistry(ModKind::BLOCK).Count()) + 1;
    // Shared by all types, so a biome listed twice fails, whether within one type or across two.
    std::set<int32_t> listed;
    // Starts at 0, unlike the biome loop below, so type 0's lists are checked as well.
    for (int type = 0; type <= biomes.MaxBiomeTypeID(); ++type) {
        const BiomeNS::BiomeType& t = biomes.Type(type);
        for (int32_t id : t.biomeIds) {
            // The range test comes first because it guards the Biome(id) lookup. The link is
            // checked from list to biome only: a biome in no list passes.
            Check(id >= 1 && id <= biomes.MaxBiomeID() && biomes.Biome(id).biomeType == type);
            Check(listed.insert(id).second);
        }
        Check(t.environmentBlocks.empty() || t.environmentBlocks.size() == blockTable);
        for (const BiomeNS::EnvironmentBlock& e : t.environmentBlocks) Check(e.biome >= 0 && e.biome <= biomes.MaxBiomeID());
    }
    for (int id = 1; id <= biomes.MaxBiomeID(); ++id) {
        const BiomeData& b = biomes.Biome(id);
        Check(b.biomeType >= 0 && b.biomeType <= biomes.MaxBiomeTypeID());
        Check(InRange(b.composition.main.id, ModKind::BLOCK) && InRange(b.wall.block.id, ModKind::BLOCK));
        for (const ABlock& s : b.composition.subs) Check(InRange(s.id, ModKind::BLOCK));
        // InRange alone would let 0 through, but a listed style must name a real block.
        for (int32_t s : b.treeInfo.styles) Check(InRange(s, ModKind::BLOCK) && s > 0);
        for (int32_t s : b.mushroomInfo.styles) Check(InRange(s, ModKind::BLOCK) && s > 0);
        for (const auto* list : {&b.distributions.surfacePlaceables, &b.distributions.undergroundPlaceables,
                                 &b.distributions.hangingPlaceables})
            for (const BiomeNS::Distribution& d : *list) Check(InRange(d.id, ModKind::BLOCK));
        for (const BiomeNS::PotItem& p : b.pot) Check(InRange(p.itemId, ModKind::ITEM));
        for (const BiomeNS::SubBiome& s : b.subBiomes) Check(s.biome >= 0 && s.biome <= biomes.MaxBiomeID());
        Check(InRange(b.liquidInfo.liquidId, ModKind::LIQUID));
        Check(b.weather >= 0 && b.weather <= 5);
    }
    // These belong to the registry and not to one biome, so they are checked once, outside the
    // loop.
    for (const BiomeNS::WallSpawn& w : biomes.wallSpawns)
        for (const ABlock& wall : w.walls) Check(InRange(wall.id, ModKind::BLOCK));
    return 0;
}
