/*
 * Builds one chunk's terrain on two layers: a grid of elements that records what is planned and
 * what has been written, and the chunk's own units. Area calls mark biomes and presets or write
 * units directly, PushAllSubBlocks picks sub-blocks by noise, and SettleAllElementByBiomes then
 * turns the remaining presets into blocks, walls and liquids. A preset flag means planned, a set
 * flag means written to the unit; the clear methods go by these flags, so code that writes a unit
 * must update its element too. PrepareChunk has to come first for a chunk, because the grid,
 * masks, samples, noise settings and program variables carry over between calls.
 */
#include "worldgen/genbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>

#include "blocks/blockdatatable.h"
#include "blocks/wellknownblocks.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "core/kvscriptnotify.h"
#include "type/kvstring.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"
#include "utils/kvlog.h"
#include "worldgen/genbuildings.h"
#include "worldgen/noise.h"

using Kelvane::IString;
using WorldNS::CellIndex;
using WorldNS::Unit;

namespace GeneratorNS {

// The grid comes from calloc, so it must go back through free. No constructor or destructor of
// BufferElement runs for it.
void WorldGenChunkBuffer::FreeElements::operator()(BufferElement* p) const { std::free(p); }

// biomes may be null; settling then uses a table with one blank biome and one blank type.
WorldGenChunkBuffer::WorldGenChunkBuffer(const BlockDataTable& blocks, const SettleTables* biomes, Noise& noise)
    : m_blocks(blocks), m_biomes(biomes), m_noise(noise)
{
    // Zeroed pages from the system: an element grid that is never written costs nothing.
    void* grid = std::calloc(static_cast<size_t>(WorldNS::UNITS_PER_CHUNK), sizeof(BufferElement));
    // calloc reports failure by a null pointer, which is turned into the exception that new would
    // throw.
    if (grid == nullptr) throw std::bad_alloc();
    // Handed to its owner before the next allocation, so the grid is freed if that one throws.
    m_elements.reset(static_cast<BufferElement*>(grid));
    m_buildingPass = std::make_unique<BuildingPass>();
}

// Defined here, where BuildingPass is a complete type, as its unique_ptr needs in order to delete
// it.
WorldGenChunkBuffer::~WorldGenChunkBuffer() = default;

// Does not check m_chunk, so a chunk must be attached before units are read or written.
Unit& WorldGenChunkBuffer::Cell(int32_t x, int32_t y) { return m_chunk->At(x, y); }

// ---- lifecycle --------------------------------------------------------------------------------

void WorldGenChunkBuffer::ComputeParams()
{
    static const int32_t kInts[20] = {6, 12, 52, 18, 0, 0, 195, 10, 194, 12, 10, 6, 8, 12, 5, 4, 32, 18, 2, 4};
    static const float kScales[10] = {0.005f, 0.005f, 0.05f, 0.05f, 0.05f, 0.05f, 0.005f, 0.005f, 0.005f, 0.005f};
    static const float kBases[10] = {0.02f, 0.02f, 0.5f, 0.2f, 2.1f, 0.2f, 0.015f, 0.015f, 0.45f, 0.25f};
    m_params = WorldGenParams();
    // Copies 20 ints, 80 bytes, in one go, so the target must keep the same count and element type
    // as kInts.
    std::memcpy(m_params.p, kInts, sizeof(kInts));
    m_params.p4 = 1.0f;
    m_params.p5 = 1.51f;
    for (int i = 0; i < 10; ++i) {
        // The product in double, rounded to float, then the base added in float.
        const double product = static_cast<double>(kScales[i]) * std::fabs(m_noise.Get1D(0x1bf52 + i));
        // A noise value of -0.5 at i = 0 gives 0.005 * 0.5 + 0.02 = 0.0225. Rounding in another
        // order could change the last bit of the result.
        m_params.f[i] = static_cast<float>(product) + kBases[i];
    }
}

// Brings the buffer back to a blank state, takes the position from the chunk, and runs the start
// hooks last, because they are handed this buffer and the noise and may already draw on both.
void WorldGenChunkBuffer::PrepareChunk(GenerationHooks* hooks)
{
    // All-zero bytes are the blank element, the same state calloc gives in the constructor.
    std::memset(static_cast<void*>(m_elements.get()), 0, sizeof(BufferElement) * WorldNS::UNITS_PER_CHUNK);
    m_masks.fill(BufferElementMask());
    m_samples.fill(BufferElement());
    m_scratch.clear();
    // Generation starts every chunk from the same noise settings and program variables, whatever
    // the scripts changed in the chunk before.
    m_noise.SetData(0.1, 3);
    m_code.ResetVariables();
    // Reads m_noise, so it follows the reset of the noise settings.
    ComputeParams();
    m_cx = m_chunk ? m_chunk->cx : 0;
    m_cy = m_chunk ? m_chunk->cy : 0;
    // Shifted as unsigned because cx can be negative: cx -1 gives minus one times 1 <<
    // CHUNK_SHIFT.
    m_originX = static_cast<int32_t>(static_cast<uint32_t>(m_cx) << WorldNS::CHUNK_SHIFT);
    m_originY = static_cast<int32_t>(static_cast<uint32_t>(m_cy) << WorldNS::CHUNK_SHIFT);
    // The flags can overlap: cy 0 sets flags 0 and 1, cy 1 sets flag 1, cy 2 sets flags 1 and 2,
    // cy 3 and beyond set 4 and 5, and a negative cy sets flag 3.
    m_depthFlags[0] = m_cy == 0;
    m_depthFlags[1] = m_cy >= 0 && m_cy <= 2;
    m_depthFlags[2] = m_cy == 2;
    m_depthFlags[3] = m_cy < 0;
    m_depthFlags[4] = m_depthFlags[5] = m_cy >= 3;
    m_buildingPass->Reset();
    // Stored even when null, so that hooks from the chunk before do not stay behind.
    m_hooks = hooks;
    if (hooks == nullptr) return;
    hooks->RunInit();
    hooks->RunStartGenChunk(m_cx, m_cy, m_noise, *this);
    hooks->RunExit();
}

// Sets both front flags along with the units, so settling finds the front done and leaves the
// bedrock alone.
void WorldGenChunkBuffer::FillBedrock(uint32_t bedrockId)
{
    for (int32_t x = 0; x < UNITS; ++x) {
        for (int32_t y = 0; y < UNITS; ++y) {
            WorldNS::ChunkManager::SetFrontInUnits(m_chunk->Units(), x, y, bedrockId, 0, false);
            BufferElement& e = Element(x, y);
            // frontType 0 is a tile of one unit and 1 a placed block that may cover several;
            // ClearFrontAt chooses its way by it.
            e.frontType = 0;
            e.isPresetFront = e.isSetFront = true;
        }
    }
}

// ---- areas ------------------------------------------------------------------------------------

bool WorldGenChunkBuffer::ClipArea(int32_t& x, int32_t& y, int32_t& w, int32_t& h)
{
    // Summed in 64 bits, so a huge w or h from a caller cannot overflow.
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    // An area inside the chunk passes unchanged, and so does one with zero or negative size that
    // starts inside; loops over it then do nothing.
    if (x >= 0 && y >= 0 && x1 <= UNITS && y1 <= UNITS) return true;
    if (x >= UNITS || y >= UNITS || x1 <= 0 || y1 <= 0) return false;
    const int32_t nx = std::max(x, 0), ny = std::max(y, 0);
    // Uses the old right edge, so x may change only afterwards. x -3 and w 10 end at 7 and become
    // x 0 and w 7.
    w = static_cast<int32_t>(std::min<int64_t>(x1, UNITS) - nx);
    h = static_cast<int32_t>(std::min<int64_t>(y1, UNITS) - ny);
    x = nx;
    y = ny;
    return true;
}

// Gives half-open bounds that stay inside the grid: x -5 and w 8 give x0 0 and x1 3. An area
// wholly left of or above the chunk ends at 0 and is empty.
void WorldGenChunkBuffer::Clamp(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& x0, int32_t& y0, int32_t& x1,
                                int32_t& y1)
{
    x0 = std::min(std::max(x, 0), UNITS - 1);
    y0 = std::min(std::max(y, 0), UNITS - 1);
    x1 = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(int64_t(x) + w, 0), UNITS));
    y1 = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(int64_t(y) + h, 0), UNITS));
}

