/*
 * Moves liquid between neighbouring units, a slice of the active list per tick. TriggerLiquid
 * lists a unit and sets its queued mark; Update steps the slice, and StepUnit runs FlowDown,
 * Spread and React in that order for as long as the unit still holds liquid. These change
 * neighbouring cells directly but record wake-ups through Queue, which Update hands to
 * TriggerLiquid once the slice is done. After the last slice of a pass, a sweep drops finished
 * entries and clears their marks. An overflow can empty both lists in the middle of a step, so
 * Update's loops check the counts again on every turn.
 */
#include "blockactions/liquidsimulator.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "blockactions/actionserver.h"
#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "content/gamerandom.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/liquidregistry.h"
#include "world/worldmap.h"

using WorldNS::MapPos;
using WorldNS::Unit;

namespace {

// A stepped unit looks five units to each side: units that close to the ends of the coordinate
// range are never listed, so no probe's coordinate wraps.
constexpr int EDGE_MARGIN = 8;
bool Simulated(int x, int y)
{
    return x > INT_MIN + EDGE_MARGIN && x < INT_MAX - EDGE_MARGIN && y > INT_MIN + EDGE_MARGIN &&
           y < INT_MAX - EDGE_MARGIN;
}

// Removes the liquid, keeping the noLiquid bit.
void DropLiquid(Unit& u)
{
    u.word2 &= ~Unit::LIQUID_ID_MASK;
    u.word3 &= ~Unit::LIQUID_AMOUNT_MASK;
}

// Bits of the amount beyond the mask are cut off, and the other bits of word3 stay as they were.
void SetAmount(Unit& u, uint32_t amount)
{
    u.word3 = (u.word3 & ~Unit::LIQUID_AMOUNT_MASK) | (amount & Unit::LIQUID_AMOUNT_MASK);
}

} // namespace

LiquidSimulator::LiquidSimulator(WorldNS::WorldMap& map, WorldNS::ChunkManager& chunks, BlockNS::ActionServer* actions)
    : m_map(map), m_chunks(chunks), m_actions(actions), m_active(new ActiveEntry[ACTIVE_CAPACITY]),
      m_pending(new QueuedPos[PENDING_CAPACITY])
{
}

LiquidSimulator::~LiquidSimulator() = default;

void LiquidSimulator::Reset()
{
    // Entries are written whole when they are appended: emptying the lists is their counts.
    m_activeCount = 0;
    m_pendingCount = 0;
    m_sliceCount = SLICE_COUNT;
    // Back at slice 0, an Update whose step caused the overflow does not take its pass as finished
    // and skips the sweep.
    m_sliceIndex = 0;
}

bool LiquidSimulator::SolidFront(const Unit& cell) const { return m_map.IsSolidFront(cell); }

// Losing a liquid kind counts as a unit change. A cell that had no id is reported as a liquid
// change, so the id must be read before the bits are cleared.
void LiquidSimulator::ClearLiquid(int x, int y, Unit& cell)
{
    const bool hadId = cell.RawLiquidID() != 0;
    cell.ClearLiquidBits();
    if (hadId)
        m_chunks.MarkUnitChanged(x, y);
    else
        m_chunks.MarkLiquidChanged(x, y);
}

void LiquidSimulator::TriggerLiquid(int x, int y)
{
    if (!Simulated(x, y)) return;
    Unit* u = m_chunks.FindUnit(x, y);
    if (!u) return;
    if (!u->NoLiquid() && u->RawLiquidID() != 0 && u->RawLiquidAmount() == 0) ClearLiquid(x, y, *u);
    // The queued mark stands for a place in the active list and keeps a unit from being listed
    // twice, so callers may wake the same unit repeatedly.
    if (u->LiquidQueued() || !HasLiveLiquid(*u)) return;
    if (m_activeCount >= ACTIVE_LIMIT) {
        // Too much moves at once to follow unit by unit: settle the chunks where it moves and start
        // afresh. Liquid elsewhere rests (every unit that may move is listed), so the other chunks
        // are left alone.
        SettleListedChunks(x, y);
        return;
    }
    u->SetFlag3(Unit::LIQUID_QUEUED, true);
    ActiveEntry& e = m_active[m_activeCount++];
    // The slot may still hold the timer, stable count and done flag of an entry that left the
    // list.
    e = ActiveEntry{};
    e.x = x;
    e.y = y;
}

