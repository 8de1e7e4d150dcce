// The base mod as a game a player progresses through. From the starter kit, the blocks that world
// generation lays in the chunks around a spawn, what digging them (with the tools reached so far)
// drops, what grows from what is placed, and the creatures that spawn in the generated biomes,
// every recipe of the base mod can be made, every item but those the base mod marks creative-only
// can be had, a powered machine can be built, and the tool chain climbs from the grass tools through
// stone and iron to diamond. Every item also has a use. All of it read from the real base mod
// through the real loader, and the world from its world-generation script.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "blockentities/electricentities.h"
#include "blockentities/entitykinds.h"
#include "blocks/behaviours.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "enchantments/enchantmentregistry.h"
#include "game/worldgen/generationfixture.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "items/buckets.h"
#include "items/inventory.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "itemui/playeruis.h"
#include "npcs/npcitemuse.h"
#include "npcs/npcregistry.h"
#include "players/playerentity.h"
#include "players/playeritems.h"
#include "recipes/recipestore.h"
#include "worldgen/biomes.h"
#include "worldgen/genbuffer.h"
#include "worldgen/treetypes.h"
#include "world/electricnetwork.h"

using KvTest::GenerationFixture;

namespace {

const int32_t kSeed = 12345;

// What world generation lays in the chunks around the spawn: surface chunks wide enough for every
// surface biome's region, and the underground and nether chunks below the spawn's.
struct GeneratedWorld {
    std::set<int32_t> blocks; // fronts and walls
    std::set<int32_t> biomes;
    std::set<int32_t> liquids;
};

std::string ItemName(int32_t id) { return RootRegistry(ModKind::ITEM).GetName(id); }

// The item a recipe's result slot holds ("" for an empty one).
std::string ResultName(const Kelvane::Json& result)
{
    const Kelvane::Json* id = result.IsObject() ? result.TryGetMember("id") : nullptr;
    return id && id->IsString() ? id->ToString() : std::string();
}

int32_t BehaviourId(BlockNS::HookKind kind, const char* name)
{
    const int32_t* id = BlockNS::BehaviourNames(kind).Find(name);
    return id ? *id : -1;
}

// The player's reach: the items it can hold and the blocks it can find or place, grown rule by
// rule until nothing more comes.
class Progression {
public:
    // KIT_WORN_OUT: a player whose starter tools have all broken, holding nothing else.
    enum Start { NEW_PLAYER, KIT_WORN_OUT };

    explicit Progression(const GeneratedWorld& world, Start start = NEW_PLAYER) : m_world(world)
    {
        m_clickSmelt = BehaviourId(BlockNS::HookKind::CLICKED, "ClickSmelting");
        m_clickBrew = BehaviourId(BlockNS::HookKind::CLICKED, "ClickBrewing");
        m_clickRepair = BehaviourId(BlockNS::HookKind::CLICKED, "ClickRepair");
        m_grassDestroy = BehaviourId(BlockNS::HookKind::DESTROY, "GrassDestroy");
        m_potDestroy = BehaviourId(BlockNS::HookKind::DESTROY, "PotDestroy");
        m_clickEnchant = BehaviourId(BlockNS::HookKind::CLICKED, "ClickEnchantment");
        m_growGrass = BehaviourId(BlockNS::HookKind::RANDOM_EVENT, "RandomGrowGrass");
        m_seed = RootRegistry(ModKind::ITEM).FindID("seed");
        m_book = RootRegistry(ModKind::ITEM).FindID("book");
        m_enchantedBook = RootRegistry(ModKind::ITEM).FindID("enchanted_book");
        // The starter kit, as a new player gets it.
        PlayerNS::Entity player;
        PlayerNS::ClearItemSlots(player, true, false);
        for (int i = 0; i < player.backpackInventory->GetSlotCount(); ++i) {
            const ItemStack* s = player.backpackInventory->GetSlot(i)->GetStackRaw();
            if (s) starterKit.insert(s->ItemId());
        }
        items = starterKit;
        if (start == KIT_WORN_OUT) items.clear();
        blocks = world.blocks;
        Grow();
    }

