#pragma once
// RenderNS::BlockRenderer: the client's render-ready cache of the world around the camera, and
// the passes that draw it.
//
// A 256 x 256 ring of CellRecords, one per unit, is filled from the client's chunks and the block
// and liquid tables and refreshed each client tick (Update): only the strips the camera uncovered
// when it moved, and 3 x 3 around each cell marked dirty; then the running block animations
// advance and the neighbour-dependent shapes (slopes, links, liquid edges, back shadows) of the
// touched records are derived again.
//
// Each frame the passes are drawn in this order, with the entity layers between them:
//   WALLS, WALL_CRACKS, BACK_SHADOWS, FURNITURE, BACKGROUND_FRONTS, (entities), LIQUIDS,
//   (entities), FRONTS, FRONT_CRACKS, DISCARDED_MODS, PLACEMENT_PREVIEW, (wires), then EndFrame.
// The tile passes (walls, background blocks, fronts) are laid out only in frames after the
// 8-unit-aligned window changed or cells were rebuilt inside it; other frames replay the cached
// commands shifted by the camera's movement. Every pass begins and ends its own sprite batch on
// the global sprite batcher (back shadows draw coloured quads on the device).
//
// Main thread only. Storage is allocated once, with fixed capacities that are never written past:
// cracks, border pieces, back shadows and modification sprites beyond them are dropped.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "blockactions/digrecord.h"
#include "blocks/blockanimation.h"
#include "world/unitcursor.h"

class BlockDataTable;
class LiquidRegistry;
namespace WorldNS {
class ChunkManager;
}

namespace RenderNS {

class BlockDrawer;

// One unit's render-ready record (the ring's element).
struct CellRecord {
    int32_t x = 0;
    int32_t y = 0;
    // Front block id (for a furniture sub-unit the furniture's id), wall id, liquid id (0: none).
    int32_t frontId = 0;
    int32_t wallId = 0;
    int32_t liquidId = 0;
    // Word 0 of the cell.
    uint32_t frontTag = 0;
    int16_t frontGroup = 0;
    int16_t wallGroup = 0;
    // A furniture sub-unit's offset to its origin.
    int16_t subUnitDx = 0;
    int16_t subUnitDy = 0;
    // Bits 0-8: which neighbours (and the cell itself) cast a shadow on the wall.
    uint16_t backShadowMask = 0;
    // Per-cell random value in [0, 1].
    float noise = 0;
    // Bit 0 front tile, 1 furniture, 2 wall, 3 liquid; draw bits: 4 front tile, 5 furniture origin,
    // 6 wall shows, 7 liquid.
    uint8_t kind = 0;
    // Front slope code (low nibble), wall slope code (high nibble).
    uint8_t slopeCodes = 0;
    // Front slope variant 0-4 (high nibble), liquid edge bits (low nibble: 0 open left, 1 open
    // surface, 2 open below, 3 open right).
    uint8_t frontShape = 0;
    // Wall slope variant 0-4 (low nibble).
    uint8_t wallShape = 0;
    // 8-neighbour link masks: bit 0 up-left, 1 left, 2 down-left, 3 above, 4 below, 5 up-right,
    // 6 right, 7 down-right.
    uint8_t frontLinks = 0;
    uint8_t wallLinks = 0;
    uint8_t frontState = 0;
    uint8_t liquidAmount = 0;
    uint8_t animationIndex = 0;
    uint8_t animationFrame = 0;
    uint8_t animationValue = 0;
    // Per wire colour (red, green, blue, yellow): +1 left, +2 above, +4 below, +8 right.
    uint8_t wireLinks[4] = {0, 0, 0, 0};
    // Low nibble the wire colours present, high nibble those active.
    uint8_t wires = 0;
    // Bit 0 built; 1 has wires; 2 furniture sub-unit; 3 the front attaches to walls; 4 the front is
    // light-transparent; 5 the front may slope; 6 the wall may slope; 7 the left neighbour's slope
    // cuts towards this liquid.
    uint8_t flagsA = 0;
    // Bit 0 the right neighbour's slope cuts towards this liquid; 1 liquid above; 2 liquid not
    // queued; 3 a block animation runs here; 4 the front is a background block; 5 and 6 end caps
    // of a background block on the left and right.
    uint8_t flagsB = 0;

