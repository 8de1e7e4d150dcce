// Building requests applied to the chunk buffer: their order, the commands unit by unit, layers,
// the grass cover fix, cavers with their mask, and block entities that get their data from the
// mods' format hook (or empty data without one).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "bdtestsupport.h"
#include "blockentities/entitykinds.h"
#include "blocks/blockdatatable.h"
#include "buildings/buildings.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvjson.h"
#include "world/chunkbuffer.h"
#include "worldgen/genbuffer.h"
#include "worldgen/genbuildings.h"
#include "worldgen/noise.h"

using BuildingNS::Building;
using BuildingNS::Command;
using BuildingNS::CommandColor;
using GeneratorNS::GenArea;
using GeneratorNS::WorldGenChunkBuffer;

namespace {

enum ApBlock : uint32_t { AP_STONE = 1, AP_GRASS = 2, AP_CHEST = 3, AP_TABLE = 4, AP_BLOCKS = 4 };
constexpr int32_t kApWater = 1;

constexpr uint32_t kApTile = BdTest::Rgba(255, 100, 0, 0);
constexpr uint32_t kApRoom = BdTest::Rgba(255, 0, 100, 0);
constexpr uint32_t kApChest = BdTest::Rgba(255, 0, 0, 100);
constexpr uint32_t kApStart = BdTest::Rgba(255, 50, 50, 0);
constexpr uint32_t kApEnd = BdTest::Rgba(255, 0, 50, 50);
constexpr uint32_t kApLoose = BdTest::Rgba(255, 9, 9, 9);
constexpr uint32_t kApWire = BdTest::Rgba(255, 70, 0, 70);
const BdTest::Legend kApLegend = {{'#', kApTile}, {'o', kApRoom}, {'c', kApChest}, {'s', kApStart},
                                  {'e', kApEnd},  {'?', kApLoose}, {'w', kApWire}};

// Records what the format hook is asked and answers with tag data for one format.
class ApHooks : public GeneratorNS::GenerationHooks {
public:
    void RunInit() override {}
    void RunStartGenChunk(int32_t, int32_t, Noise&, WorldGenChunkBuffer&) override {}
    void RunExit() override {}
    bool RunSetBlockEntityFormat(const std::string& format, const Kelvane::Json& data, int32_t x, int32_t y,
                                 const Kelvane::Json& record, Kelvane::Json& tagData) override
    {
        asked.push_back(format + "@" + std::to_string(x) + "," + std::to_string(y) + " " + record["id"].ToString());
        if (format != "loot") return false;
        tagData = Kelvane::Json::MakeObject();
        tagData["coins"] = data["coins"].ToInt();
        return true;
    }
    std::vector<std::string> asked;
};

class BuildingApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearRootRegistries();
        RootRegistry(ModKind::BLOCK_ENTITY).Register("strongbox");
        blocks.blocks.resize(AP_BLOCKS + 1);
        blocks.At(AP_GRASS).hasGrassCover = true;
        BlockData& chest = blocks.At(AP_CHEST);
        chest.type = BlockNS::FURNITURE;
        chest.hasEntity = true;
        chest.blockEntityId = 1;
        BlockData& table = blocks.At(AP_TABLE);
        table.type = BlockNS::FURNITURE;
        table.width = 3;
        table.height = 2;
        noise.SetSeed(777);
        buffer.reset(new WorldGenChunkBuffer(blocks, nullptr, noise));
        buffer->SetLiquidCount(1);
        buffer->SetBuildings(&registry);
        registry.Resize(4);
        chunk.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, 1, 0));
        buffer->Attach(chunk.get());
        buffer->PrepareChunk(&hooks);
    }
    void TearDown() override { ClearRootRegistries(); }

    // A one-part building of the picture with the commands of each colour.
    Building& Define(int32_t id, const std::vector<std::string>& rows, int32_t limitSize = 100)
    {
        Building& b = registry.Get(id);
        b = Building();
        b.name = "house" + std::to_string(id);
        b.commandColors = {
            CommandColor{kApTile, {{BuildingNS::BC_PLACE_TILE, AP_STONE, 0, 0}}, false},
            CommandColor{kApRoom, {{BuildingNS::BC_CLEAR_FRONT, 0, 0, 0}, {BuildingNS::BC_PLACE_BACK, AP_STONE, 1, 0}}, false},
            CommandColor{kApChest, {{BuildingNS::BC_CLEAR_FRONT, 0, 0, 0}, {BuildingNS::BC_PLACE_FURNITURE, AP_CHEST, 5, 1}}, false},
            CommandColor{kApStart, {{BuildingNS::BC_CAVER_START, 0, 0, 0}}, false},
            CommandColor{kApEnd, {{BuildingNS::BC_CAVER_END, 0, 0, 0}}, false},
            CommandColor{kApWire, {{BuildingNS::BC_PLACE_WIRE, 2, 1, 0}}, false},
        };
        b.blockEntityFormats.push_back({"loot", Kelvane::Json::Load(R"({"coins": 12})")});
        b.parts.resize(1);
        b.parts[0].type = BuildingNS::PT_START;
        b.parts[0].weight = 1;
        b.startParts = {0};
        b.limitSize = limitSize;
        size_t budget = BuildingNS::MAX_BUILDING_CELLS;
        BuildingNS::ReadBaseImage(b, b.parts[0], BdTest::RunsOf(rows, kApLegend), b.name, budget);
        BuildingNS::BuildLinkGroups(b);
        return b;
    }
    WorldNS::Unit& C(int x, int y) { return chunk->At(x, y); }
    GeneratorNS::BufferElement& E(int x, int y) { return buffer->Element(x, y); }

    BlockDataTable blocks;
    Noise noise;
    BuildingNS::Registry registry;
    ApHooks hooks;
    std::unique_ptr<WorldNS::ChunkBuffer> chunk;
    std::unique_ptr<WorldGenChunkBuffer> buffer;
};