// ---- ids --------------------------------------------------------------------------------------

uint32_t WorldGenChunkBuffer::CheckBlockId(int32_t id) const
{
    // 0 and BlockCount() itself both pass. The negative test comes first, so the cast to unsigned
    // cannot turn a negative id into a large one.
    if (id < 0 || id > m_blocks.BlockCount() || static_cast<uint32_t>(id) > WorldNS::MAX_BLOCK_ID)
        throw std::out_of_range(IString("Unknown block id: %d", id).Str());
    return static_cast<uint32_t>(id);
}

int32_t WorldGenChunkBuffer::CheckLiquidId(int32_t id) const
{
    // 0 and m_liquidCount itself both pass; anything outside throws instead of reaching the unit's
    // bits.
    if (id < 0 || id > m_liquidCount || id > WorldNS::MAX_LIQUID_ID)
        throw std::out_of_range(IString("Unknown liquid id: %d", id).Str());
    return id;
}

// ---- unit writers -----------------------------------------------------------------------------

void WorldGenChunkBuffer::SetTileAt(int32_t x, int32_t y, uint32_t id, uint32_t tag, bool frontFlag)
{
    // Writes over the unit without clearing it. Callers clear the front first or, as in settling,
    // come here when no front is set.
    WorldNS::ChunkManager::SetFrontInUnits(m_chunk->Units(), x, y, id, tag, frontFlag);
    BufferElement& e = Element(x, y);
    e.isPresetFront = e.isSetFront = true;
    e.frontType = 0;
}

// Resets the elements and leaves the units to the caller. It clips because an area worked out from
// a block's origin and size can reach past the chunk's edge.
void WorldGenChunkBuffer::ClearElementsOfBlock(int32_t left, int32_t top, int32_t w, int32_t h)
{
    int32_t x = left, y = top;
    if (!ClipArea(x, y, w, h)) return;
    for (int32_t i = x; i < x + w; ++i) {
        for (int32_t j = y; j < y + h; ++j) {
            BufferElement& e = Element(i, j);
            e.isPresetFront = e.isSetFront = false;
            e.frontType = 0;
        }
    }
}

// Works in steps: a bare preset is dropped, a tile is cleared in its one unit, and a placed block
// goes as a whole, even when x, y is just one corner of it. A call can therefore free units
// outside the area its caller walks.
void WorldGenChunkBuffer::ClearFrontAt(int32_t x, int32_t y)
{
    BufferElement& e = Element(x, y);
    if (!e.isPresetFront && !e.isSetFront) return;
    e.isPresetFront = false;
    // Planned but not written: the unit holds no front from here, so dropping the preset is
    // enough.
    if (!e.isSetFront) return;
    Unit* cells = m_chunk->Units();
    if (e.frontType != 1) {
        e.isSetFront = false;
        e.frontType = 0;
        WorldNS::WorldMap::ClearFrontInUnits(cells, x, y, m_blocks);
        return;
    }
    // A placed block: its origin, then its whole area.
    const Unit& start = Cell(x, y);
    // Units of a block other than its origin keep in frontTag the step to the origin, as
    // PlaceBlock wrote it. From here on x and y mean the origin.
    if (start.IsSubUnit()) {
        const int32_t ox = x + WorldNS::LinkDx(start.frontTag), oy = y + WorldNS::LinkDy(start.frontTag);
        if (InChunk(ox, oy)) {
            x = ox;
            y = oy;
        }
    }
    // Must be looked up before the unit is cleared, since the block id is read from it.
    const BlockData& block = m_blocks.Get(static_cast<int>(Cell(x, y).FrontID()));
    ClearElementsOfBlock(WorldNS::FurnitureLeft(x, block.width), WorldNS::FurnitureTop(y, block.height), block.width,
                         block.height);
    WorldNS::WorldMap::ClearFrontInUnits(cells, x, y, m_blocks);
    // A trunk segment takes the whole run of segments two rows apart above and below it.
    const int32_t log = g_wellKnownBlocks.subGroupLog;
    // Without a known trunk sub-group, or for any other block, the work is done here.
    if (log <= 0 || block.subGroup != log) return;
    auto isLog = [&](int32_t row) {
        const Unit& u = Cell(x, row);
        return u.HasFront() && m_blocks.Get(static_cast<int>(u.FrontID())).subGroup == log;
    };
    // Counts the segments removed on each side; the element area below is worked out from them.
    int32_t up = 0, down = 0;
    // Stops at the first row, two apart, that holds no trunk segment, so another trunk further up
    // beyond a gap stays.
    for (int32_t row = y - 2; row >= 0 && isLog(row); row -= 2, ++up) WorldNS::WorldMap::ClearFrontInUnits(cells, x, row, m_blocks);
    for (int32_t row = y + 2; row < UNITS && isLog(row); row += 2, ++down)
        WorldNS::WorldMap::ClearFrontInUnits(cells, x, row, m_blocks);
    // With y 20, two segments above and one below, the rows cleared are 15 to 22: top 20 - 4 - 1,
    // height 2 * 3 + 2. The columns are x - 1 and x.
    ClearElementsOfBlock(x - 1, y - 2 * up - 1, 2, 2 * (up + down) + 2);
}