// The chunks must be collected before Reset, which drops the counts the two loops run on. Sorting
// serves both the removal of duplicates and the binary search. Walking the loaded chunks means
// that a listed position whose chunk is gone is passed over.
void LiquidSimulator::SettleListedChunks(int x, int y)
{
    std::vector<std::pair<int32_t, int32_t>> listed;
    const auto add = [&listed](int ux, int uy) { listed.emplace_back(WorldNS::ChunkOf(ux), WorldNS::ChunkOf(uy)); };
    add(x, y);
    for (int32_t k = 0; k < m_activeCount; ++k) add(m_active[k].x, m_active[k].y);
    for (int32_t k = 0; k < m_pendingCount; ++k) add(m_pending[k].x, m_pending[k].y);
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    Reset();
    const BlockDataTable& blocks = m_map.Blocks();
    // In the order of the chunk list, as the settling draws random numbers.
    for (WorldNS::Chunk* c = m_chunks.FirstChunk(); c; c = c->next)
        if (std::binary_search(listed.begin(), listed.end(), std::make_pair(c->cx, c->cy))) ScanChunk(*c, blocks);
}

// Fills the gap with the last entry, so the order of the list is not kept and a caller removing
// entries in a loop must go from the end to the start.
void LiquidSimulator::RemoveAt(int32_t k)
{
    --m_activeCount;
    m_active[k] = m_active[m_activeCount];
}

void LiquidSimulator::Update()
{
    // With 10 slices this is 200 entries. A list of 450 is stepped as 0-199, 200-399 and 400-449,
    // and the third tick ends the pass early instead of idling through the other seven.
    const int32_t per = ACTIVE_CAPACITY / m_sliceCount;
    const int32_t s = m_sliceIndex;
    m_sliceIndex = s + 1;
    int32_t end = (s + 1) * per;
    if (s + 1 == m_sliceCount || end > m_activeCount) {
        end = m_activeCount;
        m_sliceIndex = m_sliceCount;
    }
    // A furniture broken by a step wakes liquids, which may overflow and empty the list: the
    // slice ends with it.
    for (int32_t k = s * per; k < end && k < m_activeCount; ++k) StepUnit(m_active[k]);

    if (m_sliceIndex == m_sliceCount) {
        m_sliceIndex = 0;
        // Going backwards, the entry that RemoveAt moves into slot k has already been looked at.
        for (int32_t k = m_activeCount - 1; k >= 0; --k) {
            ActiveEntry& e = m_active[k];
            if (!e.done) continue;
            Unit* u = m_chunks.FindUnit(e.x, e.y);
            // The chunk is no longer loaded, so there is no queued mark to clear.
            if (!u) {
                RemoveAt(k);
                continue;
            }
            if (HasLiveLiquid(*u)) {
                // A trace too small to spread evaporates; the entry sees it gone next time.
                if (u->RawLiquidAmount() <= 2) {
                    ClearLiquid(e.x, e.y, *u);
                    e.done = 0;
                    e.stable = 0;
                    continue;
                }
                // Room below: it goes on falling.
                const Unit* below = m_chunks.FindUnit(e.x, e.y + 1);
                if (below && !Solid(*below) && !HasLiveLiquid(*below)) {
                    e.done = 0;
                    e.stable = 0;
                    continue;
                }
            }
            // Without this the unit could never be listed again. The sweep runs before the pending
            // list, so a unit removed here and queued in this tick is listed anew at once.
            u->SetFlag3(Unit::LIQUID_QUEUED, false);
            RemoveAt(k);
        }
    }
    // An overflow inside empties the pending list, which ends this loop.
    for (int32_t i = 0; i < m_pendingCount; ++i) TriggerLiquid(m_pending[i].x, m_pending[i].y);
    m_pendingCount = 0;
}