TEST_F(BuildingApplicationTest, RequestsQueueByLimitSizeAndBadOnesAreRefused)
{
    Define(1, {"#"}, 10);
    Define(2, {"#"}, 30);
    Define(3, {"#"}, 10);
    buffer->CreateBuilding(1, 10, 10, GenArea(), 1);
    buffer->CreateBuilding(3, 20, 10, GenArea(), 2);
    buffer->CreateBuilding(2, 30, 10, GenArea{1, 2, 3, 4}, 1);
    buffer->CreateBuilding(1, 40, 10, GenArea(), 0); // no tries: nothing queued
    buffer->CreateBuilding(3, 50, 10, GenArea(), 1000000);
    const std::vector<GeneratorNS::BuildingRequest>& q = buffer->Buildings().requests;
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].buildingId, 2);
    EXPECT_EQ(q[0].area, (GenArea{1, 2, 3, 4}));
    EXPECT_EQ(q[1].x, 10);
    EXPECT_EQ(q[2].x, 20);
    EXPECT_EQ(q[3].tries, GeneratorNS::BuildingPass::MAX_TRIES);
    for (int32_t bad : {0, -1, 4, 1 << 30}) EXPECT_THROW(buffer->CreateBuilding(bad, 1, 1, GenArea(), 1), std::out_of_range) << bad;
    while (q.size() < GeneratorNS::BuildingPass::MAX_REQUESTS) buffer->CreateBuilding(1, 1, 1, GenArea(), 1);
    EXPECT_THROW(buffer->CreateBuilding(1, 1, 1, GenArea(), 1), std::length_error);
    // A new chunk starts without requests.
    buffer->PrepareChunk(&hooks);
    EXPECT_TRUE(buffer->Buildings().requests.empty());
}

