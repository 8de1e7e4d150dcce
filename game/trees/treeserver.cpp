/*
 * Keeps falling segments in a table of reusable slots and carries each from creation to its drops.
 * CreateSegment fills a slot, Tick steps it until it lands, and a later Tick gives the drops and
 * frees the slot. Slots, live flags and versions are parallel vectors that grow together, and a
 * freed slot keeps its version so that the next segment in it gets a higher one. The order and
 * number of random draws are part of the behaviour, since the generator is shared with the rest of
 * the game.
 */
#include "trees/treeserver.h"

#include <cmath>
#include <stdexcept>

#include "blockactions/actionserver.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "world/chunkmanager.h"
#include "worldgen/noise.h"
#include "worldgen/treetypes.h"

namespace TreeNS {

namespace {

constexpr int32_t SEGMENT_BOX = 16;

int32_t UnitOf(double pixel) { return static_cast<int32_t>(std::floor(pixel / 16.0)); }

// One draw of the game's generator as a fraction 0..1.
double TreeDraw01() { return GameRandomDraw() / 65536.0; }

} // namespace

TreeServer::TreeServer(const Links& links) : m_links(links)
{
    if (!m_links.chunks || !m_links.blocks) throw std::invalid_argument("The tree server needs the chunks and the blocks");
}

void TreeServer::CreateSegment(int32_t blockId, int32_t unitX, int32_t unitY, uint32_t tag, bool facing,
                               int32_t distance, bool pinned, int32_t pixelX, int32_t pixelY)
{
    if (m_liveCount >= MAX_SEGMENTS) {
        ++m_refused;
        return;
    }
    const BlockData& block = m_links.blocks->Get(blockId);
    static const TreeNS::Data kNoTree;
    const TreeNS::Data& type = m_links.trees ? m_links.trees->Get(block.treeId) : kNoTree;
    const double r = m_links.hash ? m_links.hash(unitX, unitY) : std::fabs(GetGlobalNoise().Get2D(unitX, unitY));
    // A type without fruit takes no draw, which leaves the generator's sequence alone. The shift
    // puts the draw in the high half, where MakeSegment looks for it.
    const uint32_t fruitDraw = type.fruits.empty() ? 0u : GameRandomDraw() << 16;
    Segment s = MakeSegment(block, type, blockId, unitX, unitY, tag, facing, distance, pinned, pixelX, pixelY, r,
                            fruitDraw);
    size_t slot = 0;
    if (!m_free.empty()) {
        // The slot freed last is reused first; the table grows only when none is free.
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = m_slots.size();
        m_slots.emplace_back();
        m_live.push_back(0);
        m_versions.push_back(0);
    }
    s.index = static_cast<int32_t>(slot);
    // A new slot starts at version 1 and its next segment gets 2. SyncTreesToSession compares
    // these to tell a new segment from the old one under the same id.
    s.version = ++m_versions[slot];
    m_slots[slot] = s;
    m_live[slot] = 1;
    ++m_liveCount;
}

bool TreeServer::AreaLoaded(const Segment& s) const
{
    // Two opposite corners of the box are looked up, its top-left and bottom-right pixels.
    return m_links.chunks->FindUnit(UnitOf(s.x), UnitOf(s.y)) &&
           m_links.chunks->FindUnit(UnitOf(s.x + SEGMENT_BOX - 1), UnitOf(s.y + SEGMENT_BOX - 1));
}

bool TreeServer::Hits(const Segment& s) const
{
    for (int32_t uy = UnitOf(s.y); uy <= UnitOf(s.y + SEGMENT_BOX - 1); ++uy)
        for (int32_t ux = UnitOf(s.x); ux <= UnitOf(s.x + SEGMENT_BOX - 1); ++ux) {
            const WorldNS::Unit* u = m_links.chunks->FindUnit(ux, uy);
            // A unit that is not found or has no front block does not stop the fall.
            if (!u || !u->HasFront()) continue;
            if (m_links.blocks->Get(static_cast<int>(u->FrontID())).collision == BlockNS::SOLID) return true;
        }
    return false;
}

void TreeServer::Land(Segment& s)
{
    BlockNS::ActionServer* actions = m_links.actions;
    const double cx = s.x + SEGMENT_BOX / 2.0, cy = s.y + SEGMENT_BOX / 2.0;
    auto drop = [&](int32_t item, int32_t count) {
        // Speeds are drawn even when there is no action server, so the generator advances the same
        // either way. A draw of 32768 gives speedY -3, upwards, and speedX 0.
        const double speedY = 2 * TreeDraw01() - 4;
        const double speedX = 6 * TreeDraw01() - 3;
        if (actions) actions->CreateDrop(cx, cy, item, count, speedX, speedY);
    };
    if (s.woodId > 0) {
        const double speedY = 2 * TreeDraw01() - 4;
        const double speedX = 6 * TreeDraw01() - 3;
        // Wood draws its count after the speeds, while the calls to drop below draw theirs before,
        // as an argument. Moving wood into the lambda would change the sequence.
        const int32_t count = static_cast<int32_t>(GameRandomDraw() % 3) + 1;
        if (actions) actions->CreateDrop(cx, cy, s.woodId, count, speedX, speedY);
    }
    // A branch and a crown exclude each other in MakeSegment; a base or plain segment gives wood
    // alone.
    if (s.hasBranch) {
        if (s.fruitId > 0 && NextRandom(3) == 0) drop(s.fruitId, NextRandom(2) + 1);
        if (s.saplingId > 0 && NextRandom(2) == 0) drop(s.saplingId, 1);
    } else if (s.isCrown) {
        if (s.fruitId > 0 && NextRandom(2) == 0) drop(s.fruitId, NextRandom(2) + 1);
        if (s.saplingId > 0) drop(s.saplingId, NextRandom(2) + 1);
    }
    if (m_links.effects) m_links.effects->Add(EffectEventKind::TREE_SMOKE, 0, 0, 0.0, 0.0, 0, 0, s.x, s.y);
    if (m_links.sounds && g_soundGroups.wood > 0) m_links.sounds->AddFromGroup(g_soundGroups.wood, UnitOf(s.x), UnitOf(s.y));
}

void TreeServer::Remove(size_t slot)
{
    // The slot must be live, or it would enter the free list twice and be handed to two segments.
    // The segment's data stays until the slot is reused.
    m_live[slot] = 0;
    --m_liveCount;
    m_free.push_back(slot);
}

void TreeServer::Tick()
{
    for (size_t slot = 0; slot < m_slots.size(); ++slot) {
        if (!m_live[slot]) continue;
        Segment& s = m_slots[slot];
        // This comes before the landing too, so a segment whose area is no longer loaded goes
        // without drops.
        if (!AreaLoaded(s)) {
            Remove(slot);
            continue;
        }
        if (!s.landed) {
            FallStep(s);
            if (!std::isfinite(s.x) || !std::isfinite(s.y)) {
                Remove(slot);
                continue;
            }
            // Landing is only marked here; the drops wait for the next tick, and the segment stays
            // live in between.
            if (Hits(s) || s.ticks >= MAX_FALL_TICKS) s.landed = true;
            continue;
        }
        Land(s);
        Remove(slot);
    }
}

} // namespace TreeNS
