/*
 * Moves an entity's box through the block world and reports where it ends and what it touched. An
 * upright box is swept in short steps; each step classifies the nearby tiles into a grid, turns
 * the grid into lists of solids, platforms and slopes, and resolves slopes first, then solids,
 * then platforms. A rotated box is only tested for overlap and is not pushed out. The working box,
 * grid, lists and mode flags are members reused by each call, so one collider handles one entity
 * at a time. Failure is reported by returning false, and Move then leaves the entity unchanged.
 */
#include "entities/entitycollider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "blocks/blockdatatable.h"
#include "world/chunkmanager.h"
#include "world/rotatedbox.h"

namespace EntityNS {

namespace {

constexpr int TILE = 16;
// Boxes beyond this size never fit the cell grid; refusing them first keeps the tile arithmetic
// inside int.
constexpr int32_t MAX_BOX_SIDE = 1 << 20;

int FloorTile(double pixel) { return static_cast<int>(std::floor(pixel / TILE)); }
// The tile of a pixel corner. Half slopes start in the middle of a tile, so this floors (a
// division that truncates would name the tile to the right of a negative one).
int TileOfPixel(int32_t pixel) { return static_cast<int>(std::floor(pixel / static_cast<double>(TILE))); }

// FloorTile without the library's floor, for pixels within MAX_COORDINATE (and a box beside it):
// the quotient fits an int, so truncating and stepping down below zero is exact.
int TileWithin(double pixel)
{
    // Pixel -20 gives -1.25, which truncates to -1 and steps down to tile -2; pixel -32 gives
    // exactly -2 and stays there.
    const double tiles = pixel / TILE;
    const int truncated = static_cast<int>(tiles);
    return truncated - (tiles < truncated ? 1 : 0);
}

bool Finite(double v) { return std::isfinite(v); }
bool InRange(double v) { return Finite(v) && std::fabs(v) <= EntityCollider::MAX_COORDINATE; }
bool SizeOk(int32_t w, int32_t h) { return w >= 0 && h >= 0 && w <= MAX_BOX_SIDE && h <= MAX_BOX_SIDE; }

// Strict overlap of the box (x, y, w, h) and a rectangle: touching edges do not overlap.
template <class R>
bool Overlaps(double x, double y, int32_t w, int32_t h, const R& r)
{
    // The sums are made in double, so a rectangle near the int limit cannot overflow. A box
    // without width or height still overlaps when it lies strictly inside the rectangle.
    return x < r.x + static_cast<double>(r.width) && r.x < x + w && y < r.y + static_cast<double>(r.height) &&
           r.y < y + h;
}

EntityCollider::TilePos TileOf(int32_t x, int32_t y) { return {TileOfPixel(x), TileOfPixel(y)}; }

// Which of the classification grid's cells a block makes.
int32_t Classify(const BlockDataTable* blocks, const WorldNS::Unit& unit)
{
    const uint32_t id = unit.FrontID();
    // Without a block table nothing can be classified, so every tile counts as free and the box
    // passes through.
    if (id == 0 || blocks == nullptr) return EntityCollider::CELL_FREE;
    const BlockData& block = blocks->Get(static_cast<int>(id));
    if (block.type == BlockNS::TILE) {
        if (block.collision == BlockNS::SOLID) return EntityCollider::CELL_SOLID;
        if (block.collision == BlockNS::PLATFORM) return EntityCollider::CELL_PLATFORM;
        return EntityCollider::CELL_FREE;
    }
    if (block.type == BlockNS::FURNITURE) {
        if (block.collision == BlockNS::SOLID) return EntityCollider::CELL_SOLID;
        // For a furniture 3 blocks high the low 16 bits of the tag must be 258, which is 256 plus
        // the 2 rows down to the origin. Lower rows are free, so a box is carried at the top only.
        if (block.collision == BlockNS::PLATFORM) {
            // Only the furniture's top row carries: a sub-unit links to its origin in the bottom
            // row, height - 1 rows down.
            const bool topRow = block.height == 1 ||
                                (unit.IsSubUnit() && static_cast<int64_t>(unit.frontTag & 0xFFFF) ==
                                                         static_cast<int64_t>(block.height) + 255);
            return topRow ? EntityCollider::CELL_PLATFORM : EntityCollider::CELL_FREE;
        }
    }
    return EntityCollider::CELL_FREE;
}

} // namespace

uint8_t EntityCollider::Box::StateBits() const
{
    return static_cast<uint8_t>((stand ? STATE_STAND : 0) | (colTop ? STATE_COL_TOP : 0) |
                                (colLeft ? STATE_COL_LEFT : 0) | (colRight ? STATE_COL_RIGHT : 0) |
                                (colOver ? STATE_COL_OVER : 0) | (ridOnSlope ? STATE_ON_SLOPE : 0));
}

EntityCollider::EntityCollider(bool isServer, WorldNS::ChunkManager& world, const BlockDataTable* blocks)
    : m_world(world), m_blocks(blocks), m_isServer(isServer)
{
}

// Looked up at each use, so a collider made without a table follows whatever g_blockDataTable
// points to at that moment.
const BlockDataTable* EntityCollider::Blocks() const { return m_blocks ? m_blocks : g_blockDataTable; }

bool EntityCollider::AreaLoaded(int x0, int y0, int x1, int y1)
{
    // Widens the tile range by 8 before its start; start plus extent comes to x1 + 9, the same far
    // tile LoadedCenterTicket works out for itself. Change the two together.
    return m_world.IsAreaLoaded(x0 - 8, y0 - 8, x1 - x0 + 17, y1 - y0 + 17);
}

bool EntityCollider::IsAreaLoaded(const Active& entity)
{
    // Checked before any tile arithmetic, because converting a NaN or a huge double to int is
    // undefined.
    if (!InRange(entity.x) || !InRange(entity.y) || !SizeOk(entity.width, entity.height)) return false;
    if (entity.shape == 0 || entity.shape == 1) {
        // The 12 pixel margin is the one MoveBoxPass uses around the current position, so both ask
        // about the same tiles for an entity that has not moved since.
        return AreaLoaded(FloorTile(entity.x - 12), FloorTile(entity.y - 12), FloorTile(entity.x + entity.width + 12),
                          FloorTile(entity.y + entity.height + 12));
    }
    if (entity.shape == 2) {
        if (!Finite(entity.rotateAngle)) return false;
        // The halves are integer divisions and the bounds have no margin, matching SetRotatedBox
        // and MoveRotatedBox.
        const int cx = static_cast<int>(std::floor(entity.x + entity.width / 2));
        const int cy = static_cast<int>(std::floor(entity.y + entity.height / 2));
        const RotatedBounds b = Active::GetRotatedBounds(entity.width, entity.height, cx, cy, entity.rotateAngle);
        return AreaLoaded(TileOfPixel(b.left), TileOfPixel(b.top), TileOfPixel(b.left + b.width),
                          TileOfPixel(b.top + b.height));
    }
    return false;
}

int EntityCollider::GetCenterTicket(const Active& entity)
{
    if (!InRange(entity.x) || !InRange(entity.y) || !SizeOk(entity.width, entity.height)) return 0;
    const int tx = entity.GetCenterTileX(), ty = entity.GetCenterTileY();
    // A centre that is not loaded gives 0, the same value as a position or size out of range;
    // LoadedCenterTicket uses -1 for an area that is not loaded.
    if (!m_world.IsUnitLoaded(tx, ty)) return 0;
    return m_world.GetTicket(tx, ty);
}

// Combines IsAreaLoaded and GetCenterTicket. When the whole widened area of an upright box falls
// in one chunk, a single chunk lookup answers both questions; otherwise, and for rotated boxes,
// the two general calls are made.
int EntityCollider::LoadedCenterTicket(const Active& entity)
{
    if (entity.shape == 0 || entity.shape == 1) {
        if (!InRange(entity.x) || !InRange(entity.y) || !SizeOk(entity.width, entity.height)) return -1;
        // The chunks AreaLoaded looks at: the tiles within 12 pixels of the box, 8 more each way.
        const int x0 = TileWithin(entity.x - 12) - 8, x1 = TileWithin(entity.x + entity.width + 12) + 9;
        const int y0 = TileWithin(entity.y - 12) - 8, y1 = TileWithin(entity.y + entity.height + 12) + 9;
        const int cx = WorldNS::ChunkOf(x0), cy = WorldNS::ChunkOf(y0);
        // Only the near and far corners need comparing: if they share a chunk column and a chunk
        // row, every tile between them does too.
        if (cx == WorldNS::ChunkOf(x1) && cy == WorldNS::ChunkOf(y1)) {
            // The centre's tile (GetCenterTileX and Y) lies within the box, so in that chunk too.
            const WorldNS::Chunk* chunk = m_world.GetChunk(cx, cy);
            if (chunk == nullptr) return -1;
            const int tx = TileWithin(entity.width / 2 + entity.x), ty = TileWithin(entity.height / 2 + entity.y);
            return chunk->GetSection(WorldNS::SectionIndex(WorldNS::LocalOf(tx), WorldNS::LocalOf(ty))).ticket;
        }
    }
    if (!IsAreaLoaded(entity)) return -1;
    return GetCenterTicket(entity);
}

bool EntityCollider::Move(Active& entity, bool passPlatforms)
{
    // An entity that does not collide with blocks gets false, like a failed sweep, and its
    // resolved record keeps its earlier contents.
    if (!entity.HasControl(CONTROL_CHECK_BLOCK)) return false;
    if (!SizeOk(entity.width, entity.height) || !InRange(entity.x) || !InRange(entity.y)) return false;
    if (entity.shape == 2) {
        SetRotatedBox(entity.width, entity.height, entity.rotateAngle, entity.x, entity.y);
        if (!MoveRotatedBox()) return false;
        // For a rotated box this bit is the whole outcome: resolved, the speed and the other state
        // bits stay as they were.
        entity.SetState(STATE_COL_OVER, m_rotated.overlap != 0);
        return true;
    }
    if (entity.shape != 0 && entity.shape != 1) return false;
    // What the free move made of a broken speed never reaches the cells or the entity.
    if (!InRange(entity.previous.x) || !InRange(entity.previous.y) || !Finite(entity.spx) || !Finite(entity.spy))
        return false;

    // Starts from a fresh box so that no flag or slope index of the previous entity carries over.
    // The result begins at the wanted position and is changed only where something blocks it.
    m_box = Box();
    m_box.resultX = m_box.currentX = entity.x;
    m_box.resultY = m_box.currentY = entity.y;
    m_box.previousX = entity.previous.x;
    m_box.previousY = entity.previous.y;
    m_box.speedX = entity.spx;
    m_box.speedY = entity.spy;
    m_box.width = entity.width;
    m_box.height = entity.height;
    m_passPlatforms = passPlatforms ? 1 : 0;
    if (!SweepBox()) return false;

    // Written only after the sweep succeeded. The entity's own position and speed are not touched
    // here; the corrected values wait in resolved.
    entity.resolved.x = m_box.resultX;
    entity.resolved.y = m_box.resultY;
    entity.resolved.speedX = m_box.speedX;
    entity.resolved.speedY = m_box.speedY;
    // Facing and killed are kept; the other bits are replaced by this sweep's result, so a slope
    // or wall bit from an earlier tick cannot linger.
    entity.stateBits = static_cast<uint8_t>((entity.stateBits & (STATE_DIR | STATE_KILLED)) | m_box.StateBits());
    return true;
}

// Resolves the box at its current position in one pass, without splitting the path, and starts new
// contact lists.
bool EntityCollider::MoveBox() { return MoveBoxPass(true); }

bool EntityCollider::SweepBox()
{
    const double startX = m_box.previousX, startY = m_box.previousY;
    const double endX = m_box.currentX, endY = m_box.currentY;
    const double dx = endX - startX, dy = endY - startY;
    // Each step moves less than the box's smaller side and less than a tile: a box that passed
    // further into a cell than that would be put out on the cell's far side (a rising box on top
    // of the ceiling it jumped through, a falling one below the floor).
    const int32_t stepLength = std::max<int32_t>(1, std::min({m_box.width, m_box.height, TILE}));
    const double distance = std::max(std::fabs(dx), std::fabs(dy));
    // Adding 1 after the floor keeps each step strictly shorter than stepLength. A 20 by 40 box
    // falling 50 pixels has stepLength 16 and takes 3 + 1 = 4 steps of 12.5; a fall of exactly 32
    // takes 3 steps, not 2.
    const double wanted = Finite(distance) ? std::floor(distance / stepLength) + 1.0 : 0.0;
    if (!(wanted >= 1.0 && wanted <= MAX_SWEEP_STEPS)) {
        // MoveBoxPass normally clears these flags on its way out, but it is not reached here.
        m_passPlatforms = 0;
        m_rotatedMode = 0;
        return false;
    }
    const int steps = static_cast<int>(wanted);
    if (steps == 1) return MoveBoxPass(true);

    // Remembered because each MoveBoxPass clears m_passPlatforms when it returns; without
    // restoring it, only the first step would pass through platforms.
    const uint8_t pass = m_passPlatforms;
    // Gathers the hit flags of all steps, while m_box is overwritten by each one.
    Box joined = m_box;
    joined.ClearResults();
    int32_t riddenSlope = 0;
    bool blockedX = false, blockedY = false;
    double lastX = startX, lastY = startY;
    for (int i = 1; i <= steps; ++i) {
        // An axis that has been blocked stays at its last resolved value while the other goes on,
        // so a box that lands keeps sliding sideways. The last step takes the end point itself,
        // free of rounding from the division.
        const double tx = blockedX ? lastX : (i == steps ? endX : startX + dx * i / steps);
        const double ty = blockedY ? lastY : (i == steps ? endY : startY + dy * i / steps);
        m_box.previousX = lastX;
        m_box.previousY = lastY;
        m_box.currentX = m_box.resultX = tx;
        m_box.currentY = m_box.resultY = ty;
        // The slope list is rebuilt in each pass, so an index from the step before would point
        // into the wrong list.
        m_box.slopeIndex = 0;
        m_box.ClearResults();
        m_passPlatforms = pass;
        // Only the first step clears the contact lists; later steps add to them, so they cover the
        // whole path.
        if (!MoveBoxPass(i == 1)) return false;
        joined.stand |= m_box.stand;
        joined.colTop |= m_box.colTop;
        joined.colLeft |= m_box.colLeft;
        joined.colRight |= m_box.colRight;
        joined.colOver |= m_box.colOver;
        if (m_box.ridOnSlope) {
            joined.ridOnSlope = 1;
            riddenSlope = m_box.slopeIndex;
        }
        // The next step starts from the corrected place, not the wanted one. On a slope lastY
        // therefore follows the surface from step to step even though the vertical axis counts as
        // blocked.
        lastX = m_box.resultX;
        lastY = m_box.resultY;
        if (m_box.stand || m_box.colTop) blockedY = true;
        if (m_box.colLeft || m_box.colRight) blockedX = true;
        if (blockedX && blockedY) break;
    }
    // The record describes the whole path: from where it started to where it ended.
    const double speedX = m_box.speedX, speedY = m_box.speedY;
    // Taken out of m_box before joined replaces it, because joined still holds the speed and
    // position from before the first step, and riding a slope may have changed speedY.
    const double currentX = m_box.currentX, currentY = m_box.currentY;
    m_box = joined;
    m_box.previousX = startX;
    m_box.previousY = startY;
    m_box.currentX = currentX;
    m_box.currentY = currentY;
    m_box.resultX = lastX;
    m_box.resultY = lastY;
    m_box.speedX = speedX;
    m_box.speedY = speedY;
    m_box.slopeIndex = riddenSlope;
    return true;
}

// Fills the grid column by column with the tiles from x0 - 1 to x1 + 1, and likewise in y. The
// extra ring lets BuildLists look at the neighbours of every tile in its range without bounds
// checks. For x0 = 5 and x1 = 8 there are 6 columns, 4 to 9.
bool EntityCollider::BuildGrid(int x0, int y0, int x1, int y1)
{
    // Counted in 64 bits so that neither the difference nor the product below can overflow before
    // it is compared with MAX_CELLS.
    const int64_t cols = static_cast<int64_t>(x1) - x0 + 3;
    const int64_t rows = static_cast<int64_t>(y1) - y0 + 3;
    if (cols <= 0 || rows <= 0 || cols * rows > MAX_CELLS) return false;
    m_gridX = x0 - 1;
    m_gridY = y0 - 1;
    m_gridRows = static_cast<int>(rows);
    const BlockDataTable* blocks = Blocks();
    int32_t* cell = m_grid.data();
    for (int c = 0; c < cols; ++c) {
        const int tx = m_gridX + c;
        int row = 0;
        while (row < rows) {
            int run = 0;
            const WorldNS::Unit* units = m_world.ReadColumnRun(tx, m_gridY + row, static_cast<int>(rows) - row, run);
            if (units == nullptr) {
                // Cannot happen after the area check; a missing chunk is free (and logged).
                *cell++ = CELL_FREE;
                ++row;
                continue;
            }
            // The cells must be written in strict column order, since the cell pointer only
            // advances; every path through the loop writes as many cells as it adds to row.
            for (int k = 0; k < run; ++k) *cell++ = Classify(blocks, units[k]);
            row += run;
        }
    }
    return true;
}

// Sorts the inner tiles into platforms, solids and slopes. Returns false as soon as a list refuses
// an entry, because a sweep with missing tiles could let the box through.
bool EntityCollider::BuildLists(int x0, int y0, int x1, int y1)
{
    for (int tx = x0; tx <= x1; ++tx) {
        for (int ty = y0; ty <= y1; ++ty) {
            const int32_t cell = GridCell(tx, ty);
            if (cell == CELL_FREE) continue;
            const Rect tile{tx * TILE, ty * TILE, TILE, TILE};
            if (cell == CELL_PLATFORM) {
                if (!m_platforms.Add(tile)) return false;
                continue;
            }
            // With anything above it, even a platform, a solid has no exposed top edge and stays a
            // full square.
            if (GridCell(tx, ty - 1) != CELL_FREE) {
                if (!m_solids.Add(tile)) return false;
                continue;
            }
            // A solid with nothing above it: its top edge slopes toward an open side that has
            // ground one row lower beyond it.
            const bool leftOpen = GridCell(tx - 1, ty - 1) == CELL_FREE && GridCell(tx - 1, ty) == CELL_FREE &&
                                  GridCell(tx - 1, ty + 1) == CELL_SOLID;
            const bool rightOpen = GridCell(tx + 1, ty - 1) == CELL_FREE && GridCell(tx + 1, ty) == CELL_FREE &&
                                   GridCell(tx + 1, ty + 1) == CELL_SOLID;
            bool ok = true;
            // A single raised tile with lower ground on both sides becomes a small peak: two 8 by
            // 8 slopes in its lower half, leaving its upper 8 pixels empty. With one open side the
            // slope spans the full tile, as in a staircase.
            if (leftOpen && rightOpen) {
                ok = m_slopes.Add({tile.x, tile.y + 8, 8, 8, SLOPE_OPEN_LEFT}) &&
                     m_slopes.Add({tile.x + 8, tile.y + 8, 8, 8, SLOPE_OPEN_RIGHT});
            } else if (leftOpen) {
                ok = m_slopes.Add({tile.x, tile.y, TILE, TILE, SLOPE_OPEN_LEFT});
            } else if (rightOpen) {
                ok = m_slopes.Add({tile.x, tile.y, TILE, TILE, SLOPE_OPEN_RIGHT});
            } else {
                ok = m_solids.Add(tile);
            }
            if (!ok) return false;
        }
    }
    return true;
}

// Places the result flush against one side of a solid and records the tile. Only the result
// changes: the current position stays, so the remaining solids are still tested against where the
// box was heading. For ground at y = 160 and a height of 40 the result is 120, where the edges
// touch and no longer overlap.
bool EntityCollider::ResolveSolid(const Rect& s, int side)
{
    switch (side) {
    case SIDE_GROUND:
        m_box.resultY = s.y - static_cast<double>(m_box.height);
        m_box.stand = 1;
        return m_groundContacts.Add(TileOf(s.x, s.y));
    case SIDE_CEILING:
        m_box.resultY = s.y + static_cast<double>(s.height);
        m_box.colTop = 1;
        return m_topContacts.Add(TileOf(s.x, s.y));
    case SIDE_RIGHT_WALL:
        m_box.resultX = s.x - static_cast<double>(m_box.width);
        m_box.colRight = 1;
        return m_rightContacts.Add(TileOf(s.x, s.y));
    case SIDE_LEFT_WALL:
        m_box.resultX = s.x + static_cast<double>(s.width);
        m_box.colLeft = 1;
        return m_leftContacts.Add(TileOf(s.x, s.y));
    default:
        return true;
    }
}

// Decides whether a slope acts as a wall or as a surface to stand on. It becomes a wall when the
// box comes from below, from its high side, or from its low side while too deep; a box that
// already overlapped it at the previous position is never blocked by it.
bool EntityCollider::ResolveSlope(int slopeIndex, bool ride)
{
    const Slope sl = m_slopes[slopeIndex];
    if (sl.dir != SLOPE_OPEN_LEFT && sl.dir != SLOPE_OPEN_RIGHT) return true;
    const double sx = sl.x, sy = sl.y, sw = sl.width, sh = sl.height;
    const int32_t w = m_box.width, h = m_box.height;
    const double px = m_box.previousX, py = m_box.previousY;
    const double nx = m_box.resultX, ny = m_box.resultY;

    bool solid = false;
    if (!Overlaps(px, py, w, h, sl)) {
        // hit is the overlap after the horizontal part of the move alone, vit after the vertical
        // part alone; together they tell which motion brought the box in.
        const bool hit = Overlaps(nx, py, w, h, sl);
        const bool vit = Overlaps(px, ny, w, h, sl);
        // The box's bottom lies below the slope's foot by more than this step's sideways speed can
        // explain, so it meets the side of the tile and not the incline.
        const bool tooLow = h + ny > sy + sh && h + py - std::fabs(m_box.speedX) > sy + sh;
        const bool fromLeft = px <= sx - w, fromRight = px >= sx + sw;
        if (vit && !hit) {
            solid = py >= sy + sh; // came up from below
        } else if (hit && !vit) {
            solid = sl.dir == SLOPE_OPEN_LEFT ? (fromRight || (fromLeft && tooLow)) : (fromLeft || (fromRight && tooLow));
        } else if (!hit && !vit) {
            // For a diagonal entry, a box whose bottom was exactly level with the slope's foot is
            // excluded: it was walking on the ground before the slope and may climb it.
            const bool lowEntry = ny > sy && h + ny > sy + sh && sy + sh != py + h;
            solid = sl.dir == SLOPE_OPEN_LEFT ? (fromRight || (fromLeft && lowEntry))
                                               : (fromLeft || (fromRight && lowEntry));
        }
    }
    if (solid) {
        // The slope is passed on as a solid, which the loop in MoveBoxPass resolves afterwards.
        // That loop tests the current position, so it has to include any lift from slopes already
        // ridden.
        m_box.currentX = m_box.resultX;
        m_box.currentY = m_box.resultY;
        return m_solids.Add({sl.x, sl.y, sl.width, sl.height});
    }
    if (!ride) return true;
    // Height under the box's leading edge: the right edge for a slope open to the left, the left
    // edge otherwise. With a slope 16 wide at (160, 320) open to the left, a right edge at 168
    // gives 320 + 8 = 328. Past the top end the maximum holds the surface at the slope's top.
    const double surface = sl.dir == SLOPE_OPEN_LEFT ? sy + std::max(0.0, (sw - (nx + w - sx)) * sh / sw)
                                                     : sy + std::max(0.0, (nx - sx) * sh / sw);
    if (ny + h > surface) {
        m_box.stand = 1;
        m_box.resultY = surface - h;
        // Going downhill gives enough falling speed to stay on the surface: speedX -3 on a slope
        // open to the left gives 0.5 + 3 = 3.5. Going uphill would give -2.5, which the next line
        // raises to 0.
        const double speedY = sl.dir == SLOPE_OPEN_LEFT ? 0.5 - (sh / sw) * m_box.speedX : 0.5 + (sh / sw) * m_box.speedX;
        m_box.speedY = std::max(0.0, speedY);
        m_box.ridOnSlope = 1;
        m_box.slopeIndex = slopeIndex;
    }
    m_box.currentX = m_box.resultX;
    m_box.currentY = m_box.resultY;
    return true;
}

// Resolves one step. Slopes come first because they can lift the box and can add solids; the
// solids follow in the lifted position; platforms, the slope's own contact and embedded cells come
// last, as they depend on those results.
bool EntityCollider::MoveBoxPass(bool clearContacts)
{
    struct ClearFlags {
        EntityCollider& c;
        // Runs on every return, failures included, so the flags of one pass never reach the next.
        ~ClearFlags()
        {
            c.m_passPlatforms = 0;
            c.m_rotatedMode = 0;
        }
    } clearFlags{*this};

    Box& b = m_box;
    if (!SizeOk(b.width, b.height) || !InRange(b.currentX) || !InRange(b.currentY) || !InRange(b.previousX) ||
        !InRange(b.previousY) || !InRange(b.resultX) || !InRange(b.resultY) || !Finite(b.speedX) ||
        !Finite(b.speedY))
        return false;
    const int x0 = FloorTile(b.currentX - 12), y0 = FloorTile(b.currentY - 12);
    const int x1 = FloorTile(b.currentX + b.width + 12), y1 = FloorTile(b.currentY + b.height + 12);
    if (!AreaLoaded(x0, y0, x1, y1)) return false;
    m_slopes.Clear();
    m_solids.Clear();
    m_nonSolids.Clear();
    m_platforms.Clear();
    m_deferred.Clear();
    // The working lists above belong to a single pass, while contacts may be collected over
    // several.
    if (clearContacts) {
        m_topContacts.Clear();
        m_rightContacts.Clear();
        m_leftContacts.Clear();
        m_groundContacts.Clear();
        m_stuckContacts.Clear();
    }
    if (!BuildGrid(x0, y0, x1, y1) || !BuildLists(x0, y0, x1, y1)) return false;

    const int32_t w = b.width, h = b.height;
    // The first round may lift the box onto slopes. The second looks at the lifted result again
    // without riding, so it can only turn slopes now reached into solids.
    for (const bool ride : {true, false}) {
        for (int i = 0; i < m_slopes.count; ++i)
            if (Overlaps(b.resultX, b.resultY, w, h, m_slopes[i]) && !ResolveSlope(i, ride)) return false;
    }

    // Read after the slope rounds, so solids added by ResolveSlope are included.
    const int solidCount = m_solids.count;
    for (int k = 0; k < solidCount; ++k) {
        const Rect s = m_solids[k];
        if (!Overlaps(b.currentX, b.currentY, w, h, s)) continue;
        if (b.ridOnSlope) {
            // The ground that continues at the top of the ridden slope does not stop the box.
            const Slope& sl = m_slopes[b.slopeIndex];
            if (s.y == sl.y && ((sl.dir == SLOPE_OPEN_LEFT && s.x > sl.x) || (sl.dir == SLOPE_OPEN_RIGHT && s.x < sl.x)))
                continue;
        }
        // The same split into a sideways and a vertical move as for slopes. A 20 wide box going
        // from x = 100 to 110 at constant height meets a wall at 128 only through its sideways
        // move, so the wall is on its right and the result becomes 108.
        const bool hit = Overlaps(b.currentX, b.previousY, w, h, s);
        const bool vit = Overlaps(b.previousX, b.currentY, w, h, s);
        int side;
        if (hit && !vit) {
            side = s.x > b.resultX ? SIDE_RIGHT_WALL : SIDE_LEFT_WALL;
        } else if (vit && !hit) {
            side = s.y > b.resultY ? SIDE_GROUND : SIDE_CEILING;
        } else if (!hit && !vit) {
            // Reached only by both motions together, at a corner. It waits until the clear cases
            // are settled, because a floor or wall beside it often moves the box off it.
            if (!m_deferred.Add(k)) return false;
            continue;
        } else if (b.currentY + h - s.y < 1.0) {
            // Less than one pixel deep counts as resting on the tile, not as being stuck in it.
            side = s.y > b.resultY ? SIDE_GROUND : SIDE_CEILING;
        } else {
            // Overlapping either way, the box has no clear side to leave by, so the cell is only
            // recorded and handled at the end.
            if (!m_stuckContacts.Add(TileOf(s.x, s.y))) return false;
            continue;
        }
        if (!ResolveSolid(s, side)) return false;
    }
    for (const int32_t k : m_deferred) {
        const Rect& s = m_solids[k];
        // Tested against the result, not the current position, so a corner the box has already
        // been moved away from no longer matters. One that remains is resolved vertically.
        if (Overlaps(b.resultX, b.resultY, w, h, s) && !ResolveSolid(s, s.y > b.resultY ? SIDE_GROUND : SIDE_CEILING))
            return false;
    }

    // Platforms hold only a box that is not rising and that did not yet overlap them at its
    // previous height, so one jumping up from below passes through.
    if (!m_passPlatforms && b.speedY >= 0) {
        for (const Rect& p : m_platforms) {
            if (Overlaps(b.currentX, b.currentY, w, h, p) && !Overlaps(b.currentX, b.previousY, w, h, p) &&
                p.y > b.resultY) {
                b.stand = 1;
                b.resultY = p.y - static_cast<double>(h);
                if (!m_groundContacts.Add(TileOf(p.x, p.y))) return false;
            }
        }
    }

    if (b.ridOnSlope) {
        const Slope& sl = m_slopes[b.slopeIndex];
        if (!m_groundContacts.Add(TileOf(sl.x, sl.y))) return false;
        if (b.colTop && b.stand) {
            // Squeezed between the slope and a ceiling: the slope pushes the box down its side.
            const double push = (static_cast<double>(sl.width) / sl.height) * (b.resultY - b.currentY);
            if (sl.dir == SLOPE_OPEN_LEFT) {
                b.resultX -= push;
                b.colRight = 1;
            } else {
                b.resultX += push;
                b.colLeft = 1;
            }
        }
    }

    if (m_stuckContacts.count > 0) {
        b.colOver = 1;
        const double centreY = b.resultY + h / 2;
        bool allLow = true;
        int lowestTop = 0;
        for (int i = 0; i < m_stuckContacts.count; ++i) {
            const int top = m_stuckContacts[i].tileY * TILE;
            // For a height of 40 at y = 100 the centre is 120. A stuck tile with its top at 128
            // has its middle at 136, below the centre, so the box is lifted to 128 - 40 = 88. One
            // tile higher up prevents the lift.
            if (!(top + 8 > centreY)) allLow = false;
            // With y growing downwards, the smallest value is the highest tile.
            if (i == 0 || top < lowestTop) lowestTop = top;
        }
        // Embedded in cells that all lie in its lower half: lifted onto the highest of them.
        if (allLow) b.resultY = static_cast<double>(lowestTop) - h;
    }
    return true;
}

// Stores the box by its centre, as rotation is about that point. The halves are integer divisions:
// a width of 15 puts the centre 7 pixels from x.
void EntityCollider::SetRotatedBox(int32_t width, int32_t height, double angle, double x, double y)
{
    m_rotated.width = width;
    m_rotated.height = height;
    m_rotated.angle = angle;
    m_rotated.centreX = x + width / 2;
    m_rotated.centreY = y + height / 2;
    m_rotated.overlap = 0;
}

// Tests the rotated box where it stands and fills the contact list; it never changes the position.
// The true result means the test ran, not that the box is free: that is told by m_rotated.overlap.
bool EntityCollider::MoveRotatedBox()
{
    struct ClearFlags {
        EntityCollider& c;
        ~ClearFlags() { c.m_rotatedMode = 0; }
    } clearFlags{*this};
    m_rotatedMode = 1;

    const RotatedBoxRecord& r = m_rotated;
    if (!SizeOk(r.width, r.height) || !InRange(r.centreX) || !InRange(r.centreY) || !Finite(r.angle)) return false;
    const RotatedBounds bounds = Active::GetRotatedBounds(r.width, r.height, static_cast<int>(std::floor(r.centreX)),
                                                          static_cast<int>(std::floor(r.centreY)), r.angle);
    const int x0 = TileOfPixel(bounds.left), y0 = TileOfPixel(bounds.top);
    const int x1 = TileOfPixel(bounds.left + bounds.width), y1 = TileOfPixel(bounds.top + bounds.height);
    if (!AreaLoaded(x0, y0, x1, y1)) return false;
    m_solids.Clear();
    m_nonSolids.Clear();
    m_topContacts.Clear();
    m_rightContacts.Clear();
    m_leftContacts.Clear();
    m_groundContacts.Clear();
    m_stuckContacts.Clear();

    const BlockDataTable* blocks = Blocks();
    for (int tx = x0 - 1; tx <= x1 + 1; ++tx) {
        // The column is read in runs within a chunk, as the grid is built.
        const WorldNS::Unit* run = nullptr;
        int runLeft = 0;
        for (int ty = y0 - 1; ty <= y1 + 1; ++ty) {
            // Asks for the rest of the column, down to and including row y1 + 1, whenever the last
            // run is used up. If nothing comes back, runLeft stays 0 and the next row asks again.
            if (runLeft == 0) run = m_world.ReadColumnRun(tx, ty, y1 + 2 - ty, runLeft);
            const WorldNS::Unit* unit = nullptr;
            if (runLeft > 0) {
                unit = run++;
                --runLeft;
            }
            if (unit == nullptr || !unit->HasFront()) continue;
            const Rect tile{tx * TILE, ty * TILE, TILE, TILE};
            // Without a block table block is null, and each tile with a front falls through to the
            // non-solid list.
            const BlockData* block = blocks ? &blocks->Get(static_cast<int>(unit->FrontID())) : nullptr;
            bool ok = true;
            if (block != nullptr && block->collision == BlockNS::SOLID &&
                (block->type == BlockNS::TILE || block->type == BlockNS::FURNITURE)) {
                ok = m_solids.Add(tile);
            } else if (block != nullptr && block->collision == BlockNS::PLATFORM && block->type == BlockNS::TILE) {
                // A platform holds nothing up from the side a rotated box comes from.
            } else if (block != nullptr && block->collision == BlockNS::PLATFORM && block->type == BlockNS::FURNITURE &&
                       Classify(blocks, *unit) == CELL_PLATFORM) {
                // The top row of a furniture platform counts as a tile platform.
            } else {
                ok = m_nonSolids.Add(tile);
            }
            if (!ok) return false;
        }
    }

    const RotatedBox box = RotatedBox::Make(r.centreX, r.centreY, r.width / 2.0, r.height / 2.0, r.angle);
    for (const Rect& s : m_solids) {
        // Tiles enter the test as unrotated boxes given by centre and half size, hence the 8s.
        if (!box.Overlap(RotatedBox::Make(s.x + 8.0, s.y + 8.0, 8.0, 8.0, 0.0))) continue;
        m_rotated.overlap = 1;
        if (!m_stuckContacts.Add(TileOf(s.x, s.y))) return false;
    }
    // Non-solid blocks are reported as contacts only. Overlap stays as the solids left it, so
    // touching one does not set STATE_COL_OVER in Move.
    for (const Rect& s : m_nonSolids) {
        if (box.Overlap(RotatedBox::Make(s.x + 8.0, s.y + 8.0, 8.0, 8.0, 0.0)) && !m_stuckContacts.Add(TileOf(s.x, s.y)))
            return false;
    }
    return true;
}

} // namespace EntityNS
