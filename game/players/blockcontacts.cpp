// The block-contact step of the player tick: the block scripts' OnPlayerCollide and
// OnPlayerOverlap for the units the player's box touches and overlaps.
#include <cmath>

#include "blocks/blockdata.h"
#include "blocks/blockscript.h"
#include "players/player.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace PlayerNS {

namespace {

// Pixels beyond which a box is not looked at: far past any world, and floor() of it fits an int.
constexpr double MAX_PIXEL = 1.0e9;
// Units a contact range may span: a player's box is a few units; anything wider is junk.
constexpr int MAX_RANGE_UNITS = 16;

bool UnitOf(double pixels, int& unit)
{
    if (!std::isfinite(pixels) || std::fabs(pixels) > MAX_PIXEL) return false;
    unit = static_cast<int>(std::floor(pixels / 16.0));
    return true;
}

// Calls the hook of direction d (0 right, 1 bottom, 2 top, 3 left; 4 overlap) for every unit of
// columns x0..x1 and rows y0..y1, column by column.
void VisitRange(WorldNS::WorldMap& map, bool isServer, Entity& player, int d, int x0, int x1, int y0, int y1)
{
    if (x1 < x0 || y1 < y0 || x1 - x0 > MAX_RANGE_UNITS || y1 - y0 > MAX_RANGE_UNITS) return;
    WorldNS::ChunkManager& chunks = map.Chunks();
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            // A read: the units around every player are looked at twice a tick, and a section
            // kept compact stays so (the script may write the cell, after which u is not used).
            const WorldNS::Unit* u = chunks.PeekUnit(x, y);
            if (!u || !u->HasFront()) continue;
            const BlockNS::BlockData& b = map.Block(static_cast<int>(u->FrontID()));
            const std::shared_ptr<BlockNS::BlockScript>& script = b.Script(isServer);
            if (!script) continue;
            if (d == 4) {
                script->RunPlayerOverlap(x, y, player);
                continue;
            }
            // A platform is touched only from above, by a player standing on it.
            if (b.collision == BlockNS::SOLID || (b.collision == BlockNS::PLATFORM && d == BlockNS::COLLIDE_BOTTOM))
                script->RunPlayerCollide(x, y, player, d);
        }
}

} // namespace

void Player::RunBlockCollisionHooks(Entity& entity, WorldNS::WorldMap& map)
{
    const bool isServer = m_isServer;
    for (int pass = 0; pass < 2; ++pass) {
        const double x = entity.x, y = entity.y;
        const double w = entity.width, h = entity.height;
        int left = 0, right = 0, top = 0, bottom = 0;
        if (!UnitOf(x, left) || !UnitOf(x + w, right) || !UnitOf(y, top) || !UnitOf(y + h, bottom)) break;
        int column = 0, row = 0;
        // Right and left: the moved box's walls, pass 1 only.
        if (pass == 1 && entity.HasState(EntityNS::STATE_COL_RIGHT) && UnitOf(x + w + 1, column))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_RIGHT, column, column, top, bottom);
        // Below: the ground stood on after the move (pass 1), or the one the client reported
        // landing on (pass 0).
        if (pass == 1 && entity.HasState(EntityNS::STATE_STAND) && UnitOf(y + h + 1, row))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_BOTTOM, left, right, row, row);
        if (pass == 0 && entity.contactKind == 1 && UnitOf(entity.contactY + h + 1, row))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_BOTTOM, left, right, row, row);
        // Above: the ceiling hit.
        if (pass == 1 && entity.HasState(EntityNS::STATE_COL_TOP) && UnitOf(y - 1, row))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_TOP, left, right, row, row);
        if (pass == 0 && entity.contactKind == 2 && UnitOf(entity.contactY - 1, row))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_TOP, left, right, row, row);
        if (pass == 1 && entity.HasState(EntityNS::STATE_COL_LEFT) && UnitOf(x - 1, column))
            VisitRange(map, isServer, entity, BlockNS::COLLIDE_LEFT, column, column, top, bottom);
        // Every unit the box overlaps, in both passes.
        VisitRange(map, isServer, entity, 4, left, right, top, bottom);
    }
    entity.contactKind = 0;
}

} // namespace PlayerNS