TEST_F(BuildingApplicationTest, APlacedHouseWritesItsCommandsUnitByUnit)
{
    Define(1, {"#####",  //
               "#oco#",  //
               "#o?w#",  //
               "#####"});
    // Something already stands where a wall tile would go: a building never overwrites a front.
    buffer->SetTileAt(302, 200, AP_GRASS, 0, true);
    buffer->CreateBuilding(1, 300, 200, GenArea(), 1);
    // A second request over the first house in the same chunk is refused by the placer.
    buffer->CreateBuilding(1, 301, 201, GenArea(), 3);
    buffer->ApplyBuildings();
    EXPECT_EQ(C(300, 200).FrontID(), AP_STONE);
    EXPECT_EQ(C(302, 200).FrontID(), AP_GRASS);
    EXPECT_EQ(C(304, 203).FrontID(), AP_STONE);
    EXPECT_TRUE(E(304, 203).isSetFront);
    // The room: no front, a stone wall marked as set.
    EXPECT_FALSE(C(301, 201).HasFront());
    EXPECT_EQ(C(301, 201).WallID(), AP_STONE);
    EXPECT_TRUE(E(301, 202).isSetBack);
    // The loose colour runs nothing; the wire is present and active.
    EXPECT_FALSE(C(302, 202).HasFront());
    EXPECT_EQ(C(302, 202).WallID(), 0u);
    EXPECT_EQ(C(303, 202).Wires(), 2u);
    EXPECT_EQ(C(303, 202).WiresActive(), 2u);
    EXPECT_TRUE(E(303, 202).isSetWire);
    // The chest got its entity's data from the format hook.
    EXPECT_EQ(C(302, 201).FrontID(), AP_CHEST);
    ASSERT_EQ(hooks.asked.size(), 1u);
    EXPECT_EQ(hooks.asked[0], "loot@302,201 strongbox");
    const auto& records = chunk->GetSection((302 >> 5) * 32 + (201 >> 5)).savedEntities;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, BlockNS::KIND_MOD);
    EXPECT_EQ(records[0].TagData()["coins"].ToInt(), 12);
    EXPECT_EQ(C(302, 201).frontTag & 1023u, 1u);
    EXPECT_TRUE(buffer->Buildings().builder.placedParts.empty());
    EXPECT_TRUE(buffer->Buildings().requests.empty());
}

TEST_F(BuildingApplicationTest, ChestsWithoutAFormatGetEmptyDataAndGenerationGoesOn)
{
    Building& b = Define(1, {"c#c"});
    // The format names nothing a hook answers to; then no format at all.
    b.blockEntityFormats[0].formatId = "unknown";
    buffer->CreateBuilding(1, 100, 100, GenArea(), 1);
    buffer->ApplyBuildings();
    ASSERT_EQ(hooks.asked.size(), 2u);
    b.commandColors[2].commands[1].extra = 0;
    buffer->CreateBuilding(1, 100, 300, GenArea(), 1);
    buffer->ApplyBuildings();
    EXPECT_EQ(hooks.asked.size(), 2u) << "no format: the hook is not asked";
    for (int y : {100, 300}) {
        for (int x : {100, 102}) {
            EXPECT_EQ(C(x, y).FrontID(), AP_CHEST) << x << "," << y;
            const auto& records = chunk->GetSection((x >> 5) * 32 + (y >> 5)).savedEntities;
            bool found = false;
            for (const auto& r : records) {
                if (r.xInChunk != x || r.yInChunk != y) continue;
                found = true;
                EXPECT_EQ(r.id, 1);
                EXPECT_TRUE(r.TagData().IsObject());
                EXPECT_EQ(r.TagData().Size(), 0);
            }
            EXPECT_TRUE(found) << x << "," << y;
        }
    }
    EXPECT_EQ(buffer->Buildings().loggedBlocks.size(), 1u) << "logged once for the block";
    // A format number past the building's formats is an error, not a read past the list.
    b.commandColors[2].commands[1].extra = 2;
    buffer->CreateBuilding(1, 100, 500, GenArea(), 1);
    EXPECT_THROW(buffer->ApplyBuildings(), std::out_of_range);
}

