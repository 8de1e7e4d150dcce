// LiquidSimulator::ScanChunk: a whole chunk's liquids settled in one sweep, bottom row first, each
// row swept to the right and then to the left. Liquid falls as far as it can, levels along the
// floor it rests on, drains into a pool below that is not full, and water touching lava turns
// into obsidian. Chunk-local throughout: nothing crosses the chunk's border.
#include <algorithm>
#include <vector>

#include "blockactions/liquidsimulator.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"

using WorldNS::CHUNK_UNITS;
using WorldNS::Chunk;
using WorldNS::Unit;

namespace {

constexpr int LAST = CHUNK_UNITS - 1;
constexpr uint32_t FULL = WorldNS::MAX_LIQUID_AMOUNT;

bool Live(const Unit& u) { return u.HasLiquid() && u.RawLiquidAmount() != 0; }

// The liquid moves into the target, which keeps its own noLiquid bit; the source is emptied.
void MoveLiquid(Unit& from, Unit& to)
{
    to.word2 = (to.word2 & ~Unit::LIQUID_ID_MASK) | (from.word2 & Unit::LIQUID_ID_MASK);
    to.word3 = (to.word3 & ~Unit::LIQUID_AMOUNT_MASK) | (from.word3 & Unit::LIQUID_AMOUNT_MASK);
    from.word2 &= ~Unit::LIQUID_ID_MASK;
    from.word3 &= ~Unit::LIQUID_AMOUNT_MASK;
}

// The share of each unit of a run: the mean, one more with the chance of the remainder.
uint32_t Level(int sum, int count)
{
    int level = sum / count;
    const int rest = sum % count;
    if (rest > 0 && NextRandom(count) < rest) ++level;
    return static_cast<uint32_t>(std::min(level, static_cast<int>(FULL)));
}

class Sweep {
public:
    Sweep(Chunk& chunk, const BlockDataTable& blocks, bool skipQuietRows)
        : m_chunk(chunk), m_cells(chunk.Units()), m_blocks(blocks), m_skipQuietRows(skipQuietRows)
    {
    }

