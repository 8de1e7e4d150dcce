// What the client draws on its logo and loading screen and behind its menus.
#include <cmath>

#include "graphics/fontsprite.h"
#include "gui/clientgui.h"
#include "graphics/graphicsdevice.h"
#include "graphics/renderstates.h"
#include "graphics/sprite.h"
#include "input/kvgamewindow.h"
#include "content/textureloadcontext.h"
#include "render/sky.h"
#include "startup/intergratedclient.h"
#include "content/loadingprogress.h"
#include "startup/loadingscreen.h"
#include "content/languagestore.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The region centred on the point, scaled by scale and turned by rotation about its centre.
void DrawSpriteCentered(Kelvane::Sprite& sprite, const Kelvane::Vector2T<float>& point,
                        const Kelvane::TextureLocation& region, float scale, float rotation)
{
    // An _id of 0 draws nothing, and the test comes before the source rectangle is looked up.
    if (region._id == 0) return;
    const Kelvane::Rect<int, unsigned int> source = GetTextureSourceRect(region);
    if (source.width == 0 || source.height == 0) return; // not decoded yet
    // The origin is half the source size after the region's own scale, so the sprite turns about
    // its middle and the middle lands on the point. A 200 by 100 source with a region scale of 2
    // gets the origin (200, 100); the scale argument is left out of it and goes to Draw
    // separately.
    const float s = static_cast<float>(region.scale);
    const Kelvane::Vector2T<float> origin(static_cast<float>(source.width) * s * 0.5f,
                                          static_cast<float>(source.height) * s * 0.5f);
    sprite.Draw(region, point, source, Kelvane::Color(255, 255, 255, 255), rotation, origin,
                Kelvane::Vector2T<float>(scale, scale), false, false, 0.0f);
}

// Both settings stay on the device after the call, as nothing here restores them. Each screen
// therefore sets them again before it draws instead of relying on what the last drawing left.
void UseAlphaBlending(Kelvane::GraphicsDevice& device)
{
    device.GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
    device.GetDepthStencilState()->SetDepthBufferEnabled(false);
}

} // namespace

// The load context is global, so "assets" is set only around this one load and replaced straight
// after; otherwise later loads would still run under it.
void IntergratedClient::LoadLogoTextures()
{
    g_textureLoadContext.Set("assets", "");
    g_textureLoadContext.Load(m_loadingImage, LOADING_IMAGE, 1);
    g_textureLoadContext.Set("", "");
}

// Covers the whole display in black with m_fade as its opacity: 0.5 gives an alpha of 127.
// UpdateLogo caps m_fade at 1 and UpdateMainMenu stops it at 0, which keeps the alpha within 0 to
// 255.
void IntergratedClient::DrawFade(const Kelvane::Size<unsigned int>& display)
{
    const int alpha = static_cast<int>(m_fade * 255.0f);
    Kelvane::g_pGraphicsDevice->DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, display.width, display.height),
                                           Kelvane::Color(0, 0, 0, alpha), 0.0f);
}

void IntergratedClient::RenderLogo()
{
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    device.Clear(LOGO_BACKGROUND);
    UseAlphaBlending(device);
    const Kelvane::Size<unsigned int> display = Kelvane::g_gameWindow.GetDisplayResolution();

    // The image pulses over 128 frames and sways over 256. The scale runs from 0.97 (frame 96) to
    // 1.09 (frame 32), the rotation from 0.03 radians at frame 0 to -0.03 at frame 128. Both wrap
    // after a full period, so there is no jump.
    const float n128 = static_cast<float>(m_logoFrame % 128);
    const float n256 = static_cast<float>(m_logoFrame % 256);
    const float scale = 1.03f + 0.06f * std::sin(2.0f * kPi * n128 / 128.0f);
    const float rotation = 0.03f * std::cos(2.0f * kPi * n256 / 256.0f);
    Kelvane::Sprite& sprite = *device.GetSprite();
    sprite.Begin(Kelvane::Sprite::Unsorted);
    DrawSpriteCentered(sprite,
                       Kelvane::Vector2T<float>(static_cast<float>(display.width / 2), static_cast<float>(display.height / 2)),
                       m_loadingImage, scale, rotation);
    // Read once, so that the status line and the bar show the same outcome within a frame.
    const bool failed = m_loadingProgress->Failed();
    if (Kelvane::FontSprite* text = device.GetFontSprite()) {
        LoadingScreen::DrawStatus(*text, display, failed ? m_loadingProgress->FailureText() : m_loadingProgress->Get(0).text,
                                  failed);
        LoadingScreen::DrawNotices(*text, display, m_loadingProgress->Notices());
    }
    // The status line and notices need the open batch, so it ends only after them and before the
    // bar, which is drawn through the device.
    sprite.End();

    LoadingScreen::Draw(device, display, m_loadingProgress->Percent(), failed);

    // Drawn last so that it darkens the logo, the texts and the bar alike.
    if (m_fade > 0.0f) DrawFade(display);
    ++m_logoFrame;
}

// Draws over what the frame already holds, as it doesn't clear. The status line is optional:
// without a font only the bar can appear.
void IntergratedClient::DrawJoinProgress(const JoinProgress::Status& status)
{
    if (!status.shown) return;
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    UseAlphaBlending(device);
    const Kelvane::Size<unsigned int> display = Kelvane::g_gameWindow.GetDisplayResolution();
    if (Kelvane::FontSprite* text = device.GetFontSprite()) {
        Kelvane::Sprite& sprite = *device.GetSprite();
        sprite.Begin(Kelvane::Sprite::Unsorted);
        LoadingScreen::DrawStatus(*text, display, LanguageStore::GetInstance().Text(status.textKey).Str(), false);
        sprite.End();
    }
    // A negative percentage means there is no progress to measure, so only the text shows; 0 still
    // draws the bar, empty.
    if (status.percent >= 0) LoadingScreen::Draw(device, display, status.percent, false);
}

void IntergratedClient::RenderMenuScreen()
{
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    // What the frame draws into (the window or the display target) has the display's size; a sky
    // that paints all of it opaquely needs no clear under it, which costs a full-screen fill.
    const Kelvane::Size<unsigned int> display = Kelvane::g_gameWindow.GetDisplayResolution();
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // The viewport must start at (0, 0) and match the display exactly, and the sky must confirm
    // that it covers that size. If one test fails, the screen is cleared, so no old pixels remain
    // where the sky doesn't paint.
    const bool skyCovers = m_menuSkyShown && bound.x == 0 && bound.y == 0 && bound.width == display.width &&
                           bound.height == display.height &&
                           m_world->MenuSky().CoversSurface(static_cast<int32_t>(display.width),
                                                            static_cast<int32_t>(display.height));
    if (skyCovers) device.DropWaitingClear();
    else device.Clear(MENU_BACKGROUND);
    UseAlphaBlending(device);
    // Sets the blending again because, when the sky is shown, this runs from within the sky's
    // Draw, after other drawing may have changed the state.
    const auto forms = [this, &device] {
        UseAlphaBlending(device);
        if (m_gui) m_gui->Draw();
    };
    // The forms go with the sky: where it is drawn into a target of its own, they are drawn
    // there too, on the renderer's faster paths, and one copy brings both into the window.
    if (m_menuSkyShown) m_world->MenuSky().Draw(forms);
    else forms();
}

void IntergratedClient::RenderInGame()
{
    const Kelvane::Size<unsigned int> window = Kelvane::g_gameWindow.GetDisplayResolution();
    m_world->Render(*Kelvane::g_pGraphicsDevice, static_cast<int32_t>(window.width), static_cast<int32_t>(window.height));
}