// Clears first so that no slope or placed flag of the old wall is left.
void WorldGenChunkBuffer::SetWall(int32_t x, int32_t y, uint32_t wallId, bool wallFlag)
{
    ClearWallAt(x, y);
    PutWall(x, y, wallId, wallFlag, false);
}

// Writes the wall without looking at what was there, and marks the element as both planned and set
// so that settling passes over it.
void WorldGenChunkBuffer::PutWall(int32_t x, int32_t y, uint32_t wallId, bool wallFlag, bool wallSetBit)
{
    Unit& u = Cell(x, y);
    u.SetWallIDBits(wallId);
    u.SetFlag2(Unit::WALL_SLOPE, wallFlag);
    u.SetFlag3(Unit::PLACED_WALL, wallSetBit);
    BufferElement& e = Element(x, y);
    e.isPresetBack = e.isSetBack = true;
}

// Goes like ClearFrontAt: a bare preset is dropped without touching the unit, a written wall is
// also removed from it.
void WorldGenChunkBuffer::ClearWallAt(int32_t x, int32_t y)
{
    BufferElement& e = Element(x, y);
    if (!e.isPresetBack && !e.isSetBack) return;
    e.isPresetBack = false;
    if (!e.isSetBack) return;
    e.isSetBack = false;
    Unit& u = Cell(x, y);
    u.SetWallIDBits(0);
    u.SetFlag2(Unit::WALL_SLOPE, false);
    u.SetFlag3(Unit::PLACED_WALL, false);
}

// Removes the front as well, so a tile or a whole placed block gives way to the liquid. PutLiquid
// alone leaves the front in place.
void WorldGenChunkBuffer::SetLiquid(int32_t x, int32_t y, int32_t liquidId, int32_t amount)
{
    ClearFrontAt(x, y);
    ClearLiquidAt(x, y);
    PutLiquid(x, y, liquidId, amount);
}

void WorldGenChunkBuffer::PutLiquid(int32_t x, int32_t y, int32_t liquidId, int32_t amount)
{
    // Keeps the low six bits of the amount: 63 stays 63, but 64 becomes 0.
    Cell(x, y).SetLiquidBits(static_cast<uint32_t>(liquidId), static_cast<uint32_t>(amount) & 63u);
    BufferElement& e = Element(x, y);
    e.isPresetLiquid = e.isSetLiquid = true;
    // The id is kept on the element too, because settling writes liquid from there.
    e.liquidId = liquidId;
}

void WorldGenChunkBuffer::ClearLiquidAt(int32_t x, int32_t y)
{
    BufferElement& e = Element(x, y);
    if (!e.isPresetLiquid && !e.isSetLiquid) return;
    e.isPresetLiquid = false;
    // Reset even for a liquid that was just planned, so no old id remains on the element.
    e.liquidId = 0;
    if (!e.isSetLiquid) return;
    e.isSetLiquid = false;
    Unit& u = Cell(x, y);
    if (u.HasLiquid()) u.ClearLiquidBits();
}

// Spreads from the start to the left, the right and the row above, not to the row below. Liquid in
// rows under the start therefore stays, even where it touches the body.
void WorldGenChunkBuffer::RemoveLiquidBody(int32_t x, int32_t y)
{
    auto liquid = [this](int32_t i, int32_t j) {
        const BufferElement& e = Element(i, j);
        return e.isPresetLiquid || e.isSetLiquid;
    };
    if (!InChunk(x, y) || !liquid(x, y)) return;
    // Each unit is cleared when taken, so it is queued at most once per clearing.
    std::deque<WorldNS::MapPos> queue;
    queue.emplace_back(x, y);
    while (!queue.empty()) {
        const WorldNS::MapPos p = queue.front();
        queue.pop_front();
        // Two neighbours can both queue a unit before it is taken; the second time it is already
        // dry and is dropped here.
        if (!liquid(p.x, p.y)) continue;
        ClearLiquidAt(p.x, p.y);
        const WorldNS::MapPos next[3] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}};
        for (const WorldNS::MapPos& n : next)
            if (InChunk(n.x, n.y) && liquid(n.x, n.y)) queue.push_back(n);
    }
}

// Planned fronts count as taken just like written ones.
bool WorldGenChunkBuffer::IsAreaFrontFree(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    for (int32_t i = x; i < x + w; ++i)
        for (int32_t j = y; j < y + h; ++j) {
            // Units outside the chunk count as free; a caller that needs the area inside must test
            // that itself.
            if (!InChunk(i, j)) continue;
            const BufferElement& e = Element(i, j);
            if (e.isPresetFront || e.isSetFront) return false;
        }
    return true;
}

// Asks for written tiles: a mere preset, a placed block or a unit outside the chunk makes the row
// fail.
bool WorldGenChunkBuffer::IsGroundRow(int32_t x, int32_t y, int32_t w) const
{
    for (int32_t i = x; i < x + w; ++i) {
        if (!InChunk(i, y)) return false;
        const BufferElement& e = Element(i, y);
        if (!e.isSetFront || e.frontType != 0) return false;
    }
    return true;
}