TEST_F(BuildingApplicationTest, SingleCommandsFollowWhatTheUnitHolds)
{
    const auto run = [&](int x, int y, int32_t type, int32_t id, int32_t value) {
        buffer->ApplyBuildingCommand(x, y, Command{type, id, value, 0}, 1);
    };
    Define(1, {"#"});
    // Liquid goes into a placed block's units, never into a tile.
    ASSERT_TRUE(buffer->PlaceBlock(50, 50, AP_TABLE, 0, 3, 2));
    buffer->SetTileAt(60, 50, AP_STONE, 0, true);
    run(50, 50, BuildingNS::BC_PLACE_LIQUID, kApWater, 30);
    run(60, 50, BuildingNS::BC_PLACE_LIQUID, kApWater, 30);
    run(70, 50, BuildingNS::BC_PLACE_LIQUID, kApWater, 99);
    EXPECT_EQ(C(50, 50).LiquidAmount(), 30u);
    EXPECT_EQ(C(60, 50).LiquidAmount(), 0u);
    EXPECT_EQ(C(70, 50).LiquidAmount(), 99u & 63u);
    // Furniture clearing leaves tiles; a full clear takes everything.
    run(60, 50, BuildingNS::BC_CLEAR_FURNITURE, 0, 0);
    EXPECT_EQ(C(60, 50).FrontID(), AP_STONE);
    run(51, 49, BuildingNS::BC_CLEAR_FURNITURE, 0, 0);
    EXPECT_FALSE(C(50, 50).HasFront());
    run(70, 50, BuildingNS::BC_CLEAR, 0, 0);
    EXPECT_EQ(C(70, 50).LiquidAmount(), 0u);
    // A wire written once stays as written; ids of nothing are refused; outside the chunk nothing.
    run(80, 50, BuildingNS::BC_PLACE_WIRE, 3, 0);
    run(80, 50, BuildingNS::BC_PLACE_WIRE, 1, 1);
    EXPECT_EQ(C(80, 50).Wires(), 4u);
    EXPECT_EQ(C(80, 50).WiresActive(), 0u);
    EXPECT_THROW(run(90, 50, BuildingNS::BC_PLACE_TILE, 99, 0), std::out_of_range);
    EXPECT_THROW(run(90, 50, BuildingNS::BC_PLACE_LIQUID, 7, 0), std::out_of_range);
    run(-1, 50, BuildingNS::BC_PLACE_TILE, AP_STONE, 0);
    run(1024, 50, BuildingNS::BC_PLACE_TILE, AP_STONE, 0);
}

TEST_F(BuildingApplicationTest, TilesUnderTilesLoseTheirGrass)
{
    Define(1, {"#", "#"});
    registry.Get(1).commandColors[0].commands[0] = Command{BuildingNS::BC_PLACE_TILE, AP_GRASS, 1, 0};
    buffer->SetTileAt(500, 600, AP_GRASS, 1, true); // alone: keeps its grass
    buffer->CreateBuilding(1, 400, 400, GenArea(), 1);
    buffer->ApplyBuildings();
    EXPECT_EQ(C(400, 400).frontTag, 1u);
    EXPECT_EQ(C(400, 401).frontTag, 0u);
    EXPECT_EQ(C(500, 600).frontTag, 1u);
}

TEST_F(BuildingApplicationTest, LayersAddOneOfTheirPicturesAndSkipLooseColours)
{
    Building& b = Define(1, {"###", "###"});
    size_t budget = BuildingNS::MAX_BUILDING_CELLS;
    // One layer: a wire over the middle and a loose pixel, which runs nothing.
    BuildingNS::ReadLayerImage(b, b.parts[0], BdTest::RunsOf({".w?", "..."}, kApLegend), "layer", budget);
    buffer->CreateBuilding(1, 200, 700, GenArea(), 1);
    buffer->ApplyBuildings();
    EXPECT_EQ(C(201, 700).Wires(), 2u);
    EXPECT_EQ(C(202, 700).Wires(), 0u);
    EXPECT_EQ(C(200, 701).FrontID(), AP_STONE);
}

