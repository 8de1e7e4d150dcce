/*
 * Runs block entity updates in two sweeps over the chunks: first the entities in active sections
 * that are not alwaysTicked, then those found through each chunk's updating list. Both sweeps copy
 * raw pointers into m_running before running them and have the chunk park removed entities in
 * m_released, so the pointers stay valid while updates change the world. UpdateEntity handles one
 * entity and passes an animation change on to its unit.
 */
#include "world/blockentitypass.h"

#include <exception>

#include "utils/kvlog.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"

namespace WorldNS {

bool BlockEntityPass::Tick()
{
    const bool run = m_counter == 0;
    if (run) RunPass();
    m_counter = (m_counter + 1) % CADENCE;
    return run;
}

void BlockEntityPass::UpdateEntity(Chunk& chunk, BlockNS::Entity& e)
{
    ++m_updates;
    try {
        if (!e.started) {
            // Set before the call, so an OnFirstUpdate that throws is not run again; the next pass
            // goes on to Update.
            e.started = true;
            e.OnFirstUpdate();
        }
        if (e.alive && e.updating) e.Update();
        // The calls above may have taken the entity out, so alive is asked again. The updating
        // flag plays no part here: an entity with it false still gets its electric step.
        if (e.alive && m_grid) e.ElectricUpdate(*m_grid, e.locXi, e.locYi);
    } catch (const std::exception& ex) {
        ++m_failures;
        Kelvane::Log::Error("Block entity at (%d,%d) failed to update: %s", e.locXi, e.locYi, ex.what());
        // animationChanged is left as it is, so a change flagged before the throw can still reach
        // the unit after a later update that succeeds.
        return;
    }
    if (!e.alive || !e.animationChanged) return;
    e.animationChanged = false;
    Unit& u = chunk.At(e.xInChunk, e.yInChunk);
    // Only the low four bits select the frame: an animation of 18 gives frame 2.
    const uint32_t frame = e.animation & 0xFu;
    if (u.AnimationIndex() == frame) return;
    u.SetAnimationIndex(frame);
    chunk.MarkUnitChanged(e.xInChunk, e.yInChunk);
}

void BlockEntityPass::RunPass()
{
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        if (c->LiveEntityCount() == 0) continue;
        c->DeferReleases(&m_released);
        for (int i = 0; i < SECTION_COUNT; ++i) {
            Section& section = c->GetSection(i);
            if (section.ticket != ACTIVE_TICKET || section.entities.LiveCount() == 0) continue;
            m_running.clear();
            // Each entity is asked for as its pointer is listed, so the misses on the scattered
            // objects overlap instead of coming one by one as the run below reaches them.
            for (int s = section.entities.Head(); s != -1; s = section.entities.Next(s)) {
                BlockNS::Entity* e = section.entities[s].entity.get();
                __builtin_prefetch(e);
                m_running.push_back(e);
            }
            // The always-updated ones run from their chunk's list below.
            for (BlockNS::Entity* e : m_running)
                if (e->alive && !e->alwaysTicked) UpdateEntity(*c, *e);
        }
        // Deferral ends before the parked entities are let go; by then this chunk's pointers in
        // m_running are no longer used.
        c->DeferReleases(nullptr);
        m_released.clear();
    }
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        LinkedPool<UpdatingEntity>& list = c->UpdatingEntities();
        if (list.LiveCount() == 0) continue;
        c->DeferReleases(&m_released);
        m_running.clear();
        // The list holds positions, not entities, so each is looked up and one whose unit has no
        // entity is passed over.
        for (int k = list.Head(); k != -1; k = list.Next(k))
            if (BlockNS::Entity* e = c->EntityAt(list[k].x, list[k].y)) {
                __builtin_prefetch(e);
                m_running.push_back(e);
            }
        for (BlockNS::Entity* e : m_running)
            if (e->alive) UpdateEntity(*c, *e);
        c->DeferReleases(nullptr);
        m_released.clear();
    }
    m_running.clear();
}

void BlockEntityPass::ClearChanged()
{
    for (Chunk* c = m_chunks.FirstChunk(); c; c = c->next) {
        if (c->LiveEntityCount() == 0) continue;
        for (int i = 0; i < SECTION_COUNT; ++i) {
            Section& section = c->GetSection(i);
            if (section.ticket != ACTIVE_TICKET) continue;
            for (int s = section.entities.Head(); s != -1; s = section.entities.Next(s)) section.entities[s].entity->ClearChanged();
        }
    }
}

} // namespace WorldNS
