/*
 * Reads, edits and checks the blocks of a chunked world, handling a piece of furniture that spans
 * several units as one front. Reads peek at units and follow sub-unit links to the origin, while
 * edits fetch units through FindUnit, write them and mark them changed. When SetFront replaces a
 * front, RemoveFront first finds the origin, drops its entity and clears the furniture's area;
 * then the new front is written and its entity attached. SetFront and SetWall do not apply the
 * placement rules, so a caller that needs them asks CanPlaceFront or CanSetWall beforehand.
 */
#include "world/worldmap.h"

#include "blockentities/entityfactory.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <utility>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"

namespace WorldNS {

using BlockNS::BlockData;

const BlockData& WorldMap::Block(int id) const { return m_blocks.Get(id); }

// Anything that is not furniture covers just its own unit. Furniture has its origin in the bottom
// row: a block 3 wide and 2 high at (10, 20) gives left 9 and top 19, so Right() is 11 and
// Bottom() is 20.
WorldMap::Area WorldMap::FurnitureArea(int x, int y, int id) const
{
    const BlockData& b = Block(id);
    if (b.type != BlockNS::FURNITURE) return Area{x, y, 1, 1};
    return Area{FurnitureLeft(x, b.width), FurnitureTop(y, b.height), b.width, b.height};
}

// ---- reads ----------------------------------------------------------------------------------
// Reads and checks go through PeekUnit: a compact section they look at stays compact.

int WorldMap::GetFrontID(int x, int y, int& id)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u) return NOT_LOADED;
    id = static_cast<int>(u->FrontID());
    return OK;
}

int WorldMap::GetWallID(int x, int y, int& id)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u) return NOT_LOADED;
    id = static_cast<int>(u->WallID());
    return OK;
}

// An empty unit is a successful read with id 0 and tag 0. NOT_LOADED leaves both outputs
// untouched, also when a link leads into an unloaded chunk.
int WorldMap::GetFrontIDTag(int x, int y, int& id, uint32_t& tag)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u) return NOT_LOADED;
    if (!u->HasFront()) {
        id = 0;
        tag = 0;
        return OK;
    }
    // A sound sub-unit links straight to its origin; one more step is allowed, no more.
    for (int hop = 0; hop < MAX_LINK_HOPS && u->IsSubUnit(); ++hop) {
        // Both offsets belong to the same tag, so u is replaced only after x and y have moved.
        x += LinkDx(u->frontTag);
        y += LinkDy(u->frontTag);
        u = m_chunks.PeekUnit(x, y);
        if (!u) return NOT_LOADED;
    }
    id = static_cast<int>(u->FrontID());
    tag = u->frontTag;
    return OK;
}

bool WorldMap::CanSetFrontTag(int x, int y)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    return u && u->HasFront() && !Block(static_cast<int>(u->FrontID())).hasEntity;
}

bool WorldMap::CanAttachTo(int x, int y, int side)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u || !u->HasFront()) return false;
    const BlockData& b = Block(static_cast<int>(u->FrontID()));
    // A front that is both fragile and destroyed by weapons supports nothing, whatever its type.
    if (b.isFragile && b.isDestroyByWeapon) return false;
    if (b.type != BlockNS::FURNITURE) return true;
    return (b.attachable & side) != 0;
}

// Walks on copies and writes x and y only on success, so a caller keeps its position when the walk
// fails. A unit with a front that is no sub-unit is its own origin.
bool WorldMap::FollowLinks(int& x, int& y)
{
    int cx = x, cy = y;
    for (int hop = 0;; ++hop) {
        const Unit* u = m_chunks.PeekUnit(cx, cy);
        if (!u || !u->HasFront()) return false;
        if (!u->IsSubUnit()) break;
        // This test comes after the origin test: with MAX_LINK_HOPS at 2, a unit reached by the
        // second link may still be the origin, and a third link is refused. That also ends a
        // cycle.
        if (hop == MAX_LINK_HOPS) return false;
        cx += LinkDx(u->frontTag);
        cy += LinkDy(u->frontTag);
    }
    x = cx;
    y = cy;
    return true;
}

