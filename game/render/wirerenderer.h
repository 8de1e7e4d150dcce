#pragma once
// RenderNS::WireRenderer: the client's wire layer, drawn after the front passes. Each unit of the
// block renderer's view with wires shows, per colour present, the cell of that colour's sheet
// ("textures/wire\<colour>_wire.png" from the base assets: 4 x 4 cells of 16 x 16) that its
// neighbour mask picks (CELL_OF_MASK), opaque when the colour is active and at alpha 180 when not.
//
// The layer shows while a script has made it visible (SetVisible) or the caller says so for the
// frame (the local player holds a wire item). The pictures are computed apart from drawing
// (Collect) so that tests can read them without a device. Main thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/texture.h"

namespace RenderNS {

class BlockRenderer;

struct WireDraw {
    int32_t colour = 0; // 0 red, 1 green, 2 blue, 3 yellow
    int32_t cell = 0;   // the sheet's cell, 0-15 (column cell % 4, row cell / 4)
    float x = 0.0f, y = 0.0f; // the unit's top-left on the screen
    bool active = false;
};

class WireRenderer {
public:
    // The sheet's cell of each neighbour mask (1 left, 2 up, 4 down, 8 right).
    static constexpr std::array<uint8_t, 16> CELL_OF_MASK = {0, 5, 7, 8, 6, 10, 2, 14, 4, 1, 9, 12, 11, 13, 15, 3};
    static constexpr uint32_t ACTIVE_COLOUR = 0xFFFFFFFFu;
    static constexpr uint32_t INACTIVE_COLOUR = 0xB4FFFFFFu; // white at alpha 180 (0xAABBGGRR)

    // Loads the four sheets from the "assets" folder (nothing without a graphics device; a sheet
    // that cannot be loaded is logged and its colour is not drawn).
    void LoadTextures();
    // The wires of the block renderer's view, for the camera's top-left pixel, unit by unit.
    static void Collect(const BlockRenderer& blocks, double cameraX, double cameraY, std::vector<WireDraw>& out);
    // Draws the layer when it shows this frame (visible, or shownForFrame).
    void Draw(BlockRenderer& blocks, double cameraX, double cameraY, bool shownForFrame);

    // The scripts' SetWireVisible and IsWireVisible.
    void SetVisible(bool visible) { m_visible = visible; }
    bool IsVisible() const { return m_visible; }
    bool DrewLastFrame() const { return m_drewLastFrame; }

private:
    Kelvane::TextureLocation m_texture[4];
    bool m_loaded[4] = {false, false, false, false};
    bool m_visible = false;
    bool m_drewLastFrame = false;
    std::vector<WireDraw> m_draws;
};

} // namespace RenderNS
