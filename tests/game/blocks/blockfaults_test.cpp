// Broken and hostile block and item files: each fails the load with a message naming the file and
// the fault, and nothing is taken for an empty definition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/behaviours.h"
#include "blocks/wellknownblocks.h"
#include "content/loadedmods.h"
#include "game/blocks/basemodfixture.h"
#include "support/kvtestfiles.h"

using namespace KvTest;

namespace {

using BlockFaults = BaseModFixture;

const std::string kPackage =
    R"({"id": "bad", "displayName": "Bad", "version": "1.0", "gameVersion": "Vorrelite Edition",
        "objectFolders": {"blocks": "blocks", "block_presets": "block_presets"}})";

} // namespace

TEST_F(BlockFaults, BrokenFilesLeaveTheirModOutNamingTheFileAndTheFault)
{
    struct Case {
        const char* file;
        const char* content;
        std::vector<const char*> expected;
    };
    // A content name longer than a registry takes, refused before anything stores it.
    const std::string longName = R"([{")" + std::string(300, 'n') + R"(": {}}])";
    const Case cases[] = {
        {"data/items.json", longName.c_str(),
         {"data\\items.json Register Error:\nThe name is too long (304 bytes with its mod's prefix, at most 256):\nbad:nnn"}},
        {"data/blocks.json", longName.c_str(), {"data\\blocks.json Register Error:\nThe name is too long (304 bytes"}},
        {"data/blocks.json", R"([{"rock": {"hardness": 3}}, {"cut": )",
         {"data\\blocks.json Register Error:\nCannot parse data\\blocks.json: ", "\"bad\" mod ID registration failed"}},
        {"data/blocks.json", R"([{"rock": {}}] trailing)", {"data\\blocks.json Register Error:\nCannot parse", "unexpected text"}},
        {"data/block_config.json", R"({"groups": ["A", "A"]})",
         {"data\\block_config.json Register Error:\nID conflict during registration: A"}},
        {"data/items.json", R"([{"thing": {"type": "BLOCKS"}}, )", {"data\\items.json Register Error:\nCannot parse"}},
        {"data/item_config.json", "{\"toolGrade\": [[\"X\", 1]]", {"item_configs.json Register Error:\nCannot parse"}},
        {"data/mod_textures.json", "[{", {"data\\mod_textures.json Register Error:\nCannot parse"}},
        {"data/blocks.json", R"([{"bad name": {}}])",
         {"data\\blocks.json Register Error:\nThe name does not match the regular expression"}},
        {"data/blocks.json", R"([{"rock": {"type": "SLAB"}}])", {"data\\blocks.json Register Error:\nCannot get string key from mapper:\nSLAB\n"}},
        {"data/blocks.json", R"([{"rock": {"attach": ["LEFT"]}}])", {"Cannot get string key from mapper:\n\n"}},
        // A cable's destroy behaviour is no placed behaviour.
        {"data/blocks.json", R"([{"rock": {"pOnPlaced": "CableDestroy"}}])", {"Cannot get string key from mapper:\nCableDestroy\n"}},
        // Names no behaviour has are unknown like any other.
        {"data/blocks.json", R"([{"rock": {"pOnPlaced": "SaplingPlaced"}}])", {"Cannot get string key from mapper:\nSaplingPlaced\n"}},
        // A random behaviour is no placed one.
        {"data/blocks.json", R"([{"rock": {"pOnPlaced": "RandomGrowTree"}}])", {"Cannot get string key from mapper:\nRandomGrowTree\n"}},
        // A behaviour of another hook is not one of this hook's.
        {"data/blocks.json", R"([{"rock": {"pOnClicked": "ChestPlaced"}}])", {"Cannot get string key from mapper:\nChestPlaced\n"}},
        // A click behaviour is no activated one.
        {"data/blocks.json", R"([{"rock": {"pOnActivated": "ClickSwitch"}}])", {"Cannot get string key from mapper:\nClickSwitch\n"}},
        // A preset's script is found below "scripts/" for the data file, beside a folder definition.
        {"data/block_config.json", R"({"presets": [{"lit": {"isTrigger": true, "script": {"path": "lamp.lua"}}}]})",
         {"data\\block_config.json Register Error:\nCannot find lua script: bad/scripts/lamp.lua\n"}},
        {"block_presets/lit.json", R"({"lit": {"script": {"path": "lamp.lua"}}})",
         {"block_presets/lit.json Initialize Error:\nCannot find lua script: bad/block_presets/lamp.lua\n"}},
        {"data/block_config.json", R"({"presets": [{"lit": {"script": {"path": "../../Grovanthel/scripts/x.lua"}}}]})",
         {"data\\block_config.json Register Error:\n"}},
        {"data/block_config.json", R"({"presets": [{"lit": {"script": "lamp.lua"}}]})",
         {"data\\block_config.json Register Error:\nCannot read json object: \"lamp.lua\""}},
        {"data/block_config.json", R"({"presets": [{"lit": {"script": {"path": 7}}}]})",
         {"data\\block_config.json Register Error:\nCannot find lua script: bad/scripts/.lua\n"}},
        {"data/blocks.json", R"([{"rock": {"script": {"path": "rock.lua"}, "entityId": "Smelt"}}])", {}}, // ignored here
        {"data/blocks.json", R"([{"rock": {"group": "NO_SUCH_GROUP"}}])", {"Cannot get id from key: \"NO_SUCH_GROUP\""}},
        {"data/blocks.json", R"([{"rock": {"color": [1, 2]}}])", {"Cannot read json object: [1, 2]"}},
        {"data/blocks.json", R"([{"rock": {"width": 0}}])", {"width and height must lie in 1..255"}},
        // The pattern interval divides unit coordinates when the block is drawn.
        {"data/blocks.json", R"([{"rock": {"renderSortedInterval": 0}}])",
         {"data\\blocks.json Register Error:\n", "has renderSortedInterval 0; it must be at least 1"}},
        {"blocks/rock.json", R"({"block": {"rock": {"renderSortedInterval": -4}}})",
         {"blocks/rock.json Initialize Error:\n", "has renderSortedInterval -4"}},
        // Draw behaviours are known by name once the renderer entered them.
        {"data/blocks.json", R"([{"rock": {"type": "FURNITURE", "pOnDraw": "DrawChest"}}])", {}},
        {"data/blocks.json", R"([{"rock": {"type": "FURNITURE", "width": 100000, "height": 3}}])", {"100000 x 3 units"}},
        {"data/blocks.json", R"([{"rock": {"cropDrops": [{"itemId": "apple", "minCount": 5, "maxCount": 2}]}}])",
         {"A crop drop needs 0 <= minCount <= maxCount"}},
        {"data/blocks.json", R"([{"rock": {"textureData": "missing.png"}}])",
         {"Cannot find the texture \"mods/bad/textures/missing.png\""}},
        {"data/blocks.json", R"([{"rock": {"textureData": "../../Grovanthel/textures/blocks/dirt.png"}}])",
         {"lies outside its folder"}},
        {"data/blocks.json", R"([{"rock": {"covers": [{"offsetX": 1}]}}])", {"Cannot get id from key: \"\""}},
        {"data/block_config.json", R"({"placeChecks": [{"P": {"bottomBlocks": [3]}}]})",
         {"data\\block_config.json Initialize Error:\nCannot read json object: 3"}},
        {"data/items.json", R"([{"wire9": {"type": "WIRES", "wireId": 9}}])", {"data\\items.json Register Error:\nThe item \"wire9\" has the wire id 9"}},
        {"data/items.json", R"([{"heap": {"max": -5}}])", {"The item \"heap\" has the stack size -5"}},
        {"data/items.json", R"([{"heap": {"max": 2000000000}}])", {"has the stack size 2000000000"}},
        {"data/items.json", R"([{"heap": {"type": "GADGET"}}])", {"Cannot get string key from mapper:\nGADGET"}},
        {"data/item_config.json", R"({"groups": [{"name": "g", "itemIconId": true, "list": []}]})",
         {"item_config.json Initialize Error:\nCannot read json object: true"}},
        {"blocks/rock.json", R"({"block": {"rock": {"hardness": "x", "type": "ROUND"}}})",
         {"blocks/rock.json Initialize Error:\nCannot get string key from mapper:\nROUND"}},
        {"blocks/rock.json", R"({"block": {"dirt2": {}}, "other": 1})", {}}, // loads: a plain folder definition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ReleaseGameData();
        std::filesystem::remove_all(Abs("mods/bad"));
        WriteMod("bad", kPackage, {{c.file, c.content}});
        LoadingProgress record;
        Load(record);
        if (c.expected.empty()) {
            EXPECT_TRUE(succeeded) << record.FailureText();
            continue;
        }
        // The mod is left out whole with its error; the base mod loads.
        const std::string refusal = RefusalText(record);
        EXPECT_TRUE(succeeded) << record.FailureText();
        EXPECT_EQ(g_modList->GetByID("bad"), nullptr);
        for (const char* part : c.expected) EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
    }
}