void LiquidSimulator::StepUnit(ActiveEntry& e)
{
    const int x = e.x, y = e.y;
    // The units x - 1 .. x + 2 by y - 1 .. y + 2: inside the unit's own chunk they are loaded
    // with it.
    const int lx = WorldNS::LocalOf(x), ly = WorldNS::LocalOf(y);
    // Spares the area check for units away from the chunk's border. The others need the
    // surrounding 3 by 3 units loaded, because FlowDown uses the units above and below without a
    // null check.
    const bool inner = lx >= 1 && lx <= WorldNS::CHUNK_MASK - 2 && ly >= 1 && ly <= WorldNS::CHUNK_MASK - 2;
    Unit* cell = m_chunks.FindUnit(x, y);
    if (!cell || (!inner && !m_chunks.IsAreaLoaded(x - 1, y - 1, 3, 3))) {
        e.done = 1;
        return;
    }
    Unit& u = *cell;
    if (!HasLiveLiquid(u)) {
        if (!u.NoLiquid() && u.RawLiquidAmount() == 0 && u.RawLiquidID() != 0) ClearLiquid(x, y, u);
        e.done = 1;
        return;
    }
    // A solid front now fills the unit, and the liquid in it is lost, not pushed aside.
    if (Solid(u)) {
        ClearLiquid(x, y, u);
        e.done = 1;
        return;
    }
    const uint32_t id0 = u.RawLiquidID(), a0 = u.RawLiquidAmount();
    const int32_t t = e.timer;
    const int32_t delay = g_liquidRegistry ? g_liquidRegistry->Get(static_cast<int>(id0)).delay : 0;
    // The unit acts when the timer was 0. With a delay of 2 the timer runs 0, 1, 2, 0, so it acts
    // on one step in three.
    e.timer = t + 1 > delay ? 0 : t + 1;
    if (t != 0) return;

    const bool moved = FlowDown(e, x, y);
    // Liquid that could not fall always spreads; what is left after a partial fall spreads on half
    // the draws. No number is drawn when nothing moved, which matters to the sequence of the
    // shared generator.
    if (HasLiveLiquid(u) && (!moved || NextRandom(2) == 0)) Spread(x, y);
    if (HasLiveLiquid(u)) React(x, y);
    if (HasLiveLiquid(u)) {
        if (u.HasFront()) {
            const BlockData& b = m_map.Block(static_cast<int>(u.FrontID()));
            const bool lava = g_wellKnownLiquids.lava != 0 && u.RawLiquidID() == static_cast<uint32_t>(g_wellKnownLiquids.lava);
            if (b.IsFurniture() && (b.isNoWater || (b.isKilledByLava && lava)) && m_actions)
                m_actions->BreakFrontAt(x, y, 0, 0);
        }
        // The blocks around hear the liquid that reached them (a sponge soaks it up).
        if (m_actions) {
            static const int NX[4] = {-1, 0, 0, 1};
            static const int NY[4] = {0, -1, 1, 0};
            for (int k = 0; k < 4; ++k) m_actions->TouchLiquid(x + NX[k], y + NY[k], x, y);
        }
    }

    // Looked at again because the reaction, the broken furniture or a neighbour told of the liquid
    // may have taken it.
    if (!HasLiveLiquid(u)) {
        e.done = 1;
    } else if (!e.done && u.RawLiquidID() == id0 && u.RawLiquidAmount() == a0) {
        // The fourth unchanged action ends the entry. FlowDown sets the count back to 0 when
        // liquid falls or when more of the same liquid stands above.
        if (++e.stable > 3) {
            e.done = 1;
            // A thin film that stopped moving dries up.
            if (u.RawLiquidAmount() <= 4) {
                // The entry stays for one more round: its next step finds no liquid and marks it
                // done.
                ClearLiquid(x, y, u);
                e.stable = 0;
                e.done = 0;
            }
        }
    }
    if (u.RawLiquidID() != id0)
        m_chunks.MarkUnitChanged(x, y);
    else if (u.RawLiquidAmount() != a0)
        m_chunks.MarkLiquidChanged(x, y);
}