// Places a block with its origin at x, y, in the bottom row. The checks and the scripted data come
// before the first write, so a false result leaves the units and elements untouched.
bool WorldGenChunkBuffer::PlaceBlock(int32_t x, int32_t y, uint32_t blockId, uint32_t tag, int32_t w, int32_t h)
{
    if (!InChunk(x, y) || w < 1 || h < 1) return false;
    // w 3 and h 2 at (10, 20) give left 9 and top 18: columns 9 to 11, rows 19 and 20. top is the
    // row above the block, not part of it.
    const int32_t left = x - w / 2, top = y - h;
    // Row 0 and the chunk's last column are kept out of reach of placed blocks.
    if (left < 0 || top < 0 || left + w > UNITS - 1 || !IsAreaFrontFree(left, top + 1, w, h)) return false;
    // The units are checked besides the elements, since the flags may not tell of a front that a
    // unit holds.
    for (int32_t i = left; i < left + w; ++i)
        for (int32_t j = top + 1; j <= y; ++j)
            if (Cell(i, j).HasFront()) return false;
    const BlockData& block = m_blocks.Get(static_cast<int>(blockId));
    // A machine block starts with an empty entity of its kind: a record with no data.
    const bool machine = block.hasEntity && BlockNS::KindIsNative(block.entityKind);
    std::vector<WorldNS::BlockSaverEntity>* records = nullptr;
    if (machine) {
        if (!m_chunk) return false;
        // Sections are numbered column by column: the section's x times SECTIONS_PER_SIDE, plus
        // its y.
        records = &m_chunk->GetSection((x >> WorldNS::SECTION_SHIFT) * WorldNS::SECTIONS_PER_SIDE + (y >> WorldNS::SECTION_SHIFT))
                       .savedEntities;
        // The tag's slot numbers reach no further.
        if (records->size() >= static_cast<size_t>(WorldNS::BlockSaverEntity::MAX_PER_SECTION)) return false;
    }
    Kelvane::Json scriptedTag;
    if (block.hasEntity && !machine) {
        if (!m_chunk) return false;
        records = &m_chunk->GetSection((x >> WorldNS::SECTION_SHIFT) * WorldNS::SECTIONS_PER_SIDE + (y >> WorldNS::SECTION_SHIFT))
                       .savedEntities;
        if (records->size() >= static_cast<size_t>(WorldNS::BlockSaverEntity::MAX_PER_SECTION)) return false;
        // Fetched before the units are written, so an exception from it does not leave half a
        // block behind.
        scriptedTag = ScriptedEntityData(x, y, blockId, block.blockEntityId);
    }
    for (int32_t i = left; i < left + w; ++i) {
        for (int32_t j = top + 1; j <= y; ++j) {
            Unit& u = Cell(i, j);
            u.SetFrontIDBits(blockId);
            u.SetFrontState(0);
            // The origin carries the tag; the other units carry the step back to it. With the
            // origin at (10, 20), the unit (9, 19) stores the link (1, 1), which ClearFrontAt adds
            // to find the origin.
            if (i == x && j == y) {
                u.frontTag = tag;
                u.SetFlag2(Unit::SUB_UNIT, false);
            } else {
                u.frontTag = WorldNS::OriginLink(x - i, y - j);
                u.SetFlag2(Unit::SUB_UNIT, true);
            }
            BufferElement& e = Element(i, j);
            e.isPresetFront = e.isSetFront = true;
            e.frontType = 1;
        }
    }
    if (records) {
        // A record left by a block placed here before names this unit no more.
        for (auto it = records->begin(); it != records->end(); ++it)
            if (it->xInChunk == x && it->yInChunk == y) it->kind = 0;
        WorldNS::BlockSaverEntity r;
        r.kind = machine ? block.entityKind : BlockNS::KIND_MOD;
        if (!machine) {
            r.id = block.blockEntityId;
            r.tagData = std::move(scriptedTag);
        }
        r.chunkXi = m_chunk->cx;
        r.chunkYi = m_chunk->cy;
        r.xInChunk = static_cast<int16_t>(x);
        r.yInChunk = static_cast<int16_t>(y);
        records->push_back(std::move(r));
        Unit& origin = Cell(x, y);
        // The slot number counts from 1 and replaces the low ten bits of the tag: tag 5000 with
        // the third record becomes 4096 + 3 = 4099.
        origin.frontTag = (origin.frontTag & ~1023u) | static_cast<uint32_t>(records->size());
    }
    return true;
}

// ---- masks and samples ------------------------------------------------------------------------

bool WorldGenChunkBuffer::Matches(const BufferElement& e, const BufferElement& s, const BufferElementMask& m, bool any)
{
    // Says how many masked fields must agree. With biomeType and isFrontPreset in the mask and
    // just the type equal, any = true matches (1 of 1) and any = false does not (1 of 2).
    const int need = any ? 1 : m.CountSet();
    // An empty mask matches nothing; without this test any = false would accept every element, as
    // 0 >= 0.
    if (m.CountSet() == 0) return false;
    int equal = 0;
    if (m.biomeType && e.biomeType == s.biomeType) ++equal;
    if (m.biomeID && e.biomeId == s.biomeId) ++equal;
    if (m.isFrontPreset && e.isPresetFront == s.isPresetFront) ++equal;
    if (m.isWallPreset && e.isPresetBack == s.isPresetBack) ++equal;
    if (m.isLiquidPreset && e.isPresetLiquid == s.isPresetLiquid) ++equal;
    if (m.isFrontSettled && e.isSetFront == s.isSetFront) ++equal;
    if (m.isWallSettled && e.isSetBack == s.isSetBack) ++equal;
    if (m.isLiquidSettled && e.isSetLiquid == s.isSetLiquid) ++equal;
    if (m.isGrassCoverPreset && e.isGrassCoverPreset == s.isGrassCoverPreset) ++equal;
    return equal >= need;
}

// Changes elements and leaves units alone. frontType, liquidId, subBlockIndex and isPresetWall
// have no mask bit here and keep their values.
void WorldGenChunkBuffer::CopyByMask(BufferElement& e, const BufferElement& s, const BufferElementMask& m)
{
    if (m.biomeType) e.biomeType = s.biomeType;
    if (m.biomeID) e.biomeId = s.biomeId;
    if (m.isFrontPreset) e.isPresetFront = s.isPresetFront;
    if (m.isWallPreset) e.isPresetBack = s.isPresetBack;
    if (m.isLiquidPreset) e.isPresetLiquid = s.isPresetLiquid;
    if (m.isFrontSettled) e.isSetFront = s.isSetFront;
    if (m.isWallSettled) e.isSetBack = s.isSetBack;
    if (m.isLiquidSettled) e.isSetLiquid = s.isSetLiquid;
    if (m.isGrassCoverPreset) e.isGrassCoverPreset = s.isGrassCoverPreset;
}

// ---- area operations --------------------------------------------------------------------------

void WorldGenChunkBuffer::SetBiomeArea(int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType, int32_t biomeId,
                                       bool presetFront, bool presetWall)
{
    if (!ClipArea(x, y, w, h)) return;
    for (int32_t i = x; i < x + w; ++i) {
        // Elements of one column lie next to each other, so column[j] is Element(i, j).
        BufferElement* column = &Element(i, 0);
        for (int32_t j = y; j < y + h; ++j) {
            BufferElement& e = column[j];
            e.biomeType = biomeType;
            e.biomeId = biomeId;
            // Presets are just added: passing false leaves an earlier preset in place.
            if (presetFront) e.isPresetFront = true;
            if (presetWall) e.isPresetBack = true;
        }
    }
}

