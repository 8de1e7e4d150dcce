// The live block entities of a chunk's sections: placing, removing and finding them, and their
// passage to and from the stored records a chunk file holds.
#include "world/chunk.h"

#include "blockentities/entityfactory.h"
#include "blocks/blockdatatable.h"

namespace WorldNS {

namespace {

// The low ten bits of a unit's frontTag hold its entity's slot plus one, with 0 meaning no entity.
// The higher bits carry other data and must survive each change of the link.
constexpr uint32_t SLOT_MASK = 1023;

// Sections are numbered column by column; AdoptSavedEntities reverses this with a division and a
// remainder, so the two must agree.
int SectionIndexOf(int lx, int ly) { return (lx >> SECTION_SHIFT) * SECTIONS_PER_SIDE + (ly >> SECTION_SHIFT); }

bool InChunk(int lx, int ly) { return lx >= 0 && lx < CHUNK_UNITS && ly >= 0 && ly < CHUNK_UNITS; }

} // namespace

// A freed slot counts as room even when the pool has already grown to MAX_PER_SECTION.
bool Chunk::HasEntityRoom(int lx, int ly) const
{
    if (!InChunk(lx, ly) || !m_sections) return false;
    const LinkedPool<EntitySlot>& pool = m_sections[SectionIndexOf(lx, ly)].entities;
    return pool.FreeHead() != -1 || pool.Count() < BlockSaverEntity::MAX_PER_SECTION;
}

// Room is tested before the old entity is removed, so a refused call leaves the cell as it was.
bool Chunk::AddEntity(int lx, int ly, std::shared_ptr<BlockNS::Entity> entity)
{
    if (!entity || !HasEntityRoom(lx, ly)) return false;
    // A unit holds one entity: one already there goes first.
    RemoveEntityAt(lx, ly);
    Unit& u = At(lx, ly);
    LinkedPool<EntitySlot>& pool = m_sections[SectionIndexOf(lx, ly)].entities;
    // Read now, because the pointer is moved into the pool below.
    const bool always = entity->alwaysTicked;
    entity->alive = true;
    const int slot = pool.Add(EntitySlot{std::move(entity), -1});
    // Slot 4 is stored as 5: a tag of 0x1400 becomes 0x1405.
    u.frontTag = (u.frontTag & ~SLOT_MASK) | static_cast<uint32_t>(slot + 1);
    u.word3 |= Unit::ENTITY_MARK;
    // The list entry copies the tag, so the link has to be written first. The slot remembers its
    // list index so that removal needs no search.
    if (always) pool[slot].chunkListIndex = m_updatingEntities.Add(UpdatingEntity{lx, ly, static_cast<int32_t>(u.frontTag)});
    ++m_liveEntities;
    return true;
}

std::shared_ptr<BlockNS::Entity> Chunk::RemoveEntityAt(int lx, int ly)
{
    if (!InChunk(lx, ly) || !m_sections || !EntityAt(lx, ly)) return nullptr;
    Unit& u = At(lx, ly);
    LinkedPool<EntitySlot>& pool = m_sections[SectionIndexOf(lx, ly)].entities;
    const int slot = static_cast<int>(u.frontTag & SLOT_MASK) - 1;
    // Moved out before the slot is freed, so the entity outlives its place in the pool and can be
    // returned.
    std::shared_ptr<BlockNS::Entity> out = std::move(pool[slot].entity);
    if (pool[slot].chunkListIndex != -1) m_updatingEntities.Remove(pool[slot].chunkListIndex);
    pool.Remove(slot);
    u.frontTag &= ~SLOT_MASK;
    out->alive = false;
    --m_liveEntities;
    // While a deferred list is set it holds a second reference, so the entity is not destroyed
    // when the caller drops the result.
    if (m_deferredReleases) m_deferredReleases->push_back(out);
    return out;
}

// Trusts a tag only if its slot is alive and the entity there gives these same coordinates. Other
// methods rely on this check before using the slot bits directly.
BlockNS::Entity* Chunk::EntityAt(int lx, int ly) const
{
    if (!InChunk(lx, ly) || !m_sections || m_liveEntities == 0) return nullptr;
    const int slot = static_cast<int>(At(lx, ly).frontTag & SLOT_MASK) - 1;
    const LinkedPool<EntitySlot>& pool = m_sections[SectionIndexOf(lx, ly)].entities;
    if (slot < 0 || !pool.IsAlive(slot)) return nullptr;
    BlockNS::Entity* e = pool[slot].entity.get();
    // A stale tag elsewhere in the section must not reach another unit's entity.
    return e && e->xInChunk == lx && e->yInChunk == ly ? e : nullptr;
}

std::shared_ptr<BlockNS::Entity> Chunk::SharedEntityAt(int lx, int ly) const
{
    if (!EntityAt(lx, ly)) return nullptr;
    const int slot = static_cast<int>(At(lx, ly).frontTag & SLOT_MASK) - 1;
    return m_sections[SectionIndexOf(lx, ly)].entities[slot].entity;
}

// Live slots are dereferenced without a null test: AddEntity refuses null, and AdoptSavedEntities
// removes its empty slots before it returns.
bool Chunk::HasUnsavedEntities() const
{
    if (m_liveEntities == 0) return false;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        const LinkedPool<EntitySlot>& pool = m_sections[i].entities;
        for (int s = pool.Head(); s != -1; s = pool.Next(s))
            if (pool[s].entity->unsaved) return true;
    }
    return false;
}

