/*
 * Limits drawing through the device's scissor rectangle for the lifetime of an object. The
 * constructor saves the old rectangle and test flag, and the destructor puts them back, so nested
 * clips must end in reverse order. An inner clip replaces the outer rectangle and is not
 * intersected with it.
 */
#include "gui/drawclip.h"

#include <algorithm>
#include <cmath>

#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"

Kelvane::Rect<int, unsigned int> DrawClip::WindowPixels(int32_t x, int32_t y, int32_t w, int32_t h, float scale,
                                                        unsigned int windowWidth, unsigned int windowHeight)
{
    // A scale that is not positive counts as 1. With scale 2, x 15 and w 10 cover 7.5 to 12.5,
    // which becomes 7 to 13. Doubles keep x + w from overflowing.
    const double s = scale > 0.0f ? static_cast<double>(scale) : 1.0;
    const auto clampTo = [](double v, unsigned int most) {
        return static_cast<int>(std::min(std::max(v, 0.0), static_cast<double>(most)));
    };
    const int left = clampTo(std::floor(x / s), windowWidth), top = clampTo(std::floor(y / s), windowHeight);
    const int right = clampTo(std::ceil((static_cast<double>(x) + std::max(w, 0)) / s), windowWidth);
    const int bottom = clampTo(std::ceil((static_cast<double>(y) + std::max(h, 0)) / s), windowHeight);
    return Kelvane::Rect<int, unsigned int>(left, top, static_cast<unsigned int>(std::max(right - left, 0)),
                                            static_cast<unsigned int>(std::max(bottom - top, 0)));
}

DrawClip::DrawClip(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    if (!device || !device->GetSprite()) return;
    // The scissor applies when a batch is drawn, not when it is queued, so the batch is emptied
    // before each change of state.
    device->GetSprite()->Flush();
    Kelvane::RasterizerState& rasterizer = *device->GetRasterizerState();
    m_savedTest = rasterizer.GetScissorTestEnabled();
    m_savedRect = device->GetScissorRect();
    const Kelvane::Viewport& viewport = device->GetViewport();
    device->SetScissorRect(WindowPixels(x, y, width, height, Kelvane::g_gameWindow.GetScale(), viewport.bound.width,
                                        viewport.bound.height));
    rasterizer.SetScissorTestEnabled(true);
    m_active = true;
}

DrawClip::~DrawClip()
{
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    // A constructor that returned early saved nothing, so there is nothing to restore.
    if (!m_active || !device) return;
    device->GetSprite()->Flush();
    device->SetScissorRect(m_savedRect);
    device->GetRasterizerState()->SetScissorTestEnabled(m_savedTest);
}