void WorldGenChunkBuffer::SetBiomeIDAreaByBiomeType(int32_t x, int32_t y, int32_t w, int32_t h, int32_t biomeType,
                                                    int32_t biomeId)
{
    if (!ClipArea(x, y, w, h)) return;
    for (int32_t i = x; i < x + w; ++i)
        for (int32_t j = y; j < y + h; ++j) {
            BufferElement& e = Element(i, j);
            // Needs the types to be there already, so it comes after the call that sets them.
            if (e.biomeType == biomeType) e.biomeId = biomeId;
        }
}

// Takes x, y, w and h from the method it is used in and gives BODY the names i and j. The return
// leaves that method.
#define KV_FOR_CLIPPED(BODY)                                                                         \
    do {                                                                                             \
        if (!ClipArea(x, y, w, h)) return;                                                           \
        for (int32_t i = x; i < x + w; ++i)                                                          \
            for (int32_t j = y; j < y + h; ++j) {                                                    \
                BODY;                                                                                \
            }                                                                                        \
    } while (0)

void WorldGenChunkBuffer::ClearFrontArea(int32_t x, int32_t y, int32_t w, int32_t h) { KV_FOR_CLIPPED(ClearFrontAt(i, j)); }
void WorldGenChunkBuffer::ClearWallArea(int32_t x, int32_t y, int32_t w, int32_t h) { KV_FOR_CLIPPED(ClearWallAt(i, j)); }
void WorldGenChunkBuffer::ClearFrontAndWallArea(int32_t x, int32_t y, int32_t w, int32_t h)
{
    KV_FOR_CLIPPED(ClearFrontAt(i, j); ClearWallAt(i, j));
}
void WorldGenChunkBuffer::ClearLiquidArea(int32_t x, int32_t y, int32_t w, int32_t h) { KV_FOR_CLIPPED(ClearLiquidAt(i, j)); }
void WorldGenChunkBuffer::SetTileArea(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t id, uint32_t tag,
                                      bool frontFlag)
{
    // Clearing first removes a placed block as a whole, including its units outside this area, so
    // no part of it stays without its origin.
    KV_FOR_CLIPPED(ClearFrontAt(i, j); SetTileAt(i, j, id, tag, frontFlag));
}
void WorldGenChunkBuffer::SetWallArea(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t wallId, bool wallFlag)
{
    KV_FOR_CLIPPED(SetWall(i, j, wallId, wallFlag));
}
void WorldGenChunkBuffer::SetLiquidArea(int32_t x, int32_t y, int32_t w, int32_t h, int32_t liquidId, int32_t amount)
{
    KV_FOR_CLIPPED(SetLiquid(i, j, liquidId, amount));
}
#undef KV_FOR_CLIPPED

// The ByCondition writers: the binding's clip, then the clamp of the operation itself.
#define KV_FOR_MATCHING(BODY)                                                                        \
    do {                                                                                             \
        if (!ClipArea(x, y, w, h)) return;                                                           \
        const BufferElement& s = GetSample(sample);                                                  \
        const BufferElementMask& m = GetMask(mask);                                                  \
        if (m.CountSet() == 0) return;                                                               \
        int32_t x0, y0, x1, y1;                                                                      \
        Clamp(x, y, w, h, x0, y0, x1, y1);                                                           \
        for (int32_t i = x0; i < x1; ++i)                                                            \
            for (int32_t j = y0; j < y1; ++j)                                                        \
                if (Matches(Element(i, j), s, m, any)) {                                             \
                    BODY;                                                                            \
                }                                                                                    \
    } while (0)

// Each unit is tested just before it is written. Clearing a placed block resets the flags of its
// other units too, so an early write can change whether a later unit matches.
void WorldGenChunkBuffer::SetTileAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t id, uint32_t tag,
                                                 bool frontFlag, int32_t sample, int32_t mask, bool any)
{
    KV_FOR_MATCHING(ClearFrontAt(i, j); SetTileAt(i, j, id, tag, frontFlag));
}
void WorldGenChunkBuffer::SetWallAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t wallId,
                                                 bool wallFlag, int32_t sample, int32_t mask, bool any)
{
    KV_FOR_MATCHING(SetWall(i, j, wallId, wallFlag));
}
void WorldGenChunkBuffer::SetLiquidAreaByCondition(int32_t x, int32_t y, int32_t w, int32_t h, int32_t liquidId,
                                                   int32_t amount, int32_t sample, int32_t mask, bool any)
{
    KV_FOR_MATCHING(SetLiquid(i, j, liquidId, amount));
}
#undef KV_FOR_MATCHING

void WorldGenChunkBuffer::ApplySampleByMask(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample, int32_t mask)
{
    // Works on copies of the slots and changes elements alone; with an empty mask nothing is
    // copied.
    const BufferElement s = GetSample(sample);
    const BufferElementMask m = GetMask(mask);
    int32_t x0, y0, x1, y1;
    Clamp(x, y, w, h, x0, y0, x1, y1);
    for (int32_t i = x0; i < x1; ++i)
        for (int32_t j = y0; j < y1; ++j) CopyByMask(Element(i, j), s, m);
}

void WorldGenChunkBuffer::ApplySampleByMaskByCondition(int32_t x, int32_t y, int32_t w, int32_t h, int32_t applySample,
                                                       int32_t applyMask, int32_t condSample, int32_t condMask, bool any)
{
    // Copies: the apply and condition slots may be the same one.
    const BufferElement as = GetSample(applySample), cs = GetSample(condSample);
    const BufferElementMask am = GetMask(applyMask), cm = GetMask(condMask);
    if (cm.CountSet() == 0) return;
    int32_t x0, y0, x1, y1;
    Clamp(x, y, w, h, x0, y0, x1, y1);
    for (int32_t i = x0; i < x1; ++i)
        for (int32_t j = y0; j < y1; ++j) {
            BufferElement& e = Element(i, j);
            // The test comes before the copy and looks at this element alone, so changes made so
            // far do not affect the units still to come.
            if (Matches(e, cs, cm, any)) CopyByMask(e, as, am);
        }
}

// Answers whether at least one unit of the area matches, and stops at the first. any concerns the
// masked fields of one unit, not the units.
bool WorldGenChunkBuffer::HasAreaSameSampleByMask(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sample,
                                                  int32_t mask, bool any)
{
    const BufferElement& s = GetSample(sample);
    const BufferElementMask& m = GetMask(mask);
    if (m.CountSet() == 0) return false;
    int32_t x0, y0, x1, y1;
    Clamp(x, y, w, h, x0, y0, x1, y1);
    for (int32_t i = x0; i < x1; ++i)
        for (int32_t j = y0; j < y1; ++j)
            if (Matches(Element(i, j), s, m, any)) return true;
    return false;
}