void Chunk::StoreLiveEntitiesInto(Chunk& target) const
{
    if (!m_sections || !target.m_sections) return;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        const LinkedPool<EntitySlot>& pool = m_sections[i].entities;
        std::vector<BlockSaverEntity>& records = target.m_sections[i].savedEntities;
        if (pool.LiveCount() == 0) {
            // With nothing live here, the records may still be waiting to be adopted, so they are
            // passed on unchanged.
            if (&target != this) records = m_sections[i].savedEntities;
            continue;
        }
        records.clear();
        records.reserve(static_cast<size_t>(pool.LiveCount()));
        // A scripted entity's save hook may break blocks: the walk goes over a held copy of the
        // list, and an entity taken out meanwhile is not written.
        std::vector<std::shared_ptr<BlockNS::Entity>> live;
        live.reserve(static_cast<size_t>(pool.LiveCount()));
        for (int s = pool.Head(); s != -1; s = pool.Next(s)) live.push_back(pool[s].entity);
        for (const std::shared_ptr<BlockNS::Entity>& held : live) {
            BlockNS::Entity& e = *held;
            if (!e.alive) continue;
            BlockSaverEntity r;
            r.kind = e.kind;
            // Only mod entities are told apart by id; adoption compares the id for that kind
            // alone.
            r.id = e.kind == BlockNS::KIND_MOD ? e.id : 0;
            r.chunkXi = cx;
            r.chunkYi = cy;
            r.xInChunk = e.xInChunk;
            r.yInChunk = e.yInChunk;
            // A machine writes its form straight into the record, without a JSON value between.
            if (!e.WriteRecordForm(r.tagForm)) r.tagData = e.RecordData();
            r.modData = e.SaveModData();
            // Tested again because the save calls just above may have removed this very entity.
            if (!e.alive) continue;
            records.push_back(std::move(r));
            Unit& u = target.At(e.xInChunk, e.yInChunk);
            // Links are renumbered to record positions, since pool slots can have gaps: live slots
            // walked as 0, 2, 5 become records 0, 1, 2 with links 1, 2, 3.
            u.frontTag = (u.frontTag & ~SLOT_MASK) | static_cast<uint32_t>(records.size());
            // Cleared only once the record is stored, so an entity skipped above keeps its mark.
            e.unsaved = false;
        }
    }
}

// Makes stored records live and returns how many were refused. The sections must exist, and the
// cells must already be in place, because each record is checked against the block and tag of its
// cell.
int Chunk::AdoptSavedEntities(const BlockDataTable& blocks, const BlockNS::EntityFactory& factory)
{
    int dropped = 0;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        Section& section = m_sections[i];
        if (section.savedEntities.empty()) continue;
        std::vector<BlockSaverEntity> records;
        // Taking the records out leaves the section's list empty, so a second call does not adopt
        // them again.
        records.swap(section.savedEntities);
        // The records replace whatever the section held: slot k must be record k.
        for (int s = section.entities.Head(); s != -1; s = section.entities.Next(s)) {
            EntitySlot& slot = section.entities[s];
            slot.entity->alive = false;
            if (slot.chunkListIndex != -1) m_updatingEntities.Remove(slot.chunkListIndex);
            --m_liveEntities;
        }
        section.entities.Clear();
        const int sx = i / SECTIONS_PER_SIDE, sy = i % SECTIONS_PER_SIDE;
        // Each record keeps its index as its slot, so the tags of the others still name them.
        std::vector<int> refused;
        for (size_t k = 0; k < records.size(); ++k) {
            const BlockSaverEntity& r = records[k];
            std::shared_ptr<BlockNS::Entity> entity;
            // The chunk bounds are tested before At() is used on coordinates that come from the
            // record.
            const bool inSection = k < static_cast<size_t>(BlockSaverEntity::MAX_PER_SECTION) && InChunk(r.xInChunk, r.yInChunk) &&
                                   (r.xInChunk >> SECTION_SHIFT) == sx && (r.yInChunk >> SECTION_SHIFT) == sy;
            if (inSection) {
                const Unit& u = At(r.xInChunk, r.yInChunk);
                const int id = u.HasFront() && !u.IsSubUnit() ? static_cast<int>(u.FrontID()) : 0;
                const BlockNS::BlockData* b = id > 0 && id <= blocks.BlockCount() ? &blocks.Get(id) : nullptr;
                // The tag must point back at this record: record 4 needs a link of 5. If two
                // records claim one cell, at most one can match.
                const bool matches = b && b->hasEntity && r.kind != 0 && b->entityKind == r.kind &&
                                     (r.kind != BlockNS::KIND_MOD || b->blockEntityId == r.id) &&
                                     (u.frontTag & SLOT_MASK) == k + 1;
                if (matches) {
                    entity = factory.Create(BlockNS::EntityDescription{b->entityKind, b->blockEntityId, true}, r.xInChunk,
                                            r.yInChunk, cx, cy);
                    if (entity) {
                        try {
                            entity->LoadModData(r.modData);
                            // The record form is used when it has content; otherwise the data is
                            // read from the JSON value.
                            if (r.tagForm.Structure().Empty()) entity->ReadRecordData(r.tagData);
                            else entity->ReadRecordForm(r.tagForm);
                        } catch (const std::exception&) {
                            // A record that throws while loading costs only its own entity; the
                            // rest of the section still loads.
                            entity.reset();
                        }
                    }
                }
            }
            if (entity) entity->alive = true;
            else refused.push_back(static_cast<int>(k));
            // A refused record still takes a slot, with a null pointer, to keep later records at
            // their own index.
            section.entities.Add(EntitySlot{std::move(entity), -1});
        }
        // Freed only after all the adds. If record 1 of three were freed at once, record 2 could
        // land in slot 1 while its cell's link still says 3. Refused cells keep their link bits,
        // which EntityAt rejects.
        for (int k : refused) section.entities.Remove(k);
        // Counting waits until the null slots are gone, so each slot visited here has an entity.
        for (int s = section.entities.Head(); s != -1; s = section.entities.Next(s)) {
            EntitySlot& slot = section.entities[s];
            ++m_liveEntities;
            if (slot.entity->alwaysTicked)
                slot.chunkListIndex = m_updatingEntities.Add(UpdatingEntity{slot.entity->xInChunk, slot.entity->yInChunk,
                                                                            static_cast<int32_t>(At(slot.entity->xInChunk, slot.entity->yInChunk).frontTag)});
        }
        dropped += static_cast<int>(refused.size());
    }
    return dropped;
}