    int FrontVariant() const { return frontShape >> 4; }
    int WallVariant() const { return wallShape & 15; }
};

// What the camera shows, in units: its view cell (the unit at the view's top-left) and the view's
// size in cells.
struct BlockView {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The crack stage of a block being dug (the client's dig list), per layer: 0 fronts, 1 walls.
using DigCrack = ::CrackEntry;

enum class BlockPass : int {
    WALLS,
    WALL_CRACKS,
    BACK_SHADOWS,
    FURNITURE,
    BACKGROUND_FRONTS,
    LIQUIDS,
    FRONTS,
    FRONT_CRACKS,
    DISCARDED_MODS,
    PLACEMENT_PREVIEW,
};

// The content the renderer reads; the tables must outlive it.
struct BlockContent {
    const BlockDataTable* blocks = nullptr;
    const LiquidRegistry* liquids = nullptr;
    // The seed of the per-cell noise (the process noise object's seed).
    int32_t noiseSeed = 0;
};

// The ring's records in pages of their own that start zeroed: a record of zero bytes is an empty
// one, so the ring takes memory only for the pages that records are written to, and a reset gives
// them back. The ring is 4.4 MB, held from the client's start (the menu's world) otherwise.
class CellRing {
public:
    explicit CellRing(size_t count);
    ~CellRing();
    CellRing(const CellRing&) = delete;
    CellRing& operator=(const CellRing&) = delete;

    CellRecord& operator[](size_t i) { return m_records[i]; }
    const CellRecord& operator[](size_t i) const { return m_records[i]; }
    size_t size() const { return m_count; }
    // Every record empty again, the pages given back (a renderer reset: nothing is written soon).
    void Clear();
    // Every record empty again, the pages kept (a full rebuild writes them again at once).
    void ClearInPlace();

private:
    CellRecord* m_records;
    size_t m_count;
};

class BlockRenderer {
public:
    static constexpr int RING_SIZE = 256;
    static constexpr int MAX_DIRTY = 65536;
    static constexpr int MAX_CRACKS = 65536;
    static constexpr int MAX_BORDERS = 131702;
    static constexpr int MAX_MODS = 65536;
    static constexpr int MAX_BACK_SHADOWS = 65536;
    // Running animations kept at once: one that waits for its cell to come into view stays, so a
    // server sending without end must not grow the list without end.
    static constexpr size_t MAX_ANIMATIONS = 65536;
    static constexpr size_t MAX_DIRTY_AREAS = 256;

    BlockRenderer(WorldNS::ChunkManager& chunks, const BlockContent& content);
    ~BlockRenderer();
    BlockRenderer(const BlockRenderer&) = delete;
    BlockRenderer& operator=(const BlockRenderer&) = delete;

    // Forgets everything (entering a game): the ring, the queues, the animations, the window.
    void Reset();
    // Rebuilds 3 x 3 around the cell on the next Update (a cell or liquid that changed). Cells
    // outside the window around the view, or past 65536 in a tick, are ignored.
    void MarkCellDirty(int x, int y);
    // The next Update rebuilds the whole area (the window was resized, ...).
    void RequestFullRebuild();
    // The next Update rebuilds the records of units x..x+w-1, y..y+h-1 that lie in the rebuilt area
    // around the view (a section arrived or was withdrawn, a chunk was announced), once every
    // chunk they lie in is loaded. Past MAX_DIRTY_AREAS in a tick, the whole area is rebuilt.
    void MarkAreaDirty(int x, int y, int w, int h);
    // A running animation from the server; false (and nothing kept) when it cannot be played
    // (a frame count or ticks per frame below 1) or MAX_ANIMATIONS are running.
    bool AddAnimation(const BlockNS::Animation& animation);

    // Once per client tick: UpdateWindow, UpdateAnimations, UpdateShapes, then the changed map is
    // cleared and the frame counter advances.
    void Update(const BlockView& view);
    // The steps of Update.
    void UpdateWindow(const BlockView& view);
    void UpdateAnimations();
    void UpdateShapes();
    void ClearChanged();
    // Refreshes the records of units x..x+w-1, y..y+h-1 (nothing unless every chunk is loaded).
    void RebuildArea(int x, int y, int w, int h);

    // The dig list the crack passes read (may be null: no cracks).
    void SetDigList(const std::array<std::vector<DigCrack>, 2>* digs);
    // The block held for placement, drawn at screen (px, py) by PLACEMENT_PREVIEW.
    void SetPlacementPreview(int32_t blockId, float px, float py, bool valid, int32_t direction);
    void ClearPlacementPreview();
    // Liquids seen in an underground biome take its tint: "badland" or its cave "waste_cave" a dark
    // one over the liquid's colour, "mushroom_fields" or its cave "mushroom_cave" a blue one in
    // place of it (and blue edges). Any other biome, or the surface, draws liquids untinted.
    void SetLiquidBiome(bool underground, const std::string& biomeName);

    // Draws one pass with the camera's pixel position (its top-left, floored by the passes).
    void Draw(BlockPass pass, double cameraX, double cameraY);
    // After the frame's block passes and wires: the cached layouts are current again, and the
    // liquids move on a frame.
    void EndFrame();

    // ---- readers ------------------------------------------------------------------------
    static int RingIndex(int x, int y) { return ((x & 255) << 8) | (y & 255); }
    // The record of the unit, or null when the ring holds another unit (or nothing) there.
    const CellRecord* Find(int x, int y) const
    {
        const CellRecord& r = m_ring[static_cast<size_t>(RingIndex(x, y))];
        return (r.flagsA & 1) && r.x == x && r.y == y ? &r : nullptr;
    }
    const CellRecord& RingRecord(int rx, int ry) const { return m_ring[static_cast<size_t>(((rx & 255) << 8) | (ry & 255))]; }
    CellRecord& RingRecord(int rx, int ry) { return m_ring[static_cast<size_t>(((rx & 255) << 8) | (ry & 255))]; }
    const std::vector<BlockNS::Animation>& Animations() const { return m_animations; }
    bool Rebatch() const { return m_rebatch; }
    bool CellsRebuilt() const { return m_cellsRebuilt; }
    void ClearCellsRebuilt() { m_cellsRebuilt = false; }
    bool Initialised() const { return m_initialised; }
    int32_t FrameCounter() const { return m_frameCounter; }
    void SetFrameCounter(int32_t value) { m_frameCounter = value; }
    const BlockView& View() const { return m_view; }
    // The aligned window the tile passes scan (both ends included).
    int32_t AlignedX() const { return m_ax; }
    int32_t AlignedY() const { return m_ay; }
    int32_t AlignedWidth() const { return m_aw; }
    int32_t AlignedHeight() const { return m_ah; }
    // Units rebuilt since the counter was last cleared (for tests of the strips).
    uint64_t RebuiltUnits() const { return m_rebuiltUnits; }
    void ClearRebuiltUnits() { m_rebuiltUnits = 0; }
    const BlockContent& Content() const { return m_content; }
    WorldNS::ChunkManager& Chunks() { return m_chunks; }
    BlockDrawer& Drawer() { return *m_drawer; }

    // The per-cell noise of unit (i, j) for a seed.
    static float CellNoise(int32_t i, int32_t j, int32_t seed);

private:
    void BuildRecord(int i, int j);
    // The dirty areas, clipped to the rebuilt area around the view.
    void RebuildDirtyAreas(const BlockView& view);
    // RebuildArea once its chunks are known to be loaded.
    void BuildArea(int x, int y, int w, int h);
    void MarkChangedAround(int x, int y, int w, int h);

    WorldNS::ChunkManager& m_chunks;
    // The cells a rebuild reads: a rebuild walks the view's chunks, mostly down a column.
    WorldNS::UnitCursor m_cells;
    BlockContent m_content;
    CellRing m_ring;
    std::vector<uint8_t> m_changed;
    // Ring columns (x & 255) with a changed record: the shape passes visit only these.
    std::array<uint8_t, RING_SIZE> m_changedColumns{};
    std::vector<uint8_t> m_queued;
    std::vector<std::pair<int32_t, int32_t>> m_dirty;
    struct Area {
        int32_t x, y, w, h;
    };
    std::vector<Area> m_dirtyAreas;
    std::vector<BlockNS::Animation> m_animations;
    BlockView m_view;
    bool m_hasView = false;
    int32_t m_ax = 0, m_ay = 0, m_aw = 0, m_ah = 0;
    int32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
    bool m_forceFullRebuild = false;
    bool m_initialised = false;
    bool m_rebatch = false;
    bool m_cellsRebuilt = false;
    int32_t m_frameCounter = 0;
    uint64_t m_rebuiltUnits = 0;
    std::unique_ptr<BlockDrawer> m_drawer;
};

} // namespace RenderNS
