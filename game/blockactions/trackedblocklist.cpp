#include "blockactions/trackedblocklist.h"

#include <climits>

#include "blockactions/actionserver.h"
#include "blocks/blockdata.h"
#include "blocks/wellknownblocks.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using WorldNS::Unit;

namespace {

// The checks look up to two units around a tracked unit: units that close to the ends of the
// coordinate range are never tracked, so no neighbour's coordinate wraps.
constexpr int EDGE_MARGIN = 4;
bool Trackable(int x, int y)
{
    return x > INT_MIN + EDGE_MARGIN && x < INT_MAX - EDGE_MARGIN && y > INT_MIN + EDGE_MARGIN &&
           y < INT_MAX - EDGE_MARGIN;
}

} // namespace

TrackedBlockList::TrackedBlockList(WorldNS::WorldMap& map, WorldNS::ChunkManager& chunks, BlockNS::ActionServer* actions)
    : m_map(map), m_chunks(chunks), m_actions(actions), m_pending(new PendingPos[PENDING_CAPACITY]),
      m_active(new TrackedBlockEntry[ACTIVE_CAPACITY])
{
}

TrackedBlockList::~TrackedBlockList() = default;

bool TrackedBlockList::Falls(int x, int y)
{
    const Unit* u = m_chunks.FindUnit(x, y);
    return u && m_map.HasSupportCheckFlag(*u);
}

bool TrackedBlockList::HasFront(int x, int y)
{
    // A unit of an unloaded chunk holds whatever it holds: nothing moves into it.
    const Unit* u = m_chunks.FindUnit(x, y);
    return !u || u->HasFront();
}

void TrackedBlockList::SetTag(int x, int y, uint32_t tag)
{
    if (Unit* u = m_chunks.FindUnit(x, y)) u->frontTag = tag;
}

// The tag of a unit that no longer holds a gravity block is no longer the list's: a block placed
// there since keeps its own (a chest's block entity lives in it).
void TrackedBlockList::Release(int x, int y)
{
    if (Falls(x, y)) SetTag(x, y, 0);
}

void TrackedBlockList::Add(int x, int y)
{
    if (!Trackable(x, y) || !m_chunks.IsAreaLoaded(x, y - 1, 1, 2)) return;
    Unit* u = m_chunks.FindUnit(x, y);
    if (!u || !m_map.HasSupportCheckFlag(*u) || u->frontTag != 0) return;
    // A trunk resting on the block holds it.
    const int32_t log = g_wellKnownBlocks.subGroupLog;
    const Unit* above = m_chunks.FindUnit(x, y - 1);
    if (log != 0 && above && above->HasFront() && m_map.Block(static_cast<int>(above->FrontID())).subGroup == log)
        return;
    if (m_activeCount < ACTIVE_LIMIT) {
        u->SetFlag3(Unit::TRACK_SKIP, false);
        u->frontTag = 1;
        TrackedBlockEntry& e = m_active[m_activeCount++];
        e = TrackedBlockEntry{};
        e.x = x;
        e.y = y;
    } else if (m_pendingCount < PENDING_LIMIT) {
        u->frontTag = 1;
        m_pending[m_pendingCount++] = PendingPos{x, y};
    }
}

void TrackedBlockList::MoveTo(TrackedBlockEntry& e, int tx, int ty)
{
    SetTag(e.x, e.y, 0);
    SetTag(tx, ty, 0);
    m_chunks.SwapFronts(e.x, e.y, tx, ty);
    m_chunks.SwapLiquids(e.x, e.y, tx, ty);
    Add(tx, ty);
    e.state = STATE_GONE;
}

void TrackedBlockList::Check(TrackedBlockEntry& e)
{
    const int x = e.x, y = e.y;
    if (!m_chunks.IsAreaLoaded(x - 1, y - 1, 3, 3)) {
        e.state = STATE_UNLOADED;
        return;
    }
    if (!Falls(x, y)) {
        e.state = STATE_GONE;
        return;
    }
    if (!HasFront(x, y + 1)) {
        MoveTo(e, x, y + 1);
        return;
    }
    if (Falls(x, y + 1)) {
        if (!HasFront(x - 1, y + 1)) {
            MoveTo(e, x - 1, y + 1);
            return;
        }
        if (!HasFront(x + 1, y + 1)) {
            MoveTo(e, x + 1, y + 1);
            return;
        }
    }
    ++e.state;
}

void TrackedBlockList::RemoveAt(int32_t k)
{
    --m_activeCount;
    m_active[k] = m_active[m_activeCount];
}

void TrackedBlockList::Settle(int32_t k)
{
    const int x = m_active[k].x, y = m_active[k].y;
    if (m_chunks.IsAreaLoaded(x - 2, y - 1, 5, 3)) {
        // The block above may have lost what held it.
        if (Falls(x, y - 1) && !(HasFront(x, y) && HasFront(x - 1, y) && HasFront(x + 1, y))) Add(x, y - 1);
        // A neighbour may now slide or drop.
        for (const int side : {-1, 1}) {
            const int nx = x + side;
            if (!Falls(nx, y)) continue;
            if (!HasFront(nx, y + 1) || (Falls(nx, y + 1) && (!HasFront(nx + side, y + 1) || !HasFront(x, y + 1))))
                Add(nx, y);
        }
        // What hung on the departed block breaks.
        if (!HasFront(x, y) && m_actions) m_actions->UpdateAroundArea(x, y, x + 1, y + 1, 15);
    }
    // Released even next to an unloaded chunk: a tag left at 1 would keep the block from ever
    // being tracked again.
    Release(x, y);
    RemoveAt(k);
}

void TrackedBlockList::Update()
{
    const bool run = m_tickCount % TICK_PERIOD == 0;
    // Wraps at 2^31, a multiple of the period, so the passes keep their rhythm.
    m_tickCount = static_cast<int32_t>((static_cast<uint32_t>(m_tickCount) + 1u) & 0x7FFFFFFFu);
    if (run) Pass();
}

void TrackedBlockList::Pass()
{
    const int32_t i = m_sliceIndex;
    m_sliceIndex = i + 1;
    const int32_t per = ACTIVE_CAPACITY / m_sliceCount;
    const int32_t start = i * per;
    int32_t end = (i + 1) * per;
    if (i + 1 == m_sliceCount || end > m_activeCount) {
        end = m_activeCount;
        m_sliceIndex = m_sliceCount;
    }
    for (int32_t k = start; k < end; ++k) {
        TrackedBlockEntry& e = m_active[k];
        Unit* u = m_chunks.FindUnit(e.x, e.y);
        if (!u) {
            e.state = STATE_UNLOADED;
        } else if (u->TrackSkip()) {
            u->SetFlag3(Unit::TRACK_SKIP, false);
        } else {
            Check(e);
        }
    }
    if (m_sliceIndex != m_sliceCount) return;

    // The cycle is complete: drop what unloaded, settle what rests or left, then offer the
    // waiting units the room this made.
    m_sliceIndex = 0;
    for (int32_t k = m_activeCount - 1; k >= 0; --k) {
        const TrackedBlockEntry& e = m_active[k];
        if (e.state == STATE_UNLOADED) {
            Release(e.x, e.y);
            RemoveAt(k);
        } else if (e.state > REST_CHECKS) {
            Settle(k);
        }
    }
    for (int32_t n = m_pendingCount; n > 0; --n) {
        const PendingPos p = m_pending[0];
        if (m_chunks.FindUnit(p.x, p.y)) {
            Release(p.x, p.y);
            Add(p.x, p.y);
        }
        --m_pendingCount;
        m_pending[0] = m_pending[m_pendingCount];
    }
}