// Returns true when liquid moved into the unit below. The caller must have made sure that the
// units above and below are loaded.
bool LiquidSimulator::FlowDown(ActiveEntry& e, int x, int y)
{
    Unit& u = *m_chunks.FindUnit(x, y);
    Unit& up = *m_chunks.FindUnit(x, y - 1);
    Unit& down = *m_chunks.FindUnit(x, y + 1);
    const uint32_t id0 = u.RawLiquidID();
    // There is room here for what stands above, so that unit is woken; if it is the same liquid,
    // this one stays awake to receive it.
    if (u.RawLiquidAmount() < FULL && HasLiveLiquid(up)) {
        Queue(x, y - 1);
        if (up.RawLiquidID() == id0) e.stable = 0;
    }
    if (Solid(down)) return false;
    if (!HasLiveLiquid(down)) {
        // Everything falls.
        const bool idChanged = down.RawLiquidID() != id0;
        down.SetLiquidBits(id0, u.RawLiquidAmount());
        if (idChanged)
            m_chunks.MarkUnitChanged(x, y + 1);
        else
            m_chunks.MarkLiquidChanged(x, y + 1);
        ClearLiquid(x, y, u);
    } else {
        // A different liquid below blocks the fall and is left to React.
        if (down.RawLiquidID() != id0 || down.RawLiquidAmount() >= static_cast<uint32_t>(FULL)) return false;
        // The smaller of the room below and the amount here: with room for 10 and 30 here, 10 move
        // and 20 stay.
        const uint32_t m = std::min(static_cast<uint32_t>(FULL) - down.RawLiquidAmount(), u.RawLiquidAmount());
        SetAmount(down, down.RawLiquidAmount() + m);
        m_chunks.MarkLiquidChanged(x, y + 1);
        const uint32_t left = u.RawLiquidAmount() - m;
        if (left == 0) {
            u.ClearLiquidBits();
            m_chunks.MarkUnitChanged(x, y);
        } else {
            SetAmount(u, left);
            m_chunks.MarkLiquidChanged(x, y);
        }
    }
    Queue(x, y - 1);
    Queue(x, y + 1);
    Queue(x - 1, y);
    Queue(x + 1, y);
    Queue(x - 1, y - 1);
    Queue(x + 1, y - 1);
    e.stable = 0;
    return true;
}

// Levels a row of at most ten units around x to their average amount. Units already at that level
// are neither marked nor queued, which lets a flat pool come to rest.
void LiquidSimulator::Spread(int x, int y)
{
    // The run's cells, found once: run[5 + d] is the unit at x + d.
    Unit* run[11] = {};
    run[5] = m_chunks.FindUnit(x, y);
    const uint32_t id0 = run[5]->RawLiquidID();
    // The first unit to a side may be empty; further ones must already hold this liquid.
    const auto open = [&](int d) {
        Unit* p = m_chunks.FindUnit(x + d, y);
        run[5 + d] = p;
        if (!p || Solid(*p)) return false;
        if (d == 1 || d == -1) return !(HasLiveLiquid(*p) && p->RawLiquidID() != id0);
        return HasLiveLiquid(*p) && p->RawLiquidID() == id0;
    };
    int left = 0, right = 0;
    // Grows the run by turns, left before right, and ends at the first closed side, so the two
    // sides differ by one unit at most. A wall directly on the left leaves just the first unit on
    // the right; with the left side closed at distance 3, the run is -2 to 3 if the right is open
    // that far.
    for (int k = 1; k <= 5; ++k) {
        if (!open(-k)) {
            if (open(k)) right = k;
            break;
        }
        left = k;
        if (k == 5 || !open(k)) break;
        right = k;
    }
    if (left == 0 && right == 0) return;

    const int n = left + right + 1;
    int sum = 0;
    for (int d = -left; d <= right; ++d) {
        const Unit& p = *run[5 + d];
        if (!p.NoLiquid() && p.RawLiquidID() != 0) sum += static_cast<int>(p.RawLiquidAmount());
    }
    uint32_t level = static_cast<uint32_t>(sum / n);
    const int rest = sum % n;
    // Rounding up by chance keeps the total right on average. Amounts 0, 7, 0 give level 2 and
    // rest 1: one draw in three sets all to 3 (total 9), the others to 2 (total 6).
    if (rest > 0 && NextRandom(n) < rest) ++level;

    for (int d = -left; d <= right; ++d) {
        Unit& p = *run[5 + d];
        const int px = x + d;
        if (level > 0) {
            if (HasLiveLiquid(p)) {
                if (p.RawLiquidAmount() != level) {
                    SetAmount(p, level);
                    m_chunks.MarkLiquidChanged(px, y);
                    Queue(px, y);
                }
            } else {
                const bool idChanged = p.RawLiquidID() != id0;
                p.SetLiquidBits(id0, level);
                if (idChanged)
                    m_chunks.MarkUnitChanged(px, y);
                else
                    m_chunks.MarkLiquidChanged(px, y);
                Queue(px, y);
            }
        } else if (HasLiveLiquid(p)) {
            p.ClearLiquidBits();
            m_chunks.MarkUnitChanged(px, y);
            Queue(px, y);
        }
    }
}

