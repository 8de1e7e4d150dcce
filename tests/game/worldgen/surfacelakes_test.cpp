// The base mod's surface lakes: a new world shows open water within a walk of the spawn, and the
// basin holds it -- settling the chunk's liquids, as the game does with every chunk it reads,
// leaves the lakes full.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "blockactions/liquidsimulator.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "game/worldgen/generationfixture.h"
#include "world/liquidregistry.h"

using KvTest::GenerationFixture;

namespace {

class SurfaceLakeTest : public GenerationFixture {
protected:
    // Per column, the units of water at the top of the column, below the open sky: a lake's
    // water seen from above (an ice sheet over it counts as its top).
    static std::vector<int> OpenWater(const WorldNS::Chunk& chunk, uint32_t water, uint32_t ice)
    {
        std::vector<int> units(1024, 0);
        for (int x = 0; x < 1024; ++x) {
            int y = 0;
            for (; y < 1024; ++y) {
                const WorldNS::Unit& u = chunk.At(x, y);
                const BlockNS::BlockData& front = g_blockDataTable->Get(static_cast<int>(u.FrontID()));
                if (u.HasLiquid() || (u.HasFront() && front.type == BlockNS::TILE)) break;
            }
            if (y < 1024 && chunk.At(x, y).FrontID() == ice) ++y;
            for (; y < 1024 && chunk.At(x, y).LiquidID() == water; ++y) ++units[static_cast<size_t>(x)];
        }
        return units;
    }
};

} // namespace

TEST_F(SurfaceLakeTest, ANewWorldHasALakeWithinAWalkOfTheSpawnAndItHoldsItsWater)
{
    LoadAndStart();
    const uint32_t water = static_cast<uint32_t>(RootRegistry(ModKind::LIQUID).FindID("water"));
    const uint32_t ice = static_cast<uint32_t>(BlockId("ice"));
    ASSERT_GT(water, 0u);
    for (const int32_t seed : {0, 12345, -7}) {
        auto chunk = Generate(seed, 0, 0);
        ASSERT_EQ(lastLog.find("ERROR"), std::string::npos) << lastLog;
        const std::vector<int> before = OpenWater(*chunk, water, ice);
        int nearest = 1 << 30, total = 0;
        for (int x = 0; x < 1024; ++x) {
            if (before[static_cast<size_t>(x)] == 0) continue;
            nearest = std::min(nearest, std::abs(x - 512));
            total += before[static_cast<size_t>(x)];
        }
        EXPECT_LE(nearest, 256) << "seed " << seed << ": no open water within 256 units of the spawn";
        // The spawn's own ground stays dry.
        for (int x = 512 - 8; x <= 512 + 8; ++x) EXPECT_EQ(before[static_cast<size_t>(x)], 0) << seed << " " << x;

        LiquidSimulator::ScanChunk(*chunk, *g_blockDataTable);
        const std::vector<int> after = OpenWater(*chunk, water, ice);
        int kept = 0;
        for (int x = 0; x < 1024; ++x)
            if (before[static_cast<size_t>(x)] > 0) kept += after[static_cast<size_t>(x)];
        EXPECT_GT(total, 0) << seed;
        EXPECT_EQ(kept, total) << "seed " << seed << ": the lakes lost water when their liquids settled";
    }
}
