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

    // Every section's cells are kept in one of two forms. Compact (SectionCells): a palette and a
    // byte a cell, or one cell, costing next to nothing for air or one repeated block. Expanded:
    // at the section's own place in the chunk's reserve, one block of UNITS_PER_CHUNK cells column
    // by column (CellIndex) whose pages are backed only where expanded sections lie, so a cell of
    // an expanded section is reached as in a plain array. A write expands its section; reads
    // never do. The reserve's cells of a compact section read zero unless marked stale.
    //
    // Units() expands every section and gives the reserve as the plain block that chunk jobs and
    // whole-chunk walks use (null once TakeFrom took the cells); PackCells brings back to the
    // compact form every section that fits it. A new chunk is empty and compact.
    Unit* Units();
    // The reserve while every section is expanded, else null.
    const Unit* PlainUnits() const { return IsPlain() ? m_units.get() : nullptr; }
    bool IsPlain() const { return m_expandedCount == SECTION_COUNT; }
    // False once TakeFrom has taken the cells away.
    bool HasCells() const { return m_units != nullptr; }
    bool IsSectionExpanded(int section) const { return (m_expandedBits[section >> SECTION_SHIFT] >> (section & SECTION_MASK)) & 1u; }
    int ExpandedSectionCount() const { return m_expandedCount; }
    bool ColumnHasExpanded(int sx) const { return m_expandedBits[sx] != 0; }
    // Every section that fits goes back to the compact form, and the reserve's pages that no
    // expanded section needs are given back.
    void PackCells();
    // The same for one column of sections (sx: 0..31): for quiet points, as no cell pointer into
    // the column may be held across it.
    void CompactSectionColumn(int sx);
    // The memory the cells hold, in bytes: the compact sections' and the reserve's pages that the
    // expanded ones keep backed.
    size_t CellBytes() const;

    // A write through a section expands it first; a const read never changes the form.
    Unit& At(int lx, int ly) { return *UnitAt(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly)); }
    const Unit& At(int lx, int ly) const { return *ReadAt(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly)); }
    // The cell of the chunk-local unit (both below CHUNK_UNITS), for writing: the cursors' and the
    // chunk manager's hot path.
    Unit* UnitAt(uint32_t lx, uint32_t ly)
    {
        if (__builtin_expect((m_expandedBits[lx >> SECTION_SHIFT] >> (ly >> SECTION_SHIFT)) & 1u, 1))
            return m_units.get() + ((static_cast<size_t>(lx) << CHUNK_SHIFT) | ly);
        return ExpandedUnitAt(lx, ly);
    }
    // For holders of a fast way to a chunk's cells (the manager's current chunk, a cursor's
    // slots): the reserve and the section bits stay where they are while the chunk lives. A cell
    // of an expanded section is Reserve() + CellIndex; others go through UnitAt or ReadAt.
    Unit* Reserve() { return m_units.get(); }
    const uint32_t* ExpandedBits() const { return m_expandedBits.data(); }
    static bool IsExpandedIn(const uint32_t* bits, uint32_t lx, uint32_t ly) { return (bits[lx >> SECTION_SHIFT] >> (ly >> SECTION_SHIFT)) & 1u; }
    // The same for reading: the section keeps its form.
    const Unit* ReadAt(uint32_t lx, uint32_t ly) const
    {
        if (__builtin_expect((m_expandedBits[lx >> SECTION_SHIFT] >> (ly >> SECTION_SHIFT)) & 1u, 1))
            return m_units.get() + ((static_cast<size_t>(lx) << CHUNK_SHIFT) | ly);
        return &m_cells[(lx >> SECTION_SHIFT) * SECTIONS_PER_SIDE + (ly >> SECTION_SHIFT)].Get(SectionCells::Index(lx, ly));
    }
    // How many cells lie one after another from the unit's down its column, the unit's section
    // expanded: to the end of the run of expanded sections it starts.
    int ColumnRunLeft(int lx, int ly) const
    {
        const uint64_t below = static_cast<uint64_t>(m_expandedBits[lx >> SECTION_SHIFT]) >> (ly >> SECTION_SHIFT);
        return __builtin_ctzll(~below) * SECTION_UNITS - (ly & SECTION_MASK);
    }
    // The cells of one section in section order (SectionCells::Index), from either form.
    void ReadSection(int section, Unit* out) const;
    // Replaces one section's cells (in section order): written in place where it is expanded (cell
    // pointers into it stay good), else kept as compact as they fit.
    void AssignSection(int section, const Unit* cells);
    // The compact form of a section (meaningful while it is not expanded).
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
    // Writes one section's cells, in section order, into the reserve.
    void ScatterSection(int section, const Unit* in);
    // Copies one section's cells from the other chunk into this one's form.
    void CopySectionCells(const Chunk& source, int section);
    // UnitAt past a compact section: expands it first.
    Unit* ExpandedUnitAt(uint32_t lx, uint32_t ly);
    void ExpandSection(int section);
    // Back to the compact form where the cells fit (the reserve's cells are left to
    // ReleaseColumnPages); true when compact afterwards.
    bool CompactSection(int section);
    // The same for every expanded section of column sx (the reserve's pages are left as they are).
    void CompactColumnSections(int sx);
    // After compaction: gives back the region's pages that no expanded section needs, and takes
    // the region back to small pages once sparse.
    void ReleaseRegionPages(int region);
    // The same for one column of a region on small pages.
    void ReleaseColumnPages(int sx);
    Unit* RegionStart(int region);
    void SetExpanded(int section, bool expanded);

    // A 2 MiB region of the reserve (a huge page): four columns of sections.
    static constexpr int REGION_COLUMNS = 4;
    static constexpr int REGION_COUNT = SECTIONS_PER_SIDE / REGION_COLUMNS;
    static constexpr int REGION_SECTIONS = REGION_COLUMNS * SECTIONS_PER_SIDE;

    // The reserve: zeroed cells straight from the system, each page costing nothing until written.
    struct FreeCells {
        void operator()(Unit* cells) const;
    };
    std::unique_ptr<Unit[], FreeCells> m_units;
    std::unique_ptr<SectionCells[]> m_cells;
    // Bit sy of word sx: section (sx, sy) is expanded.
    std::array<uint32_t, SECTIONS_PER_SIDE> m_expandedBits{};
    int m_expandedCount = 0;
    std::array<int, REGION_COUNT> m_regionExpanded{};
    // The region is backed by huge pages (dense enough to be worth 2 MiB).
    std::array<bool, REGION_COUNT> m_regionHuge{};
    // Bit sy of word sx: section (sx, sy) is compact and its cells in the reserve are left from
    // before (pages kept for an expanded neighbour); expanding it writes them all.
    std::array<uint32_t, SECTIONS_PER_SIDE> m_staleBits{};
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
