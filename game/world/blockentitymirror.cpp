/*
 * Applies single block entity changes to the client's chunks, each addressed by world unit
 * coordinates that are split into a chunk and a place within it. Placing and copying both build an
 * entity through the factory, and IsOfType decides whether the one already there may stay.
 */
#include "world/blockentitymirror.h"

#include "world/chunk.h"
#include "world/worldmap.h"

namespace WorldNS {

namespace {

// Null matches nothing. The id counts only for kinds that keep one, so for other kinds a differing
// id is still the same type.
bool IsOfType(const BlockNS::Entity* e, const BlockNS::EntityDescription& d)
{
    return e && e->kind == d.kind && (!BlockNS::KindKeepsId(d.kind) || e->id == d.id);
}

} // namespace

bool MirrorPlaceBlockEntity(WorldMap& map, const BlockNS::EntityFactory& factory, int32_t x, int32_t y,
                            const BlockNS::EntityDescription& d)
{
    Chunk* c = map.Chunks().GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) return false;
    const int lx = LocalOf(x), ly = LocalOf(y);
    if (IsOfType(c->EntityAt(lx, ly), d)) return false;
    // Built before the old entity is removed, so that a factory that yields nothing leaves the
    // unit as it was.
    std::shared_ptr<BlockNS::Entity> e = factory.Create(d, lx, ly, c->cx, c->cy);
    if (!e) return false;
    c->RemoveEntityAt(lx, ly);
    return c->AddEntity(lx, ly, std::move(e));
}

bool MirrorRemoveBlockEntity(WorldMap& map, int32_t x, int32_t y)
{
    Chunk* c = map.Chunks().GetChunk(ChunkOf(x), ChunkOf(y));
    return c && c->RemoveEntityAt(LocalOf(x), LocalOf(y)) != nullptr;
}

bool MirrorCopyBlockEntity(WorldMap& map, const BlockNS::EntityFactory& factory, int32_t x, int32_t y,
                           const BlockNS::EntityDescription& d)
{
    Chunk* c = map.Chunks().GetChunk(ChunkOf(x), ChunkOf(y));
    if (!c) return false;
    const int lx = LocalOf(x), ly = LocalOf(y);
    // Needed even when the type already matches, since its record data is then the source of the
    // new state.
    std::shared_ptr<BlockNS::Entity> built = factory.Create(d, lx, ly, c->cx, c->cy);
    if (!built) return false;
    BlockNS::Entity* target = c->EntityAt(lx, ly);
    if (!IsOfType(target, d)) {
        c->RemoveEntityAt(lx, ly);
        return c->AddEntity(lx, ly, std::move(built));
    }
    // The unit's entity stays (windows keep it) and takes the built one's state.
    target->ReadRecordData(built->RecordData());
    return true;
}

} // namespace WorldNS