    bool CanMake(const RecipeNS::RecipeData& recipe, std::vector<std::string>* missing = nullptr) const
    {
        bool ok = StationFor(recipe.configID, missing);
        for (const RecipeNS::RecipeItem& in : recipe.inputs) {
            if (in.type == RecipeNS::EMPTY || in.id <= 0) continue;
            if (!Has(in)) {
                ok = false;
                if (missing) missing->push_back(InputName(in));
            }
        }
        return ok;
    }

    std::set<int32_t> starterKit;
    std::set<int32_t> items;
    std::set<int32_t> blocks;

private:
    const ItemTypeData& Row(int32_t item) const { return g_itemRegistry->Row(item); }

    bool Has(const RecipeNS::RecipeItem& in) const
    {
        if (in.type == RecipeNS::ITEM) return items.count(in.id) != 0;
        const std::vector<int32_t>* members = nullptr;
        std::vector<int32_t> list;
        if (in.type == RecipeNS::ORE_DICTIONARY && static_cast<size_t>(in.id) < g_itemRegistry->oreDictionaryItems.size())
            for (int id : g_itemRegistry->oreDictionaryItems[static_cast<size_t>(in.id)]) list.push_back(id);
        if (in.type == RecipeNS::GROUP && static_cast<size_t>(in.id) < g_itemRegistry->groupItems.size())
            list = g_itemRegistry->groupItems[static_cast<size_t>(in.id)].allItemIds;
        members = &list;
        return std::any_of(members->begin(), members->end(), [this](int32_t id) { return items.count(id) != 0; });
    }

    static std::string InputName(const RecipeNS::RecipeItem& in)
    {
        if (in.type == RecipeNS::ITEM) return ItemName(in.id);
        if (in.type == RecipeNS::ORE_DICTIONARY) return "any " + RootRegistry(ModKind::ORE_DICTIONARY).GetName(in.id);
        return "an item of group " + std::to_string(in.id);
    }

    // A block the player can stand and click: placed from an item it holds.
    bool HasPlaceableWith(int32_t clickId) const
    {
        for (int32_t item : items) {
            const int32_t block = Row(item).blockId;
            if (block > 0 && g_blockDataTable->Get(block).pOnClicked.id == clickId) return true;
        }
        return false;
    }

    // The crafting grid is the player's own; the others need their block, the furnace a fuel too.
    bool StationFor(int32_t config, std::vector<std::string>* missing) const
    {
        const WellKnownRecipeConfigIds& c = g_wellKnownRecipeConfigs;
        bool ok = true;
        auto need = [&](bool have, const char* what) {
            if (!have && missing) missing->push_back(what);
            ok = ok && have;
        };
        if (config == c.craft3x) return true;
        if (config == c.smelt) {
            need(HasPlaceableWith(m_clickSmelt), "a furnace");
            need(std::any_of(items.begin(), items.end(), [this](int32_t id) { return Row(id).fuelTime > 0; }), "a fuel");
        } else if (config == c.brew) {
            need(HasPlaceableWith(m_clickBrew), "a brewing stand");
        } else if (config == c.repair) {
            need(HasPlaceableWith(m_clickRepair), "an anvil");
        } else {
            need(false, "a station for its config");
        }
        return ok;
    }

    // Whether a tool the player holds digs the block, as the game decides it; with silk touch, only
    // the tools the enchantment fits count.
    bool CanDig(const BlockNS::BlockData& b, const EnchantmentData* silkTouch = nullptr) const
    {
        if (b.isFragile && silkTouch == nullptr) return true;
        for (int32_t item : items) {
            const ItemTypeData& r = Row(item);
            if (silkTouch != nullptr && (r.noEnchanted || !silkTouch->IsToolTypeValid(r.toolTypeName))) continue;
            if (r.type == TOOLS && r.toolTypeName == b.toolTypeName && !b.toolTypeName.empty() && r.toolGrade >= b.mineGrade)
                return true;
        }
        return false;
    }