void LiquidSimulator::React(int x, int y)
{
    const Unit& u = *m_chunks.FindUnit(x, y);
    const int around[4][2] = {{x, y - 1}, {x, y + 1}, {x - 1, y}, {x + 1, y}};
    // The unit's id is read afresh for each neighbour. Once a reaction has taken its liquid,
    // ReactPair turns the remaining pairs away.
    for (const auto& n : around) {
        const Unit* p = m_chunks.FindUnit(n[0], n[1]);
        if (p && HasLiveLiquid(*p) && p->RawLiquidID() != u.RawLiquidID()) ReactPair(x, y, n[0], n[1]);
    }
}

// Sorts the pair by liquid id, so the result does not depend on which unit was stepped. The
// smaller id always loses its liquid. The block forms in the lower unit when the smaller id lies
// below, otherwise in the unit of the larger id, also when they stand side by side.
void LiquidSimulator::ReactPair(int x1, int y1, int x2, int y2)
{
    Unit* a = m_chunks.FindUnit(x1, y1);
    Unit* b = m_chunks.FindUnit(x2, y2);
    if (!a || !b) return;
    const uint32_t water = static_cast<uint32_t>(g_wellKnownLiquids.water);
    const uint32_t lava = static_cast<uint32_t>(g_wellKnownLiquids.lava);
    const bool bSmaller = b->RawLiquidID() < a->RawLiquidID();
    Unit& s = bSmaller ? *b : *a;
    Unit& l = bSmaller ? *a : *b;
    const int sx = bSmaller ? x2 : x1, sy = bSmaller ? y2 : y1;
    const int lx = bSmaller ? x1 : x2, ly = bSmaller ? y1 : y2;
    const uint32_t sid = s.RawLiquidID(), lid = l.RawLiquidID();
    if (water == 0 || lava == 0 || !((sid == water && lid == lava) || (sid == lava && lid == water))) return;

    // Each cleared liquid is marked, so the sessions lose it too.
    DropLiquid(s);
    m_chunks.MarkUnitChanged(sx, sy);
    const bool sBelow = sy > ly;
    const int tx = sBelow ? sx : lx, ty = sBelow ? sy : ly;
    const Unit& target = sBelow ? s : l;
    const int32_t obsidian = g_wellKnownBlocks.obsidian;
    // The larger id gives up its liquid only if the block can be placed; with a front in the way
    // it stays.
    if (!target.HasFront() && obsidian != 0) {
        DropLiquid(l);
        m_chunks.MarkUnitChanged(lx, ly);
        m_map.SetFront(tx, ty, obsidian, 0, false);
    }
    // Both units' neighbours are woken, the pair itself included. Repeats do no harm, since
    // TriggerLiquid passes over units already listed.
    Queue(sx - 1, sy);
    Queue(sx, sy - 1);
    Queue(sx, sy + 1);
    Queue(sx + 1, sy);
    Queue(lx - 1, ly);
    Queue(lx, ly - 1);
    Queue(lx, ly + 1);
    Queue(lx + 1, ly);
}
