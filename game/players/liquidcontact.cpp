/*
 * Finds which liquid, if any, the player's box is in and stores its id on the player, keeping the
 * previous result beside it. It scans the loaded units under the box and stops at the first one
 * whose filled part the box overlaps.
 */
#include "players/liquidcontact.h"

#include <cmath>

#include "players/playerentity.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace PlayerNS {

void UpdateTouchLiquid(Entity& player, WorldNS::ChunkManager& chunks)
{
    // Saved before the reset, so each early return below leaves the player as touching no liquid.
    player.oldInLiquid = player.touchLiquidID;
    player.touchLiquidID = 0;
    if (!std::isfinite(player.x) || !std::isfinite(player.y)) return;
    if (!chunks.IsUnitLoaded(player.GetCenterTileX(), player.GetCenterTileY())) return;
    const int left = static_cast<int>(std::floor(player.x / 16.0));
    const int right = static_cast<int>(std::floor((player.x + player.width) / 16.0));
    const int top = static_cast<int>(std::floor(player.y / 16.0));
    const int bottom = static_cast<int>(std::floor((player.y + player.height) / 16.0));
    if (!chunks.IsAreaLoaded(left, top, right - left, bottom - top)) return;
    for (int ux = left; ux <= right; ++ux) {
        for (int uy = top; uy <= bottom; ++uy) {
            // Read only: every tick, the cells around the player keep their form.
            const WorldNS::Unit* cell = chunks.PeekUnit(ux, uy);
            if (cell == nullptr || !cell->HasLiquid()) continue;
            // The fill height in whole pixels, rounded down: amount 63 gives 16, and 32 gives 8.
            const int surface = static_cast<int>(cell->LiquidAmount() / 63.0 * 16.0);
            const double tileTop = uy * 16.0, tileLeft = ux * 16.0;
            // The strict comparisons drop units the box only borders: a right edge at exactly 32
            // puts column 2 in the scan, but 32 > 32 fails.
            if (player.y + player.height > tileTop + 16.0 - surface && player.y < tileTop + 16.0 &&
                player.x < tileLeft + 16.0 && player.x + player.width > tileLeft) {
                player.touchLiquidID = static_cast<int32_t>(cell->LiquidID());
                return;
            }
        }
    }
}

} // namespace PlayerNS