// Stricter than FollowLinks: each unit of a furniture's area must carry the origin's front id, so
// a piece partly overwritten by another block is refused.
bool WorldMap::ResolveFrontOrigin(int& x, int& y)
{
    int ox = x, oy = y;
    if (!FollowLinks(ox, oy)) return false;
    const Unit* origin = m_chunks.PeekUnit(ox, oy);
    const uint32_t id = origin->FrontID();
    const BlockData& b = Block(static_cast<int>(id));
    if (b.type == BlockNS::FURNITURE) {
        const Area a = FurnitureArea(ox, oy, static_cast<int>(id));
        if (!AreaLoaded(a)) return false;
        for (int i = a.left; i <= a.Right(); ++i)
            for (int j = a.top; j <= a.Bottom(); ++j) {
                const Unit* u = m_chunks.PeekUnit(i, j);
                if (!u || u->FrontID() != id) return false;
            }
    }
    x = ox;
    y = oy;
    return true;
}

bool WorldMap::IsFrontOfSubGroup(int x, int y)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    // A sub-group id of 0 or below matches nothing, so blocks whose own subGroup holds that same
    // value are not taken for wood.
    const int32_t wood = g_wellKnownBlocks.subGroupWood;
    return u && u->HasFront() && wood > 0 && Block(static_cast<int>(u->FrontID())).subGroup == wood;
}

// ---- edits ----------------------------------------------------------------------------------

int WorldMap::SetFront(int x, int y, int id, uint32_t tag, bool replace)
{
    // Both failure codes are returned before anything has changed. With replace false, a caller
    // has to clear an old furniture itself, because a tile writes only its own unit.
    const BlockData& b = Block(id);
    if (b.type == BlockNS::TILE) {
        Unit* u = m_chunks.FindUnit(x, y);
        if (!u) return NOT_LOADED;
        // Must run before the tile is written: if this is a sub-unit, its tag is the way to the
        // old furniture's origin.
        if (replace && u->HasFront()) RemoveFront(x, y);
        // An entity of the front written over goes with it, never left behind unreachable.
        DetachEntity(x, y);
        u->WriteTileFront(static_cast<uint32_t>(id), tag);
        // A tile is never part of a furniture, whatever the unit held before.
        u->SetFlag2(Unit::SUB_UNIT, false);
        m_chunks.MarkUnitChanged(x, y);
        AttachEntity(x, y, id);
        return OK;
    }
    if (b.type == BlockNS::FURNITURE) {
        const Area a = FurnitureArea(x, y, id);
        if (!AreaLoaded(a)) return NOT_LOADED;
        // The first hit on a furniture clears all its loaded units, so its later units no longer
        // have a front and are skipped.
        if (replace)
            for (int i = a.left; i <= a.Right(); ++i)
                for (int j = a.top; j <= a.Bottom(); ++j)
                    if (m_chunks.FindUnit(i, j)->HasFront()) RemoveFront(i, j);
        // Covers units without a front too, so no entity stays behind under the new furniture.
        for (int i = a.left; i <= a.Right(); ++i)
            for (int j = a.top; j <= a.Bottom(); ++j) DetachEntity(i, j);
        m_chunks.PlaceFurniture(x, y, static_cast<uint32_t>(id), tag, b.width, b.height);
        AttachEntity(x, y, id);
        return OK;
    }
    return NOT_PLACEABLE;
}

// Gives no result and does not ask whether the area is loaded. A block that is neither tile nor
// furniture changes nothing.
void WorldMap::PlaceFront(int x, int y, int id)
{
    const BlockData& b = Block(id);
    if (b.type == BlockNS::TILE) {
        const Unit* u = m_chunks.FindUnit(x, y);
        if (u && u->HasFront()) RemoveFront(x, y);
        SetFront(x, y, id, 0, false);
    } else if (b.type == BlockNS::FURNITURE) {
        const Area a = FurnitureArea(x, y, id);
        for (int i = a.left; i <= a.Right(); ++i)
            for (int j = a.top; j <= a.Bottom(); ++j) {
                const Unit* u = m_chunks.FindUnit(i, j);
                if (u && u->HasFront()) RemoveFront(i, j);
            }
        m_chunks.PlaceFurniture(x, y, static_cast<uint32_t>(id), 0, b.width, b.height);
        AttachEntity(x, y, id);
    }
}

void WorldMap::AttachEntity(int x, int y, int id)
{
    const BlockData& b = Block(id);
    if (!m_entityFactory || !b.hasEntity) return;
    Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) return;
    const int lx = LocalOf(x), ly = LocalOf(y);
    std::shared_ptr<BlockNS::Entity> e =
        m_entityFactory->Create(BlockNS::EntityDescription{b.entityKind, b.blockEntityId, true}, lx, ly, c->cx, c->cy);
    // The unit is marked only when the chunk took the entity. A null from the factory or a refusal
    // by AddEntity leaves the front standing without one.
    if (e && c->AddEntity(lx, ly, std::move(e))) c->MarkUnitChanged(lx, ly);
}

