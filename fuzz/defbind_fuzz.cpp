// The definitions' bindings -- every Item row, ItemUtils, Utils, the ore classes and BlockUtils,
// BlockData and the mod textures, enchantments, recipe configs, the side's recipe entities with
// their input slots and lists, RecipeUtils, the Reg maxima, the biome classes and BiomeUtils --
// called in a started client machine over a small loaded mod, with arguments made from the input:
// numbers of any bit pattern (infinities, NaNs, values beyond 32 bits), texts, nil, booleans,
// tables, the records themselves, their lists and elements, stacks and empty handles. Between
// calls the input may drop samples and run the collector. Whatever is given, a call returns or
// raises a Lua error; nothing crashes and no loaded definition changes.
//
// Input: a sequence of steps, each a byte choosing a step kind, then for a call two bytes choosing
// the member, one byte the argument count and, per argument, a kind byte and its value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "content/contentkinds.h"
#include "content/loadingprogress.h"
#include "gamefuzz.h"
#include "items/itemregistry.h"
#include "kvfuzzlua.h"
#include "kvfuzzmembers.h"
#include "kvfuzzreader.h"
#include "loader/gamedata.h"
#include "luaapi/biomebindings.h"
#include "luaapi/bindingunits.h"
#include "luaapi/blockdataclasses.h"
#include "luaapi/definitionlists.h"
#include "luaapi/itemdefbindings.h"
#include "luaapi/recipebindings.h"
#include "platform/kvmessagebox.h"
#include "recipes/recipestore.h"
#include "scripting/gamevm.h"
#include "script/luavirtualmachine.h"
#include "utils/kvassetmanager.h"
#include "utils/kvpath.h"
#include "worldgen/biomes.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;

namespace {

using Target = KvFuzz::MemberTarget;

const char* const kPackage = R"({"id": "Grovanthel", "displayName": "Base", "version": "1", "gameVersion": "Vorrelite Edition"})";

// The mod: items with groups, ore-dictionary entries, fire points and enchantments, ores, two
// recipe configs (one with extra data) and their recipes, and two biomes.
const std::pair<const char*, const char*> kFiles[] = {
    {"data/blocks.json", R"([{"ore_rock": {"hardness": 3}, "oak": {}, "cap": {}}])"},
    {"data/block_config.json", R"({"ores": {"OVERWORLD": [{"oreId": "ore_rock", "density": 7, "radius": 2}]}})"},
    {"data/mod_textures.json", R"([{"glow": {"frameXs": 2}}])"},
    {"data/enchantments.json", R"([{"keen": {"allowMaxLevel": 3, "tool": ["SWORD"], "conflict": ["dull"]}, "dull": {}}])"},
    {"data/item_config.json",
     R"({"toolGrade": [["IRON", 9]], "oreDictionary": ["fruit"],
         "groups": [{"name": "food", "itemIconId": "apple", "list": ["FOOD"]}]})"},
    {"data/items.json",
     R"([{"apple": {"type": "MATERIALS", "max": 64, "oreDictionary": ["fruit"], "group": "FOOD"},
          "sword": {"type": "TOOLS", "toolType": "SWORD", "toolGrade": "IRON", "durable": 100, "firePoints": [[3, 4]],
                    "enchantments": [{"id": "keen", "level": 2}]}}])"},
    {"data/recipe_config.json",
     R"([{"Grid": {"sourceGroups": [{"slotCount": 4, "align": true, "alignWidth": 2, "alignHeight": 2,
                                     "searchAction": "SA_NORMAL"}], "resultSlotCount": 2, "iconItem": "apple"},
          "Mix": {"sourceGroups": [{"slotCount": 3, "searchAction": "SA_UNORDER"}, {"slotCount": 1, "searchAction": "SA_FIX"}],
                  "resultSlotCount": 1, "iconItem": "sword", "exData": [["int", "cookTime"], ["bool", "hot"]]}}])"},
    {"data/recipes.json",
     R"([{"config": "Grid", "pattern": ["A ", "A "], "elements": [["A", "apple"]], "results": [{"id": "sword"}]},
         {"config": "Mix", "pattern": ["AB D"], "elements": [["A", "apple", 2], ["B", "FOOD"], ["D", "fruit"]],
          "results": [{"id": "apple", "stackSize": 3}], "exData": {"cookTime": 150}}])"},
    {"data/biome_types.json", R"([{"Surface": {}, "Cave": {}}])"},
    {"data/biomes.json",
     R"([{"forest": {"biomeType": "Surface", "scale": 2, "terrains": {"terrains": [{"name": "HillTerrain", "size": 3}]},
                     "treeInfo": {"density": 0.25, "styles": ["oak"]}, "mushroomInfo": {"styles": ["cap"]}},
          "desert": {"biomeType": "Surface"}}])"},
};

