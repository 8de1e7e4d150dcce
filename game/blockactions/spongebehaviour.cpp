/*
 * Clears water within 10 units of a sponge once the given neighbouring unit holds water, wakes the
 * liquid around each cleared unit, and then turns the sponge into its wet form.
 */
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/liquidsimulator.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/unit.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

constexpr int SPONGE_RADIUS = 10;

bool HoldsWater(WorldNS::ChunkManager& chunks, int x, int y)
{
    const WorldNS::Unit* u = chunks.FindUnit(x, y);
    // Requiring a positive water id keeps units with liquid id 0 from counting as water when that
    // id is not set.
    return u && g_wellKnownLiquids.water > 0 && u->LiquidID() == static_cast<uint32_t>(g_wellKnownLiquids.water);
}

} // namespace

void SpongeTouchLiquid(ActionServer& a, int x, int y, int nx, int ny)
{
    WorldNS::ChunkManager& chunks = a.Map().Chunks();
    if (!HoldsWater(chunks, nx, ny)) return;
    LiquidSimulator* liquids = a.GetServices().liquids;
    static const int DX[4] = {-1, 0, 0, 1};
    static const int DY[4] = {0, -1, 1, 0};
    for (int i = x - SPONGE_RADIUS; i <= x + SPONGE_RADIUS; ++i)
        for (int j = y - SPONGE_RADIUS; j <= y + SPONGE_RADIUS; ++j) {
            const int64_t dx = static_cast<int64_t>(i) - x, dy = static_cast<int64_t>(j) - y;
            // The area is a disc, edge included: an offset of (6, 8) gives 100 and is cleared, (7,
            // 8) gives 113 and is left.
            if (dx * dx + dy * dy > SPONGE_RADIUS * SPONGE_RADIUS || !HoldsWater(chunks, i, j)) continue;
            chunks.RemoveLiquidAt(i, j);
            if (liquids)
                for (int k = 0; k < 4; ++k) liquids->TriggerLiquid(i + DX[k], j + DY[k]);
        }
    if (g_wellKnownBlocks.wetSponge > 0 && a.BlockOf(g_wellKnownBlocks.wetSponge))
        a.Map().SetFront(x, y, g_wellKnownBlocks.wetSponge, 0, true);
}

} // namespace Behaviours
} // namespace BlockNS