void WorldMap::DetachEntity(int x, int y)
{
    if (Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y))) c->RemoveEntityAt(LocalOf(x), LocalOf(y));
}

// x and y are the method's own copies, so moving them to the origin does not reach the caller. The
// pointer carries no ownership; GetSharedBlockEntity is for callers that must keep the entity
// alive.
BlockNS::Entity* WorldMap::GetBlockEntity(int x, int y)
{
    if (!m_chunks.PeekUnit(x, y) || !FollowLinks(x, y)) return nullptr;
    Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
    return c ? c->EntityAt(LocalOf(x), LocalOf(y)) : nullptr;
}

std::shared_ptr<BlockNS::Entity> WorldMap::GetSharedBlockEntity(int x, int y)
{
    if (!m_chunks.PeekUnit(x, y) || !FollowLinks(x, y)) return nullptr;
    Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
    return c ? c->SharedEntityAt(LocalOf(x), LocalOf(y)) : nullptr;
}

// Clears fronts only and passes over units that are not loaded. Entities are not looked for, so
// the caller detaches them first.
void WorldMap::ClearArea(const Area& a)
{
    for (int i = a.left; i <= a.Right(); ++i)
        for (int j = a.top; j <= a.Bottom(); ++j) {
            Unit* u = m_chunks.FindUnit(i, j);
            if (!u) continue;
            u->ClearFront();
            m_chunks.MarkUnitChanged(i, j);
        }
}

void WorldMap::RemoveFront(int x, int y)
{
    const Unit* u = m_chunks.FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    int ox = x, oy = y;
    if (!FollowLinks(ox, oy)) {
        // A sub-unit whose origin cannot be reached: only the unit asked for goes.
        if (u->IsSubUnit()) m_chunks.RemoveFrontAt(x, y);
        return;
    }
    // The id is read before clearing, because it decides between a single unit and a whole area.
    const int id = static_cast<int>(m_chunks.FindUnit(ox, oy)->FrontID());
    DetachEntity(ox, oy);
    if (Block(id).type == BlockNS::FURNITURE) ClearArea(FurnitureArea(ox, oy, id));
    else m_chunks.RemoveFrontAt(ox, oy);
}

// An unloaded unit is silently left alone, and no rule about the block or the place is checked.
void WorldMap::SetWall(int x, int y, int id)
{
    Unit* u = m_chunks.FindUnit(x, y);
    if (!u) return;
    u->WriteWall(static_cast<uint32_t>(id));
    m_chunks.MarkUnitChanged(x, y);
}

void WorldMap::RemoveWall(int x, int y)
{
    Unit* u = m_chunks.FindUnit(x, y);
    if (!u) return;
    u->ClearWall();
    m_chunks.MarkUnitChanged(x, y);
}

bool WorldMap::TransformFront(int x, int y)
{
    if (!IsFrontOfSubGroup(x, y)) return false;
    // Read before RemoveFront, which clears the id this comes from. With a target of 0 or below
    // the old front is kept.
    const int target = Block(static_cast<int>(m_chunks.FindUnit(x, y)->FrontID())).transformId;
    if (target <= 0) return false;
    RemoveFront(x, y);
    return SetFront(x, y, target, 0, false) == OK;
}

namespace {

// Calls f(i, j) for every unit of [left, right] x [top, bottom] that int coordinates can name. The
// bounds are 64-bit: an area a client names at the edge of the coordinate range ends there rather
// than wrapping round into a loop without end.
template <class F>
void ForEachUnitIn(int64_t left, int64_t top, int64_t right, int64_t bottom, F&& f)
{
    // After the clamping each coordinate fits an int, so the casts in the call lose nothing.
    left = std::max<int64_t>(left, INT32_MIN);
    top = std::max<int64_t>(top, INT32_MIN);
    right = std::min<int64_t>(right, INT32_MAX);
    bottom = std::min<int64_t>(bottom, INT32_MAX);
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j) f(static_cast<int>(i), static_cast<int>(j));
}

} // namespace

