#pragma once
// BlockEntityPass: the server's drive of its block entities. Every fourth tick (the tick counter
// 0 to 3, the pass at 0) each entity in an active section is updated, and after that each entity
// on its chunk's always-updated list wherever it stands; once every tick, after the sessions were
// sent what changed, the entities of the active sections clear their change marks.
//
// An update may break blocks, and so take entities out, the running one among them: while a
// chunk's entities run, the chunk keeps what is taken out alive until the chunk is done (Chunk::
// DeferReleases), each section's entities are listed before any runs, and one that left the
// world meanwhile is passed over. An update that throws is logged with its unit and skipped; the pass goes on.
#include <cstdint>
#include <memory>
#include <vector>

#include "blockentities/electricgrid.h"
#include "blockentities/entity.h"

namespace WorldNS {

class Chunk;
class ChunkManager;

class BlockEntityPass {
public:
    static constexpr int CADENCE = 4;
    static constexpr int32_t ACTIVE_TICKET = 4;

    explicit BlockEntityPass(ChunkManager& chunks) : m_chunks(chunks) {}

    // One server tick: runs the pass when the counter is 0, then advances it. True when it ran.
    bool Tick();
    // The pass itself, whatever the counter.
    void RunPass();
    // The change marks of the active sections' entities.
    void ClearChanged();
    // The electric network every entity's electric step reaches, right after its update (not
    // owned; null: no electric step runs).
    void SetElectricGrid(BlockNS::ElectricGrid* grid) { m_grid = grid; }

    int Counter() const { return m_counter; }
    // Updates run and updates that threw, since construction.
    uint64_t Updates() const { return m_updates; }
    uint64_t Failures() const { return m_failures; }

private:
    void UpdateEntity(Chunk& chunk, BlockNS::Entity& entity);

    ChunkManager& m_chunks;
    BlockNS::ElectricGrid* m_grid = nullptr;
    int m_counter = 0;
    uint64_t m_updates = 0;
    uint64_t m_failures = 0;
    std::vector<BlockNS::Entity*> m_running;
    std::vector<std::shared_ptr<BlockNS::Entity>> m_released;
};

} // namespace WorldNS