// Loads the mod through the loading thread's work, builds the sides' recipe lists from it and opens
// the game's binding units on a machine of the fuzz target's own (the side's list is the one the
// thread's mark selects).
void LoadMod()
{
    const std::filesystem::path files = GameFuzz::QuietScratchFolder("defbind") / "files";
    std::filesystem::create_directories(files);
    SetMessageBoxMode(MessageBoxMode::LogOnly);
    g_assetRoot = AssetFolder();
    size_t number = 0;
    auto add = [&](const std::string& assetPath, const std::string& content) {
        const std::filesystem::path file = files / std::to_string(number++);
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        const IString path(assetPath);
        AssetFile entry(AssetFile::Loose, Path::GetFileName(path), "", static_cast<uint32_t>(content.size()), false, 0);
        entry.path = IString(file.string());
        g_assetRoot.GetOrAddFolder(Path::GetParentDirectory(path)).AddFile(Path::GetFileName(path), std::move(entry));
    };
    add("mods/Grovanthel/package.json", kPackage);
    for (const auto& f : kFiles) add(std::string("mods/Grovanthel/") + f.first, f.second);
    g_assetRoot.Rebuild();
    static const ContentKindTable kinds = GameContentKinds();
    LoadingProgress progress;
    GameData loading(progress, kinds, {});
    loading.Load();
    if (!loading.Succeeded()) {
        std::fprintf(stderr, "defbind: the fixture mod did not load: %s\n", progress.FailureText().c_str());
        __builtin_trap();
    }
    for (GameVM::VMIndex side : {GameVM::CLIENT, GameVM::SERVER})
        GameVM::GetInstance().RecipeEntities(side).Build(*g_recipeStore, g_itemRegistry);
}

LuaVirtualMachine& VM()
{
    static LuaVirtualMachine* vm = [] {
        auto* machine = new LuaVirtualMachine();
        machine->Start();
        lua_State* L = machine->GetState();
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        OpenClientServiceBindings(L);
        OpenExtraBindings(L);
        lua_settop(L, 0);
        return machine;
    }();
    return *vm;
}

lua_State* State() { return VM().GetState(); }

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* tables : {&BlockDataClassTables(), &RecipeBindingTables(), &BiomeTables(), &DefinitionListTables()})
            for (const RuntimeTable& t : *tables) KvFuzz::AddMemberTargets(out, t.members());
        for (const MemberList* list : {&ItemDefinitionMembers(), &ItemUtilsMembers(), &MathUtilsMembers()})
            KvFuzz::AddMemberTargets(out, *list);
        return out;
    }();
    return targets;
}