// Looks at the units, so fronts that are planned but not settled yet do not count.
bool WorldGenChunkBuffer::IsAreaHasSolid(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    if (!ClipArea(x, y, w, h)) return false;
    for (int32_t i = x; i < x + w; ++i)
        for (int32_t j = y; j < y + h; ++j) {
            const Unit& u = m_chunk->At(i, j);
            if (u.HasFront() && m_blocks.Get(static_cast<int>(u.FrontID())).collision == BlockNS::SOLID) return true;
        }
    return false;
}

// The returned list is shared by later calls on the same thread, which empty it; copy it if it
// must outlast the next call.
const std::vector<WorldNS::MapPos>& WorldGenChunkBuffer::GetAllFloors(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    thread_local std::vector<WorldNS::MapPos> floors;
    floors.clear();
    if (!ClipArea(x, y, w, h)) return floors;
    for (int32_t i = x; i < x + w; ++i) {
        bool aboveEmpty = false; // the first unit of a column is never a floor
        for (int32_t j = y; j < y + h; ++j) {
            const BufferElement& e = Element(i, j);
            // A floor is a written tile with nothing written or planned above it. With row 4 empty
            // and tiles in rows 5 and 6, row 5 is returned and row 6 is not.
            if (j > 0 && aboveEmpty && e.isSetFront && e.frontType == 0) floors.emplace_back(i, j);
            aboveEmpty = !e.isPresetFront && !e.isSetFront;
        }
    }
    return floors;
}

// ---- biomes from a section matrix ---------------------------------------------------------------

void WorldGenChunkBuffer::SetBiomeIDFromMatrixByBiomeType(int32_t biomeType, const std::vector<int32_t>& matrix)
{
    constexpr double kPi = 3.1415926535898;
    constexpr int N = WorldNS::SECTIONS_PER_SIDE, S = WorldNS::SECTION_UNITS;
    // The matrix holds N + 2 by N + 2 ids, column by column, with a border of one section around
    // the chunk. Were N 4, entry(1, 1) would be index 7, the chunk's first section.
    auto entry = [&matrix](int col, int row) -> int32_t {
        const size_t index = static_cast<size_t>(col * (N + 2) + row);
        if (index >= matrix.size()) throw std::out_of_range("invalid vector<T> subscript");
        return matrix[index];
    };
    for (int sx = 0; sx < N; ++sx) {
        for (int sy = 0; sy < N; ++sy) {
            const int32_t d = entry(sx + 1, sy + 1);
            // The ids of the left, top, bottom and right neighbours; at the chunk's edge they come
            // from the border of the matrix.
            const int32_t L = entry(sx, sy + 1), T = entry(sx + 1, sy), B = entry(sx + 1, sy + 2),
                          R = entry(sx + 2, sy + 1);
            const int baseX = sx * S, baseY = sy * S;
            // Shifts the waves from section to section: section (0, 0) gets 160 and (1, 0) gets
            // 224.
            const int o = 64 * (sx + 1) + 96 * (sy + 1);
            auto set = [&](int lx, int ly, int32_t id) {
                // The id changes where a front is planned and the type fits; other units are
                // passed over by the steps below.
                BufferElement& e = Element(baseX + lx, baseY + ly);
                if (e.isPresetFront && e.biomeType == biomeType) e.biomeId = id;
            };
            // The section's own id goes down first, and the borders and corners below overwrite
            // it.
            for (int lx = 0; lx < S; ++lx)
                for (int ly = 0; ly < S; ++ly) set(lx, ly, d);
            // Gives how many units deep the neighbour reaches in at position k. The second wave
            // peaks at k 16 with 6, so the depth there lies between about 3 and 9; at k 0 it is at
            // most 3.
            auto edge = [&](int k, double angle) {
                return static_cast<int>(std::fabs(3.0 * std::sin(angle) + 6.0 * std::sin(k * 0.03125 * kPi)));
            };
            // Just the larger id reaches into the smaller. The neighbour sees the opposite
            // comparison and leaves its side alone, so the border is not drawn twice.
            if (d < L)
                for (int k = 0; k < S; ++k) {
                    const int n = std::min(edge(k, (o + k) * 0.125 * kPi), S);
                    for (int c = 0; c < n; ++c) set(c, k, L);
                }
            if (d < T)
                for (int k = 0; k < S; ++k) {
                    // Each side has its own wave length, 16 units on the left, 24 at the top, 32
                    // at the bottom and 44 on the right, so the borders do not repeat one another.
                    const int n = std::min(edge(k, (o + k) / 12.0 * kPi), S);
                    for (int r = 0; r < n; ++r) set(k, r, T);
                }
            if (d < B)
                for (int k = 0; k < S; ++k) {
                    const int n = std::min(edge(k, (o + k) * 0.0625 * kPi), S);
                    for (int r = 0; r < n; ++r) set(k, S - 1 - r, B);
                }
            if (d < R)
                for (int k = 0; k < S; ++k) {
                    const int n = std::min(edge(k, (o + k) / 22.0 * kPi), S);
                    for (int c = 0; c < n; ++c) set(S - 1 - c, k, R);
                }
            for (int k = 0; k < S; ++k) {
                // Rounds a corner where both neighbours have the same larger id. The depth shrinks
                // away from the corner: with S 32, k 0, 1, 2 and 3 give 32, 16, 10 and 8 units.
                const int n = S / (k + 1);
                if (L == T && d < L)
                    for (int r = 0; r < n; ++r) set(k, r, L);
                if (L == B && d < L)
                    for (int r = 0; r < n; ++r) set(k, S - 1 - r, L);
                if (T == R && d < T)
                    for (int r = 0; r < n; ++r) set(S - 1 - k, r, T);
                if (B == R && d < B)
                    for (int r = 0; r < n; ++r) set(S - 1 - k, S - 1 - r, B);
            }
        }
    }
}

// ---- sub-blocks -------------------------------------------------------------------------------

