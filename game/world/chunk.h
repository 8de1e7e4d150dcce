#pragma once
// Chunk: a 1024 x 1024 square of cells with what the world keeps per area: the 32 x 32 sections
// with their change marks (what the other side must be sent), the block entities that take
// per-tick updates, and the links of the chunk manager's list. Change marking is constant time:
// a bitmap per section says which units are already listed, a bitmap per chunk which sections.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "blockentities/entity.h"
#include "world/blocksaverentity.h"
#include "world/linkedpool.h"
#include "world/locator.h"
#include "world/sectioncells.h"
#include "world/unit.h"

class BlockDataTable;
namespace BlockNS {
class EntityFactory;
}

namespace WorldNS {

// A live block entity in its section's slot; chunkListIndex is its entry in the chunk's list of
// always-updated entities (-1 none).
struct EntitySlot {
    std::shared_ptr<BlockNS::Entity> entity;
    int32_t chunkListIndex = -1;
};

struct Section {
    // The live block entities: the unit's front tag names its entity's slot + 1 in bits 0-9.
    // Slots keep their index while they live; freed ones are reused first.
    LinkedPool<EntitySlot> entities;
    // Block entities in their stored form: what a chunk file or world generation delivered, and
    // what is written back with the chunk.
    std::vector<BlockSaverEntity> savedEntities;
    // Section-local (x & 31, y & 31) of the units changed since the last reset, in order of first mark.
    std::vector<MapPos> changedUnits;
    std::vector<MapPos> changedLiquids;
    // One word a local column; bit (31 - local y).
    std::array<uint32_t, SECTION_UNITS> changedUnitBits{};
    std::array<uint32_t, SECTION_UNITS> changedLiquidBits{};
    int32_t ticket = 0;
    // Written through Chunk::AddSpawnSum, which lists the section for the next ClearSpawnSums.
    std::array<double, 2> spawnSums{};
    // Client side: the section's content has arrived.
    uint8_t received = 0;

    // Zeroes both bitmaps and empties both lists (a list of more than 4 gives its storage back).
    void ResetChanges();
};

// A block entity that takes per-tick updates: its chunk-local unit and the unit's tag when added.
struct UpdatingEntity {
    int32_t x = 0;
    int32_t y = 0;
    int32_t tag = 0;
};

class Chunk {
public:
    Chunk();
    ~Chunk();
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // The cells live in one of two forms. Kept by section (SectionCells), a chunk costs what its
    // sections hold: next to nothing for air or one repeated block, a palette and a byte a cell for
    // most others. Plain, they are one block of UNITS_PER_CHUNK cells, column by column (CellIndex),
    // as the chunk jobs and whole-chunk walks want them. Units() gives the plain block, taking the
    // plain form first (every section copied in), or null once TakeFrom took the cells; PackCells
    // goes back to sections. A new chunk is kept by section, empty.
    Unit* Units();
    // The plain block, or null while the chunk is kept by section.
    const Unit* PlainUnits() const { return m_units.get(); }
    bool IsPlain() const { return m_units != nullptr; }
    // False once TakeFrom has taken the cells away.
    bool HasCells() const { return m_cells != nullptr; }
    // Takes the cells from the plain block into the sections, each as compact as it fits, and gives
    // the block back. Nothing when the chunk is kept by section already.
    void PackCells();
    // Brings the expanded sections of one column of sections (sx: 0..31) back to their compact form
    // where they fit: for quiet points, as no cell pointer into them may be held across it.
    void CompactSectionColumn(int sx);
    // The memory the cells hold (the plain block, or every section's), in bytes.
    size_t CellBytes() const;

    // A write through a section expands it first; a const read never changes the form.
    Unit& At(int lx, int ly) { return *UnitAt(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly)); }
    const Unit& At(int lx, int ly) const
    {
        if (m_units) return m_units[CellIndex(lx, ly)];
        return m_cells[SectionIndex(lx, ly)].Get(SectionCells::Index(lx, ly));
    }
    // The cell of the chunk-local unit (both below CHUNK_UNITS), for writing: the cursors' and the
    // chunk manager's hot path.
    Unit* UnitAt(uint32_t lx, uint32_t ly)
    {
        if (m_units) return m_units.get() + ((static_cast<size_t>(lx) << CHUNK_SHIFT) | ly);
        SectionCells& s = m_cells[(lx >> SECTION_SHIFT) * SECTIONS_PER_SIDE + (ly >> SECTION_SHIFT)];
        const int i = static_cast<int>(((lx & SECTION_MASK) << SECTION_SHIFT) | (ly & SECTION_MASK));
        Unit* e = s.ExpandedCells();
        return __builtin_expect(e != nullptr, 1) ? e + i : &s.Mutable(i);
    }
    // How many cells lie one after another from the unit's down its column: to the chunk's last
    // row in the plain form, to the section's in the other.
    int ColumnRunLeft(int ly) const { return m_units ? CHUNK_UNITS - ly : SECTION_UNITS - (ly & SECTION_MASK); }
    // The cells of one section in section order (SectionCells::Index), from either form.
    void ReadSection(int section, Unit* out) const;
    SectionCells& Cells(int section) { return m_cells[section]; }
    const SectionCells& Cells(int section) const { return m_cells[section]; }
    Section& GetSection(int index) { return m_sections[index]; }
    const Section& GetSection(int index) const { return m_sections[index]; }