const char* kPrelude = R"(
function makeDefinitionSamples()
  local sword = ItemRegistry.GetItemByID(Reg.ItemID('sword'))
  local apple = ItemRegistry.GetItemByID(Reg.ItemID('apple'))
  local r1, r2 = RecipeUtils.GetRecipe(1), RecipeUtils.GetRecipe(2)
  local biome = BiomeUtils.GetData(1)
  samples = {sword, apple, r1, r2, r1.inputs, r2.inputs, r1.outputs, r1.inputs[1], r2.inputs[2], r1.outputs[1],
    RecipeUtils.GetConfig(1), biome, biome.terrains, biome.terrains.terrains, biome.terrains.terrains[1],
    biome.liquidInfo, biome.treeInfo, biome.mushroomInfo, biome.treeInfo.styles, BlockUtils.oreGroups,
    BlockUtils.oreGroups[1], BlockUtils.oreGroups[1].dataList, BlockUtils.oreGroups[1].dataList[1],
    BlockUtils.GetData(1), ModTextureUtils.GetData(1), EnchantmentUtils.GetData(1), sword.oreDictionaryIDs,
    apple.oreDictionaryIDs, ItemUtils.GetGroupItemIDs(0), ItemUtils.GetGroupIDsFromRootID(0),
    ItemStack.new(sword), ItemStack.new(apple, 5), ItemStack.new(), Inventory.new(4), r2.exData, sword.baseAttack,
    {}, function() return 1 end, '1111', '10x', 'SWORD', -1, 2^31, 0/0, 1/0}
end
)";
constexpr int kSamples = 45;

void PushArgument(lua_State* L, KvFuzz::Reader& in)
{
    const unsigned kind = in.Byte() % 8u;
    if (KvFuzz::PushPlainArgument(L, in, kind)) return;
    lua_getglobal(L, "samples");
    lua_rawgeti(L, -1, 1 + in.Byte() % kSamples);
    lua_remove(L, -2);
}

// What the calls must never change: a few values of every registry the bindings read.
struct Fingerprint {
    int32_t swordMax, swordDurable, oreDensity, configSlots, recipeInput, biomeTerrainSize, groupCount, recipeCount;
    double biomeScale;
    bool operator==(const Fingerprint& o) const
    {
        return swordMax == o.swordMax && swordDurable == o.swordDurable && oreDensity == o.oreDensity &&
               configSlots == o.configSlots && recipeInput == o.recipeInput && biomeTerrainSize == o.biomeTerrainSize &&
               groupCount == o.groupCount && recipeCount == o.recipeCount && biomeScale == o.biomeScale;
    }
};

Fingerprint Take()
{
    const Item& sword = *g_itemRegistry->items.at(2);
    return Fingerprint{sword.maxStackSize,
                       sword.maxDurable,
                       g_blockDataTable->oreGroups[0].dataList[0].density,
                       g_recipeStore->configs.at(1).sourceSlotTotalCount,
                       g_recipeStore->recipes.at(1).inputs.at(0).id,
                       g_biomeRegistry->Biome(1).terrains.terrains.at(0).size,
                       static_cast<int32_t>(g_itemRegistry->groupItems.at(0).enabledItemIds.Count()),
                       GameVM::GetInstance().RecipeEntities(GameVM::CLIENT).Count() +
                           GameVM::GetInstance().RecipeEntities(GameVM::SERVER).Count(),
                       g_biomeRegistry->Biome(1).scale};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LoadMod();
    lua_State* L = State();
    if (luaL_dostring(L, kPrelude) != 0) {
        std::fprintf(stderr, "defbind: %s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    lua_settop(L, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    lua_State* L = State();
    static const Fingerprint loaded = Take();
    const std::vector<Target>& targets = Targets();
    lua_getglobal(L, "makeDefinitionSamples");
    if (lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "defbind: %s\n", lua_tostring(L, -1));
        __builtin_trap();
    }
    KvFuzz::Reader in(data, size);
    while (!in.Empty()) {
        const uint8_t step = in.Byte();
        if (step % 16 == 0) {
            lua_getglobal(L, "samples");
            lua_pushnil(L);
            lua_rawseti(L, -2, 1 + in.Byte() % kSamples);
            lua_pop(L, 1);
            lua_gc(L, (step & 16) ? LUA_GCCOLLECT : LUA_GCSTEP, 0);
            continue;
        }
        KvFuzz::CallMemberTarget(L, targets, in, PushArgument);
        if (lua_gettop(L) != 0 || !(Take() == loaded)) __builtin_trap();
    }
    lua_pushnil(L);
    lua_setglobal(L, "samples");
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
