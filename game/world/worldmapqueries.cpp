// The world map's spatial questions: solidity, free room for a body, ground, the spawn fall and the
// search for a dry spawn, the centre of a front. None of them changes the world.
#include "blocks/blockdatatable.h"
#include "world/worldmap.h"

namespace WorldNS {

using BlockNS::BlockData;

namespace {

// Unit coordinates x + i computed in 64 bits; false when they leave the 32-bit range (no chunk holds
// such a unit).
bool Offset(int x, int64_t i, int& out)
{
    const int64_t v = int64_t(x) + i;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

bool WorldMap::IsSolidFront(const Unit& cell) const
{
    return cell.HasFront() && Block(static_cast<int>(cell.FrontID())).collision == BlockNS::SOLID;
}

bool WorldMap::HasSupportCheckFlag(const Unit& cell) const
{
    return cell.HasFront() && !cell.IsSubUnit() && Block(static_cast<int>(cell.FrontID())).gravity;
}

bool WorldMap::IsSolid(int x, int y)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    return u && IsSolidFront(*u);
}

bool WorldMap::IsAreaPassable(int x, int y, int w, int h)
{
    for (int64_t i = 0; i < w; ++i)
        for (int64_t j = 0; j < h; ++j) {
            int ux, uy;
            if (!Offset(x, i, ux) || !Offset(y, j, uy)) continue;
            const Unit* u = m_chunks.PeekUnit(ux, uy);
            if (!u || !u->HasFront()) continue;
            const BlockData& b = Block(static_cast<int>(u->FrontID()));
            // A tile is never room for a body, even one without collision; a furniture is unless it
            // is solid; fronts of any other type never block.
            if (b.type == BlockNS::TILE) return false;
            if (b.type == BlockNS::FURNITURE && b.collision == BlockNS::SOLID) return false;
        }
    return true;
}

bool WorldMap::IsSolidOrPlatformTop(int x, int y)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u || !u->HasFront()) return false;
    const BlockData& b = Block(static_cast<int>(u->FrontID()));
    if (b.collision == BlockNS::SOLID) return true;
    if (b.collision != BlockNS::PLATFORM) return false;
    if (b.type == BlockNS::TILE) return true;
    if (b.type != BlockNS::FURNITURE) return false;
    // Only the furniture's top row stands under a body.
    return u->IsSubUnit() ? LinkDy(u->frontTag) == b.height - 1 : b.height == 1;
}

int WorldMap::FindGroundBelow(int x, int y, int n, bool& notFound, int& groundY)
{
    if (!m_chunks.IsAreaLoaded(x, y, 1, n)) return NOT_LOADED;
    for (int64_t i = 0; i < n; ++i) {
        int uy;
        if (!Offset(y, i, uy)) break;
        if (IsSolidOrPlatformTop(x, uy)) {
            groundY = uy;
            notFound = false;
            return OK;
        }
    }
    groundY = y;
    notFound = true;
    return OK;
}

void WorldMap::AdjustSpawnPosition(int& x, int& y)
{
    // The box is 2 x 4 units; the row under it is looked at too.
    for (int step = 0; step < 1024; ++step) {
        if (y <= INT32_MIN + 8 || y >= INT32_MAX - 8 || x >= INT32_MAX - 2) break;
        if (!m_chunks.IsAreaLoaded(x, y, 2, 5)) break;
        if (!IsAreaPassable(x, y, 2, 4)) --y;
        else if (IsAreaPassable(x, y + 4, 2, 1)) ++y;
        else break;
    }
}

bool WorldMap::IsAreaDry(int x, int y, int w, int h)
{
    for (int64_t i = 0; i < w; ++i)
        for (int64_t j = 0; j < h; ++j) {
            int ux, uy;
            if (!Offset(x, i, ux) || !Offset(y, j, uy)) continue;
            const Unit* u = m_chunks.PeekUnit(ux, uy);
            if (u && u->HasLiquid() && u->LiquidAmount() > 0) return false;
        }
    return true;
}

bool WorldMap::IsDrySpawnPosition(int x, int y)
{
    if (y >= INT32_MAX - 8 || x >= INT32_MAX - 2 || !m_chunks.IsAreaLoaded(x, y, 2, 5)) return false;
    return IsAreaPassable(x, y, 2, 4) && !IsAreaPassable(x, y + 4, 2, 1) && IsAreaDry(x, y, 2, 4);
}

void WorldMap::FindDrySpawnPosition(int& x, int& y)
{
    // The fall of AdjustSpawnPosition takes liquid for air and ends on the floor of a lake or a
    // sea: a body respawned there drowns, and drowns again at every respawn. The nearest column
    // whose fall ends dry is taken instead, right before left at each distance; a dry fall keeps
    // the column, so a spawn on land stays where it was.
    const int startX = x, startY = y;
    AdjustSpawnPosition(x, y);
    if (IsDrySpawnPosition(x, y)) return;
    for (int d = 1; d <= DRY_SPAWN_COLUMNS; ++d) {
        for (const int side : {d, -d}) {
            int cx, cy = startY;
            if (!Offset(startX, side, cx)) continue;
            AdjustSpawnPosition(cx, cy);
            if (IsDrySpawnPosition(cx, cy)) {
                x = cx;
                y = cy;
                return;
            }
        }
    }
    // No dry land within reach: the body is put above the liquid's surface, where it can breathe.
    for (int step = 0; step < 1024 && !IsAreaDry(x, y, 2, 4); ++step) {
        if (y <= INT32_MIN + 8 || !m_chunks.IsAreaLoaded(x, y - 1, 2, 5) || !IsAreaPassable(x, y - 1, 2, 1)) break;
        --y;
    }
}

void WorldMap::GetFrontCenterXY(int x, int y, double& px, double& py)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (u && u->HasFront()) {
        const BlockData& b = Block(static_cast<int>(u->FrontID()));
        if (b.type == BlockNS::FURNITURE) {
            px = (2.0 * x + b.width % 2) * 8.0;
            py = (2.0 * y - b.height + 2.0) * 8.0;
            return;
        }
    }
    px = 16.0 * x + 8.0;
    py = 16.0 * y + 8.0;
}

} // namespace WorldNS