    // Chunk-local unit; true when its section was already listed as changed. Every mark also
    // counts towards the save: the chunk is no longer as its file holds it (autoSaved clears) and
    // the section joins the unsaved ones.
    bool MarkUnitChanged(int lx, int ly);
    bool MarkLiquidChanged(int lx, int ly);
    // Empties the change lists of every listed section and of the chunk.
    void ResetChangeLists();
    // Adds to spawn sum kind (0 or 1) of section index; the section is listed for ClearSpawnSums.
    void AddSpawnSum(int sectionIndex, int kind, double amount);
    // Zeroes the spawn sums of the sections written since the last call (only those).
    void ClearSpawnSums();

    // Copies the coordinates and every cell of another chunk (into this chunk's form).
    void CopyUnitsFrom(const Chunk& source);
    // Replaces every section's stored block entities by the other chunk's.
    void CopySavedEntitiesFrom(const Chunk& source);
    // Copies the cells of one column of sections (sx: 0..31), 32 whole cell columns that lie one
    // after another, from the other chunk.
    void CopySectionColumnFrom(const Chunk& source, int sx);
    // Copies the cells of one section from the other chunk.
    void CopySectionFrom(const Chunk& source, int sx, int sy);
    // A chunk with the other's coordinates, cells and stored block entities, taken over rather
    // than copied; its change marks, tickets and links start afresh. The other is left spent,
    // without cells or sections: fit only to be destroyed.
    static std::unique_ptr<Chunk> TakeFrom(Chunk& source);
    // Empties every section's stored block entities.
    void ClearSavedEntities();
    // Whether any section holds a stored block entity.
    bool HasSavedEntities() const;

    // ---- live block entities (chunkentities.cpp) ---------------------------------------------
    // Puts the entity into the chunk-local unit's section and names its slot in the unit's front
    // tag (the entity mark set). False, with nothing changed, when the section already holds
    // BlockSaverEntity::MAX_PER_SECTION: the tag's 10 bits name no more.
    bool AddEntity(int lx, int ly, std::shared_ptr<BlockNS::Entity> entity);
    // Takes out the entity the unit's tag names (its slot freed, its alive mark cleared, the tag's
    // slot field 0) and hands it back; null when there is none.
    std::shared_ptr<BlockNS::Entity> RemoveEntityAt(int lx, int ly);
    // The live entity that the unit's tag names and that stands at that unit, or null.
    BlockNS::Entity* EntityAt(int lx, int ly) const;
    std::shared_ptr<BlockNS::Entity> SharedEntityAt(int lx, int ly) const;
    bool HasEntityRoom(int lx, int ly) const;
    int LiveEntityCount() const { return m_liveEntities; }
    // Some entity changed since the chunk was last written.
    bool HasUnsavedEntities() const;
    // Writes the live entities as the target's stored records (each section's in live order,
    // replacing its records) and points the target's unit tags at them; the entities' unsaved
    // marks clear. A section without live entities keeps the records it has (this chunk's, when
    // they were never made live). The target may be this chunk, which is then to be removed.
    void StoreLiveEntitiesInto(Chunk& target) const;
    // Makes the stored records live: a record becomes an entity only where its unit holds the
    // origin of a block whose entity is of the record's kind (and, for scripted kinds, type) and
    // the unit's tag names the record; the others are dropped, the rest keeping their slots.
    // Returns the number dropped. The records are emptied.
    int AdoptSavedEntities(const BlockDataTable& blocks, const BlockNS::EntityFactory& factory);
    // Every live entity leaves (alive cleared): the chunk is going.
    void ReleaseEntities();
    // Lets go of one section's live entities (its cells are gone), whatever its units' tags say.
    void ReleaseSectionEntities(int section);
    // Overwrites a unit with a cell another side sent (the client's copy of the server's). Where
    // an entity stands, the tag's slot number stays this chunk's link to it while the front block
    // stays the same; under another block (or none) the entity goes. Other units take the cell as
    // sent. SectionHasEntities says whether a section needs it at all.
    void ReceiveUnit(int lx, int ly, const Unit& cell);
    bool SectionHasEntities(int section) const;
    // While set, entities taken out of the chunk are kept alive in the list (their alive mark
    // cleared) rather than freed: the block-entity pass holds plain pointers to them meanwhile.
    void DeferReleases(std::vector<std::shared_ptr<BlockNS::Entity>>* list) { m_deferredReleases = list; }
    // Calls f(entity) for every live entity of every section, in storage order.
    template <class F>
    void ForEachEntity(F f)
    {
        if (m_liveEntities == 0) return;
        for (int i = 0; i < SECTION_COUNT; ++i) {
            LinkedPool<EntitySlot>& pool = m_sections[i].entities;
            for (int s = pool.Head(); s != -1; s = pool.Next(s)) f(*pool[s].entity);
        }
    }

