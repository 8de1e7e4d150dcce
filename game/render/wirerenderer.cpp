/*
 * Draws the four colours of wire over the visible cells. LoadTextures fetches one sheet per
 * colour; each shown frame, Draw has Collect turn the cell records into a list of wire pieces,
 * then draws them in one batch. The colour index 0 to 3 links the sheets, the loaded flags and the
 * bits of a cell's wires.
 */
#include "render/wirerenderer.h"

#include <cmath>
#include <exception>

#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "render/blockrenderer.h"
#include "render/spriterender.h"
#include "utils/kvlog.h"

namespace RenderNS {

namespace {

const char* const WIRE_SHEETS[4] = {"textures/wire\\red_wire.png", "textures/wire\\green_wire.png",
                                    "textures/wire\\blue_wire.png", "textures/wire\\yellow_wire.png"};
constexpr int WIRE_CELL = 16;

} // namespace

constexpr std::array<uint8_t, 16> WireRenderer::CELL_OF_MASK;

void WireRenderer::LoadTextures()
{
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    for (int i = 0; i < 4; ++i) {
        // Cleared first, so a sheet that fails on a reload is no longer drawn.
        m_loaded[i] = false;
        try {
            g_textureLoadContext.Set("assets", "");
            g_textureLoadContext.Load(m_texture[i], WIRE_SHEETS[i], 1);
            g_textureLoadContext.Set("", "");
            m_loaded[i] = true;
        } catch (const std::exception& e) {
            g_textureLoadContext.Set("", "");
            Kelvane::Log::Warn("The wire sheet %s cannot be loaded: %s; those wires are not drawn", WIRE_SHEETS[i], e.what());
        }
    }
}

void WireRenderer::Collect(const BlockRenderer& blocks, double cameraX, double cameraY, std::vector<WireDraw>& out)
{
    out.clear();
    const BlockView& v = blocks.View();
    // Both loops include the end value, one column and row more than the view's size.
    for (int32_t i = 0; i <= v.width; ++i) {
        for (int32_t j = 0; j <= v.height; ++j) {
            const CellRecord* r = blocks.Find(v.x + i, v.y + j);
            if (!r || !(r->flagsA & 2)) continue;
            const float sx = static_cast<float>(std::floor(16.0 * r->x - cameraX));
            const float sy = static_cast<float>(std::floor(16.0 * r->y - cameraY));
            for (int c = 0; c < 4; ++c) {
                if (!((r->wires >> c) & 1)) continue;
                // Bits 0 to 3 of wires say which colours are present, bits 4 to 7 which are
                // active. With 0x53, colours 0 and 1 are present and only 0 is active; bit 6 is
                // ignored because colour 2 is absent. The mask keeps the index within the 16
                // entries.
                out.push_back(WireDraw{c, CELL_OF_MASK[r->wireLinks[c] & 15], sx, sy, ((r->wires >> (4 + c)) & 1) != 0});
            }
        }
    }
}

void WireRenderer::Draw(BlockRenderer& blocks, double cameraX, double cameraY, bool shownForFrame)
{
    const bool shows = m_visible || shownForFrame;
    if (!shows) {
        // Makes the next shown frame ask for a full rebuild.
        m_drewLastFrame = false;
        return;
    }
    // Shown again after a pause: the records are brought up to date first.
    if (!m_drewLastFrame) blocks.RequestFullRebuild();
    m_drewLastFrame = true;
    if (Kelvane::g_pGraphicsDevice == nullptr) return;
    Collect(blocks, cameraX, cameraY, m_draws);
    if (m_draws.empty()) return;
    Kelvane::Sprite& sprite = *Kelvane::g_pGraphicsDevice->GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    for (const WireDraw& d : m_draws) {
        if (!m_loaded[d.colour]) continue;
        // Sheets hold four cells a row: cell 6 is read from (32, 16).
        const Kelvane::Rect<int, unsigned int> source((d.cell % 4) * WIRE_CELL, (d.cell / 4) * WIRE_CELL, WIRE_CELL, WIRE_CELL);
        SpriteRender::DrawEx(m_texture[d.colour], source, d.x, d.y, Kelvane::SpriteExData(),
                             d.active ? ACTIVE_COLOUR : INACTIVE_COLOUR);
    }
    sprite.End();
}

} // namespace RenderNS
