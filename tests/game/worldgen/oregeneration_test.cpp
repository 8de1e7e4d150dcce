// The base mod's ores as world generation lays them: every ore of the ore groups that its biomes
// take is found, within a few chunks of a seed, at the world rows its data names; and a player
// digging down from the spawn meets coal and iron on the way.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "blocks/blockdatatable.h"
#include "game/worldgen/generationfixture.h"
#include "worldgen/biomes.h"

using KvTest::GenerationFixture;

namespace {

class OreGenerationTest : public GenerationFixture {};

} // namespace

TEST_F(OreGenerationTest, EachOreLiesAtTheRowsItsDataNames)
{
    LoadAndStart();
    // The groups the base mod's biomes take.
    std::set<const BlockNS::OreGroup*> groups;
    for (int id = 1; id <= g_biomeRegistry->MaxBiomeID(); ++id)
        if (const BlockNS::OreGroup* g = g_blockDataTable->FindOreGroup(g_biomeRegistry->Biome(id).oreGroupName)) groups.insert(g);
    ASSERT_FALSE(groups.empty());
    // Units of each ore by world row, over the surface and underground chunks below and beside the
    // spawn.
    std::map<uint32_t, std::map<int32_t, int>> rows;
    for (int32_t cy = 0; cy <= 1; ++cy)
        for (int32_t cx = -1; cx <= 1; ++cx) {
            auto chunk = Generate(12345, cx, cy);
            ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
            for (int x = 0; x < 1024; ++x)
                for (int y = 0; y < 1024; ++y) rows[chunk->At(x, y).FrontID()][cy * 1024 + y]++;
        }
    for (const BlockNS::OreGroup* g : groups) {
        ASSERT_GT(g->dataList.Count(), 0) << g->name;
        for (const BlockNS::OreDistribution& d : g->dataList) {
            const std::string name = RootRegistry(ModKind::BLOCK).GetName(d.oreId);
            ASSERT_LT(d.startYi, d.endYi) << name;
            int within = 0;
            for (const auto& row : rows[static_cast<uint32_t>(d.oreId)])
                if (row.first >= d.startYi && row.first < d.endYi) within += row.second;
            EXPECT_GT(within, 0) << name << " is not found between rows " << d.startYi << " and " << d.endYi;
        }
    }
}

// The spawn stands on ground at row 360: a shaft down from it, with a screen's width to either
// side, meets coal and iron within 40 units.
TEST_F(OreGenerationTest, AShaftFromTheSpawnMeetsCoalAndIron)
{
    LoadAndStart();
    for (const int32_t seed : {0, 12345, -7}) {
        auto chunk = Generate(seed, 0, 0);
        ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
        for (const char* ore : {"coal_ore", "iron_ore"}) {
            const uint32_t id = static_cast<uint32_t>(BlockId(ore));
            int found = 0;
            for (int x = 512 - 34; x <= 512 + 34; ++x)
                for (int y = 360; y < 400; ++y) found += chunk->At(x, y).FrontID() == id;
            EXPECT_GT(found, 0) << "seed " << seed << ": no " << ore << " down the spawn's shaft";
        }
    }
}