    void Run()
    {
        // One pass in the cells' own order (columns): the marks, every queued mark cleared (the
        // sweep sets none), which rows hold any liquid and which hold liquid that is not at rest.
        // Settling a row changes only that row and those below it, so a row without liquid when
        // the sweep starts is still without when the sweep reaches it: the sweep passes over it,
        // and its result and draws stay the same. So is a row whose every liquid rests as it
        // started (walls or equal liquid beside it, liquid or a solid below, no water beside lava)
        // while the row below it is as it started: sweeping it would change nothing and draw
        // nothing. A chunk read from its file is mostly such rows, and the column pass finds them
        // without the row sweep's stride through the cells.
        std::vector<uint8_t> wet(CHUNK_UNITS, 0), restless(CHUNK_UNITS, 0);
        const uint32_t water = static_cast<uint32_t>(g_wellKnownLiquids.water);
        const uint32_t lava = static_cast<uint32_t>(g_wellKnownLiquids.lava);
        for (int x = 0; x <= LAST; ++x)
            for (int y = 0; y <= LAST; ++y) {
                Unit& u = At(x, y);
                u.SetFlag3(Unit::LIQUID_QUEUED, false);
                if (u.RawLiquidID() != 0) {
                    m_chunk.MarkUnitChanged(x, y);
                    wet[y] = 1;
                    if (!restless[y] && !AtRest(x, y, water, lava)) restless[y] = 1;
                }
            }
        // Whether the row below the one being swept is still as the sweep found it.
        bool belowAsFound = true;
        for (int y = LAST; y >= 0; --y) {
            if (!wet[y]) {
                belowAsFound = true;
                continue;
            }
            if (m_skipQuietRows && !restless[y] && belowAsFound) continue;
            for (int x = 0; x <= LAST - 1; ++x) Settle(x, y, 1);
            for (int x = LAST; x >= 1; --x) Settle(x, y, -1);
            belowAsFound = false;
        }
        MarkLiquids();
    }

private:
    Unit& At(int x, int y) { return m_cells[WorldNS::CellIndex(x, y)]; }
    bool Inside(int x) const { return x >= 0 && x <= LAST; }
    bool Solid(const Unit& u) const
    {
        return u.HasFront() && m_blocks.Get(static_cast<int>(u.FrontID())).collision == BlockNS::SOLID;
    }
    bool Contact(int x, int y)
    {
        if (At(x, y).RawLiquidID() == 0) return false;
        return LiquidSimulator::ChunkContact(m_chunk, x, y, x, y + 1) ||
               LiquidSimulator::ChunkContact(m_chunk, x, y, x - 1, y) ||
               LiquidSimulator::ChunkContact(m_chunk, x, y, x + 1, y);
    }
    // Whether the unit (holding a liquid id) would be left as it is by Settle, the cells around it
    // being as they are: no water-lava contact below or beside it, and when it holds live liquid,
    // nowhere to fall and walls or equal liquid on both sides.
    bool AtRest(int x, int y, uint32_t water, uint32_t lava)
    {
        const Unit& u = At(x, y);
        const uint32_t id = u.RawLiquidID();
        if (water != 0 && lava != 0 && (id == water || id == lava)) {
            const uint32_t other = id == water ? lava : water;
            if (y < LAST && At(x, y + 1).RawLiquidID() == other) return false;
            if (x > 0 && At(x - 1, y).RawLiquidID() == other) return false;
            if (x < LAST && At(x + 1, y).RawLiquidID() == other) return false;
        }
        if (!Live(u)) return true;
        if (y < LAST) {
            const Unit& below = At(x, y + 1);
            if (!Live(below) && !Solid(below)) return false;
        }
        const uint32_t amount = u.RawLiquidAmount();
        const auto settled = [&](int sx) {
            if (!Inside(sx)) return true;
            const Unit& s = At(sx, y);
            if (Live(s)) return s.RawLiquidAmount() == amount;
            return Solid(s);
        };
        return settled(x - 1) && settled(x + 1);
    }
    void MarkLiquids()
    {
        for (int x = 0; x <= LAST; ++x)
            for (int y = 0; y <= LAST; ++y)
                if (At(x, y).RawLiquidID() != 0) m_chunk.MarkUnitChanged(x, y);
    }
    void Write(int from, int to, int y, uint32_t id, uint32_t level)
    {
        for (int x = from; x <= to; ++x) {
            Unit& u = At(x, y);
            if (level > 0)
                u.SetLiquidBits(id, level);
            else
                u.ClearLiquidBits();
        }
    }

    void Settle(int x, int y, int dir)
    {
        if (Contact(x, y) || !Live(At(x, y))) return;
        const uint32_t id = At(x, y).RawLiquidID();
        int cx = x, cy = y;
        for (;;) {
            // Fall.
            for (;;) {
                if (Contact(cx, cy)) return;
                if (cy + 1 > LAST) break;
                Unit& below = At(cx, cy + 1);
                if (Live(below) || Solid(below)) break;
                MoveLiquid(At(cx, cy), below);
                ++cy;
                // A unit that keeps no liquid swallowed it.
                if (!Live(below)) return;
            }
            // Nothing to level: walls or equal liquid on both sides.
            const uint32_t amount = At(cx, cy).RawLiquidAmount();
            const auto settled = [&](int sx) {
                if (!Inside(sx)) return true;
                const Unit& s = At(sx, cy);
                if (Live(s)) return s.RawLiquidAmount() == amount;
                return Solid(s);
            };
            if (settled(cx - 1) && settled(cx + 1)) return;
            if (!Walk(cx, cy, id, dir)) return;
        }
    }

