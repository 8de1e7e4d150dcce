/*
 * Feeds the lighting one unit at a time: CellAt prefers the renderer's ring record and falls back
 * to the chunk's unit, filling the same fields either way, while Known tells whether a unit's data
 * has arrived.
 */
#include "render/blocklightcells.h"

#include "world/chunkmanager.h"

namespace RenderNS {

namespace {

// 1.0 is caught first, since 256 would not fit the byte; 0.5 gives 128.
uint8_t NoiseByte(float noise) { return static_cast<uint8_t>(noise >= 1.0f ? 255 : noise <= 0.0f ? 0 : noise * 256.0f); }

LightingNS::LightCell LightCellOf(const CellRecord& r)
{
    LightingNS::LightCell cell;
    // A furniture's sub-units light as the furniture.
    cell.frontId = r.frontId;
    cell.wallId = r.wallId;
    cell.liquidId = r.liquidId;
    cell.frontState = r.frontState;
    cell.noise = NoiseByte(r.noise);
    return cell;
}

} // namespace

LightingNS::LightCell BlockLightCells::CellAt(int32_t x, int32_t y) const
{
    if (const CellRecord* r = m_renderer.Find(x, y)) return LightCellOf(*r);
    LightingNS::LightCell cell;
    const WorldNS::Unit* unit = m_cells.Find(x, y);
    if (!unit) return cell;
    cell.frontId = static_cast<int32_t>(unit->FrontID());
    cell.wallId = static_cast<int32_t>(unit->WallID());
    cell.liquidId = static_cast<int32_t>(unit->LiquidID());
    cell.frontState = static_cast<uint8_t>(unit->FrontState());
    // Same function and seed as the ring's records use, so a unit's noise does not change when it
    // leaves the ring.
    cell.noise = NoiseByte(BlockRenderer::CellNoise(x, y, m_renderer.Content().noiseSeed));
    return cell;
}

bool BlockLightCells::Known(int32_t x, int32_t y) const
{
    const WorldNS::Chunk* chunk = m_renderer.Chunks().GetChunk(x >> WorldNS::CHUNK_SHIFT, y >> WorldNS::CHUNK_SHIFT);
    if (!chunk) return false;
    if (m_wholeChunks) return true;
    const int lx = x & WorldNS::CHUNK_MASK, ly = y & WorldNS::CHUNK_MASK;
    return chunk->GetSection(WorldNS::SectionIndex(lx, ly)).received != 0;
}

} // namespace RenderNS
