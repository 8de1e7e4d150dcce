#pragma once
// The cells the lighting reads, taken from the block renderer's ring where it holds the unit and
// from the client's chunks beyond it (the lighting's margin may reach past the ring's area); a
// unit of no loaded chunk reads as empty.
#include "render/blockrenderer.h"
#include "render/lighting.h"
#include "world/unitcursor.h"

namespace RenderNS {

class BlockLightCells : public LightingNS::LightCellSource {
public:
    // wholeChunks: the chunks were read whole (a tool reading chunk files), so every unit of a
    // loaded chunk is known; otherwise a unit is known once its section has arrived from the
    // server.
    explicit BlockLightCells(BlockRenderer& renderer, bool wholeChunks = false)
        : m_renderer(renderer), m_wholeChunks(wholeChunks), m_cells(renderer.Chunks())
    {
    }
    LightingNS::LightCell CellAt(int32_t x, int32_t y) const override;
    bool Known(int32_t x, int32_t y) const override;

private:
    BlockRenderer& m_renderer;
    bool m_wholeChunks;
    // The lighting's margin beyond the ring, read column by column: the chunks it walks are kept.
    mutable WorldNS::UnitCursor m_cells;
};

} // namespace RenderNS