void WorldGenChunkBuffer::PushAllSubBlocks()
{
    // scale divides the coordinates, so a larger one makes broader patches; a larger threshold
    // makes more units pass.
    struct Pass {
        int n;
        int scale;
        double threshold;
    };
    // The order matters: a later pass overwrites the index of an earlier one, so sub-block 1 wins
    // over 5 where both apply. Pass 6 marks walls and sets no index.
    static const Pass kPasses[] = {{6, 32, 0.6}, {5, 12, 0.1}, {4, 14, 0.15}, {3, 16, 0.24}, {2, 18, 0.32}, {1, 20, 0.45}};
    for (const Pass& pass : kPasses) {
        const double scale = pass.scale;
        for (int32_t x = 0; x < UNITS; ++x) {
            // World coordinates, so that the noise runs on across chunk borders; added as unsigned
            // so that the sum wraps.
            const int32_t X = static_cast<int32_t>(static_cast<uint32_t>(m_originX) + static_cast<uint32_t>(x));
            BufferElement* column = &Element(x, 0);
            for (int32_t y = 0; y < UNITS; ++y) {
                BufferElement& e = column[y];
                // Units without a planned front get neither an index nor a wall mark.
                if (!e.isPresetFront) continue;
                const int32_t Y = static_cast<int32_t>(static_cast<uint32_t>(m_originY) + static_cast<uint32_t>(y));
                double v = m_noise.Perlin2D(static_cast<double>(X) / scale, static_cast<double>(Y) / scale);
                // Adds a little noise of single units to roughen the patch edges: a value of 0.8
                // at scale 20 adds 0.02.
                if (pass.n < 6) v = v + m_noise.Get2D(X, Y) / scale * 0.5;
                if (pass.threshold > v) {
                    // Settling needs this mark for a biome's own wall block, so this method has to
                    // run before it.
                    e.isPresetWall = true;
                    if (pass.n < 6) e.subBlockIndex = pass.n;
                }
            }
        }
    }
}

// ---- settling ---------------------------------------------------------------------------------

void WorldGenChunkBuffer::SettleAllElementByBiomes()
{
    // Stands in when no biome table was given. It has just index 0, so any non-zero biome id is
    // reported as unknown.
    static const SettleTables kNone{{SettleTables::Biome()}, {SettleTables::Type()}};
    const SettleTables& t = m_biomes ? *m_biomes : kNone;
    // Signed 64-bit sizes let the script ids be compared without turning a negative one into a
    // large number.
    const int64_t biomeCount = static_cast<int64_t>(t.biomes.size()), typeCount = static_cast<int64_t>(t.types.size());
    // Ids come from scripts (element fields are theirs to write): every one that settling would
    // index is checked before anything is written.
    for (int32_t x = 0; x < UNITS; ++x) {
        const BufferElement* column = &Element(x, 0);
        for (int32_t y = 0; y < UNITS; ++y) {
            const BufferElement& e = column[y];
            // Biome 0 means unassigned: the element is neither checked nor settled, whatever its
            // presets say.
            if (e.biomeId == 0) continue;
            if (e.biomeId < 0 || e.biomeId >= biomeCount)
                throw std::out_of_range(IString("Unknown biome id %d at unit (%d, %d)", e.biomeId, x, y).Str());
            if (e.biomeType < 0 || e.biomeType >= typeCount)
                throw std::out_of_range(IString("Unknown biome type id %d at unit (%d, %d)", e.biomeType, x, y).Str());
            if (e.isPresetLiquid && (e.liquidId < 0 || e.liquidId > m_liquidCount || e.liquidId > WorldNS::MAX_LIQUID_ID))
                throw std::out_of_range(IString("Unknown liquid id %d at unit (%d, %d)", e.liquidId, x, y).Str());
        }
    }
    for (int32_t x = 0; x < UNITS; ++x) {
        BufferElement* column = &Element(x, 0);
        for (int32_t y = 0; y < UNITS; ++y) {
            BufferElement& e = column[y];
            if (e.biomeId == 0) continue;
            const SettleTables::Biome& biome = t.biomes[static_cast<size_t>(e.biomeId)];
            const int32_t k = e.subBlockIndex;
            // subBlockIndex counts from 1. With three sub-blocks in the biome, index 5 is past the
            // end and the main block is used.
            const bool sub = k > 0 && static_cast<size_t>(k) <= biome.subBlocks.size();
            // A front that is already written wins over the biome's block.
            if (e.isPresetFront && !e.isSetFront) {
                // A sub-block comes first, then the main block with the grass id in its tag, then
                // the bare main block.
                if (sub) SetTileAt(x, y, biome.subBlocks[static_cast<size_t>(k - 1)], 0, true);
                else if (e.isGrassCoverPreset && biome.grass != 0 && biome.mainHasGrassCover)
                    SetTileAt(x, y, biome.mainBlock, biome.grass, true);
                else SetTileAt(x, y, biome.mainBlock, 0, true);
            }
            if (e.isPresetBack && !e.isSetBack) {
                const SettleTables::Type& type = t.types[static_cast<size_t>(e.biomeType)];
                if (type.hasWallGen) {
                    // A full wall takes the id of the block that belongs in front. Otherwise the
                    // biome's own wall block is used where PushAllSubBlocks marked the unit, and
                    // units with a sub-block index get it just when wallFull is set.
                    if (type.isWallFullGen) {
                        PutWall(x, y, sub ? biome.subBlocks[static_cast<size_t>(k - 1)] : biome.mainBlock, true, false);
                    } else if (biome.wallIsSet && (biome.wallFull || k == 0) && e.isPresetWall) {
                        PutWall(x, y, biome.wallBlock, true, false);
                    }
                }
            }
            // Unlike fronts and walls, liquid is written even if some is already set, and at the
            // full amount.
            if (e.isPresetLiquid) {
                Cell(x, y).SetLiquidBits(static_cast<uint32_t>(e.liquidId), WorldNS::MAX_LIQUID_AMOUNT);
                e.isSetLiquid = true;
            }
        }
    }
}

// ---- the statement language ---------------------------------------------------------------------

void WorldGenChunkBuffer::RunCodeArea(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // ClipArea lets an empty or negative size through when the area starts inside the chunk, so
    // the size is tested again.
    if (!ClipArea(x, y, w, h) || w <= 0 || h <= 0) return;
    m_code.RunArea(x, y, w, h, m_originX, m_originY, m_noise);
}

// ---- boundary arrays --------------------------------------------------------------------------

namespace {
// Uses the same conversion as the statement language, so both turn a double into the same int.
int32_t BoundaryValue(double v) { return BufferCode::DoubleToInt(v); }
} // namespace

// Returns a number that counts from 1, the form the two methods below expect. PrepareChunk does
// not drop the arrays, so they stay for later chunks.
int32_t WorldGenChunkBuffer::AddBoundaryArray(const std::vector<double>& values)
{
    if (static_cast<int>(m_boundaries.size()) >= MAX_BOUNDARY_ARRAYS)
        throw std::out_of_range(IString("A world takes at most %d boundary arrays", MAX_BOUNDARY_ARRAYS).Str());
    m_boundaries.emplace_back();
    // Entries beyond the given values stay 0.
    m_boundaries.back().fill(0);
    const int32_t number = static_cast<int32_t>(m_boundaries.size());
    UpdateBoundaryArray(number, values);
    return number;
}