    // The sections marked changed since their cells were last copied for a save: one word a column
    // of sections, bit (31 - sy). The save clears them as it copies.
    const std::array<uint32_t, SECTIONS_PER_SIDE>& UnsavedSectionBits() const { return m_unsavedSectionBits; }
    void ClearUnsavedSections(int sx) { m_unsavedSectionBits[sx] = 0; }
    void ClearUnsavedSections() { m_unsavedSectionBits.fill(0); }

    const std::vector<MapPos>& ChangedSections() const { return m_changedSections; }
    const std::array<uint32_t, SECTIONS_PER_SIDE>& ChangedSectionBits() const { return m_changedSectionBits; }
    LinkedPool<UpdatingEntity>& UpdatingEntities() { return m_updatingEntities; }

    int32_t cx = 0;
    int32_t cy = 0;
    // 1 while the chunk's file holds the chunk as it stands: set by the chunk loader when the chunk
    // was read from its file or went into a save, cleared by every change mark (and by a save that
    // failed). A chunk that keeps it is not written again.
    uint8_t autoSaved = 0;
    // The entity keeper's stamp of the entities standing in the chunk when it was read or saved
    // (world/chunkentitykeeper.h): another stamp means they moved, and the chunk is saved again.
    uint64_t savedEntityStamp = 0;
    // The chunk loader's mark of a chunk whose read or generation failed: it came up empty and is
    // never saved, so that it takes the place of neither its file nor the terrain it gets next
    // time it is generated.
    uint8_t notSaved = 0;
    // The entities of each kind touching the chunk, as their managers inserted them this tick.
    std::array<LocatorGrid, LOCATOR_KINDS> locators;
    // The chunk manager's list.
    Chunk* prev = nullptr;
    Chunk* next = nullptr;

protected:
    struct Spent {};
    // Takes source's cells, sections and coordinates; see TakeFrom.
    Chunk(Chunk& source, Spent);

private:
    bool MarkSection(int lx, int ly);
    // Writes one section's cells, in section order, into the plain block.
    void ScatterSection(int section, const Unit* in);
    // Copies one section's cells from the other chunk into this one's form.
    void CopySectionCells(const Chunk& source, int section);

    // Zeroed cells straight from the system: a chunk's 16 MiB cost nothing until they are touched.
    struct FreeCells {
        void operator()(Unit* cells) const;
    };
    // The plain block while the chunk has that form (the sections then hold nothing).
    std::unique_ptr<Unit[], FreeCells> m_units;
    std::unique_ptr<SectionCells[]> m_cells;
    std::unique_ptr<Section[]> m_sections;
    std::vector<MapPos> m_changedSections;
    LinkedPool<UpdatingEntity> m_updatingEntities;
    int m_liveEntities = 0;
    std::vector<std::shared_ptr<BlockNS::Entity>>* m_deferredReleases = nullptr;
    std::array<uint32_t, SECTIONS_PER_SIDE> m_changedSectionBits{};
    std::array<uint32_t, SECTIONS_PER_SIDE> m_unsavedSectionBits{};
    // The sections with spawn sums written, each once.
    std::vector<uint16_t> m_spawnSumSections;
    std::array<uint32_t, SECTIONS_PER_SIDE> m_spawnSumBits{};
};

} // namespace WorldNS
