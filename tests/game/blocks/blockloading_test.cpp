/*
 * Loads the base mod through a shared fixture and compares the resulting block, item and
 * configuration tables with known names, with numbers and with the mod's own JSON read a second
 * time. Fixture tests call LoadOk before they touch the global tables, because ids and records
 * exist only after a load. Lookups by name give ids, and those ids index the tables, with 0
 * standing for an unknown name. One test writes a small second mod before loading, to pin down
 * merging, name prefixes, defaults and wrongly typed values. The texture test needs no load: it
 * reads PNG headers and works out the expected sheet sizes from the JSON.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "blocks/hookkeys.h"
#include "blocks/wellknownblocks.h"
#include "game/blocks/basemodfixture.h"
#include "items/item.h"
#include "items/itemstack.h"
#include "players/digtool.h"
#include "content/enumnametables.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"

using Kelvane::Json;
using namespace KvTest;

namespace {

using BlockLoading = BaseModFixture;

// The id matters to the lookups below: outside the mod its content is found as "testmod:lamp", not
// "lamp". The folder map is what lets definitions be picked up from single files under blocks and
// items, besides the data files.
const std::string kTestPackage =
    R"({"id": "testmod", "displayName": "Test", "version": "1.0", "gameVersion": "Vorrelite Edition",
        "objectFolders": {"blocks": "blocks", "items": "items", "mod_textures": "mod_textures",
                          "block_presets": "block_presets"}})";

} // namespace

TEST_F(BlockLoading, TheBaseModDefinesEveryWellKnownBlockAndItemWithItsItem)
{
    LoadOk();
    const WellKnownBlockIds& b = g_wellKnownBlocks;
    EXPECT_EQ(b.dirt, BlockId("dirt"));
    EXPECT_EQ(b.obsidian, BlockId("obsidian"));
    EXPECT_EQ(b.enderChest, BlockId("ender_chest"));
    EXPECT_EQ(b.groupFurnitureAll, RootRegistry(ModKind::BLOCK_GROUP).FindID("FURNITURE_ALL"));
    EXPECT_EQ(b.subGroupWood, RootRegistry(ModKind::BLOCK_SUB_GROUP).FindID("WOOD"));
    EXPECT_EQ(b.placeUnderwaterCheck, RootRegistry(ModKind::PLACE_CHECK).FindID("PLACE_UNDERWATER_CHECK"));
    EXPECT_GT(b.crackTexture, 0);
    // The equality checks above would also hold if both sides were 0, the id of an unknown name.
    // Asking for a positive id rules that out for dirt.
    EXPECT_GT(b.dirt, 0);
    EXPECT_EQ(g_wellKnownItems.grassPickaxe, ItemId("grass_pickaxe"));
    EXPECT_EQ(g_wellKnownItems.manaPiece, ItemId("mana_piece"));
    EXPECT_GT(g_wellKnownItems.woolWhite, 0);

    // Every block has an item: its own, the seed of a crop, the closed door's for the open door.
    for (int id = 1; id <= g_blockDataTable->BlockCount(); ++id)
        EXPECT_GT(g_blockDataTable->Get(id).itemId, 0) << RootRegistry(ModKind::BLOCK).GetName(id);
    // Wheat gets its item from the seed, so a block and its item need not share a name.
    EXPECT_EQ(Block("wheat").itemId, ItemId("seed"));
    // Crops show their growth stage: the tag picks the picture.
    for (const char* crop : {"wheat", "carrot", "potato", "nether_wart"}) {
        ASSERT_TRUE(Block(crop).HasAnimation()) << crop;
        // With this usage the tag is added to the horizontal frame index, so the texture must hold
        // its growth pictures side by side. The texture test below computes the sheet width from
        // the same setting.
        EXPECT_EQ(Block(crop).animation->main.tagUsage, BlockNS::TAG_ADD_FRAME_INDEX_X) << crop;
    }
    EXPECT_EQ(Block("wood_door_opened").itemId, ItemId("wood_door_closed"));

    const BlockData& stone = Block("stone");
    EXPECT_EQ(stone.toolType, 2);
    EXPECT_EQ(stone.mineGradeName, "GRASS");
    EXPECT_EQ(stone.mineGrade, 1);
    EXPECT_EQ(stone.renderMode, BlockNS::RENDER_CUT);
    EXPECT_EQ(stone.collision, BlockNS::SOLID);
    EXPECT_GT(stone.hardness, 0);
    EXPECT_EQ(Block("obsidian").mineGrade, 5);
    // The table is indexed by block id, so the colour of a block is found without going through
    // its record.
    const auto& dirtColour = g_blockDataTable->mapColors[static_cast<size_t>(BlockId("dirt"))];
    EXPECT_EQ(dirtColour[0], 67);
    EXPECT_EQ(dirtColour[2], 134) << "map colours are kept in reverse order";

    const BlockData& chest = Block("chest");
    EXPECT_EQ(chest.type, BlockNS::FURNITURE);
    EXPECT_EQ(chest.group, b.groupFurnitureAll);
    EXPECT_EQ(chest.lightOpacity, 1);
    EXPECT_TRUE(chest.hasEntity) << "through its preset";
    EXPECT_EQ(chest.entityKind, 1);
    EXPECT_TRUE(chest.insideDrop);
    // A chest breaks through its own behaviour: its items go with it in the chest's item.
    EXPECT_EQ(chest.pOnDestroy, BlockNS::ReadBehaviour(BlockNS::HookKind::DESTROY, Kelvane::Json("InsideChestDestroy")));

    // The shrine's preset gives it a script per side.
    const BlockData& shrine = Block("shrine");
    EXPECT_TRUE(shrine.serverVM && shrine.clientVM);
    // Both pointers being set is not enough: one script shared by the two sides would pass the
    // line above and fail here.
    EXPECT_NE(shrine.serverVM, shrine.clientVM);
    EXPECT_FALSE(chest.serverVM || chest.clientVM);

    // Both halves of the pair count: an apple is refused on farmland, and a seed is refused on
    // dirt.
    EXPECT_TRUE(g_blockDataTable->CanSeed(Block("farmland"), ItemId("seed")));
    EXPECT_FALSE(g_blockDataTable->CanSeed(Block("farmland"), ItemId("apple")));
    EXPECT_FALSE(g_blockDataTable->CanSeed(Block("dirt"), ItemId("seed")));
    const BlockNS::OreGroup* ores = g_blockDataTable->FindOreGroup("OVERWORLD");
    ASSERT_NE(ores, nullptr);
    // The test with a second mod relies on this count: its own distribution is appended after
    // these seven and is found at index 7.
    EXPECT_EQ(ores->dataList.Count(), 7);
    EXPECT_EQ(ores->dataList[0].oreId, BlockId("coal_ore"));
    const auto& tree = g_blockDataTable->placeChecks[static_cast<size_t>(b.placeTreeCheck)];
    EXPECT_TRUE(tree.bottomBlocks.Contains(BlockId("dirt")));

    // The item records.
    const Item* pickaxe = g_itemRegistry->GetItemByID(ItemId("grass_pickaxe"));
    EXPECT_EQ(pickaxe->idName, "grass_pickaxe");
    EXPECT_EQ(pickaxe->maxStackSize, 1);
    EXPECT_EQ(pickaxe->toolGrade, 1);
    EXPECT_EQ(pickaxe->toolType, "PICKAXE");
    EXPECT_TRUE(pickaxe->hasEntity);
    EXPECT_EQ(g_itemRegistry->GetItemByID(ItemId("red_wire"))->wireID, 1);
    EXPECT_EQ(g_itemRegistry->GetItemByID(ItemId("dirt"))->maxStackSize, 640);
    EXPECT_EQ(g_itemRegistry->GetItemByID(ItemId("dirt"))->blockID, BlockId("dirt"));
    // The argument is a colour index, not an item id; the item id comes back and is compared with
    // a lookup by name.
    EXPECT_EQ(GetWoolItemID(14), ItemId("wool_red"));
    EXPECT_EQ(GetWoolItemID(16), ItemId("wool_white"));
    EXPECT_EQ(g_itemRegistry->rootGroups.size(), 4u);
    EXPECT_EQ(g_itemRegistry->rootGroups[0].iconItemId, ItemId("dirt"));
    EXPECT_EQ(g_itemRegistry->Row(ItemId("coal")).euFuelTotal, 1600 * 12);
}

// A preset sets every hook, empty ones too, and the later member wins: a hook a block names before
// its preset is lost without a word (the electric storage drew no level, the ender chest and brewing
// stand never updated their screens). Every hook a base-mod block names is the one it ends with.
TEST_F(BlockLoading, EveryHookABaseModBlockNamesIsTheHookItsRecordHolds)
{
    LoadOk();
    using BlockNS::HookKind;
    // The definitions are parsed again straight from the source tree, so the expected hooks come
    // from what the file says and not from the tables under test. The file is an array of objects,
    // each mapping block names to definitions.
    const Json blocks = Json::Load(ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/data/blocks.json"));
    int named = 0;
    for (const Json& element : blocks.Elements())
        for (const Json::Member& m : element.Members())
            for (const BlockNS::HookKey& h : BlockNS::BLOCK_HOOK_KEYS) {
                // Only hooks written in the block itself are compared. A hook that comes in
                // through a preset has no key here and is passed over.
                const Json* value = m.second.TryGetMember(h.key);
                if (!value) continue;
                ++named;
                // The same reader turns the JSON value into a hook for the kind of its key. The
                // row also holds a pointer to member, so one loop can reach the matching field of
                // the record for each key.
                const BlockNS::Hook wanted = BlockNS::ReadBehaviour(h.kind, *value);
                EXPECT_EQ(Block(m.first).*h.member, wanted) << m.first << "'s " << h.key << " " << value->ToString();
            }
    // Without a floor on the count the test would pass with nothing compared, for instance if the
    // keys in the table no longer matched those in the file.
    EXPECT_GT(named, 50);
    EXPECT_EQ(Block("electric_storage").pOnDraw, BlockNS::ReadBehaviour(HookKind::DRAW, Json("DrawElectricStorage")));
}

// Only solid blocks and platforms are held to this, since those are the collision kinds the loop
// does not skip.
TEST_F(BlockLoading, EveryBlockAPlayerStandsOnSoundsItsSteps)
{
    LoadOk();
    const auto group = [](const char* name) { return RootRegistry(ModKind::SOUND_GROUP).FindID(name); };
    const std::set<int> steps = {group("grass"), group("sand"), group("stone"), group("wood")};
    // A group name that is not registered would put 0 in the set, and a block whose step group id
    // is 0 would then be accepted in the loop below.
    EXPECT_EQ(steps.count(0), 0u) << "every step group is registered";
    // Block ids run from 1 to BlockCount inclusive; 0 is left out because it means no block.
    for (int id = 1; id <= g_blockDataTable->BlockCount(); ++id) {
        const BlockData& block = g_blockDataTable->Get(id);
        if (block.collision != BlockNS::SOLID && block.collision != BlockNS::PLATFORM) continue;
        EXPECT_EQ(steps.count(block.stepSoundGroupId), 1u) << RootRegistry(ModKind::BLOCK).GetName(id);
    }
    EXPECT_EQ(Block("dirt").stepSoundGroupId, group("grass"));
    EXPECT_EQ(Block("sand").stepSoundGroupId, group("sand"));
    EXPECT_EQ(Block("stone").stepSoundGroupId, group("stone"));
    EXPECT_EQ(Block("wood_platform").stepSoundGroupId, group("wood"));
}

TEST_F(BlockLoading, EveryBlockSoundsWhenDugAndPlacedAndDropsItsItem)
{
    LoadOk();
    for (int id = 1; id <= g_blockDataTable->BlockCount(); ++id) {
        const BlockData& block = g_blockDataTable->Get(id);
        // The registered name serves twice: as the failure message and as the key to look for an
        // item of the same name.
        const std::string name = RootRegistry(ModKind::BLOCK).GetName(id);
        EXPECT_GT(block.soundGroupId, 0) << name;
        EXPECT_GT(block.placeSoundGroupId, 0) << name;
        // A block with an item of its name drops an item (its own, or what it grows from).
        if (ItemId(name) > 0) {
            EXPECT_GT(block.itemId, 0) << name;
        }
    }
    for (const char* name : {"dirt", "sand", "stone", "gravel", "wood_oak", "torch"}) EXPECT_EQ(Block(name).itemId, ItemId(name)) << name;
    const auto group = [](const char* name) { return RootRegistry(ModKind::SOUND_GROUP).FindID(name); };
    // Digging and stepping use separate groups. Dirt sounds as dirt when dug, while the step test
    // expects grass for the same block.
    EXPECT_EQ(Block("dirt").soundGroupId, group("dirt"));
    EXPECT_EQ(Block("sand").soundGroupId, group("sand"));
    EXPECT_EQ(Block("stone").soundGroupId, group("stone"));
    EXPECT_EQ(Block("wood_oak").placeSoundGroupId, group("wood"));
    EXPECT_EQ(Block("tall_grass").soundGroupId, group("grass"));
}

TEST_F(BlockLoading, TheStarterToolsDigEarthSandAndStoneButNotWhatNeedsABetterGrade)
{
    LoadOk();
    // Digging is decided for a stack and not for a bare item, so each tool is wrapped in a stack
    // of one.
    const auto stack = [](const char* item) { return ItemStack::Create(g_itemRegistry->GetItemByID(ItemId(item)), 1); };
    const auto pick = stack("grass_pickaxe"), axe = stack("grass_axe"), sword = stack("grass_sword");
    for (const char* name : {"dirt", "sand", "gravel", "clay", "stone", "cobblestone", "coal_ore"})
        EXPECT_TRUE(PlayerNS::ToolDigsBlock(*pick, Block(name))) << name;
    for (const char* name : {"wood_oak", "chest", "crafting_table"}) EXPECT_TRUE(PlayerNS::ToolDigsBlock(*axe, Block(name))) << name;
    EXPECT_TRUE(PlayerNS::ToolDigsBlock(*sword, Block("leaves_oak"))) << "fragile";
    // Obsidian shows the grade rule in numbers: the first test pins its mine grade at 5 and this
    // pickaxe's tool grade at 1, so the pickaxe must be refused.
    for (const char* name : {"iron_ore", "obsidian", "bedrock"}) EXPECT_FALSE(PlayerNS::ToolDigsBlock(*pick, Block(name))) << name;
    EXPECT_FALSE(PlayerNS::ToolDigsBlock(*axe, Block("dirt")));
    EXPECT_FALSE(PlayerNS::ToolDigsBlock(*sword, Block("stone")));
    EXPECT_GT(g_itemRegistry->GetItemByID(ItemId("grass_pickaxe"))->efficiency, 0.0f);
}

// A block a player can place, some tool of the base mod digs again (a fragile one any item does),
// unless it is one that nothing breaks. TNT needs a pickaxe; torches, switches and lamps break
// with anything.
TEST_F(BlockLoading, EveryPlaceableBlockIsDugBySomeTool)
{
    LoadOk();
    std::vector<std::shared_ptr<ItemStack>> tools;
    // Registry entries may be null, hence the check before isTool is read. The registry keeps the
    // item itself; the stack is made from a plain pointer to it.
    for (const auto& entry : g_itemRegistry->items)
        if (entry.second && entry.second->isTool) tools.push_back(ItemStack::Create(entry.second.get(), 1));
    // This stops the test at once when hardly any tools were found. Going on with an empty list
    // would report each placeable block as one that nothing digs.
    ASSERT_GT(tools.size(), 5u);
    int checked = 0;
    for (const auto& entry : g_itemRegistry->items) {
        const Item* item = entry.second.get();
        // Items that place no block have a block id of 0 or less. They are skipped before the id
        // is used to fetch a record.
        if (!item || item->blockID <= 0) continue;
        const BlockData& block = g_blockDataTable->Get(item->blockID);
        if (block.hardness >= 100000) continue; // bedrock's kind
        ++checked;
        bool dug = false;
        // Once one tool has succeeded, the short circuit keeps the later ones from being asked, so
        // the result is whether at least one tool works.
        for (const auto& tool : tools) dug = dug || PlayerNS::ToolDigsBlock(*tool, block);
        EXPECT_TRUE(dug) << "nothing digs the block of " << item->idName;
    }
    // The count is of items and not of distinct blocks: two items that place the same block add
    // two.
    EXPECT_GT(checked, 100);
    const auto stack = [](const char* item) { return ItemStack::Create(g_itemRegistry->GetItemByID(ItemId(item)), 1); };
    EXPECT_TRUE(PlayerNS::ToolDigsBlock(*stack("grass_pickaxe"), Block("tnt")));
    for (const char* name : {"torch", "switch", "lamp"}) EXPECT_TRUE(PlayerNS::ToolDigsBlock(*stack("grass_pickaxe"), Block(name))) << name;
}

// A switched-on lamp lights as a lamp: the screen behaviour adds the lamp's own warm light over its
// unit; it has no static light and no red heat glow.
TEST_F(BlockLoading, TheLampLightsItsUnitWithAWarmLightWhenOn)
{
    LoadOk();
    const BlockData& lamp = Block("lamp");
    EXPECT_EQ(lamp.pOnScreenUpdate, BlockNS::ReadBehaviour(BlockNS::HookKind::SCREEN_UPDATE, Json("UpdateLamp")));
    EXPECT_FALSE(lamp.isLighting) << "an unlit lamp gives no light";
    EXPECT_GE(lamp.lightColor[0], 24) << "bright";
    // Warm white: red and green close, blue below them, none of them zero.
    EXPECT_GT(lamp.lightColor[3], 0);
    EXPECT_LE(lamp.lightColor[3], lamp.lightColor[2]);
    // Red may be above or below green, so the distance is taken as an absolute value; a red of 20
    // with a green of 24 still passes.
    EXPECT_LE(std::abs(lamp.lightColor[1] - lamp.lightColor[2]), 4);
    EXPECT_EQ(lamp.lightWi, 1);
    EXPECT_EQ(lamp.lightHi, 1);
}

TEST_F(BlockLoading, EveryItemHasANameInBothLanguageFiles)
{
    LoadOk();
    for (const char* language : {"english", "chinese"}) {
        const Json file = Json::Load(ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/languages" /
                                             (std::string(language) + ".json")));
        std::set<std::string> named;
        // Each row is a pair of item name and shown text. The names are gathered first and
        // compared with the registry afterwards, so the order of rows in a language file does not
        // matter.
        for (const Json& row : file.Get("items").Elements()) {
            // A failed ASSERT leaves the whole test, so a malformed row in the first language also
            // ends the check before the second. An empty text, by contrast, is reported and the
            // loop goes on.
            ASSERT_TRUE(row[1].IsString()) << language << " " << row[0].ToString();
            EXPECT_FALSE(row[1].ToString().empty());
            named.insert(row[0].ToString());
        }
        // Walking the ids of the registry, and not the rows, is what finds an item that was added
        // without a name.
        for (int id = 1; id <= g_itemRegistry->ItemCount(); ++id)
            EXPECT_TRUE(named.count(RootRegistry(ModKind::ITEM).GetName(id))) << language << " lacks "
                                                                               << RootRegistry(ModKind::ITEM).GetName(id);
    }
}

TEST(BaseModTextures, EveryTextureIsLaidOutForTheRectanglesItsBlockIsDrawnFrom)
{
    // Textures load with scale 2: a texel covers two logical pixels each way.
    const std::filesystem::path mod = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel";
    // Reads the size from the PNG header alone, without decoding the picture. The result goes
    // through reference parameters because gtest's ASSERT macros need a function returning void.
    // They leave only this lambda, so after a failure w and h keep their 0 and the caller's size
    // checks fail too.
    auto size = [&](const std::string& texture, uint32_t& w, uint32_t& h) {
        const std::string png = ReadAll(mod / "textures" / texture);
        // The signature and the start of the first chunk take 16 bytes, then come width and height
        // with 4 bytes each, so 24 bytes must be present before they are read.
        ASSERT_GE(png.size(), 24u) << texture;
        // The first byte of a PNG is not a text character, so the comparison begins at the second.
        ASSERT_EQ(png.substr(1, 3), "PNG") << texture;
        auto be = [&](size_t at) {
            // PNG numbers are stored with the highest byte first. Each char goes through uint8_t
            // before widening: where char is signed, a byte of 128 or more would otherwise fill
            // the upper bits with ones. Bytes 0, 0, 1, 64 give 256 + 64 = 320.
            return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
        };
        // A picture 16 texels wide therefore counts as 32, the unit used in all the expectations
        // below.
        w = be(16) * 2;
        h = be(20) * 2;
    };
    const Json blocks = Json::Load(ReadAll(mod / "data/blocks.json"));
    int checked = 0;
    for (const Json& element : blocks.Elements())
        for (const Json::Member& m : element.Members()) {
            const Json& d = m.second;
            uint32_t w = 0, h = 0;
            size(d.Get("textureData").ToString(), w, h);
            const std::string mode = d.Get("renderMode").ToString();
            if (d.HasKey("treeId")) {
                // A trunk sheet: four bark variants and the base down, one 2 x 2 unit segment each.
                EXPECT_EQ(w, 32u) << m.first;
                EXPECT_EQ(h, 5u * 32) << m.first;
            } else if (d.Get("type").ToString() == "FURNITURE") {
                // Furniture with a drawing per direction needs two pictures side by side, which
                // doubles the width and leaves the height alone.
                const int frames = d.Get("directionDraw").ToBool() ? 2 : 1;
                // A furniture drawn by its tag (a cake's pieces, a painting's pictures) stacks one
                // picture a tag value; one whose tag only counts (a crop's growth) has one picture.
                const std::string draw = d.Get("pOnDraw").IsString() ? d.Get("pOnDraw").ToString() : "";
                const bool byTag = draw == "DrawPot";
                // The tag count here is maxTag itself, never below 1, so a maxTag of 0 still asks
                // for one picture. The crop rule below differs: it takes maxTag + 1 pictures.
                const int tags = byTag && d.Get("maxTag").IsNumber() ? std::max(1, d.Get("maxTag").ToInt()) : 1;
                // A crop's main animation adds its tag to the frame: a picture a growth stage across.
                int stages = 1;
                // Only the entry with id 0 can widen the sheet, as it is the main animation. A
                // maxTag of 7 means the tags 0 to 7, so eight stages.
                for (const Json& entry : d.Get("animation").Elements())
                    if (entry.Get("animationId").ToInt() == 0 && entry.Get("tagUsage").ToString() == "TAG_ADD_FRAME_INDEX_X")
                        stages = d.Get("maxTag").ToInt() + 1;
                // A cable has a frame per connection mask, 4 x 4, and the same frames lit below; an
                // electric storage's five levels lie across.
                const bool cable = draw == "DrawCable";
                const int levels = draw == "DrawElectricStorage" ? 5 : 1;
                // For a crop of width 1 with maxTag 7 and no direction drawing this is 1 * 16 * 8
                // = 128. A cable ignores its width and height: four frames of 16 across make 64,
                // and two blocks of four rows make 128 down.
                EXPECT_EQ(w, cable ? 64u : uint32_t(d.Get("width").ToInt() * 16 * frames * levels * stages)) << m.first;
                EXPECT_EQ(h, cable ? 128u : uint32_t(d.Get("height").ToInt() * 16 * tags)) << m.first;
            } else if (mode == "RENDER_BLOCK" || mode == "RENDER_CUT") {
                // Slope pieces reach x 128..159 and y up to 48 + 7 * 16 + 16; cut outlines lie
                // above the tiles, which start at y 48.
                const uint32_t n = static_cast<uint32_t>(d.Get("renderSortedInterval").ToInt());
                EXPECT_GE(w, 160u) << m.first;
                EXPECT_GE(h, 176u) << m.first;
                // The tile rows decide the height only when there are many. With the cut offset, 8
                // rows end at 48 + 128 = 176, the minimum above, and 9 rows already need 192.
                // Without the offset, 11 rows still fit in 176.
                EXPECT_GE(h, (mode == "RENDER_CUT" ? 48u : 0u) + n * 16) << m.first;
            } else if (mode == "RENDER_PLATEFORM") {
                EXPECT_GE(w, 64u) << m.first;
                EXPECT_GE(h, 32u) << m.first;
            } else {
                // A render mode without a rule is a failure and not a skip, so a new mode needs
                // its own branch here before a block can use it.
                ADD_FAILURE() << m.first << " has no texture layout for " << mode;
            }
            ++checked;
        }
    EXPECT_GT(checked, 100);
    const Json items = Json::Load(ReadAll(mod / "data/items.json"));
    for (const Json& element : items.Elements())
        for (const Json::Member& m : element.Members()) {
            uint32_t w = 0, h = 0;
            size(m.second.Get("iconTextureData").ToString(), w, h);
            // Icons are 16 x 16 texels on disk, which the scale of 2 turns into 32 x 32.
            EXPECT_EQ(w, 32u) << m.first;
            EXPECT_EQ(h, 32u) << m.first;
        }
    uint32_t w = 0, h = 0;
    size("mod_textures/crack.png", w, h);
    EXPECT_EQ(w, 5u * 16) << "one column a slope variant";
    EXPECT_EQ(h, 5u * 16) << "one row a crack stage";
}

TEST_F(BlockLoading, ATestModAddsBlocksAndItemsFromItsFilesAndFolders)
{
    // The mod has to be written before LoadOk, which reads it. Its values are chosen for the
    // edges: numbers where strings or booleans are expected, fractions, repeated keys and list
    // entries, names the base mod also uses, and list elements of the wrong kind. The lamp texture
    // is a copy of the base mod's chest picture, so the file holds a real image.
    WriteMod("testmod", kTestPackage,
             {{"data/blocks.json",
               R"([{"lamp": {"textureData": "lamp.png", "type": "FURNITURE", "width": 2.9, "height": 2, "group": "STONE",
                             "particleColor": [255, 10, 20, 30], "attach": "LEFT", "isFlash": 1, "color": [10, 20, 30],
                             "lightColor": [1, 2, 3, 4], "mineGrade": "MITHRIL", "toolType": "SAW", "preset": "glowing",
                             "isTrigger": false,
                             "animation": [{"animationId": 3, "frameCount": 3}, {"animationId": 1, "frameCount": 1},
                                           {"animationId": 2, "frameCount": 2}, {"animationId": 20, "frameCount": 9},
                                           {"animationId": 0, "frameSpeed": 4, "tagUsage": "TAG_ADD_FRAME_INDEX_Y"}],
                             "covers": [{"modTextureId": "glow", "offsetX": 2}, {"modTextureId": "crack", "bringToFront": true}],
                             "cropDrops": [{"itemId": "apple", "minCount": 1, "maxCount": 3}],
                             "electricData": {"inputVoltage": 5, "maxVoltage": 7, "resistance": 0.5},
                             "electricType": "Appliance"}},
                  {"slab": {"width": "wide", "transformId": "dirt", "itemId": "Grovanthel:dirt"}}, 12, "skipped"])"},
              {"textures/lamp.png", ReadAll(std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures/blocks/chest.png")},
              {"data/block_config.json",
               R"({"presets": [{"glowing": {"isTrigger": true, "noSmartAct": true}}], "groups": ["TEST_GROUP"],
                   "subGroups": {"notAnArray": 1}, "growGroups": [{"TEST_GROW": ["dirt", ["lamp", 2]]}],
                   "ores": {"OVERWORLD": [{"oreId": "lamp", "density": 1.5}]}})"},
              {"data/mod_textures.json", R"([{"glow": {"frameXs": 2.7, "frameYs": "x", "tagUsage": 2}}])"},
              {"data/items.json",
               R"([{"lamp_item": {"type": "BLOCKS", "blockId": "lamp", "max": 64, "fireX": 3, "firePoints": [[1, 2]],
                                  "enchantments": [], "oreDictionary": ["ingotIron", "ingotIron"], "euFuelTotal": 5,
                                  "fuelTime": 10, "iconColor": [255, 10, 20, 30], "toolGrade": "IRON"}},
                  {"odd": {"max": 77, "toolType": "SPOON", "isHandLight": true, "type": "MATERIALS"}}])"},
              {"data/item_config.json",
               R"({"toolGrade": [["IRON", 9], ["MITHRIL", 7]], "groups": [{"name": "tools", "list": ["GADGET"]}, "plain"]})"},
              {"blocks/post.json", R"({"block": {"post": {"hardness": 3}}, "item": {"post": {"type": "BLOCKS", "blockId": "post"}}})"},
              {"items/gem.json", R"({"gem": {"type": "TOOLS", "max": 64}})"}});
    // Loading has to succeed in spite of the odd input: the 12 and "skipped" among the blocks, the
    // object given for subGroups and the plain string among the item groups.
    LoadOk();

    const int lampId = BlockId("testmod:lamp");
    // The id indexes tables further down, so the test stops here if the lamp was not registered.
    ASSERT_GT(lampId, 0);
    EXPECT_EQ(BlockId("post"), 0) << "a mod's names are prefixed outside it";
    EXPECT_NE(BlockId("lamp"), lampId) << "the bare name is the base mod's own lamp";
    const BlockData& lamp = g_blockDataTable->Get(lampId);
    EXPECT_EQ(lamp.width, 2) << "2.9 is truncated";
    // The definition asks for the group STONE, but its type is FURNITURE and that decides.
    EXPECT_EQ(lamp.group, g_wellKnownBlocks.groupFurnitureAll) << "every furniture is in FURNITURE_ALL";
    EXPECT_EQ(lamp.lightOpacity, 1);
    // The list is alpha first, then three colour parts, and the parts are packed in reverse below
    // alpha: 255, 10, 20, 30 becomes FF, 1E (30), 14 (20), 0A (10).
    EXPECT_EQ(lamp.particleColor, 0xFF1E140Au);
    EXPECT_EQ(lamp.attach, 4);
    EXPECT_FALSE(lamp.isFlash) << "1 is no boolean";
    EXPECT_EQ(lamp.lightColor[3], 4);
    EXPECT_EQ(lamp.mineGradeName, "MITHRIL");
    // The block gives only the grade's name. The number 7 comes from the toolGrade list in the
    // test mod's item_config.json.
    EXPECT_EQ(lamp.mineGrade, 7) << "grades come from every mod's item configuration";
    EXPECT_EQ(lamp.toolType, 18);
    EXPECT_FALSE(lamp.isTrigger) << "the later member wins over the preset";
    EXPECT_TRUE(lamp.noSmartAct) << "from the preset";
    EXPECT_EQ(lamp.pOnDestroy, BlockNS::DEFAULT_DESTROY);
    ASSERT_TRUE(lamp.HasAnimation());
    // Five entries were given. Id 0 becomes the main animation, id 20 is not kept, and 3, 1 and 2
    // are put in order of id, so index 0 has the frame count 1 and index 2 the frame count 3.
    ASSERT_EQ(lamp.animation->entries.Count(), 3);
    EXPECT_EQ(lamp.animation->entries[0].frameCount, 1);
    EXPECT_EQ(lamp.animation->entries[2].frameCount, 3);
    EXPECT_EQ(lamp.animation->main.frameSpeed, 4);
    EXPECT_EQ(lamp.animation->main.tagUsage, BlockNS::TAG_ADD_FRAME_INDEX_Y);
    ASSERT_TRUE(lamp.covers);
    // The first cover becomes the main one and the rest go to others. Both are written as bare
    // names: "glow" is found in the test mod itself, "crack" in the base mod.
    EXPECT_EQ(lamp.covers->main.modTextureId, RootRegistry(ModKind::MOD_TEXTURE).FindID("testmod:glow"));
    EXPECT_EQ(lamp.covers->main.offsetX, 2);
    EXPECT_EQ(lamp.covers->others[0].modTextureId, g_wellKnownBlocks.crackTexture);
    ASSERT_EQ(lamp.cropDrops.Count(), 1);
    EXPECT_EQ(lamp.cropDrops[0].itemId, ItemId("apple"));
    ASSERT_TRUE(lamp.electricData);
    EXPECT_EQ(lamp.electricData->voltage, 7) << "the key read last wins";
    // The lamp is 2 by 2 once its width of 2.9 is cut to 2, so two ports on each of four sides
    // make 8.
    EXPECT_EQ(lamp.electricData->ports.count, 8) << "sides of even length have two middle ports";
    EXPECT_TRUE(lamp.electricData->HasPort(ElectricNS::BOTTOM, 1));
    // The block names no item. The link comes from lamp_item, whose blockId is a bare "lamp";
    // inside the test mod that means its own lamp, although the base mod has one too.
    EXPECT_EQ(lamp.itemId, ItemId("testmod:lamp_item"));
    const auto& colour = g_blockDataTable->mapColors[static_cast<size_t>(lampId)];
    // The colour was given as 10, 20, 30 and is stored back to front, so 30 comes first.
    EXPECT_EQ(colour[0], 30);
    EXPECT_EQ(colour[2], 10);

    const BlockData& slab = Block("testmod:slab");
    EXPECT_EQ(slab.width, 1) << "a string leaves the width";
    EXPECT_EQ(slab.transformId, BlockId("dirt")) << "names of the base mod resolve bare";
    // The itemId is written with the base mod's prefix, which leads to the same item as the bare
    // name.
    EXPECT_EQ(slab.itemId, ItemId("dirt"));
    // The post comes from a single file in the blocks folder. That file has a block part and an
    // item part, and both must be registered.
    EXPECT_EQ(Block("testmod:post").hardness, 3);
    EXPECT_EQ(Block("testmod:post").itemId, ItemId("testmod:post"));

    const auto& grow = g_blockDataTable->growGroups[static_cast<size_t>(RootRegistry(ModKind::GROW_GROUP).FindID("testmod:TEST_GROW"))];
    // The entry that names no usable block is still kept, so the positions of the entries after it
    // do not shift.
    ASSERT_EQ(grow.size(), 2u);
    EXPECT_EQ(grow[0].blockId, 0) << "a bare name is block 0";
    // Only the form with a name and a weight, ["lamp", 2], resolves its block.
    EXPECT_EQ(grow[1].blockId, lampId);
    EXPECT_EQ(grow[1].weight, 2);
    const BlockNS::OreGroup* ores = g_blockDataTable->FindOreGroup("OVERWORLD");
    ASSERT_EQ(ores->dataList.Count(), 8) << "one group of a name across mods, distributions in mod order";
    EXPECT_EQ(ores->dataList[7].oreId, lampId);
    // The density of 1.5 is cut to a whole number, as the width was.
    EXPECT_EQ(ores->dataList[7].density, 1);
    EXPECT_EQ(RootRegistry(ModKind::BLOCK_SUB_GROUP).Count(), 7) << "sub-groups given as an object register nothing";

    const BlockNS::ModTextureData& glow =
        g_blockDataTable->modTextures[static_cast<size_t>(RootRegistry(ModKind::MOD_TEXTURE).FindID("testmod:glow"))];
    // Four ways to fill a field: 2.7 is cut to 2, the string given for frameYs leaves 1, the
    // absent frameSpeed is 8, and a tagUsage given as a number leaves 0, where the animations
    // above name theirs with a string.
    EXPECT_EQ(glow.frameXs, 2);
    EXPECT_EQ(glow.frameYs, 1);
    EXPECT_EQ(glow.frameSpeed, 8);
    EXPECT_EQ(glow.tagUsage, 0);

    const ItemTypeData& lampItem = g_itemRegistry->Row(ItemId("testmod:lamp_item"));
    // For the type BLOCKS the given 64 is multiplied by ten. The gem below also gives 64, but as
    // TOOLS it ends with 1.
    EXPECT_EQ(lampItem.max, 640);
    // One point comes from the firePoints list and one from fireX. No y was given beside fireX, so
    // that point has 0 there.
    ASSERT_EQ(lampItem.firePoints.Count(), 2);
    EXPECT_EQ(lampItem.firePoints[0].x, 3.0) << "fireX goes in front";
    EXPECT_EQ(lampItem.firePoints[0].y, 0.0);
    // "ingotIron" is listed twice but counts once, both in the item's own ids and in the
    // dictionary's list of items checked below.
    EXPECT_EQ(lampItem.oreDictionaryIds.Count(), 1);
    const int ingot = RootRegistry(ModKind::ORE_DICTIONARY).FindID("ingotIron");
    EXPECT_EQ(g_itemRegistry->oreDictionaryItems[static_cast<size_t>(ingot)].Count(), 2) << "iron ingot and the lamp item";
    // The fuelTime of 10 is turned into energy at 12 a unit, 120 in all, and the 5 given as
    // euFuelTotal does not remain. The 1600 * 12 of coal in the first test follows the same rate.
    EXPECT_EQ(lampItem.euFuelTotal, 120);
    EXPECT_EQ(lampItem.iconColor, 0xFF1E140Au);
    // The test mod's 9 for IRON is dropped because the name already has a priority, while its new
    // name MITHRIL does get the 7 seen on the lamp.
    EXPECT_EQ(lampItem.toolGrade, 4) << "the first priority of a grade name stays";
    const ItemTypeData& odd = g_itemRegistry->Row(ItemId("testmod:odd"));
    // An unknown tool name gives the number 0, yet its text is kept in the row and passed on to
    // the item.
    EXPECT_EQ(odd.toolType, 0);
    EXPECT_EQ(odd.toolTypeName, "SPOON");
    EXPECT_TRUE(g_itemRegistry->GetItemByID(ItemId("testmod:odd"))->hasEntity);
    EXPECT_EQ(g_itemRegistry->GetItemByID(ItemId("testmod:odd"))->toolType, "SPOON");
    EXPECT_EQ(g_itemRegistry->Row(ItemId("testmod:gem")).max, 1);
    // The base mod has four root groups. "tools" joins the existing group of that name, so only
    // the plain string adds a fifth, whose name stays empty.
    ASSERT_EQ(g_itemRegistry->rootGroups.size(), 5u);
    EXPECT_EQ(g_itemRegistry->rootGroups[2].name, "tools");
    EXPECT_EQ(g_itemRegistry->rootGroups[2].groupIds.Count(), 3) << "the base mod's two, then the test mod's";
    // Joining a group does not change its icon: the base mod's pickaxe stays.
    EXPECT_EQ(g_itemRegistry->rootGroups[2].iconItemId, ItemId("grass_pickaxe"));
    EXPECT_EQ(g_itemRegistry->rootGroups[4].name, "");
    EXPECT_EQ(g_itemRegistry->GetItemByIDName(nullptr, "testmod:gem")->id, ItemId("testmod:gem"));
    EXPECT_NE(ThrownText<Kelvane::Exception>([] { g_itemRegistry->GetItemByIDName(nullptr, "gone:thing"); }),
              "");
    // Id 0 means no item, and asking for it throws instead of returning null. The exact message is
    // part of what is checked.
    EXPECT_EQ(ThrownText<Kelvane::Exception>([] { g_itemRegistry->GetItemByID(0); }),
              "Cannot get item from ItemRegistry: 0");
}

// Saved data can outlive the mod that defined it, so a lookup from a save must give 0 where the
// item registry's lookup by name throws.
TEST_F(BlockLoading, NamesOfContentThatWentAwayReadBackAsNothing)
{
    LoadOk();
    EXPECT_EQ(IdOfSavedName(ModKind::BLOCK, "stone"), BlockId("stone"));
    EXPECT_EQ(IdOfSavedValue(ModKind::ITEM, Json("Grovanthel:apple")), ItemId("apple"));
    // The same missing name is looked up twice while the log is captured, because the warning is
    // expected once per name and not once per lookup. The last call passes a number where a name
    // belongs, which also reads as 0.
    std::string out = Logged([] {
        EXPECT_EQ(IdOfSavedName(ModKind::ITEM, "removedmod:laser"), 0);
        EXPECT_EQ(IdOfSavedName(ModKind::ITEM, "removedmod:laser"), 0);
        EXPECT_EQ(IdOfSavedValue(ModKind::BLOCK, Json(12)), 0);
    });
    EXPECT_EQ(CountLines(out, "removedmod:laser"), 1) << out;
    // A cell still holding the id of a block that no longer exists reads as no block.
    EXPECT_EQ(&g_blockDataTable->Get(g_blockDataTable->BlockCount() + 5), &g_blockDataTable->Get(0));
}