void WorldGenChunkBuffer::UpdateBoundaryArray(int32_t number, const std::vector<double>& values)
{
    if (number < 1 || number > static_cast<int32_t>(m_boundaries.size()))
        throw std::out_of_range("invalid vector<T> subscript");
    std::array<int32_t, UNITS>& a = m_boundaries[static_cast<size_t>(number - 1)];
    // Surplus values are ignored, and a shorter list leaves the remaining entries as they were.
    const size_t n = std::min<size_t>(values.size(), UNITS);
    for (size_t i = 0; i < n; ++i) a[i] = BoundaryValue(values[i]);
}

const std::array<int32_t, WorldGenChunkBuffer::UNITS>& WorldGenChunkBuffer::BoundaryArray(int32_t number) const
{
    if (number < 1 || number > static_cast<int32_t>(m_boundaries.size()))
        throw std::out_of_range("invalid vector<T> subscript");
    return m_boundaries[static_cast<size_t>(number - 1)];
}

// ---- random areas -----------------------------------------------------------------------------

std::vector<GenArea> WorldGenChunkBuffer::GetRandomAreas(int32_t key, const GenArea& area, int32_t minW, int32_t maxW,
                                                         int32_t minH, int32_t maxH, double density)
{
    // Areas are drawn per cell of a 16 by 16 world grid, from the cell's position, the key and the
    // noise. The requested area decides which cells are visited, so neighbouring requests agree on
    // the cells they share. Results may lie outside the request, and the caller has to test for
    // overlap.
    std::vector<GenArea> out;
    if (area.wi < 1 || area.hi < 1 || minW < 1 || minH < 1) return out;
    // A maximum below the minimum is raised to it, so the ranges cannot be negative.
    maxW = std::max(maxW, minW);
    maxH = std::max(maxH, minH);
    const int64_t rangeW = int64_t(maxW) - minW, rangeH = int64_t(maxH) - minH;
    // Widened by the largest size on each side to catch areas that start outside and reach in.
    // With xi 100, wi 50 and maxW 20 the search runs from 80 to 170.
    const int64_t left = int64_t(area.xi) - maxW, top = int64_t(area.yi) - maxH;
    const int64_t width = int64_t(area.wi) + 2 * int64_t(maxW), height = int64_t(area.hi) + 2 * int64_t(maxH);
    const int64_t right = left + width, bottom = top + height;
    // Rounds down for negative positions too: 20 gives 16 and -5 gives -16.
    auto cellOf = [](int64_t v) { return static_cast<int64_t>(std::floor(static_cast<float>(v) / 16.0f)) * 16; };
    const int64_t gx0 = cellOf(left), gx1 = cellOf(right), gy0 = cellOf(top), gy1 = cellOf(bottom);
    const int64_t cells = ((gx1 - gx0) / 16 + 1) * ((gy1 - gy0) / 16 + 1);
    // Checked before the loops start, and it also makes sure the grid positions fit the 32-bit
    // casts below.
    if (cells > MAX_RANDOM_AREA_CELLS || gx0 < INT32_MIN || gx1 > INT32_MAX || gy0 < INT32_MIN || gy1 > INT32_MAX)
        throw std::out_of_range(IString("GetRandomAreas: the area spans more than %lld grid cells",
                                        static_cast<long long>(MAX_RANDOM_AREA_CELLS)).Str());
    // A density of 1024 gives 0.25, so a cell gets one area where its noise value is below 0.25.
    const double d = density / 4096.0;
    // Written as a negation so that a NaN density is refused as well.
    if (!(d < static_cast<double>(MAX_RANDOM_AREAS)))
        throw std::out_of_range("GetRandomAreas: the density asks for too many areas");
    const int64_t whole = d > 0 ? static_cast<int64_t>(std::floor(d)) : 0;
    auto u = [](int64_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    const uint32_t k = static_cast<uint32_t>(key);
    for (int64_t gx = gx0; gx <= gx1; gx += 16) {
        for (int64_t gy = gy0; gy <= gy1; gy += 16) {
            const uint32_t x = u(gx), y = u(gy);
            // The sums are unsigned, so large positions and keys wrap instead of overflowing.
            const double h = std::fabs(m_noise.Get2D(static_cast<int32_t>(3u * x + 2u * y), static_cast<int32_t>(3u * k + 6u * y + x)));
            const int64_t count = whole + (d > h ? 1 : 0);
            // Tested before the cell's areas are added, so the list does not grow past the limit.
            if (static_cast<int64_t>(out.size()) + count > MAX_RANDOM_AREAS)
                throw std::out_of_range("GetRandomAreas: the request makes too many areas");
            for (int64_t t = 0; t < count; ++t) {
                const uint32_t tt = static_cast<uint32_t>(t);
                // Each value reads the noise at its own index, and t moves it so that areas of one
                // cell differ. Key 1, x 32, y 16 and t 0 give p1 = 11 + 16 + 64 = 91.
                const int32_t p1 = static_cast<int32_t>(11u * k + y + 2u * x + 31u * tt);
                const int32_t p2 = static_cast<int32_t>(13u * k + 3u * y + x + 29u * tt);
                // y plays no part in p3 and x none in p4: for the same key and t, cells of one
                // column share a width and cells of one row a height.
                const int32_t p3 = static_cast<int32_t>(17u * k + 7u * x + 23u * tt);
                const int32_t p4 = static_cast<int32_t>(19u * k + 3u * y + 19u * tt);
                GenArea a;
                // The offset inside the cell is cut to an int: a noise value of 0.4 gives 6.4 and
                // moves the area by 6.
                a.xi = static_cast<int32_t>(x + static_cast<uint32_t>(static_cast<int32_t>(16.0 * std::fabs(m_noise.Get1D(p1)))));
                a.yi = static_cast<int32_t>(y + static_cast<uint32_t>(static_cast<int32_t>(16.0 * std::fabs(m_noise.Get1D(p2)))));
                // minW 4, maxW 10 and a noise value of 0.5 give 4 + 3 = 7. Because of the cut,
                // maxW itself needs a value of at least 1 in size.
                a.wi = minW + static_cast<int32_t>(std::fabs(m_noise.Get1D(p3)) * static_cast<double>(rangeW));
                a.hi = minH + static_cast<int32_t>(std::fabs(m_noise.Get1D(p4)) * static_cast<double>(rangeH));
                out.push_back(a);
            }
        }
    }
    return out;
}

} // namespace GeneratorNS
