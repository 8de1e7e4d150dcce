// A mod's building through the whole road: its definition and PNG parts loaded with the mod, the
// mod's world-generation script requesting it, the parts placed and linked, a layer chosen, the
// chest filled by the script's format hook, the caver dug and dressed by the mask -- and the
// generated chunk pinned by its hash for three seeds. Bad part images refuse the mod, naming the
// building, the part and the image.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bdtestsupport.h"
#include "blockentities/entitykinds.h"
#include "buildings/buildings.h"
#include "game/scripting/scriptfixture.h"
#include "scripting/operatedmod.h"
#include "scripting/worldgenscripts.h"
#include "utils/kvmd5.h"
#include "world/chunkbuffer.h"
#include "worldgen/worldgenerator.h"

namespace {

const BdTest::Legend kModLegend = {
    {'W', BdTest::Rgba(255, 120, 80, 40)}, {'R', BdTest::Rgba(255, 40, 40, 40)}, {'C', BdTest::Rgba(255, 200, 150, 0)},
    {'S', BdTest::Rgba(255, 255, 0, 0)},   {'E', BdTest::Rgba(255, 0, 255, 0)},  {'P', BdTest::Rgba(255, 0, 0, 255)},
    {'L', BdTest::Rgba(255, 90, 90, 200)}, {'M', BdTest::Rgba(255, 60, 60, 60)},
};

const std::vector<std::string> kGate = {
    "WWWWWWWWWWWW",  //
    "WRRRRRRRRRRR",  //
    "WRRRRRRRRRRR",  //
    "WRRRRRRRRRRRP", // the link to the tower, one pixel right of the box
    "WRRRRRRRRRRR",  //
    "WRRRRRRRRRRR",  //
    "WRRRRCRRRRRR",  //
    "SWWWWWWWWWWW",  // the floor, the caver starting at its left end
};
const std::vector<std::string> kGateWindows = {"", "", "...L....L..."};
const std::vector<std::string> kGateSlit = {"", "......L.....", "......L....."};
const std::vector<std::string> kTower = {
    ".WWWWWWWW", ".WRRRRRRW", ".WRRRRRRW", "PRRRRRRRW", ".WRRRRRRW", ".WRRRRRRW",
    ".WRRRRRRW", ".WWWWWWEW", ".WWWWWWWW", ".WWWWWWWW", ".WWWWWWWW", ".WWWWWWWW",
};
const std::vector<std::string> kDress = {"MM", "MM"};

const char* const kKeepDefinition = R"([{"keep": {
  "limitSize": 24, "maxGenPartCount": 4,
  "blockEntityFormat": {"chestLoot": {"formatId": "loot", "data": {"count": 7}}},
  "cavers": [{"angles": [0], "removeFrontBlockIDs": ["stone"], "keepDigBlockIDs": ["stone", "brick"]}],
  "parts": [
    {"name": "gate", "type": "PT_START", "weight": 1, "hotX": 0, "hotY": 7, "image": ["gate", "windows", "slit"]},
    {"name": "tower", "type": "PT_END", "weight": 1, "image": ["tower"]},
    {"name": "dress", "type": "PT_MASK", "image": ["dress"]}
  ],
  "commandColors": [
    {"color": [255, 120, 80, 40], "command": [["BC_PLACE_TILE", "brick", 0]]},
    {"color": [255, 40, 40, 40], "command": [["BC_CLEAR_FRONT"], ["BC_PLACE_BACK", "plank", 1]]},
    {"color": [255, 200, 150, 0], "command": [["BC_CLEAR_FRONT"], ["BC_PLACE_FURNITURE", "chest", 0, "chestLoot"]]},
    {"color": [255, 255, 0, 0], "command": [["BC_PLACE_TILE", "brick", 0], ["BC_CAVER_START", 0]]},
    {"color": [255, 0, 255, 0], "command": [["BC_PLACE_TILE", "brick", 0], ["BC_CAVER_END", 0]]},
    {"color": [255, 0, 0, 255], "pipe": true},
    {"color": [255, 90, 90, 200], "command": [["BC_CLEAR_FRONT"], ["BC_PLACE_TILE", "glass", 0]]},
    {"color": [255, 60, 60, 60], "command": [["BC_PLACE_BACK", "plank", 0]]}
  ]}}])";

// Stone from row 600 down; a keep on it at column 300 and one more inside an area at column 700.
const char* const kKeepWorldGen = R"(
local Gen = class("KeepGen")
function Gen:ctor() end
function Gen:startGenChunk(cx, cy, noise, buffer)
    if cx ~= 0 or cy ~= 0 then return end
    buffer:SetTileArea(0, 600, 1024, 424, Reg.BlockID("stone"), 0, true)
    local keep = Reg.BuildingID("keep")
    buffer:CreateBuilding(keep, 300, 600, 3)
    buffer:CreateBuilding(keep, 700, 600, 500, 500, 400, 200, 2)
    buffer:ApplyBuildings()