    // Silk touch, when the player can put it on a tool: the enchanting table writes it into a book
    // at an offered level its "minCreatingLevel" allows (up to 2 on a bare table, up to 30 once
    // book blocks or bookcases around it raise its power), and the anvil moves it onto a tool.
    const EnchantmentData* SilkTouchWithin() const
    {
        const int32_t silk = g_wellKnownEnchantments.silkTouch;
        if (silk <= 0 || !g_enchantmentRegistry || !items.count(m_enchantedBook) || !HasPlaceableWith(m_clickRepair))
            return nullptr;
        const bool raised = std::any_of(blocks.begin(), blocks.end(), [](int32_t id) {
            const BlockNS::BlockData& b = g_blockDataTable->Get(id);
            return (g_wellKnownBlocks.book > 0 && id == g_wellKnownBlocks.book) ||
                   (g_wellKnownBlocks.subGroupBookcase > 0 && b.subGroup == g_wellKnownBlocks.subGroupBookcase);
        });
        const std::vector<int32_t> offered = g_enchantmentRegistry->Candidates(raised ? 30 : 2);
        if (std::find(offered.begin(), offered.end(), silk) == offered.end()) return nullptr;
        return g_enchantmentRegistry->Find(silk);
    }

    void DropsOf(int32_t id, std::set<int32_t>& out) const
    {
        const BlockNS::BlockData& b = g_blockDataTable->Get(id);
        if (!b.insideDrop) {
            if (b.chanceDrop > 0 && b.chanceItemId > 0) out.insert(b.chanceItemId);
            if (b.isChipCollection && b.lossyItemId > 0 && b.chipCount > 0)
                out.insert(b.lossyItemId);
            else if (b.isLossyCollection && b.lossyItemId > 0)
                out.insert(b.lossyItemId);
            else if (!b.isLossyCollection && !b.isChipCollection && b.itemId > 0)
                out.insert(b.itemId);
        }
        for (const BlockNS::CropDrop& d : b.cropDrops)
            if (d.itemId > 0 && d.maxCount > 0) out.insert(d.itemId);
        if (b.pOnDestroy.id == m_grassDestroy && m_seed > 0) out.insert(m_seed);
        if (b.pOnDestroy.id == m_potDestroy)
            for (int32_t biome : m_world.biomes)
                for (const BiomeNS::PotItem& p : g_biomeRegistry->Biome(biome).pot)
                    if (p.itemId > 0 && p.max > 0) out.insert(p.itemId);
        if (b.treeId > 0 && b.treeId <= g_treeRegistry->Count()) {
            const TreeNS::Data& tree = g_treeRegistry->Get(b.treeId);
            for (int32_t fruit : tree.fruits) out.insert(fruit);
            if (tree.saplingId > 0) out.insert(tree.saplingId);
            if (tree.woodId > 0) out.insert(tree.woodId);
        }
    }

    // The creatures of the generated biomes, and of the wall spawns whose walls the player can set.
    std::set<int32_t> Creatures() const
    {
        std::set<int32_t> npcs;
        auto add = [&](const BiomeNS::SpawnInfo& s) {
            for (const auto& list : {s.animals, s.mobs})
                for (const BiomeNS::NpcSpawn& n : list)
                    if (n.weight > 0) npcs.insert(n.id);
        };
        for (int32_t id : m_world.biomes) {
            const BiomeData& b = g_biomeRegistry->Biome(id);
            add(b.spawn);
            add(b.daySpawn);
            add(b.nightSpawn);
            add(b.underSpawn);
        }
        for (const BiomeNS::WallSpawn& w : g_biomeRegistry->wallSpawns)
            if (std::any_of(w.walls.begin(), w.walls.end(), [this](const ABlock& a) { return blocks.count(a.id) != 0; }))
                add(w.spawn);
        return npcs;
    }