TEST_F(BuildingApplicationTest, CaversDigFromStartToEndThroughWhatTheyMayDig)
{
    // A caver start on the left, an end 40 units to the right; stone between them.
    Building& b = Define(1, {"s"});
    BuildingNS::CaverData caver;
    caver.angles = {0.0};
    caver.keepDigBlockIds = {AP_STONE, AP_GRASS};
    caver.removeFrontBlockIds = {AP_STONE};
    b.cavers.push_back(caver);
    b.commandColors[3].commands.push_back(Command{BuildingNS::BC_PLACE_TILE, AP_STONE, 0, 0});
    buffer->SetTileArea(100, 490, 60, 20, AP_STONE, 0, true);
    buffer->ApplyBuildingCommand(140, 500, Command{BuildingNS::BC_CAVER_END, 0, 0, 0}, 1);
    buffer->RunBuildingCaver(1, 0, 100, 500);
    // Dug 5 columns either side and 3 rows up and down of each walked unit, up to the end.
    EXPECT_FALSE(C(100, 500).HasFront());
    EXPECT_FALSE(C(145, 503).HasFront());
    EXPECT_EQ(C(146, 500).FrontID(), AP_STONE);
    EXPECT_EQ(C(120, 504).FrontID(), AP_STONE);

    // A walk that meets an empty unit before any end changes nothing.
    buffer->SetTileArea(100, 600, 60, 20, AP_STONE, 0, true);
    buffer->ClearFrontAt(130, 610);
    buffer->RunBuildingCaver(1, 0, 100, 610);
    EXPECT_EQ(C(100, 610).FrontID(), AP_STONE);
    // A caver index past the list or a caver without an angle does nothing.
    buffer->RunBuildingCaver(1, 5, 100, 610);
    b.cavers[0].angles.clear();
    buffer->RunBuildingCaver(1, 0, 100, 610);
    EXPECT_EQ(C(101, 610).FrontID(), AP_STONE);
}

TEST_F(BuildingApplicationTest, AnEndlessCaverDigsItsWholeWalkAndTheMaskDressesIt)
{
    Building& b = Define(1, {"s"});
    BuildingNS::CaverData caver;
    caver.angles = {90.0}; // straight down
    caver.keepDigBlockIds = {AP_STONE};
    caver.removeFrontBlockIds = {AP_STONE};
    b.cavers.push_back(caver);
    // A 1 x 1 mask part that puts a wall on every dug unit.
    BuildingNS::Part mask;
    mask.type = BuildingNS::PT_MASK;
    size_t budget = BuildingNS::MAX_BUILDING_CELLS;
    BuildingNS::ReadBaseImage(b, mask, BdTest::RunsOf({"o"}, kApLegend), "mask", budget);
    b.parts.push_back(mask);
    b.maskParts = {1};
    buffer->SetTileArea(0, 0, 30, 1024, AP_STONE, 0, true);
    // No end on the way: the walk's 1000 steps (rows 0..999) are dug, 3 rows past them too.
    buffer->RunBuildingCaver(1, 0, 10, 0);
    for (int y : {0, 500, 1002}) {
        EXPECT_FALSE(C(10, y).HasFront()) << y;
        EXPECT_FALSE(C(15, y).HasFront()) << y;
        EXPECT_EQ(C(10, y).WallID(), AP_STONE) << y;
    }
    EXPECT_EQ(C(10, 1003).FrontID(), AP_STONE);
    EXPECT_EQ(C(16, 500).FrontID(), AP_STONE);
    // With an end on the way it stops there.
    buffer->SetTileArea(0, 0, 30, 1024, AP_STONE, 0, true);
    buffer->ApplyBuildingCommand(20, 200, Command{BuildingNS::BC_CAVER_END, 0, 0, 0}, 1);
    buffer->RunBuildingCaver(1, 0, 20, 100);
    EXPECT_FALSE(C(20, 97).HasFront());
    EXPECT_FALSE(C(20, 203).HasFront());
    EXPECT_EQ(C(20, 96).FrontID(), AP_STONE);
    EXPECT_EQ(C(20, 204).FrontID(), AP_STONE);
}

} // namespace