end
function Gen:onSetBlockEntityFormat(format, data, x, y, record)
    if format ~= "loot" then return nil end
    return {loot = data.count, at = x * 1024 + y, kind = record.id}
end
return Gen
)";

class BuildingModTest : public KvTest::ScriptFixture {
protected:
    void WriteKeepMod(const std::vector<std::string>& gate = kGate)
    {
        WriteBaseMod({
            {"data/blocks.json", R"([{"stone": {"collision": "SOLID"}}, {"brick": {"collision": "SOLID"}},
                                     {"plank": {"collision": "SOLID"}}, {"glass": {}},
                                     {"chest": {"type": "FURNITURE", "width": 2, "height": 2, "preset": "storage"}}])"},
            {"data/block_config.json", R"({"presets": [{"storage": {"entityId": "Storage"}}]})"},
            {"data/buildings.json", kKeepDefinition},
            {"world_gen_init.lua", kKeepWorldGen},
            {"buildings/keep/gate.png", BdTest::PngOf(gate, kModLegend)},
            {"buildings/keep/windows.png", BdTest::PngOf(kGateWindows, kModLegend)},
            {"buildings/keep/slit.png", BdTest::PngOf(kGateSlit, kModLegend)},
            {"buildings/keep/tower.png", BdTest::PngOf(kTower, kModLegend)},
            {"buildings/keep/dress.png", BdTest::PngOf(kDress, kModLegend)},
        });
    }
    static uint32_t Block(const char* name) { return static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).FindID(name)); }

    // The cells and every block entity record of the chunk.
    static std::string ChunkHash(const WorldNS::ChunkBuffer& chunk)
    {
        std::string bytes(reinterpret_cast<const char*>(&chunk.At(0, 0)), sizeof(WorldNS::Unit) * 1024 * 1024);
        for (int s = 0; s < 32 * 32; ++s) {
            for (const WorldNS::BlockSaverEntity& r : const_cast<WorldNS::ChunkBuffer&>(chunk).GetSection(s).savedEntities) {
                bytes += std::to_string(r.kind) + "/" + std::to_string(r.id) + "/" + std::to_string(r.xInChunk) + "," +
                         std::to_string(r.yInChunk) + "=";
                // Members by name: the order a script's table yields them in is the machine's.
                const Kelvane::Json tag = r.TagData();
                std::map<std::string, std::string> members;
                if (tag.IsObject())
                    for (const Kelvane::Json::Member& m : tag.Members()) members[m.first.str()] = m.second.Dump(0, "");
                for (const auto& m : members) bytes += m.first + ":" + m.second + ",";
                bytes += ";";
            }
        }
        return Kelvane::MD5::ToHex(Kelvane::MD5::Of(bytes.data(), bytes.size())).Str();
    }
};

TEST_F(BuildingModTest, TheKeepIsBuiltAsDrawnAndPinnedForThreeSeeds)
{
    WriteKeepMod();
    LoadMods();
    StartVM(GameVM::WORLDGEN);
    const BuildingNS::Building& keep = g_buildingRegistry->Get(RootRegistry(ModKind::BUILDING).FindID("keep"));
    ASSERT_EQ(keep.parts.size(), 3u);
    EXPECT_EQ(keep.parts[0].layers.size(), 2u);
    EXPECT_EQ(keep.parts[2].mask.size(), 4u);

    struct Golden {
        int32_t seed;
        const char* md5;
    };
    const Golden golden[] = {
        {1, "13aa5eaae9e57b1cce5d42a4897c6bb5"},
        {2024, "11ade2d441446612749e69ed751f65ac"},
        {-99, "011c3f6c0e9c59fd578469ffd84ce61e"},
    };
    for (const Golden& g : golden) {
        auto generator = MakeScriptedWorldGenerator(g.seed);
        std::unique_ptr<WorldNS::ChunkBuffer> chunk(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, 0, 0));
        const std::string log = KvTest::Logged([&] { generator->Generate(*chunk); });
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        // The gate from (300, 593) to (311, 600), the tower right of it from column 312.
        EXPECT_EQ(chunk->At(300, 593).FrontID(), Block("brick")) << g.seed;
        EXPECT_EQ(chunk->At(301, 594).WallID(), Block("plank")) << g.seed;
        EXPECT_EQ(chunk->At(319, 593).FrontID(), Block("brick")) << g.seed << ": the tower's right wall";
        EXPECT_FALSE(chunk->At(312, 596).HasFront()) << g.seed << ": the tower's door where the link is";
        // The chest, filled by the script's hook.
        EXPECT_EQ(chunk->At(305, 599).FrontID(), Block("chest")) << g.seed;
        const auto& records = chunk->GetSection((305 >> 5) * 32 + (599 >> 5)).savedEntities;
        ASSERT_FALSE(records.empty()) << g.seed;
        EXPECT_EQ(records.back().kind, BlockNS::KIND_STORAGE);
        EXPECT_EQ(records.back().TagData()["loot"].ToInt(), 7) << records.back().TagData().Dump();
        EXPECT_EQ(records.back().TagData()["kind"].ToString(), "Storage");
        // One of the two layers: windows in row 595 or a slit in column 306.
        const bool windows = chunk->At(303, 595).FrontID() == Block("glass");
        const bool slit = chunk->At(306, 594).FrontID() == Block("glass");
        EXPECT_NE(windows, slit) << g.seed;
        // The caver dug the stone along the floor row from the gate to the tower's mark, three rows
        // down, and the mask put plank walls there.
        EXPECT_FALSE(chunk->At(310, 603).HasFront()) << g.seed;
        EXPECT_EQ(chunk->At(310, 603).WallID(), Block("plank")) << g.seed;
        EXPECT_EQ(chunk->At(310, 604).FrontID(), Block("stone")) << g.seed;
        // The second keep, inside its area.
        EXPECT_EQ(chunk->At(700, 593).FrontID(), Block("brick")) << g.seed;
        EXPECT_EQ(ChunkHash(*chunk), g.md5) << g.seed;
    }
}