// Every click name the tables hold loads, a cable's too: the mod stays and its block answers with
// the behaviour named.
TEST_F(BlockFaults, AModBlockNamingTheCablesClickLoads)
{
    WriteMod("bad", kPackage, {{"data/blocks.json", R"([{"rock": {"type": "FURNITURE", "pOnClicked": "ClickCable"}}])"}});
    LoadOk();
    ASSERT_NE(g_modList->GetByID("bad"), nullptr) << RefusalText();
    const BlockNS::Hook cable = BlockNS::ReadBehaviour(BlockNS::HookKind::CLICKED, Kelvane::Json("ClickCable"));
    EXPECT_FALSE(cable.Empty());
    EXPECT_EQ(Block("bad:rock").pOnClicked, cable);
}

TEST_F(BlockFaults, ANameDefinedInTheFileAndTheFolderIsAConflict)
{
    WriteMod("bad", kPackage,
             {{"data/blocks.json", R"([{"rock": {}}])"}, {"blocks/rock.json", R"({"block": {"rock": {}}})"}});
    const std::string failure = LoadFails();
    EXPECT_NE(failure.find("blocks/rock.json Register Error:\nID conflict during registration: rock\n"), std::string::npos)
        << failure;
}

TEST_F(BlockFaults, ABaseModLackingAWellKnownNameStopsAtTheBinding)
{
    std::string config = ReadAll(std::filesystem::path(Abs("mods/Grovanthel/data/block_config.json")));
    const size_t at = config.find("\"GLASS\", ");
    ASSERT_NE(at, std::string::npos);
    config.erase(at, 9);
    Write("mods/Grovanthel/data/block_config.json", config);
    const std::string failure = LoadFails();
    EXPECT_EQ(failure, "An error occurred while getting the hardcoded IDs:\nCannot get id from key: \"GLASS\"\n");
    // The names before the missing one are bound, the ones after it are not.
    EXPECT_GT(g_wellKnownBlocks.dirt, 0);
    EXPECT_GT(g_wellKnownBlocks.groupDirt, 0);
    EXPECT_EQ(g_wellKnownBlocks.groupFurnitureAll, 0);
}