// Works in two passes: furniture met inside the block's own area is marked in full, even where it
// reaches beyond, then the area itself with a border of one unit.
void WorldMap::MarkFrontAreaChanged(int x, int y, int id)
{
    // The furniture's area as FurnitureArea gives it, reckoned in 64 bits.
    const BlockData& b = Block(id);
    const bool furniture = b.type == BlockNS::FURNITURE;
    // A 3 by 2 furniture at (10, 20) gives columns 9 to 11 and rows 19 to 20, so the second pass
    // covers 8 to 12 by 18 to 21.
    const int64_t left = furniture ? int64_t{x} - b.width / 2 : x;
    const int64_t top = furniture ? int64_t{y} - b.height + 1 : y;
    const int64_t right = left + (furniture ? b.width : 1) - 1;
    const int64_t bottom = top + (furniture ? b.height : 1) - 1;
    // The units of one furniture lead to the same origin: each furniture is marked once, so a
    // large one costs its area rather than its area squared.
    std::set<std::tuple<int, int, uint32_t>> marked;
    ForEachUnitIn(left, top, right, bottom, [&](int i, int j) {
        const Unit* u = m_chunks.FindUnit(i, j);
        if (!u || !u->HasFront() || Block(static_cast<int>(u->FrontID())).type != BlockNS::FURNITURE) return;
        int ox = i, oy = j;
        if (u->IsSubUnit()) {
            ox += LinkDx(u->frontTag);
            oy += LinkDy(u->frontTag);
        }
        // The front id is part of the key, so different blocks whose links name the same position
        // are still marked separately.
        if (!marked.emplace(ox, oy, u->FrontID()).second) return;
        const Area f = FurnitureArea(ox, oy, static_cast<int>(u->FrontID()));
        for (int fi = f.left; fi <= f.Right(); ++fi)
            for (int fj = f.top; fj <= f.Bottom(); ++fj)
                if (m_chunks.IsUnitLoaded(fi, fj)) m_chunks.MarkUnitChanged(fi, fj);
    });
    ForEachUnitIn(left - 1, top - 1, right + 1, bottom + 1, [this](int i, int j) {
        if (m_chunks.IsUnitLoaded(i, j)) m_chunks.MarkUnitChanged(i, j);
    });
}

void WorldMap::MarkNeighboursChanged(int x, int y)
{
    ForEachUnitIn(int64_t{x} - 1, int64_t{y} - 1, int64_t{x} + 1, int64_t{y} + 1, [this](int i, int j) {
        if (m_chunks.IsUnitLoaded(i, j)) m_chunks.MarkUnitChanged(i, j);
    });
}

// ---- placement checks -----------------------------------------------------------------------

bool WorldMap::CanPlaceFront(int x, int y, int id, bool exclusive, bool ignoreSupport)
{
    // The tests go from the area to its surroundings: loaded, room for an entity, fronts
    // overwritten, then support. ignoreSupport skips the last together with the isNoWater rule and
    // the test of the block's type.
    const BlockData& b = Block(id);
    const Area a = FurnitureArea(x, y, id);
    if (!AreaLoaded(a)) return false;
    // A section's entity slots are numbered in 10 bits of the tag: a full section takes no more.
    if (b.hasEntity && m_entityFactory) {
        const Chunk* c = m_chunks.GetChunk(ChunkOf(x), ChunkOf(y));
        if (!c || !c->HasEntityRoom(LocalOf(x), LocalOf(y))) return false;
    }

    // Whether a front is whole depends on its origin alone: each origin is checked once, so
    // overwriting a large furniture costs its area rather than its area squared.
    std::set<std::pair<int, int>> wholeOrigins;
    for (int i = a.left; i <= a.Right(); ++i)
        for (int j = a.top; j <= a.Bottom(); ++j) {
            const Unit* u = m_chunks.PeekUnit(i, j);
            if (!u || !u->HasFront()) continue;
            const int f = static_cast<int>(u->FrontID());
            // Only a fragile front of a different block may be overwritten, and none when
            // exclusive is set.
            if (exclusive || f == id || !Block(f).isFragile) return false;
            int ox = i, oy = j;
            if (!FollowLinks(ox, oy)) return false;
            if (wholeOrigins.count({ox, oy})) continue;
            if (!ResolveFrontOrigin(ox, oy)) return false;
            wholeOrigins.emplace(ox, oy);
        }
    if (ignoreSupport) return true;

    // A wall in its own unit holds such a block, and so does any of the eight units around it,
    // diagonals included, whose front also acts as a tile.
    if (b.ActsAsTile()) {
        const Unit* self = m_chunks.PeekUnit(x, y);
        if (self && self->HasWall()) return true;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0) continue;
                const Unit* n = m_chunks.PeekUnit(x + dx, y + dy);
                if (n && n->HasFront() && Block(static_cast<int>(n->FrontID())).ActsAsTile()) return true;
            }
        return false;
    }
    if (b.type != BlockNS::FURNITURE) return false;

    if (b.isNoWater)
        for (int i = a.left; i <= a.Right(); ++i)
            for (int j = a.top; j <= a.Bottom(); ++j)
                if (m_chunks.PeekUnit(i, j)->HasLiquid()) return false;

    auto every = [](int from, int to, auto&& test) {
        for (int k = from; k <= to; ++k)
            if (!test(k)) return false;
        return true;
    };
    // The kinds of support in attach are alternatives, and the first that holds is enough. Wall
    // support needs a wall in every unit of the area.
    if (b.attach & BlockNS::ATTACH_WALL) {
        bool walls = true;
        for (int i = a.left; i <= a.Right() && walls; ++i)
            for (int j = a.top; j <= a.Bottom() && walls; ++j) {
                const Unit* u = m_chunks.PeekUnit(i, j);
                walls = u && u->HasWall();
            }
        if (walls) return true;
    }
    // Sides are opposites: a block hung by its top needs the bottom of each unit in the row above.
    // One gap along the edge fails this side, and the next is tried.
    if ((b.attach & BlockNS::ATTACH_TOP) &&
        every(a.left, a.Right(), [&](int i) { return CanAttachTo(i, a.top - 1, BlockNS::ATTACH_BOTTOM); }))
        return true;
    if ((b.attach & BlockNS::ATTACH_BOTTOM) &&
        every(a.left, a.Right(), [&](int i) { return CanAttachTo(i, a.Bottom() + 1, BlockNS::ATTACH_TOP); }))
        return true;
    if ((b.attach & BlockNS::ATTACH_LEFT) &&
        every(a.top, a.Bottom(), [&](int j) { return CanAttachTo(a.left - 1, j, BlockNS::ATTACH_RIGHT); }))
        return true;
    if ((b.attach & BlockNS::ATTACH_RIGHT) &&
        every(a.top, a.Bottom(), [&](int j) { return CanAttachTo(a.Right() + 1, j, BlockNS::ATTACH_LEFT); }))
        return true;
    return false;
}