TEST_F(BuildingModTest, TheFirstModWhoseHookAnswersGivesTheData)
{
    WriteKeepMod();
    // A second mod answers every format, and once with a table that is no JSON (a cycle).
    WriteMod("helper", Package("helper"), {{"world_gen_init.lua", R"(
local Helper = class("Helper")
function Helper:ctor() end
function Helper:onSetBlockEntityFormat(format, data, x, y, record)
    if format == "cycle" then local t = {} t.self = t return t end
    return {by = "helper", format = format, y = y}
end
return Helper
)"}});
    LoadMods();
    StartVM(GameVM::WORLDGEN);
    WorldGenScripts hooks;
    const Kelvane::Json data = Kelvane::Json::Load(R"({"count": 3})");
    const Kelvane::Json record = Kelvane::Json::Load(R"({"id": "Storage"})");
    Kelvane::Json tag;
    // The base mod comes first and answers "loot": the helper is not asked.
    ASSERT_TRUE(hooks.RunSetBlockEntityFormat("loot", data, 4, 5, record, tag));
    EXPECT_EQ(tag["loot"].ToInt(), 3);
    EXPECT_FALSE(tag.HasKey("by"));
    // The base mod gives nil for another format: the helper answers.
    ASSERT_TRUE(hooks.RunSetBlockEntityFormat("banner", data, 4, 5, record, tag));
    EXPECT_EQ(tag["by"].ToString(), "helper");
    EXPECT_EQ(tag["y"].ToInt(), 5);
    // An answer that does not convert is no answer; nothing throws.
    std::string log = KvTest::Logged([&] { EXPECT_FALSE(hooks.RunSetBlockEntityFormat("cycle", data, 4, 5, record, tag)); });
    EXPECT_NE(log.find("onSetBlockEntityFormat"), std::string::npos) << log;
    EXPECT_EQ(g_worldGenData.pOperatedMod, nullptr) << "the operated mod is put back";
}

TEST_F(BuildingModTest, AnObjectFolderBuildingReadsItsImagesBesideItsFile)
{
    WriteKeepMod();
    const std::string shed = R"({"shed": {"limitSize": 5, "parts": [{"type": "PT_START", "weight": 1, "image": ["roof"]}],
        "commandColors": [{"color": [255, 120, 80, 40], "command": [["BC_PLACE_TILE", "brick", 0]]}]}})";
    WriteMod("sheds", Package("sheds", R"("objectFolders": {"buildings": "defs"})"),
             {{"defs/wood/shed.json", shed},
              {"defs/wood/roof.png", BdTest::PngOf({"WWW", ".W."}, kModLegend)},
              {"defs/bad.json", R"({"escape": {"parts": [{"type": "PT_START", "image": ["../../Grovanthel/buildings/keep/gate"]}]}})"}});
    Load();
    // The escaping image path is refused, naming its file.
    const std::string refusal = RefusalText();
    EXPECT_NE(refusal.find("defs/bad.json"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("leaves the mod's folder"), std::string::npos) << refusal;
    // Without the bad file the shed loads with its picture.
    ReleaseGameData();
    std::filesystem::remove(Abs("mods/sheds/defs/bad.json"));
    LoadMods();
    const int32_t id = RootRegistry(ModKind::BUILDING).FindID("sheds:shed");
    ASSERT_GT(id, 0);
    const BuildingNS::Part& roof = g_buildingRegistry->Get(id).parts.at(0);
    EXPECT_EQ(std::make_tuple(roof.width, roof.height), std::make_tuple(3, 2));
}

TEST_F(BuildingModTest, APartImageWithoutACountedPixelRefusesTheModNamingIt)
{
    WriteKeepMod({"....", "..P.", "...."});
    Load();
    ASSERT_FALSE(succeeded);
    const std::string failure = progress.FailureText();
    EXPECT_NE(failure.find("building \"keep\", part \"gate\", image \"gate\""), std::string::npos) << failure;
}

} // namespace
