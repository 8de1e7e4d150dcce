/*
 * Lets scripts draw an atlas area from settings held in one shared object: DrawScriptSprite reads
 * that object, turns away input that cannot be drawn and hands the rest to SpriteRender.
 */
#include "render/scriptsprite.h"

#include <cmath>
#include <stdexcept>

#include "graphics/atlastexturemanager.h"
#include "graphics/graphicsdevice.h"
#include "integrate/kvintegratedenv.h"
#include "render/spriterender.h"

void ScriptSpriteSettings::ResetForDrawingHook()
{
    ex = SpriteEx();
    source = CutRect();
    colour = Kelvane::Color::FromPacked(0xFFFFFFFFu);
}

ScriptSpriteSettings& SharedScriptSprite()
{
    // Built at the first call and kept for the process, so what one script leaves here is what the
    // next draw reads until it is changed or reset.
    static ScriptSpriteSettings settings;
    return settings;
}

void DrawScriptSprite(int32_t atlasAreaId, float x, float y, bool withSettings)
{
    const ScriptSpriteSettings& s = SharedScriptSprite();
    // The quiet returns come before the throws: an empty rectangle outside a render hook returns
    // without an error.
    if (atlasAreaId <= 0 || s.source.width == 0 || s.source.height == 0) return;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    Kelvane::Sprite* sprite = Kelvane::g_pSprite;
    if (device == nullptr || sprite == nullptr) return;
    // OpenGL is current on the client's main thread only (private script machines load elsewhere).
    if (Kelvane::IntegratedEnv::GetCurrentNetMode() != Kelvane::NetMode::Client)
        throw std::runtime_error("SpriteRender can only draw on the client's main thread");
    if (!sprite->IsRunning()) throw std::runtime_error("SpriteRender can only draw while the game draws (render hooks)");
    // An id from a script may name no area; the atlas would throw deep in the batcher otherwise.
    if (!device->GetAtlasTextureManager()->GetRegionManager().TryGet(static_cast<unsigned>(atlasAreaId))) return;
    const Kelvane::TextureLocation location(static_cast<unsigned>(atlasAreaId), true, 1);
    const Kelvane::Rect<int, unsigned int> source(s.source.x, s.source.y, s.source.width, s.source.height);
    // The colour applies either way; only the settings in ex depend on the flag.
    if (withSettings)
        SpriteRender::DrawEx(location, source, x, y, s.ex.ToData(), s.colour.ToPacked());
    else
        SpriteRender::Draw(location, source, x, y, s.colour.ToPacked());
}