    void Grow()
    {
        for (bool grew = true; grew;) {
            const size_t before = items.size() + blocks.size();
            // What the player places, and what that grows into.
            for (int32_t item : std::set<int32_t>(items)) {
                const int32_t block = Row(item).blockId;
                if (block > 0) blocks.insert(block);
            }
            for (int32_t block : std::set<int32_t>(blocks)) {
                const int32_t grown = g_blockDataTable->Get(block).transformId;
                if (grown > 0) blocks.insert(grown);
                SproutsOf(block, blocks);
            }
            // What digging gives; a silk-touch tool breaks a block into its own item.
            const EnchantmentData* silkTouch = SilkTouchWithin();
            for (int32_t block : blocks) {
                const BlockNS::BlockData& b = g_blockDataTable->Get(block);
                if (CanDig(b)) DropsOf(block, items);
                if (silkTouch != nullptr && !b.insideDrop && b.itemId > 0 && CanDig(b, silkTouch)) items.insert(b.itemId);
            }
            // What creatures drop.
            for (int32_t npc : Creatures()) {
                if (!g_npcRegistry->IsType(npc)) continue;
                const NpcTypeRecord& t = g_npcRegistry->Type(npc);
                for (const auto& list : {t.drops, t.burnDrops})
                    for (const NpcDrop& d : list)
                        if (d.item > 0 && d.max > 0) items.insert(d.item);
                for (const auto& list : {t.loots, t.burnLoots})
                    for (const NpcLoot& l : list)
                        if (l.item > 0 && l.possibility > 0) items.insert(l.item);
                // A creature with a magic rate drops a mana piece now and then.
                if (t.magicRate > 0 && g_wellKnownItems.manaPiece > 0) items.insert(g_wellKnownItems.manaPiece);
                // What a held item takes from the creature, by the rule the game's click uses.
                for (int32_t item : std::set<int32_t>(items)) {
                    const int32_t use = NpcNS::ItemUseKindFor(g_itemRegistry->GetItemByID(item), npc);
                    if (use == NpcNS::USE_MILK && g_wellKnownItems.bucketMilk > 0) items.insert(g_wellKnownItems.bucketMilk);
                    if (use == NpcNS::USE_STEW && g_wellKnownItems.mushroomStew > 0) items.insert(g_wellKnownItems.mushroomStew);
                }
            }
            // An empty bucket scoops the world's liquids.
            if (items.count(g_wellKnownItems.bucketEmpty))
                for (int32_t liquid : m_world.liquids)
                    if (Buckets::BucketOf(*g_itemRegistry, liquid) > 0) items.insert(Buckets::BucketOf(*g_itemRegistry, liquid));
            // The enchanting table turns a book into an enchanted book.
            if (HasPlaceableWith(m_clickEnchant) && items.count(m_book) && m_enchantedBook > 0) items.insert(m_enchantedBook);
            // What recipes make.
            for (int32_t r = 1; r <= g_recipeStore->RecipeCount(); ++r) {
                const RecipeNS::RecipeData* recipe = g_recipeStore->FindRecipe(r);
                if (!recipe || !CanMake(*recipe)) continue;
                for (const Kelvane::Json& result : recipe->results) {
                    const int32_t id = RootRegistry(ModKind::ITEM).FindID(ResultName(result));
                    if (id > 0) items.insert(id);
                }
            }
            grew = items.size() + blocks.size() != before;
        }
    }

    // What grass sprouts above itself and lets hang below: its grow groups.
    void SproutsOf(int32_t id, std::set<int32_t>& out) const
    {
        const BlockNS::BlockData& b = g_blockDataTable->Get(id);
        if (b.pOnRandomEvent.id != m_growGrass) return;
        const BlockDataTable& table = *g_blockDataTable;
        const std::pair<const std::vector<std::vector<BlockNS::GrowEntry>>&, int32_t> groups[] = {
            {table.growGroups, b.growGroup}, {table.hangGrowGroups, b.hangGrowGroup}};
        for (const auto& g : groups) {
            if (g.second <= 0 || static_cast<size_t>(g.second) >= g.first.size()) continue;
            for (const BlockNS::GrowEntry& e : g.first[static_cast<size_t>(g.second)])
                if (e.blockId > 0 && e.weight > 0) out.insert(e.blockId);
        }
    }