bool WorldMap::CanSetWall(int x, int y, int id, bool needNeighbour)
{
    const Unit* u = m_chunks.PeekUnit(x, y);
    if (!u) return false;
    const BlockData& b = Block(id);
    if (b.type != BlockNS::TILE || b.collision != BlockNS::SOLID) return false;
    if (u->HasWall()) return false;
    if (!needNeighbour) return true;
    if (!m_chunks.IsAreaLoaded(x - 1, y - 1, 3, 3)) return false;
    // The square includes the unit itself, so a front already standing there is enough to hold the
    // wall.
    for (int i = x - 1; i <= x + 1; ++i)
        for (int j = y - 1; j <= y + 1; ++j) {
            const Unit* n = m_chunks.PeekUnit(i, j);
            if (n && (n->HasFront() || n->HasWall())) return true;
        }
    return false;
}

void WorldMap::ClearFrontInUnits(Unit* cells, int lx, int ly, const BlockDataTable& blocks)
{
    auto inside = [](int v) { return v >= 0 && v < CHUNK_UNITS; };
    if (!inside(lx) || !inside(ly)) return;
    const Unit& start = cells[CellIndex(lx, ly)];
    if (!start.HasFront()) return;
    if (start.IsSubUnit()) {
        // start still refers to the cell asked for while lx and ly move, so both offsets come from
        // the same tag.
        lx += LinkDx(start.frontTag);
        ly += LinkDy(start.frontTag);
        if (!inside(lx) || !inside(ly)) return;
    }
    const Unit& origin = cells[CellIndex(lx, ly)];
    const BlockData& b = blocks.Get(static_cast<int>(origin.FrontID()));
    // A tile, or a link that ends on another sub-unit, clears just the one cell reached.
    if (b.type != BlockNS::FURNITURE || origin.IsSubUnit()) {
        cells[CellIndex(lx, ly)].ClearFront();
        return;
    }
    const int left = FurnitureLeft(lx, b.width), top = FurnitureTop(ly, b.height);
    // The origin is in the bottom row, so ly is the last row. The whole area is tested before the
    // first cell is cleared, which makes the removal all or nothing.
    if (!inside(left) || !inside(left + b.width - 1) || !inside(top) || !inside(ly)) return;
    for (int i = left; i < left + b.width; ++i)
        for (int j = top; j <= ly; ++j) cells[CellIndex(i, j)].ClearFront();
}

} // namespace WorldNS