void Chunk::ReleaseSectionEntities(int section)
{
    if (!m_sections || section < 0 || section >= SECTION_COUNT) return;
    LinkedPool<EntitySlot>& pool = m_sections[section].entities;
    for (int s = pool.Head(); s != -1;) {
        // Read before the removal, which takes this slot out of the chain being walked.
        const int next = pool.Next(s);
        EntitySlot& slot = pool[s];
        std::shared_ptr<BlockNS::Entity> out = std::move(slot.entity);
        if (slot.chunkListIndex != -1) m_updatingEntities.Remove(slot.chunkListIndex);
        pool.Remove(s);
        --m_liveEntities;
        if (out) {
            out->alive = false;
            // Only a tag that still names this slot is cleared.
            if (InChunk(out->xInChunk, out->yInChunk)) {
                Unit& u = At(out->xInChunk, out->yInChunk);
                if (static_cast<int>(u.frontTag & SLOT_MASK) == s + 1) u.frontTag &= ~SLOT_MASK;
            }
            // Comes after the pool, count and tag are updated. Without a deferred list, this
            // reference is dropped at the end of the pass.
            if (m_deferredReleases) m_deferredReleases->push_back(std::move(out));
        }
        s = next;
    }
}

// Overwrites a cell while keeping its live entity if the front block stays the same. The incoming
// slot bits do not describe this chunk's pool, so they must not replace a link in use.
void Chunk::ReceiveUnit(int lx, int ly, const Unit& cell)
{
    if (!InChunk(lx, ly)) return;
    Unit& u = At(lx, ly);
    if (EntityAt(lx, ly) == nullptr) {
        u = cell;
        return;
    }
    const bool sameBlock = cell.HasFront() && u.HasFront() && cell.FrontID() == u.FrontID();
    if (!sameBlock) {
        // Has to run before the copy, because the entity is found through the old tag.
        RemoveEntityAt(lx, ly);
        u = cell;
        return;
    }
    const uint32_t link = u.frontTag & SLOT_MASK;
    u = cell;
    // Takes the higher bits from the new cell and the link from the old: 0x2807 arriving over
    // 0x1403 gives 0x2803.
    u.frontTag = (u.frontTag & ~SLOT_MASK) | link;
}

// Counts live entities only; stored records not yet adopted do not make this true.
bool Chunk::SectionHasEntities(int section) const
{
    return m_sections && section >= 0 && section < SECTION_COUNT && m_sections[section].entities.LiveCount() > 0;
}

// Drops all live entities at once without passing them to the deferred list. Cell tags keep their
// old links, but EntityAt returns null while the live count is 0, and later its slot and
// coordinate checks reject stale ones.
void Chunk::ReleaseEntities()
{
    if (!m_sections) return;
    for (int i = 0; i < SECTION_COUNT; ++i) {
        LinkedPool<EntitySlot>& pool = m_sections[i].entities;
        if (pool.Count() == 0) continue;
        // Marked dead before the pool lets go, so that anyone still holding a reference can tell.
        for (int s = pool.Head(); s != -1; s = pool.Next(s)) pool[s].entity->alive = false;
        pool.Clear();
    }
    m_updatingEntities.Clear();
    m_liveEntities = 0;
}

} // namespace WorldNS