    const GeneratedWorld& m_world;
    int32_t m_clickSmelt = -1, m_clickBrew = -1, m_clickRepair = -1, m_grassDestroy = -1, m_potDestroy = -1;
    int32_t m_clickEnchant = -1, m_growGrass = -1;
    int32_t m_seed = 0, m_book = 0, m_enchantedBook = 0;
};

class ProgressionTest : public GenerationFixture {
protected:
    // The blocks and biomes of the chunks (cx, cy) of the pinned seed, above the world row
    // belowRow.
    GeneratedWorld Generated(const std::vector<std::pair<int32_t, int32_t>>& chunks, int32_t belowRow = 1 << 30)
    {
        GeneratedWorld world;
        for (const auto& at : chunks) {
            auto chunk = Generate(kSeed, at.first, at.second);
            EXPECT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
            const GeneratorNS::WorldGenChunkBuffer& buffer = Generator(kSeed).Buffer();
            for (int x = 0; x < 1024; ++x)
                for (int y = 0; y < 1024 && at.second * 1024 + y < belowRow; ++y) {
                    const WorldNS::Unit& u = chunk->At(x, y);
                    if (u.FrontID()) world.blocks.insert(static_cast<int32_t>(u.FrontID()));
                    if (u.WallID()) world.blocks.insert(static_cast<int32_t>(u.WallID()));
                    if (u.HasLiquid() && u.LiquidAmount() >= static_cast<uint32_t>(Buckets::SCOOP_AMOUNT))
                        world.liquids.insert(static_cast<int32_t>(u.LiquidID()));
                    if (buffer.Element(x, y).biomeId > 0) world.biomes.insert(buffer.Element(x, y).biomeId);
                }
        }
        return world;
    }
    // The surface chunks of every surface biome's region (the regions go round the ten surface
    // biomes), and the underground and the nether below the spawn's.
    GeneratedWorld AroundTheSpawn()
    {
        std::vector<std::pair<int32_t, int32_t>> chunks;
        for (int32_t cx = -5; cx <= 5; ++cx) chunks.emplace_back(cx, 0);
        for (int32_t cy = 1; cy <= 2; ++cy)
            for (int32_t cx = -1; cx <= 1; ++cx) chunks.emplace_back(cx, cy);
        return Generated(chunks);
    }
};

std::string Names(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The items a survival player never gets, by design: the base mod's items.json marks each with
// "creativeOnly" and the reason (the item registry ignores the key).
std::map<std::string, std::string> CreativeOnlyItems()
{
    std::map<std::string, std::string> marked;
    const Kelvane::Json items =
        Kelvane::Json::Load(KvTest::ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/data/items.json"));
    for (const Kelvane::Json& element : items.Elements())
        for (const auto& item : element.Members()) {
            const Kelvane::Json* reason = item.second.TryGetMember("creativeOnly");
            if (reason) marked[item.first.str()] = reason->IsString() ? reason->ToString() : std::string();
        }
    return marked;
}

// The base mod's data file of that name, parsed.
Kelvane::Json BaseModFile(const char* path)
{
    return Kelvane::Json::Load(KvTest::ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel" / path));
}

// Item name to icon path, from the base mod's items.json.
std::map<std::string, std::string> ItemIcons()
{
    std::map<std::string, std::string> icons;
    const Kelvane::Json items = BaseModFile("data/items.json");
    for (const Kelvane::Json& element : items.Elements())
        for (const auto& item : element.Members()) {
            const Kelvane::Json* icon = item.second.TryGetMember("iconTextureData");
            if (icon && icon->IsString()) icons[item.first.str()] = icon->ToString();
        }
    return icons;
}

// The items a language file gives a name that is not empty.
std::set<std::string> NamedItems(const char* language)
{
    std::set<std::string> named;
    const Kelvane::Json file = BaseModFile((std::string("languages/") + language + ".json").c_str());
    for (const Kelvane::Json& entry : file.Get("items").Elements()) {
        if (entry.IsArray() && entry.Size() >= 2 && entry[0].IsString() && entry[1].IsString() &&
            !entry[1].ToString().empty())
            named.insert(entry[0].ToString());
    }
    return named;
}

std::string ResultName(const RecipeNS::RecipeData& recipe)
{
    for (const Kelvane::Json& result : recipe.results)
        if (!ResultName(result).empty()) return ResultName(result);
    return "(no result)";
}

} // namespace

TEST_F(ProgressionTest, EveryRecipeCanBeMadeFromWhatTheWorldAndItsCreaturesGive)
{
    LoadAndStart();
    const Progression reach(AroundTheSpawn());
    ASSERT_EQ(reach.starterKit.size(), 3u) << "the grass sword, axe and pickaxe";
    ASSERT_GT(g_recipeStore->RecipeCount(), 0);
    for (int32_t r = 1; r <= g_recipeStore->RecipeCount(); ++r) {
        const RecipeNS::RecipeData* recipe = g_recipeStore->FindRecipe(r);
        ASSERT_NE(recipe, nullptr);
        std::vector<std::string> missing;
        EXPECT_TRUE(reach.CanMake(*recipe, &missing))
            << "recipe " << r << " (" << RootRegistry(ModKind::RECIPE_CONFIG).GetName(recipe->configID) << ", "
            << ResultName(*recipe) << ") can never be made: it lacks " << Names(missing);
    }
}

// Tools wear out, and the starter kit's are the only ones that fell the first trees and dig the
// first stone: a player whose kit has worn out (and who has nothing else yet) can make each of its
// tools again from what the world gives without a tool, else the game is over for it.
TEST_F(ProgressionTest, EveryStarterToolCanBeMadeAgainOnceTheKitHasWornOut)
{
    LoadAndStart();
    const Progression worn(AroundTheSpawn(), Progression::KIT_WORN_OUT);
    int tools = 0;
    for (int32_t tool : worn.starterKit) {
        if (g_itemRegistry->Row(tool).type != TOOLS) continue;
        ++tools;
        EXPECT_TRUE(worn.items.count(tool)) << ItemName(tool) << " cannot be made again once the kit has worn out";
    }
    EXPECT_EQ(tools, 3) << "the grass sword, axe and pickaxe";
}

// Nothing exists only through creative mode or commands but what the base mod marks so.
TEST_F(ProgressionTest, EveryItemButTheCreativeOnesCanBeHadFromTheStarterKit)
{
    LoadAndStart();
    const Progression reach(AroundTheSpawn());
    const std::map<std::string, std::string> creative = CreativeOnlyItems();
    std::vector<std::string> unreachable, markedButReachable;
    for (int32_t id = 1; id <= g_itemRegistry->ItemCount(); ++id) {
        const bool marked = creative.count(ItemName(id)) != 0;
        if (!reach.items.count(id) && !marked) unreachable.push_back(ItemName(id));
        if (reach.items.count(id) && marked) markedButReachable.push_back(ItemName(id));
    }
    EXPECT_TRUE(unreachable.empty()) << "out of a survival player's reach: " << Names(unreachable);
    EXPECT_TRUE(markedButReachable.empty()) << "marked creative-only, yet within reach: " << Names(markedButReachable);
    for (const auto& m : creative) {
        EXPECT_GT(RootRegistry(ModKind::ITEM).FindID(m.first), 0) << m.first << " is marked creative-only but is no item";
        EXPECT_FALSE(m.second.empty()) << m.first << " is marked creative-only without a reason";
    }
}

// Generators, cable and machines are all within reach, and a reachable generator runs: the thermal
// one on a fuel the player has, the others by themselves.
TEST_F(ProgressionTest, APlayerCanBuildAPoweredMachine)
{
    LoadAndStart();
    const Progression reach(AroundTheSpawn());
    std::map<int32_t, std::vector<std::string>> byRole; // electric type -> items placing one
    std::vector<std::string> running;
    const bool fuel = std::any_of(reach.items.begin(), reach.items.end(),
                                  [](int32_t id) { return BlockNS::ElectricFuelValue(id) > 0; });
    for (int32_t item : reach.items) {
        const int32_t block = g_itemRegistry->Row(item).blockId;
        if (block <= 0) continue;
        const BlockNS::BlockData& b = g_blockDataTable->Get(block);
        byRole[b.electricType].push_back(ItemName(item));
        if (b.electricType == WorldNS::ELECTRIC_GENERATOR && BlockNS::IsGeneratorKind(b.entityKind) &&
            (b.entityKind != BlockNS::EntityKindOfName("ThermalGenerator") || fuel))
            running.push_back(ItemName(item));
    }
    EXPECT_FALSE(running.empty()) << "no generator that runs; within reach: " << Names(byRole[WorldNS::ELECTRIC_GENERATOR]);
    EXPECT_FALSE(byRole[WorldNS::ELECTRIC_TRANSMITTER].empty()) << "no cable within reach";
    EXPECT_FALSE(byRole[WorldNS::ELECTRIC_APPLIANCE].empty()) << "no machine within reach";
    // Every electric block the base mod defines is among them.
    for (int32_t id = 1; id <= g_itemRegistry->ItemCount(); ++id) {
        const int32_t block = g_itemRegistry->Row(id).blockId;
        if (block > 0 && g_blockDataTable->Get(block).electricType != WorldNS::ELECTRIC_NONE) {
            EXPECT_TRUE(reach.items.count(id)) << ItemName(id) << " is out of reach";
        }
    }
}

// A new player digs down from the spawn: the spawn's chunk down to 32 units below its ground gives
// the first tool upgrade, the furnace and light.
TEST_F(ProgressionTest, TheGroundNearTheSpawnGivesTheFirstUpgradeAFurnaceAndTorches)
{
    LoadAndStart();
    const Progression reach(Generated({{0, 0}}, 360 + 32));
    for (const char* name : {"cobblestone", "stone_pickaxe", "furnace", "torch", "crafting_table", "chest"}) {
        const int32_t id = RootRegistry(ModKind::ITEM).FindID(name);
        ASSERT_GT(id, 0) << name;
        EXPECT_TRUE(reach.items.count(id)) << name << " is out of reach near the spawn";
    }
}

TEST_F(ProgressionTest, TheToolsClimbFromGrassThroughStoneAndIronToDiamond)
{
    LoadAndStart();
    const Progression reach(AroundTheSpawn());
    // Each step, what it needs and what it opens: a block the last tool could not dig.
    struct Step {
        const char* item;
        const char* digs; // a block only this step's tool (or a later one) digs, or null
    };
    const Step steps[] = {
        {"cobblestone", nullptr}, {"stone_pickaxe", "iron_ore"}, {"furnace", nullptr}, {"torch", nullptr},
        {"iron_ingot", nullptr},  {"iron_pickaxe", "diamond_ore"}, {"diamond", nullptr}, {"diamond_pickaxe", "obsidian"},
    };
    for (const Step& s : steps) {
        const int32_t id = RootRegistry(ModKind::ITEM).FindID(s.item);
        ASSERT_GT(id, 0) << s.item;
        EXPECT_TRUE(reach.items.count(id)) << s.item << " is out of reach";
        if (!s.digs) continue;
        const BlockNS::BlockData& b = g_blockDataTable->Get(RootRegistry(ModKind::BLOCK).FindID(s.digs));
        const ItemTypeData& tool = g_itemRegistry->Row(id);
        EXPECT_EQ(tool.toolTypeName, b.toolTypeName) << s.item << " digs " << s.digs;
        EXPECT_GE(tool.toolGrade, b.mineGrade) << s.item << " digs " << s.digs;
        // ...and the grade below it does not: each step is needed.
        for (int32_t kit : reach.starterKit) EXPECT_LT(g_itemRegistry->Row(kit).toolGrade, b.mineGrade) << s.digs;
    }
}

TEST_F(ProgressionTest, EveryItemHasAUse)
{
    LoadMods();
    std::set<int32_t> consumed;
    for (int32_t r = 1; r <= g_recipeStore->RecipeCount(); ++r) {
        const RecipeNS::RecipeData* recipe = g_recipeStore->FindRecipe(r);
        for (const RecipeNS::RecipeItem& in : recipe->inputs) {
            if (in.type == RecipeNS::ITEM) consumed.insert(in.id);
            if (in.type == RecipeNS::ORE_DICTIONARY && static_cast<size_t>(in.id) < g_itemRegistry->oreDictionaryItems.size())
                for (int id : g_itemRegistry->oreDictionaryItems[static_cast<size_t>(in.id)]) consumed.insert(id);
        }
    }
    std::vector<std::string> useless;
    for (int32_t id = 1; id <= g_itemRegistry->ItemCount(); ++id) {
        const ItemTypeData& r = g_itemRegistry->Row(id);
        const bool use = consumed.count(id) || r.blockId > 0 || r.wireId > 0 || r.eatable || r.isArmor || r.fuelTime > 0 ||
                         r.projectileId > 0 || r.shootable || !r.toolTypeName.empty() || r.ai > 0 || !r.buffs.empty();
        if (!use) useless.push_back(ItemName(id));
    }
    EXPECT_TRUE(useless.empty()) << "items with no use: " << Names(useless);
}

// Armour for each tier past stone: every piece is a tool of its equipment cell's type that the cell
// takes, made at the crafting table from its tier's ingot or gem alone and mended at the anvil with
// it, drawn, named in both languages, within a survival player's reach, and of a defence that grows
// with the tier.
TEST_F(ProgressionTest, EveryArmourPieceIsMadeFromItsTiersMaterialDrawnNamedAndWornInItsCell)
{
    LoadAndStart();
    const Progression reach(AroundTheSpawn());
    const std::map<std::string, std::string> icons = ItemIcons();
    const std::set<std::string> english = NamedItems("english"), chinese = NamedItems("chinese");
    const int32_t craft = RootRegistry(ModKind::RECIPE_CONFIG).FindID("Craft3x");
    const int32_t repair = RootRegistry(ModKind::RECIPE_CONFIG).FindID("Repair");
    ASSERT_GT(craft, 0);
    ASSERT_GT(repair, 0);
    struct Piece {
        const char* name;
        const char* toolType;
        int32_t cell;
    };
    const Piece pieces[] = {{"helmet", "HELMET", 0}, {"chestplate", "CHESTPLATE", 1}, {"leggings", "LEGGINGS", 2}};
    const std::pair<const char*, const char*> tiers[] = {{"iron", "iron_ingot"}, {"gold", "gold_ingot"}, {"diamond", "diamond"}};
    for (const Piece& piece : pieces) {
        int32_t lowerDefense = 0;
        for (const auto& tier : tiers) {
            const std::string name = std::string(tier.first) + "_" + piece.name;
            SCOPED_TRACE(name);
            const int32_t id = RootRegistry(ModKind::ITEM).FindID(name);
            ASSERT_GT(id, 0);
            const ItemTypeData& row = g_itemRegistry->Row(id);
            EXPECT_EQ(row.type, TOOLS);
            EXPECT_EQ(row.toolTypeName, piece.toolType);
            EXPECT_TRUE(row.isArmor);
            EXPECT_GT(row.durable, 0) << "armour wears down";
            EXPECT_GT(row.defense, lowerDefense) << "a tier's piece defends more than the tier below's";
            lowerDefense = row.defense;
            EXPECT_EQ(StatsBUI::ArmourSlot(id), piece.cell) << "the equipment cell that takes it";

            // A crafting-table recipe of the tier's material alone.
            const int32_t material = RootRegistry(ModKind::ITEM).FindID(tier.second);
            int recipes = 0, mends = 0;
            for (int32_t r = 1; r <= g_recipeStore->RecipeCount(); ++r) {
                const RecipeNS::RecipeData* recipe = g_recipeStore->FindRecipe(r);
                if (!recipe || ResultName(*recipe) != name) continue;
                if (recipe->configID == repair) {
                    std::multiset<int32_t> inputs;
                    for (const RecipeNS::RecipeItem& in : recipe->inputs)
                        if (in.type == RecipeNS::ITEM) inputs.insert(in.id);
                    mends += inputs == std::multiset<int32_t>{id, material};
                }
                if (recipe->configID != craft) continue;
                ++recipes;
                int used = 0;
                for (const RecipeNS::RecipeItem& in : recipe->inputs) {
                    if (in.type == RecipeNS::EMPTY || in.id <= 0) continue;
                    ++used;
                    EXPECT_TRUE(in.type == RecipeNS::ITEM && in.id == material) << "an input other than " << tier.second;
                }
                EXPECT_GE(used, 5);
            }
            EXPECT_EQ(recipes, 1);
            EXPECT_EQ(mends, 1) << "mended at the anvil with " << tier.second;
            EXPECT_TRUE(reach.items.count(id)) << "out of a survival player's reach";

            ASSERT_TRUE(icons.count(name)) << "no icon";
            const std::string png = KvTest::ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures" / icons.at(name));
            EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << icons.at(name) << " is no picture";
            EXPECT_TRUE(english.count(name)) << "no English name";
            EXPECT_TRUE(chinese.count(name)) << "no Chinese name";
        }
    }
}