    // Levels row cy from the liquid at (cx, cy) in direction dir; false when done, true when the
    // liquid found an open unit below and (cx, cy) now names it (it falls on).
    bool Walk(int& cx, int& cy, uint32_t id, int dir)
    {
        const int start = cx;
        int o = start, e = dir, sum = 0, count = 0, lo = start, hi = start;
        bool turned = false;
        for (;;) {
            if (Contact(o, cy)) break;
            if (cy + 1 <= LAST) {
                Unit& below = At(o, cy + 1);
                const bool same = Live(below) && below.RawLiquidID() == id;
                if (same && below.RawLiquidAmount() < FULL) {
                    Drain(cx, cy, o, id);
                    return false;
                }
                // Another liquid below counts as floor: the walk never writes over it.
                if (!Live(below) && !Solid(below)) {
                    MoveLiquid(At(cx, cy), below);
                    cx = o;
                    cy = cy + 1;
                    return Live(below);
                }
            }
            const Unit& here = At(o, cy);
            if (Live(here) && here.RawLiquidID() == id) sum += static_cast<int>(here.RawLiquidAmount());
            lo = std::min(lo, o);
            hi = std::max(hi, o);
            ++count;
            o += e;
            if (!Inside(o) || Solid(At(o, cy))) {
                if (turned) break;
                turned = true;
                e = -e;
                o = start + e;
                if (!Inside(o) || Solid(At(o, cy))) break;
            }
        }
        if (count > 0) Write(lo, hi, cy, id, Level(sum, count));
        return false;
    }

    // The liquid at (cx, cy) pours into the pool of row cy + 1 around o.
    void Drain(int cx, int cy, int o, uint32_t id)
    {
        const int y = cy + 1;
        int p = o, e = -1, sum = 0, count = 0, lo = o, hi = o;
        bool turned = false;
        for (;;) {
            if (Contact(p, y)) break;
            const Unit& here = At(p, y);
            if (Live(here) && here.RawLiquidID() == id) sum += static_cast<int>(here.RawLiquidAmount());
            lo = std::min(lo, p);
            hi = std::max(hi, p);
            ++count;
            p += e;
            if (!Inside(p) || Solid(At(p, y))) {
                if (turned) break;
                turned = true;
                e = -e;
                p = o + e;
                if (!Inside(p) || Solid(At(p, y))) break;
            }
        }
        if (count == 0) return;
        Unit& source = At(cx, cy);
        const int amount = static_cast<int>(source.RawLiquidAmount());
        source.word2 &= ~Unit::LIQUID_ID_MASK;
        source.word3 &= ~Unit::LIQUID_AMOUNT_MASK;
        // What does not fit into the pool is lost.
        const int total = std::min(sum + amount, count * static_cast<int>(FULL));
        Write(lo, hi, y, id, Level(total, count));
    }

    Chunk& m_chunk;
    Unit* m_cells;
    const BlockDataTable& m_blocks;
    bool m_skipQuietRows;
};

} // namespace

bool LiquidSimulator::ChunkContact(Chunk& chunk, int x1, int y1, int x2, int y2)
{
    if (x2 < 0 || x2 > LAST || y2 < 0 || y2 > LAST) return false;
    Unit& a = chunk.At(x1, y1);
    const Unit& b = chunk.At(x2, y2);
    const uint32_t ia = a.RawLiquidID(), ib = b.RawLiquidID();
    const uint32_t water = static_cast<uint32_t>(g_wellKnownLiquids.water);
    const uint32_t lava = static_cast<uint32_t>(g_wellKnownLiquids.lava);
    if (ia == 0 || ib == 0 || water == 0 || lava == 0) return false;
    if (!((ia == water && ib == lava) || (ia == lava && ib == water))) return false;
    a.word2 &= ~Unit::LIQUID_ID_MASK;
    a.word3 &= ~Unit::LIQUID_AMOUNT_MASK;
    // Obsidian takes an empty unit only: a furniture standing in the liquid keeps its cells.
    if (!a.HasFront() && g_wellKnownBlocks.obsidian != 0)
        WorldNS::ChunkManager::SetFrontInUnits(chunk.Units(), x1, y1, static_cast<uint32_t>(g_wellKnownBlocks.obsidian), 0,
                                               false);
    chunk.MarkUnitChanged(x1, y1);
    return true;
}

void LiquidSimulator::ScanChunk(Chunk& chunk, const BlockDataTable& blocks) { Sweep(chunk, blocks, true).Run(); }

void LiquidSimulator::ScanChunkEveryRow(Chunk& chunk, const BlockDataTable& blocks) { Sweep(chunk, blocks, false).Run(); }
