/*
 * Draws the sky: a vertical gradient, stars, sun or moon, clouds, parallax layers and the
 * underground's band. Update comes first, as it stores the environment and camera that all drawing
 * reads and moves the clouds and stars. Draw then computes the gradient's colours, plans layers
 * and band as lists of tiles, and uses the opaque rows of the plans to leave out what nearer
 * pictures will cover. For the menu, the gradient, tinted layer pictures and a target of the
 * view's size are kept between frames; the sky owns these by id and unloads them itself.
 */
#include "render/sky.h"

#include <algorithm>
#include <cmath>

#include "content/gamerandom.h"
#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "graphics/rendertarget.h"
#include "graphics/texturemanager.h"
#include "type/kvimageinfo.h"
#include "render/backgrounds.h"
#include "worldgen/biomes.h"

namespace BgpNS {

namespace {

constexpr double PI = 3.14159265358979323846;
// Cloud and band rows: the band shows between the surface line and the world's bottom (pixels).
constexpr int32_t BAND_TOP = 6656;
constexpr int32_t BAND_BOTTOM = 40960;

using SourceRect = Kelvane::Rect<int, unsigned int>;

// Steps of 1/65536 from 0 up to but not including 1, so a product with the view's width or height
// stays inside the view.
double Draw01() { return static_cast<double>(GameRandomDraw() & 0xFFFF) / 65536.0; }
uint32_t DrawValue() { return GameRandomDraw() & 0xFFFF; }

// The language's remainder takes the sign of a, so a negative one is moved up by m: -5 with m 32
// gives -5 and then 27. m has to be positive.
int32_t PositiveMod(int32_t a, int32_t m)
{
    const int32_t r = a % m;
    return r < 0 ? r + m : r;
}

// The clamp comes before the cast because converting a double too large for a byte is undefined.
// Fractions are cut off: 254.9 gives 254.
uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::min(std::max(v, 0.0), 255.0)); }

// Null means there is no such biome: no registry, an id of 0 or less, or one above the registry's
// maximum. Callers test the pointer before they read colours or layers from it.
const BiomeData* BiomeOf(int32_t id)
{
    if (!g_biomeRegistry || id <= 0 || id > g_biomeRegistry->MaxBiomeID()) return nullptr;
    return &g_biomeRegistry->Biome(id);
}

SourceRect SourceOf(const Kelvane::TextureLocation& location)
{
    // Location id 0 is no texture. The empty rectangle lets callers turn it away by its width and
    // height.
    if (location._id == 0) return SourceRect(0, 0, 0, 0);
    return GetTextureSourceRect(location);
}

// Layers, band and clouds are drawn at two pixels a texel. The tile, cloud and edge arithmetic
// below has the same 2 written into it, so changing the scale here alone would leave gaps or
// overlaps between tiles.
Kelvane::SpriteExData Scaled2()
{
    Kelvane::SpriteExData ex;
    ex.scaleRate = {2.0f, 2.0f};
    return ex;
}

} // namespace

Sky::Sky(bool menu) : m_menu(menu) {}

// Unloading needs the graphics device; if that is already gone, only the ids and the list are
// dropped.
Sky::~Sky()
{
    ForgetKeptGradient();
    ForgetTinted();
}

// Each texture is looked up by its id, since the manager may no longer hold it. The list is
// emptied in either case, so no stale id is used later.
void Sky::ForgetTinted()
{
    if (Kelvane::g_pGraphicsDevice) {
        Kelvane::TextureManager& textures = *Kelvane::g_pGraphicsDevice->GetTextureManager();
        for (const Tinted& tinted : m_tinted)
            if (std::shared_ptr<Kelvane::Texture> texture = textures.TryGet(tinted.texture)) textures.Unload(texture);
    }
    m_tinted.clear();
}

namespace {
// Tinted copies kept at most: the menu's biome has a few layers.
constexpr size_t kMostTinted = 8;
} // namespace

// Finds or makes a copy of the layer's picture with the layer's colour already multiplied in. True
// hands the copy over in picture, to be drawn in white; false tells the caller to draw the
// original with the colour. It is asked once for each run of rows, so from the second run on the
// copy is usually found with the right colour and only the location is filled in.
bool Sky::TintedAhead(const LayerPlan& layer, Kelvane::TextureLocation& picture)
{
    const Kelvane::Color colour = layer.colour;
    const Kelvane::ImageInfo* source = layer.pixels.get();
    // Only the menu's sky: the game's view may record its draws and replay them after the copy
    // was tinted again.
    if (!m_menu || !Kelvane::g_pGraphicsDevice || Kelvane::g_pGraphicsDevice->GetDrawProbe() || !layer.picture || !source ||
        colour.alpha != 255 || source->channelCount != 4 ||
        layer.picture->isAtlasArea || static_cast<uint64_t>(source->data.Count()) < uint64_t(source->width) * source->height * 4)
        return false;
    // White would reproduce the same pixels, so the original serves.
    if (colour.red == 255 && colour.green == 255 && colour.blue == 255) return false;
    // The whole picture is the texture, sampled texel by texel: the copy samples alike.
    const SourceRect whole = SourceOf(*layer.picture);
    Kelvane::TextureManager& textures = *Kelvane::g_pGraphicsDevice->GetTextureManager();
    const std::shared_ptr<Kelvane::Texture> original = textures.TryGet(layer.picture->_id);
    if (!original || whole.x != 0 || whole.y != 0 || whole.width != source->width || whole.height != source->height ||
        original->GetWidth() != source->width || original->GetHeight() != source->height ||
        original->GetMinFilter() != Kelvane::TextureMinFilter::Nearest ||
        original->GetMagFilter() != Kelvane::TextureMagFilter::Nearest)
        return false;
    auto found = std::find_if(m_tinted.begin(), m_tinted.end(), [&](const Tinted& t) { return t.source == layer.pixels; });
    // Copies of pictures the registry has let go since (its content reloaded) are not kept on.
    if (found == m_tinted.end() && m_tinted.size() >= kMostTinted) {
        // The whole list goes at once instead of one entry: a copy that is still wanted is made
        // again at its next use.
        ForgetTinted();
        found = m_tinted.end();
    }
    // An entry whose texture the manager no longer has counts as missing, but its slot is kept and
    // receives the new id below.
    std::shared_ptr<Kelvane::Texture> texture = found != m_tinted.end() ? textures.TryGet(found->texture) : nullptr;
    if (!texture || found->colour != colour) {
        const size_t count = size_t(source->width) * source->height * 4;
        m_tintedPixels.resize(count);
        const unsigned char* from = reinterpret_cast<const unsigned char*>(source->data.Data());
        unsigned char* to = m_tintedPixels.data();
        // The product of two steps of 255, rounded to the nearest step (it never falls halfway),
        // of every value a channel may hold under the channel's tint.
        unsigned char products[3][256];
        const unsigned int tint[3] = {colour.red, colour.green, colour.blue};
        // Adding 127 before the division rounds to the nearest step: value 200 under tint 130 is
        // 26000, plus 127 is 26127, and divided by 255 gives 102, where the bare division would
        // give 101.
        for (int c = 0; c < 3; ++c)
            for (unsigned int v = 0; v < 256; ++v) products[c][v] = static_cast<unsigned char>((v * tint[c] + 127) / 255);
        for (size_t at = 0; at < count; at += 4) {
            to[at] = products[0][from[at]];
            to[at + 1] = products[1][from[at + 1]];
            to[at + 2] = products[2][from[at + 2]];
            // Alpha is copied as it is, so the row data measured on the original also holds for
            // the copy.
            to[at + 3] = from[at + 3];
        }
        if (texture) {
            // The existing copy is repainted in place. An earlier run that used the old colour has
            // already ended its sprite batch in DrawBehindBand, so what it drew stays.
            texture->UpdateRegion(0, 0, source->width, source->height, to, source->width);
        } else {
            Kelvane::ImageInfo tinted(source->width, source->height, 4);
            std::copy(m_tintedPixels.begin(), m_tintedPixels.end(), reinterpret_cast<unsigned char*>(tinted.data.Data()));
            const unsigned int id = textures.LoadTextureFromImageInfo(tinted, Kelvane::TextureMagFilter::Nearest,
                                                                      Kelvane::TextureMinFilter::Nearest);
            // Nothing has been recorded yet when loading fails, so the list holds no entry without
            // a texture and the caller falls back to the original picture.
            if (id == 0) return false;
            if (found == m_tinted.end()) {
                m_tinted.push_back(Tinted{});
                // Growing the list may move its entries, so the iterator is taken anew.
                found = m_tinted.end() - 1;
            }
            found->source = layer.pixels;
            found->texture = id;
        }
        found->colour = colour;
    }
    found->scale = layer.picture->scale;
    picture = Kelvane::TextureLocation(found->texture, false, found->scale);
    ++m_layersTintedAhead;
    return true;
}

// Each id is set to 0 before its target is unloaded, and also when the device is gone, so the next
// frame makes new targets instead of asking for old ones. An id of 0 means that no target was
// made.
void Sky::ForgetKeptGradient()
{
    m_gradientValid = false;
    for (unsigned int* owned : {&m_gradientTarget, &m_apartTarget}) {
        const unsigned int id = *owned;
        *owned = 0;
        if (id == 0 || !Kelvane::g_pGraphicsDevice) continue;
        Kelvane::RenderTargetManager& targets = *Kelvane::g_pGraphicsDevice->GetRenderTargetManager();
        if (std::shared_ptr<Kelvane::RenderTarget> target = targets.TryGet(id)) targets.Unload(target);
    }
}

// Clearing the flag and the counter together makes the next Update fill the sky again and treat
// those clouds as just spawned. The kept gradient and the tinted copies stay, since they depend on
// colours, size and pictures and not on clouds or stars.
void Sky::Reset()
{
    m_clouds.clear();
    m_stars.clear();
    m_initialized = false;
    m_counter = 0;
}

// Adds one cloud with a random size class, picture, height and speed, or none when there are
// enough, no registry or no picture of the class. The first clouds are spread over x 0 to 2000
// whatever the view's width; later ones start 300 pixels beyond the right edge and drift in.
void Sky::SpawnCloud(bool initial)
{
    if (static_cast<int32_t>(m_clouds.size()) > MAX_CLOUDS || !g_backgroundRegistry) return;
    Cloud cloud;
    cloud.x = initial ? Draw01() * 2000.0 : m_camera.width + 300.0;
    cloud.large = DrawValue() % 10 == 9;
    const std::vector<Kelvane::TextureLocation>& list =
        cloud.large ? g_backgroundRegistry->largeClouds : g_backgroundRegistry->smallClouds;
    if (list.empty()) return;
    cloud.textureIndex = static_cast<int32_t>(DrawValue() % list.size());
    const double u = Draw01();
    // Large clouds keep out of the top of the view: u 0 gives 0.33 of its height and u near 1
    // gives 0.99. Small ones use the whole height.
    cloud.y = (cloud.large ? u * 0.66 + 0.33 : u) * m_camera.height;
    // Negative speeds go left. The draw gives -0.3 to 0.3, wind in either direction takes off a
    // quarter of its strength, and -0.4 is the slowest allowed. With a draw of 0.5 the base is 0:
    // wind 4 makes it -1.0, no wind is held at -0.4.
    cloud.speed = std::min(Draw01() * 0.6 - 0.3 - std::fabs(m_env.windSpeed) * 0.25, -0.4);
    const SourceRect source = SourceOf(list[static_cast<size_t>(cloud.textureIndex)]);
    // Sizes are kept in drawn pixels, twice the texels, because Update compares x plus width with
    // the view's left edge.
    cloud.width = static_cast<int32_t>(source.width) * 2;
    cloud.height = static_cast<int32_t>(source.height) * 2;
    m_clouds.push_back(cloud);
}

// A star keeps the place it gets here, chosen for the view's size at that moment; Update only
// turns and scales it.
void Sky::SpawnStar()
{
    if (static_cast<int32_t>(m_stars.size()) > MAX_STARS || !g_backgroundRegistry || g_backgroundRegistry->stars.empty())
        return;
    const std::vector<Kelvane::TextureLocation>& list = g_backgroundRegistry->stars;
    Star star;
    star.textureIndex = static_cast<int32_t>(DrawValue() % list.size());
    star.x = Draw01() * m_camera.width;
    star.y = Draw01() * m_camera.height;
    star.angle = Draw01() * 20.0;
    star.spin = Draw01() * 0.05 - 0.025;
    star.phase = static_cast<double>(DrawValue() % 32);
    const SourceRect source = SourceOf(list[static_cast<size_t>(star.textureIndex)]);
    star.width = static_cast<int32_t>(source.width);
    star.height = static_cast<int32_t>(source.height);
    m_stars.push_back(star);
}

// The environment and camera are stored before anything is spawned, since SpawnCloud and SpawnStar
// take the wind and the view's size from them. The first call, and the first after Reset, also
// fills the sky.
void Sky::Update(const SkyEnvironment& environment, const SkyCamera& camera)
{
    m_env = environment;
    m_camera = camera;
    if (!m_initialized) {
        m_initialized = true;
        for (int32_t k = 0; k < MAX_CLOUDS; ++k) SpawnCloud(true);
        for (int32_t k = 0; k < MAX_STARS; ++k) SpawnStar();
    }
    for (Star& star : m_stars) {
        star.angle += star.spin;
        // k walks through 0 to 99 and starts over, so a star's scale swings between 0.25 and 0.75
        // once in 100 updates: k 25 gives 0.75 and k 75 gives 0.25. The phase sets stars apart
        // from one another.
        const int32_t k = static_cast<int32_t>(star.ticks + star.phase) % 100;
        star.ticks += 1;
        star.scale = static_cast<float>(std::sin(k * 2.0 * PI / 100.0) * 0.25 + 0.5);
    }
    // Clouds spawned in this update start drifting in the next.
    const size_t live = m_initialized && m_counter == 0 ? 0 : m_clouds.size();
    // Every 40th update tries to add a cloud. The count of moving clouds was taken before it, and
    // the new cloud goes to the end of the list, so the loop below leaves it alone. At counter 0
    // that count is 0 and the fresh sky stands still for one update.
    if (m_counter % 40 == 0) SpawnCloud(false);
    for (size_t k = 0; k < live; ++k) m_clouds[k].x += m_clouds[k].speed;
    // A cloud is dropped once its right end is left of the view, which makes room for a new one at
    // the right.
    m_clouds.erase(std::remove_if(m_clouds.begin(), m_clouds.end(), [](const Cloud& c) { return c.x + c.width < 0; }),
                   m_clouds.end());
    m_counter += 1;
}

// Sets m_top and m_bottom for this frame. Off the surface, or without a known biome, they keep
// Rgb's default. It has to run before the layers are planned, because their tint is derived from
// m_top, and before the kept gradient is compared with these colours.
void Sky::ComputeGradient()
{
    const int32_t surface = g_wellKnownBiomes.surface;
    m_top = m_bottom = Rgb();
    if (m_env.background != surface || surface == 0) return;
    const BiomeData* biome = BiomeOf(m_env.biome);
    if (!biome) return;
    Rgb top, bottom;
    SkyColors(*biome, m_env.dayTime, m_env.isOnWeather, m_env.weatherRate, m_env.flash, m_menu, top, bottom);
    if (m_env.background != m_env.prevBackground || m_env.biome != m_env.prevBiome) {
        Rgb ptop, pbottom;
        const BiomeData* previous = BiomeOf(m_env.prevBiome);
        if (m_env.prevBackground == surface && previous)
            SkyColors(*previous, m_env.dayTime, m_env.isOnWeather, m_env.weatherRate, m_env.flash, m_menu, ptop, pbottom);
        // f is the share of the new colours: skyFade 16 gives 0, all previous, and skyFade 0 gives
        // 1, all current. A channel going from 100 to 200 at skyFade 12 has f 0.25 and becomes
        // 125. If the previous view was not the surface, the fade starts from Rgb's default.
        const double f = (16 - m_env.skyFade) * 0.0625;
        const auto fade = [f](uint8_t p, uint8_t c) { return static_cast<uint8_t>(static_cast<int32_t>(p + (c - p) * f)); };
        top = Rgb{fade(ptop.r, top.r), fade(ptop.g, top.g), fade(ptop.b, top.b)};
        bottom = Rgb{fade(pbottom.r, bottom.r), fade(pbottom.g, bottom.g), fade(pbottom.b, bottom.b)};
    }
    m_top = top;
    m_bottom = bottom;
}

// Puts the sun, and in the second half of the day the moon, on an arc from 135 down to 45 degrees.
// For a view 1280 wide the radius is 1040: at time 0 the centre is near x -95, y 365, and at 21600
// the angle is 90 degrees, which gives the middle of the view at y 60, the highest point.
void Sky::SunCentre(int32_t viewWidth, int32_t dayTime, double& x, double& y, bool& isSun)
{
    const double radius = std::trunc(viewWidth * 0.5 * 0.125 * 13);
    // Times before 0 or past a day wrap into 0 to 86399, so any day count works. 43200 itself
    // still belongs to the sun, at the end of its arc.
    const double t = static_cast<double>(PositiveMod(dayTime, 86400));
    isSun = t <= 43200;
    const double a = 3 * PI / 4 - (isSun ? t : t - 43200) / 43200 * PI / 2;
    x = std::cos(a) * radius + viewWidth / 2;
    y = radius + 60 - std::sin(a) * radius;
}

// Measured against the camera of the last Update, so a surface resized since then is compared with
// the old view.
bool Sky::CoversSurface(int32_t width, int32_t height) const
{
    return width > 0 && height > 0 && m_camera.width >= width && m_camera.height >= height;
}

// Draws the tiles of one picture in up to two passes: rows known to be opaque without blending,
// then the visible rows above them with blending; clear rows are skipped. The caller must have
// begun a sprite batch with ordinary alpha blending. The batch may be ended and begun again in
// here, but it is running with that blending again on return.
void Sky::DrawTiles(Kelvane::Sprite& sprite, const Kelvane::TextureLocation& picture, const PictureRows& rows,
                    int32_t pictureHeight, const std::vector<Tile>& tiles, const Kelvane::Color& colour, float z)
{
    const Kelvane::SpriteExData ex = Scaled2();
    // Source columns c0..c1 of a tile, its rows from..to.
    const auto draw = [&](const Tile& tile, int32_t c0, int32_t c1, int32_t from, int32_t to) {
        if (to <= from || c1 <= c0) return;
        // A part cut from a tile moves by two pixels for each texel left out: row 10 of a tile
        // that starts at row 4 and stands at y 0 is drawn at y 12.
        sprite.Draw(picture,
                    Kelvane::Vector2T<float>(tile.x + 2.0f * static_cast<float>(c0 - tile.sx),
                                             tile.y + 2.0f * static_cast<float>(from - tile.sy)),
                    SourceRect(c0, from, static_cast<unsigned int>(c1 - c0), static_cast<unsigned int>(to - from)), colour,
                    ex, z);
    };
    // Row data counts only if it was measured on a picture of this height. Without it whole tiles
    // are drawn blended, which suits any picture.
    const bool known = m_splitRows && rows.height == pictureHeight && pictureHeight > 0;
    if (!known) {
        for (const Tile& tile : tiles) draw(tile, tile.sx, tile.ex, tile.sy, tile.ey);
        return;
    }
    // A clear row adds nothing; an opaque row under an opaque colour replaces what it covers,
    // blended or not. Tiles lie side by side, so drawing one part of all before the other keeps
    // every pixel. Each tile goes in runs of column strips that share their rows.
    const bool opaque = colour.alpha == 255;
    const int32_t strip = PictureRows::STRIP;
    const size_t strips = rows.stripVisibleTop.size();
    const bool byStrip = strips > 0 && rows.stripOpaqueTop.size() == strips;
    // Hands part each stretch of columns together with its first visible and first opaque row.
    // Neighbouring strips with equal rows are joined into one call to save quads. The next strip
    // begins past c0, so every round moves on and the loop ends.
    const auto eachRun = [&](const Tile& tile, const auto& part) {
        int32_t c0 = tile.sx;
        while (c0 < tile.ex) {
            const size_t s = static_cast<size_t>(c0 / strip);
            if (!byStrip || s >= strips) {
                // Columns the strips do not know: the picture's rows hold for them only if it
                // has no strips at all.
                part(c0, tile.ex, byStrip ? 0 : rows.visibleTop, byStrip ? INT32_MAX : rows.opaqueTop);
                return;
            }
            const int32_t visible = rows.stripVisibleTop[s], solid = rows.stripOpaqueTop[s];
            size_t n = s + 1;
            while (n < strips && rows.stripVisibleTop[n] == visible && rows.stripOpaqueTop[n] == solid) ++n;
            const int32_t c1 = std::min(tile.ex, static_cast<int32_t>(n) * strip);
            part(c0, c1, visible, solid);
            c0 = c1;
        }
    };
    // The first row drawn without blending, held inside the tile's visible rows. For a tile of
    // rows 0 to 100 with visible 20 and solid 60 it is 60; a solid of INT32_MAX, meaning no opaque
    // row, is held at 100. The tile's end therefore means that nothing of it is opaque, as it also
    // does for a translucent colour.
    const auto opaqueFrom = [&](const Tile& tile, int32_t visible, int32_t solid) {
        return opaque ? std::min(std::max(solid, std::max(tile.sy, visible)), tile.ey) : tile.ey;
    };
    // A first walk only asks whether an opaque part exists, because the other blend state costs
    // ending and restarting the batch.
    bool anyOpaque = false;
    for (const Tile& tile : tiles)
        eachRun(tile, [&](int32_t, int32_t, int32_t visible, int32_t solid) {
            anyOpaque = anyOpaque || opaqueFrom(tile, visible, solid) < tile.ey;
        });
    if (anyOpaque) {
        Kelvane::BlendState& blend = *Kelvane::g_pGraphicsDevice->GetBlendState();
        // The batch ends before the blend state changes, so sprites already in it are not drawn
        // with the wrong state; the same holds on the way back.
        sprite.End();
        blend.SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
        sprite.Begin(Kelvane::Sprite::Unsorted);
        for (const Tile& tile : tiles)
            eachRun(tile, [&](int32_t c0, int32_t c1, int32_t visible, int32_t solid) {
                draw(tile, c0, c1, opaqueFrom(tile, visible, solid), tile.ey);
            });
        sprite.End();
        blend.SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        sprite.Begin(Kelvane::Sprite::Unsorted);
    }
    // The blended pass stops at the row where the opaque one began, so no texel is drawn twice.
    for (const Tile& tile : tiles)
        eachRun(tile, [&](int32_t c0, int32_t c1, int32_t visible, int32_t solid) {
            draw(tile, c0, c1, std::max(tile.sy, visible), opaqueFrom(tile, visible, solid));
        });
}

// Gives the target that the menu's whole sky is first drawn into, made on demand and resized with
// the view. Null means the sky goes straight to the surface that is bound.
std::shared_ptr<Kelvane::RenderTarget> Sky::TargetApart(Kelvane::GraphicsDevice& device, int32_t limitTop,
                                                         int32_t limitBottom)
{
    const int32_t W = m_camera.width, H = m_camera.height;
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // The menu's whole sky over the whole window, which it paints every pixel of: the target's
    // pixels left from the frame before are all painted over before the copy. Nothing rehearses
    // its draws, no scissor cuts it and no depth test reads what it would write.
    // Its gradient goes in by the kept one.
    if (!m_menu || !m_drawApart || !m_keepGradient || W <= 0 || H <= 0 || limitTop > 0 || limitBottom < H ||
        device.GetDrawProbe() || device.HasRenderTargetBound() || device.GetRasterizerState()->GetScissorTestEnabled() ||
        device.GetDepthStencilState()->GetDepthBufferEnabled() || bound.x != 0 || bound.y != 0 ||
        bound.width != static_cast<unsigned int>(W) || bound.height != static_cast<unsigned int>(H))
        return nullptr;
    const unsigned int w = static_cast<unsigned int>(W), h = static_cast<unsigned int>(H);
    Kelvane::RenderTargetManager& targets = *device.GetRenderTargetManager();
    std::shared_ptr<Kelvane::RenderTarget> target = targets.TryGet(m_apartTarget);
    if (!target) {
        m_apartTarget = targets.LoadRenderTarget(w, h, false, static_cast<Kelvane::SurfaceFormat>(0),
                                                 Kelvane::DepthFormat::None, 0,
                                                 Kelvane::RenderTargetUsage::PreserveContents);
        target = targets.TryGet(m_apartTarget);
    } else if (target->GetWidth() != w || target->GetHeight() != h) {
        target->SetSize(w, h);
    }
    return target;
}

void Sky::Draw(int32_t limitTop, int32_t limitBottom) { DrawWith(limitTop, limitBottom, nullptr); }

// The limits 0 and INT32_MAX ask for the whole view, as DrawSky holds them to its height. An empty
// function becomes a null pointer, so DrawWith has one thing to test.
void Sky::Draw(const std::function<void()>& over) { DrawWith(0, INT32_MAX, over ? &over : nullptr); }

// Draws the sky and then runs over, both into the same surface: the bound one or, where
// TargetApart gives one, the target that is copied to the window at the end. over runs while that
// target is still bound, so its drawing is part of the copy.
void Sky::DrawWith(int32_t limitTop, int32_t limitBottom, const std::function<void()>* over)
{
    if (!Kelvane::g_pGraphicsDevice) return;
    Kelvane::GraphicsDevice& device = *Kelvane::g_pGraphicsDevice;
    const std::shared_ptr<Kelvane::RenderTarget> apart = TargetApart(device, limitTop, limitBottom);
    if (!apart) {
        DrawSky(device, limitTop, limitBottom);
        if (over) (*over)();
        return;
    }
    apart->Bind();
    DrawSky(device, limitTop, limitBottom);
    if (over) (*over)();
    apart->UnBind();
    // Unblended and whole: the window's pixels become the target's.
    if (device.CopyRenderTarget(*apart)) ++m_framesApart;
}

// Works from far to near. The gradient's colours come first since layer plans read them, and the
// band is planned before anything is drawn, to learn which rows it will hide. Then come the things
// behind the band and last the band itself. Only rows between the limits need to be right.
void Sky::DrawSky(Kelvane::GraphicsDevice& device, int32_t limitTop, int32_t limitBottom)
{
    Kelvane::Sprite& sprite = *device.GetSprite();
    const float z = m_menu ? 0.0f : 0.2f;
    const int32_t H = m_camera.height;
    // Every draw passes whatever depth is already there, so within the sky the order of drawing
    // alone decides.
    device.GetDepthStencilState()->SetDepthBufferFunction(Kelvane::CompareFunction::Always);
    device.GetDepthStencilState()->SetDepthBufferWriteEnabled(true);

    ComputeGradient();
    const int32_t surface = g_wellKnownBiomes.surface;
    const int32_t nether = g_wellKnownBiomes.netherLayer;
    const int32_t b = m_env.background, i = m_env.biome, pb = m_env.prevBackground, pi = m_env.prevBiome;
    const double f = m_env.skyFade / 16.0;
    const bool changing = b != pb || i != pi;
    const bool hasBand = b != 0 && (b == surface || b == g_wellKnownBiomes.underground || b == nether);
    const bool twoBands = pb != 0 && pi != 0 && pb != -1 && changing;

    // What an opaque band covers from the view's top or down to its bottom, nothing beneath it
    // shows: the sky behind it is drawn only over the rows left (the scissor keeps the pixels of
    // whatever it draws; the rows it cuts are painted over).
    int32_t shownTop = 0, shownBottom = H;
    // Only a single band can hide what is behind it, as two bands fade into each other. DrawBand
    // plans it again later, so using m_band here disturbs nothing.
    if (hasBand && !twoBands && PlanBand(b, i, 1.0) && m_band.opaque) {
        // In a view 720 high, a band from 500 to 1300 reaches the bottom, so the sky is needed
        // only down to 500. A band that covers the whole view leaves nothing to draw behind it.
        // One that ends inside the view on both sides changes nothing, since the rows left would
        // not be one range.
        if (m_band.top <= 0 && m_band.bottom >= H) shownBottom = 0;
        else if (m_band.top <= 0) shownTop = std::max(shownTop, m_band.bottom);
        else if (m_band.bottom >= H) shownBottom = std::min(shownBottom, m_band.top);
    }
    // The rows the caller's later drawing paints over.
    const int32_t limitedTop = std::max(limitTop, 0), limitedBottom = std::min(limitBottom, H);
    shownTop = std::max(shownTop, limitedTop);
    shownBottom = std::min(shownBottom, limitedBottom);
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // A scissor of someone else's, or a view not at the surface's corner, is left alone.
    const bool mayCut = !rasterizer.GetScissorTestEnabled() && bound.x == 0 && bound.y == 0;
    if (shownBottom > shownTop) DrawBehindBand(device, sprite, z, shownTop, shownBottom, mayCut);

    if (!hasBand || limitedBottom <= limitedTop) return;
    const bool limited = mayCut && (limitedTop > 0 || limitedBottom < H);
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    if (limited) {
        rasterizer.SetScissorTestEnabled(true);
        device.SetScissorRect(Kelvane::Rect<int, unsigned int>(0, limitedTop,
                                                               static_cast<unsigned int>(std::max(m_camera.width, 0)),
                                                               static_cast<unsigned int>(limitedBottom - limitedTop)));
    }
    sprite.Begin(Kelvane::Sprite::Unsorted);
    // The old band has weight f and the new one 1 - f: skyFade 4 gives 0.25 and 0.75, which
    // outside the menu are alphas 63 and 191. The new band is drawn over the old.
    if (twoBands) {
        DrawBand(sprite, pb, pi, f, z);
        DrawBand(sprite, b, i, 1 - f, z);
    } else {
        DrawBand(sprite, b, i, 1.0, z);
    }
    sprite.End();
    if (limited) {
        rasterizer.SetScissorTestEnabled(false);
        device.SetScissorRect(scissor);
    }
}

// A false answer only costs time: DrawBehindBand then paints the gradient afresh and keeps no copy
// of it.
bool Sky::GradientKeepable(Kelvane::GraphicsDevice& device, bool mayCut) const
{
    const int32_t W = m_camera.width, H = m_camera.height;
    const Kelvane::Rect<int, unsigned int>& bound = device.GetViewport().bound;
    // The menu's sky drawn straight into the window, or into its own target only, over the whole
    // viewport, with nothing rehearsing its draws and no depth test (a copy writes no depth).
    const bool bare = !device.HasRenderTargetBound() || (device.GetRenderTargetDepth() == 1 && m_apartTarget != 0 &&
                                                         device.IsRenderTargetBound(m_apartTarget));
    return m_menu && m_keepGradient && mayCut && W > 0 && H > 0 && !device.GetDrawProbe() && bare &&
           !device.GetDepthStencilState()->GetDepthBufferEnabled() && bound.width == static_cast<unsigned int>(W) &&
           bound.height == static_cast<unsigned int>(H);
}

// Copies the kept gradient into every current run. Size, both colours and the rows must match what
// was kept. False may come after some runs were already copied, so the caller then has to paint
// all of them. counted is false where the gradient was drawn in this same frame, so the counter
// tells only of real reuse.
bool Sky::GradientPutBack(Kelvane::GraphicsDevice& device, bool counted)
{
    const unsigned int w = static_cast<unsigned int>(m_camera.width), h = static_cast<unsigned int>(m_camera.height);
    const std::shared_ptr<Kelvane::RenderTarget> target = device.GetRenderTargetManager()->TryGet(m_gradientTarget);
    if (!m_gradientValid || !target || target->GetWidth() != w || target->GetHeight() != h || m_keptTop != m_top ||
        m_keptBottom != m_bottom)
        return false;
    // Every run lies inside rows that were kept.
    for (const RowRun& run : m_runs) {
        // A run must fit in a single kept run. With 0 to 300 and 400 to 720 kept, 0 to 200 passes,
        // but 250 to 450 fails, since rows 300 to 399 of the target hold no gradient.
        const bool inside = std::any_of(m_keptRuns.begin(), m_keptRuns.end(), [&](const RowRun& kept) {
            return kept.top <= run.top && run.bottom <= kept.bottom;
        });
        if (!inside) return false;
    }
    for (const RowRun& run : m_runs)
        if (!device.RestoreFrom(*target, Kelvane::Rect<int, unsigned int>(0, run.top, w,
                                                                          static_cast<unsigned int>(run.bottom - run.top))))
            return false;
    if (counted) ++m_gradientRestores;
    return true;
}

// A new or resized target holds no usable gradient; both callers clear m_gradientValid before they
// write into it.
std::shared_ptr<Kelvane::RenderTarget> Sky::KeptGradientTarget(Kelvane::GraphicsDevice& device)
{
    const unsigned int w = static_cast<unsigned int>(m_camera.width), h = static_cast<unsigned int>(m_camera.height);
    Kelvane::RenderTargetManager& targets = *device.GetRenderTargetManager();
    std::shared_ptr<Kelvane::RenderTarget> target = targets.TryGet(m_gradientTarget);
    if (!target) {
        m_gradientTarget = targets.LoadRenderTarget(w, h, false, static_cast<Kelvane::SurfaceFormat>(0),
                                                    Kelvane::DepthFormat::None, 0,
                                                    Kelvane::RenderTargetUsage::PreserveContents);
        target = targets.TryGet(m_gradientTarget);
    } else if (target->GetWidth() != w || target->GetHeight() != h) {
        target->SetSize(w, h);
    }
    return target;
}

// Copies the gradient just painted, so it has to run before stars or layers are drawn over it. The
// valid flag is cleared first and set last: a failure on the way leaves the copy marked as
// unusable.
void Sky::KeepGradient(Kelvane::GraphicsDevice& device)
{
    m_gradientValid = false;
    if (m_runs.empty()) return;
    const unsigned int w = static_cast<unsigned int>(m_camera.width);
    const std::shared_ptr<Kelvane::RenderTarget> target = KeptGradientTarget(device);
    if (!target) return;
    // One copy from the first run's top to the last one's bottom; only the runs' rows hold the
    // gradient (a nearer layer paints the rows between later).
    const int32_t top = m_runs.front().top, bottom = m_runs.back().bottom;
    if (!device.KeepFrameIn(*target, Kelvane::Rect<int, unsigned int>(0, top, w, static_cast<unsigned int>(bottom - top))))
        return;
    m_keptRuns = m_runs;
    m_keptTop = m_top;
    m_keptBottom = m_bottom;
    m_gradientValid = true;
}

// Builds the kept gradient from a column one pixel wide and then puts it back into apart. apart
// must be bound on entry and is bound again on every return, which the caller's own UnBind relies
// on. False means that the caller has to paint the runs in full.
bool Sky::GradientFromColumn(Kelvane::GraphicsDevice& device, Kelvane::RenderTarget& apart, const unsigned int (&corners)[4],
                             float z)
{
    const int32_t W = m_camera.width, H = m_camera.height;
    const std::shared_ptr<Kelvane::RenderTarget> kept = KeptGradientTarget(device);
    if (!kept || m_runs.empty()) return false;
    m_gradientValid = false;
    // Into the window, the first column of each run only: its colours change down the view and
    // not across it, so every column of a row is the first one's.
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const bool scissored = rasterizer.GetScissorTestEnabled();
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    apart.UnBind();
    rasterizer.SetScissorTestEnabled(true);
    for (const RowRun& run : m_runs) {
        // Only the scissor narrows the drawing to one column; the quad still spans the view, so
        // each row gets the colour it would have in a full painting.
        device.SetScissorRect(Kelvane::Rect<int, unsigned int>(0, run.top, 1, static_cast<unsigned int>(run.bottom - run.top)));
        device.DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, static_cast<unsigned int>(W), static_cast<unsigned int>(H)),
                          corners, z);
    }
    const int32_t top = m_runs.front().top, bottom = m_runs.back().bottom;
    const bool column = device.KeepFrameIn(*kept, Kelvane::Rect<int, unsigned int>(0, top, 1, static_cast<unsigned int>(bottom - top)));
    apart.Bind();
    rasterizer.SetScissorTestEnabled(scissored);
    device.SetScissorRect(scissor);
    if (!column) return false;
    // The column spread across the view inside the kept target by copies, each twice as wide as
    // the one before: copies of memory where a draw would shade every pixel.
    kept->Bind();
    bool spread = true;
    // For a view 1280 wide the copies start at columns 1, 2, 4 and so on up to 1024. The last one
    // is cut to the 256 columns still missing, so 11 copies fill the view.
    for (int32_t filled = 1; spread && filled < W; filled *= 2) {
        const int32_t n = std::min(filled, W - filled);
        spread = device.CopyInsideTarget(
            Kelvane::Rect<int, unsigned int>(0, top, static_cast<unsigned int>(n), static_cast<unsigned int>(bottom - top)),
            filled, top);
    }
    kept->UnBind();
    if (!spread) return false;
    m_keptRuns = m_runs;
    m_keptTop = m_top;
    m_keptBottom = m_bottom;
    m_gradientValid = true;
    return GradientPutBack(device, false);
}

// Fills m_runs with the shown rows that no layer from index k on covers opaquely, ordered from the
// top and without overlap. Each call replaces the runs of the one before, and the gradient, the
// clouds and the layers read them, so they must be used before the next call.
void Sky::ShownRuns(size_t k, int32_t shownTop, int32_t shownBottom, bool mayCut)
{
    m_runs.clear();
    if (shownBottom <= shownTop) return;
    // Where the scissor may not be used, rows cannot be left out, so the whole range is one run.
    if (!mayCut || !m_splitRows) {
        m_runs.push_back(RowRun{shownTop, shownBottom});
        return;
    }
    // The nearer layers' opaque rows, from the top: what lies between them is left.
    m_covers.clear();
    for (size_t n = k; n < m_layerCount; ++n) {
        const LayerPlan& layer = m_layers[n];
        if (layer.opaqueTop < layer.opaqueBottom) m_covers.push_back(RowRun{layer.opaqueTop, layer.opaqueBottom});
    }
    std::sort(m_covers.begin(), m_covers.end(), [](const RowRun& a, const RowRun& b) { return a.top < b.top; });
    // Sorted by their tops, the covers need a single walk. With rows 0 to 720 shown and covers 300
    // to 400 and 350 to 500, the run 0 to 300 is added, from moves to 400 and then 500, and the
    // last run is 500 to 720.
    int32_t from = shownTop;
    for (const RowRun& cover : m_covers) {
        if (cover.top > from) m_runs.push_back(RowRun{from, std::min(cover.top, shownBottom)});
        from = std::max(from, cover.bottom);
        // Returning here keeps an empty or reversed last run from being added.
        if (from >= shownBottom) return;
    }
    m_runs.push_back(RowRun{from, shownBottom});
}

// Plans every layer before drawing anything, since each thing is drawn only over the rows that no
// nearer layer will cover. Then it paints the gradient, the stars, sun or moon and clouds, and the
// layers in planned order.
void Sky::DrawBehindBand(Kelvane::GraphicsDevice& device, Kelvane::Sprite& sprite, float z, int32_t shownTop,
                         int32_t shownBottom, bool mayCut)
{
    const int32_t W = m_camera.width;
    const int32_t H = m_camera.height;
    const int32_t surface = g_wellKnownBiomes.surface;
    const bool onSurface = surface != 0 && m_env.background == surface;
    const int32_t b = m_env.background, i = m_env.biome, pb = m_env.prevBackground, pi = m_env.prevBiome;
    const double f = m_env.skyFade / 16.0;
    const bool changing = b != pb || i != pi;
    // Only the count starts over; the entries stay in m_layers, so their tile lists keep their
    // memory from frame to frame.
    m_layerCount = 0;
    if (onSurface) {
        // During a change between two surface biomes the old layers are planned first with weight
        // f and the new ones after them with 1 - f, so the new ones are drawn over the old.
        if (changing && pb == surface && pi != 0) {
            PlanParallaxLayers(pb, pi, f);
            PlanParallaxLayers(b, i, 1 - f);
        } else {
            PlanParallaxLayers(b, i, 1.0);
        }
    }
    const int32_t nether = g_wellKnownBiomes.netherLayer;
    if (nether != 0 && b == nether) PlanParallaxLayers(b, g_wellKnownBiomes.nether, 1.0);

    // The scissor over rows from..to: none when they are the whole view.
    Kelvane::RasterizerState& rasterizer = *device.GetRasterizerState();
    const Kelvane::Rect<int, unsigned int> scissor = device.GetScissorRect();
    // Rows that make up the whole view switch the scissor off instead of setting it. Without
    // permission to cut, the state is left untouched.
    const auto rows = [&](int32_t from, int32_t to) {
        if (!mayCut) return;
        const bool cutting = from > 0 || to < H;
        rasterizer.SetScissorTestEnabled(cutting);
        if (cutting)
            device.SetScissorRect(Kelvane::Rect<int, unsigned int>(0, from, static_cast<unsigned int>(std::max(W, 0)),
                                                                   static_cast<unsigned int>(std::max(to - from, 0))));
    };

    ShownRuns(0, shownTop, shownBottom, mayCut);
    if (!m_runs.empty()) {
        const unsigned int top = Kelvane::Color(m_top.r, m_top.g, m_top.b, 255).ToPacked();
        const unsigned int low = Kelvane::Color(m_bottom.r, m_bottom.g, m_bottom.b, 255).ToPacked();
        // The corners differ only from top to bottom. GradientFromColumn depends on this when it
        // spreads one column over the view.
        const unsigned int corners[4] = {top, low, top, low};
        // Each run is painted with the whole view's gradient cut by the scissor, so every row keeps
        // the colour it has in one quad over the view.
        device.GetBlendState()->SetBlend(Kelvane::Blend::One, Kelvane::Blend::Zero);
        // The menu's gradient changes only with its colours: kept after it was drawn, it is put
        // back by copying while they hold.
        const bool keepable = GradientKeepable(device, mayCut);
        // The cheapest way comes first: put the kept gradient back, then build it from one column
        // when drawing apart, and only then paint the runs in full.
        if (!keepable || !GradientPutBack(device)) {
            // Drawn apart, the gradient still goes into the window and is copied from there: the
            // renderer's paths into a target without depth interpolate its colours a step apart
            // in places.
            const bool intoApart = keepable && m_apartTarget != 0 && device.IsRenderTargetBound(m_apartTarget);
            const std::shared_ptr<Kelvane::RenderTarget> apart =
                intoApart ? device.GetRenderTargetManager()->TryGet(m_apartTarget) : nullptr;
            const auto paint = [&] {
                for (const RowRun& run : m_runs) {
                    rows(run.top, run.bottom);
                    // Opaque: blending it would only read what it covers.
                    device.DrawRect2D(Kelvane::Rect<float, unsigned int>(0, 0, static_cast<unsigned int>(std::max(W, 0)),
                                                                         static_cast<unsigned int>(std::max(H, 0))),
                                      corners, z);
                }
            };
            // When the column fails, the target is unbound so that the painting goes into the
            // window and is kept from there. After that the target is bound again and receives the
            // kept gradient, or a painting of its own if even that fails.
            if (!apart || !GradientFromColumn(device, *apart, corners, z)) {
                if (apart) apart->UnBind();
                paint();
                if (keepable) KeepGradient(device);
                if (apart) {
                    apart->Bind();
                    if (!GradientPutBack(device, false)) paint();
                }
            }
        }
        // The gradient was painted unblended. Stars, clouds and DrawTiles below expect ordinary
        // alpha blending.
        device.GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        // Stars, the sun and clouds are small: one pass over all the runs costs less than one a
        // run, and what they leave between runs a nearer layer paints over opaquely.
        rows(m_runs.front().top, m_runs.back().bottom);
        if (onSurface) {
            sprite.Begin(Kelvane::Sprite::ByTexture);
            DrawStars(sprite, z);
            sprite.End();
            // The sun or moon is added to the sky behind it, so black texels of its picture leave
            // that sky unchanged.
            device.GetBlendState()->SetBlend(Kelvane::Blend::One, Kelvane::Blend::One);
            sprite.Begin(Kelvane::Sprite::Unsorted);
            DrawSunOrMoon(sprite, z);
            sprite.End();
            device.GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        }
        sprite.Begin(Kelvane::Sprite::ByTexture);
        // The clouds read m_runs, which still holds the gradient's runs here; the layer loop below
        // replaces them.
        if (onSurface) DrawClouds(sprite, z, mayCut && m_splitRows);
        sprite.End();
    }

    for (size_t k = 0; k < m_layerCount; ++k) {
        const LayerPlan& layer = m_layers[k];
        // Counting from k + 1 leaves the layer itself out of the covers, since otherwise its own
        // opaque rows would be cut away.
        ShownRuns(k + 1, shownTop, shownBottom, mayCut);
        for (const RowRun& run : m_runs) {
            // A run wholly above or below the layer's tiles would only cost an empty batch.
            if (run.bottom <= layer.drawnTop || run.top >= layer.drawnBottom) continue;
            rows(run.top, run.bottom);
            sprite.Begin(Kelvane::Sprite::Unsorted);
            Kelvane::TextureLocation tinted;
            // The copy has the tint in its pixels, so it is drawn in white; the layer's colour
            // would darken it a second time.
            if (m_splitRows && TintedAhead(layer, tinted))
                DrawTiles(sprite, tinted, *layer.rows, layer.h, layer.tiles, Kelvane::Color(255, 255, 255, 255), z);
            else
                DrawTiles(sprite, *layer.picture, *layer.rows, layer.h, layer.tiles, layer.colour, z);
            sprite.End();
        }
    }
    // Cutting was allowed only if the scissor test was off on entry, so switching it off and
    // setting the old rectangle restores the state fully.
    if (mayCut) {
        rasterizer.SetScissorTestEnabled(false);
        device.SetScissorRect(scissor);
    }
}

namespace {

// How far the light is from night (0.1 and below) to full day (1).
double DayFraction(double light) { return 1 - (1 - light) / 0.9; }

} // namespace

// Light 1 gives alpha 0 and light 0.1 gives 160; light 0 goes beyond that to 177. The lower bound
// keeps light above 1 from making the alpha negative.
int Sky::StarAlpha(double light) { return static_cast<int>(std::max(0.0, 160 - DayFraction(light) * 160)); }

// Light 1 gives grey 255 with alpha 140, and light 0.1 gives grey 35 with alpha 100, so clouds are
// darker and thinner at night.
Kelvane::Color Sky::CloudColor(double light)
{
    const double n = DayFraction(light);
    const int grey = static_cast<int>(n * 220 + 35) & 0xFF;
    return Kelvane::Color(grey, grey, grey, 100 + static_cast<int>(n * 40));
}

void Sky::DrawStars(Kelvane::Sprite& sprite, float z)
{
    if (!g_backgroundRegistry) return;
    const int alpha = StarAlpha(m_env.light);
    if (alpha == 0) return;
    const Kelvane::Color colour(255, 255, 255, alpha);
    for (const Star& star : m_stars) {
        const auto& list = g_backgroundRegistry->stars;
        // The index was chosen when the star was spawned. The check keeps it from reading past the
        // list if the registry holds fewer stars by now.
        if (star.textureIndex < 0 || static_cast<size_t>(star.textureIndex) >= list.size()) continue;
        Kelvane::SpriteExData ex;
        ex.scaleRate = {star.scale, star.scale};
        ex.origin = {star.width * 0.5f, star.height * 0.5f};
        ex.angle = static_cast<float>(star.angle);
        // The scale's share is taken off here and added again in the call through origin times
        // scale. For a star 16 wide, star.x + 8 remains at any scale, so the position handed over
        // does not wander as the star twinkles.
        const float x = static_cast<float>(star.width / 2 + star.x - star.width * star.scale * 0.5);
        const float y = static_cast<float>(star.y - star.height * star.scale * 0.5);
        sprite.Draw(list[static_cast<size_t>(star.textureIndex)],
                    Kelvane::Vector2T<float>(std::trunc(x + ex.origin.x * star.scale), std::trunc(y + ex.origin.y * star.scale)),
                    SourceRect(0, 0, static_cast<unsigned int>(star.width), static_cast<unsigned int>(star.height)), colour,
                    ex, z);
    }
}

void Sky::DrawSunOrMoon(Kelvane::Sprite& sprite, float z)
{
    if (!g_backgroundRegistry) return;
    double sx, sy;
    bool isSun;
    SunCentre(m_camera.width, m_env.dayTime, sx, sy, isSun);
    const Kelvane::TextureLocation& picture = isSun ? g_backgroundRegistry->sun : g_backgroundRegistry->moon;
    const SourceRect full = SourceOf(picture);
    const int32_t w = static_cast<int32_t>(full.width), h = static_cast<int32_t>(full.height);
    if (w == 0 || h == 0) return;
    if (isSun) {
        Kelvane::Color colour(255, 255, 255, 255);
        if (m_env.isOnWeather) {
            // The sun is drawn additively, so a darker colour makes it fainter: a weather rate of
            // 0.5 gives 127, and a rate of 1 gives black, which adds nothing.
            const int g = static_cast<int>((1 - m_env.weatherRate) * 255);
            colour = Kelvane::Color(g, g, g, 255);
        }
        sprite.Draw(picture, Kelvane::Vector2T<float>(std::trunc(sx - w / 2.0), std::trunc(sy - h / 2.0)),
                    SourceRect(0, 0, static_cast<unsigned int>(w), static_cast<unsigned int>(h)), colour, z);
    } else {
        // Of the moon's picture only the top left cell is drawn, a quarter of its width and half
        // of its height. Taking off w / 8 and h / 4, half a cell each way, centres it.
        sprite.Draw(picture, Kelvane::Vector2T<float>(std::trunc(sx - w / 8.0), std::trunc(sy - h / 4.0)),
                    SourceRect(0, 0, static_cast<unsigned int>(w / 4), static_cast<unsigned int>(h / 2)),
                    Kelvane::Color(255, 255, 255, 255), z);
    }
}

// Clouds are drawn with their texels doubled, at whole pixels. With byRuns set, m_runs must still
// hold the gradient's runs, since they decide which rows of a cloud are drawn.
void Sky::DrawClouds(Kelvane::Sprite& sprite, float z, bool byRuns)
{
    if (!g_backgroundRegistry) return;
    const Kelvane::Color colour = CloudColor(m_env.light);
    const Kelvane::SpriteExData ex = Scaled2();
    for (const Cloud& cloud : m_clouds) {
        const auto& list = cloud.large ? g_backgroundRegistry->largeClouds : g_backgroundRegistry->smallClouds;
        if (cloud.textureIndex < 0 || static_cast<size_t>(cloud.textureIndex) >= list.size()) continue;
        const Kelvane::TextureLocation& picture = list[static_cast<size_t>(cloud.textureIndex)];
        const SourceRect source = SourceOf(picture);
        if (source.width == 0 || source.height == 0) continue;
        const float x = std::trunc(static_cast<float>(cloud.x)), y = std::trunc(static_cast<float>(cloud.y));
        // Clouds come in beyond the view's right edge and drift across it: one not over the view
        // yet, or gone past its left, is not drawn.
        const bool across = x < static_cast<float>(m_camera.width) && x + 2.0f * static_cast<float>(source.width) > 0.0f;
        const bool down = y < static_cast<float>(m_camera.height) && y + 2.0f * static_cast<float>(source.height) > 0.0f;
        if (!across || !down) continue;
        int32_t first = 0, last = static_cast<int32_t>(source.height);
        // The bound on y keeps the conversion to an integer below in range.
        if (byRuns && std::fabs(y) < 1e9f) {
            // Rows outside the gradient's runs are painted over opaquely by a nearer layer or the
            // band: a cloud keeps only the texel rows that reach a run, and one that reaches none
            // is not drawn.
            const int32_t top = static_cast<int32_t>(y);
            const int64_t bottom = top + 2 * int64_t(source.height);
            int64_t from = INT64_MAX, to = INT64_MIN;
            for (const RowRun& run : m_runs) {
                if (run.bottom <= top || run.top >= bottom) continue;
                from = std::min<int64_t>(from, std::max<int64_t>(run.top, top));
                to = std::max<int64_t>(to, std::min<int64_t>(run.bottom, bottom));
            }
            if (from >= to) continue;
            // Rows are rounded outwards, so a texel only half inside a run is kept. For a cloud at
            // y 100 and a run from 115 to 131, first is 15 / 2 = 7 and last is 32 / 2 = 16, which
            // draws pixels 114 to 132.
            first = static_cast<int32_t>((from - top) / 2);
            last = static_cast<int32_t>((to - top + 1) / 2);
        }
        sprite.Draw(picture, Kelvane::Vector2T<float>(x, y + 2.0f * static_cast<float>(first)),
                    SourceRect(0, first, source.width, static_cast<unsigned int>(last - first)), colour, ex, z);
        ++m_cloudsDrawn;
    }
}

// Adds the biome's layers behind those already planned. The nether's layer uses the nether biome
// whatever biome is passed. A refused layer does not raise the count, so the next one reuses its
// slot.
void Sky::PlanParallaxLayers(int32_t background, int32_t biome, double alpha)
{
    const int32_t id = background == g_wellKnownBiomes.netherLayer ? g_wellKnownBiomes.nether : biome;
    const BiomeData* data = BiomeOf(id);
    if (!data) return;
    for (size_t k = 0; k < data->parallaxes.base.size(); ++k) {
        if (m_layers.size() <= m_layerCount) m_layers.emplace_back();
        if (PlanParallaxLayer(background, *data, k, alpha, m_layers[m_layerCount])) ++m_layerCount;
    }
}

// Works out one layer without drawing it: its tint, its tiles cut to the view, and the rows it
// touches and covers opaquely. On false the plan may hold leftovers of an earlier frame, and the
// caller does not count it.
bool Sky::PlanParallaxLayer(int32_t background, const BiomeData& biome, size_t layerIndex, double alpha,
                            LayerPlan& plan)
{
    if (!g_backgroundRegistry) return false;
    const BiomeNS::Parallax& layer = biome.parallaxes.base[layerIndex];
    // A layer that does not move apart is refused when biomes load; here it draws nothing.
    if (!(layer.parallel != 0.0f) || !std::isfinite(layer.parallel)) return false;
    const Kelvane::TextureLocation& picture = g_backgroundRegistry->Background(layer.id);
    const SourceRect full = SourceOf(picture);
    const int32_t w = static_cast<int32_t>(full.width), h = static_cast<int32_t>(full.height);
    if (w <= 0 || h <= 0) return false;
    const bool surface = background == g_wellKnownBiomes.surface;
    Kelvane::Color colour(255, 255, 255, 255);
    if (surface) {
        // Each further index multiplies the brightness by deepRate: a base of 0.8 with rate 0.5
        // gives 0.8, 0.4 and 0.2.
        const double B = std::min(biome.parallaxes.baseLight, 1.0) * std::pow(biome.parallaxes.deepRate, static_cast<double>(layerIndex));
        const uint8_t (&mid)[3] = biome.skyColor.midDayTopColor;
        const auto channel = [&](int base, int span, uint8_t top, uint8_t reference) {
            const double ratio = reference != 0 ? static_cast<double>(top) / reference : 1.0;
            return ClampByte(base + std::trunc(span * B * ratio));
        };
        // Each channel has a floor and a span scaled by brightness and by the sky's present top
        // colour against its midday one. At midday with B 0.5, red is 30 + 110 = 140. A midday
        // channel of 0 counts as ratio 1, which avoids dividing by zero.
        colour = Kelvane::Color(channel(30, 220, m_top.r, mid[0]), channel(50, 200, m_top.g, mid[1]),
                                channel(80, 170, m_top.b, mid[2]), static_cast<int>(alpha * 255));
    }
    const double cx = m_camera.x, cy = m_camera.y;
    const int32_t W = m_camera.width, H = m_camera.height;
    const int32_t tileW = 2 * w, tileH = 2 * h;
    // The layer moves against the camera, and less the larger parallel is. Camera x 1000 with
    // parallel 2 gives -400; with tiles 512 wide, r is 112 and ox is -400. ox lies above -tileW
    // and at most at 0, so the first tile reaches the view's left edge. The remainder is taken in
    // doubles so that the cast stays in range.
    const double shifted = (cx / -1.25) / layer.parallel;
    const int32_t t = static_cast<int32_t>(std::fmod(std::trunc(shifted), static_cast<double>(tileW)));
    const int32_t r = PositiveMod(t, tileW);
    const int32_t ox = r > 0 ? r - tileW : 0;
    double Y = std::trunc(layer.level * 16.0 - cy);
    if (surface) {
        // q is the distance of the view's middle below height 6240. With parallel 2, a camera 100
        // pixels lower takes 100 off through the level, gives back 80 here and takes another 25,
        // so the layer rises by 45 where the ground rises by 100.
        const double q = cy + H / 2 - 400 - 5840;
        if (layer.parallel > 0) Y += std::trunc((-1.0 / layer.parallel) * q * 0.5);
        Y += std::trunc(q / 1.25);
    }
    const int32_t tiles = static_cast<int32_t>(std::ceil(static_cast<double>((W + 1) - ox) / tileW));
    std::vector<Tile>& laid = plan.tiles;
    laid.clear();
    for (int32_t j = 0; j < tiles; ++j) {
        double x = ox + static_cast<double>(j) * tileW;
        double y = Y;
        int32_t sx = 0, sy = 0, ex1 = w, ey1 = h;
        if (x < 0) {
            // A tile hanging over the left edge loses the columns outside: at x -400 it starts at
            // column 200 and is placed at 0. The top edge works alike.
            sx = static_cast<int32_t>(std::trunc(-x * 0.5));
            x = 0;
        }
        if (y < 0) {
            if (-y >= tileH) continue;
            sy = static_cast<int32_t>(std::trunc(-y * 0.5));
            y = 0;
        }
        // The limit is one pixel past the view because the cut rounds down to whole texels. For a
        // view 1280 wide, a tile of 256 texels at x 1136 keeps 72 columns and ends at 1280, so no
        // gap is left at the edge.
        if (x + (ex1 - sx) * 2 > W + 1) ex1 = static_cast<int32_t>(std::trunc(w - (ox + j * tileW + tileW - (W + 1)) * 0.5));
        if (Y + tileH > H + 1) ey1 = static_cast<int32_t>(std::trunc(h - (Y + tileH - (H + 1)) * 0.5));
        if (ex1 <= sx || ey1 <= sy) continue;
        laid.push_back(Tile{static_cast<float>(std::trunc(x)), static_cast<float>(std::trunc(y)), sx, sy, ex1, ey1});
    }
    if (laid.empty()) return false;
    // The plan points into the registry instead of copying, so it is good only while the
    // registry's pictures stay as they are; it is made anew for every frame.
    plan.picture = &picture;
    plan.rows = &g_backgroundRegistry->Rows(layer.id);
    plan.pixels = g_backgroundRegistry->Pixels(layer.id);
    plan.h = h;
    plan.colour = colour;
    // The tiles lie side by side from the view's left edge and share their rows; their opaque
    // rows under an opaque colour paint the view's width when the last tile reaches its right.
    plan.opaqueTop = plan.opaqueBottom = 0;
    plan.drawnTop = INT32_MAX;
    plan.drawnBottom = INT32_MIN;
    for (const Tile& tile : laid) {
        plan.drawnTop = std::min(plan.drawnTop, static_cast<int32_t>(tile.y));
        plan.drawnBottom = std::max(plan.drawnBottom, static_cast<int32_t>(tile.y) + 2 * (tile.ey - tile.sy));
    }
    const Tile& first = laid.front();
    const Tile& last = laid.back();
    const PictureRows& rows = *plan.rows;
    const bool across = first.x <= 0.0f && last.x + 2.0f * static_cast<float>(last.ex - last.sx) >= static_cast<float>(W);
    if (across && colour.alpha == 255 && rows.height == h && h > 0) {
        // Rows from the first opaque one down to the tile's end count as covering. With y 0, first
        // row 10 and opaque row 60, the cover begins at pixel 100. If no row is opaque, both ends
        // are equal and ShownRuns ignores the layer.
        const int32_t from = std::min(std::max(rows.opaqueTop, std::max(first.sy, rows.visibleTop)), first.ey);
        plan.opaqueTop = static_cast<int32_t>(first.y) + 2 * (from - first.sy);
        plan.opaqueBottom = static_cast<int32_t>(first.y) + 2 * (first.ey - first.sy);
    }
    return true;
}

// Picks the band's pictures for the background and lays whole tiles over the view, row by row. The
// result goes into the one shared m_band, which each call overwrites. True means that at least one
// row of tiles falls within the band.
bool Sky::PlanBand(int32_t background, int32_t biome, double alpha)
{
    BandPlan& plan = m_band;
    plan.tiles.clear();
    plan.drawn = false;
    if (!g_backgroundRegistry) return false;
    int32_t id1 = 0, id2 = 0;
    if (background == g_wellKnownBiomes.surface) {
        if (const BiomeData* data = BiomeOf(biome)) {
            id1 = data->parallaxes.underground;
            id2 = data->parallaxes.linked;
        }
    } else if (background == g_wellKnownBiomes.netherLayer) {
        if (const BiomeData* data = BiomeOf(g_wellKnownBiomes.nether)) {
            id1 = data->parallaxes.underground;
            id2 = data->parallaxes.linked;
        }
    } else if (background == g_wellKnownBiomes.underground) {
        // The underground uses the biome's wall picture and has no edge picture, so id2 stays 0
        // and DrawBand stops after the tiles.
        if (const BiomeData* data = BiomeOf(biome)) id1 = data->wallParallaxe;
    }
    const Kelvane::TextureLocation& main = g_backgroundRegistry->Background(id1);
    const SourceRect mainRect = SourceOf(main);
    const int32_t w = static_cast<int32_t>(mainRect.width), h = static_cast<int32_t>(mainRect.height);
    if (id1 <= 0 || w <= 0 || h <= 0) return false;
    Kelvane::Color colour(255, 255, 255, static_cast<int>(alpha * 255));
    // The menu's grey follows the light, from 50 at light 0 to 250 at light 1. It replaces the
    // alpha as well, so the menu's band is opaque.
    if (m_menu) {
        const int grey = static_cast<int>(m_env.light * 200 + 50);
        colour = Kelvane::Color(grey, grey, grey, 255);
    }
    const double cx = m_camera.x, cy = m_camera.y;
    const int32_t W = m_camera.width, H = m_camera.height;
    const int32_t tileW = 2 * w, tileH = 2 * h;
    // The first tile starts at or before the view's corner in both directions. Camera x 1000 with
    // tiles 512 wide gives -800, remainder -288, then 224 and at last ox -288. Camera y 7000 with
    // tiles 512 high gives oy -344.
    int32_t ox = PositiveMod(static_cast<int32_t>(std::fmod(std::trunc(cx / -1.25), tileW)), tileW);
    if (ox > 0) ox -= tileW;
    int32_t oy = PositiveMod(static_cast<int32_t>(std::fmod(std::trunc(-cy), tileH)), tileH);
    if (oy > 0) oy -= tileH;
    const int32_t columns = static_cast<int32_t>(std::ceil(static_cast<double>(W - ox) / tileW));
    const int32_t rows = static_cast<int32_t>(std::ceil(static_cast<double>(H - oy) / tileH));
    int32_t top = 0, bottom = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = oy + r * tileH;
        const double worldY = y + cy;
        // A row is kept or skipped whole by its top edge in world pixels. The row at y -344 under
        // camera y 7000 stands at 6656, exactly BAND_TOP, and is kept; the one above it would not
        // be.
        if (worldY < BAND_TOP || worldY > BAND_BOTTOM) continue;
        for (int32_t c = 0; c < columns; ++c)
            plan.tiles.push_back(Tile{static_cast<float>(ox + c * tileW), static_cast<float>(y), 0, 0, w, h});
        // The first kept row sets both ends and later ones widen them, so top and bottom span only
        // rows that are laid.
        top = plan.drawn ? std::min(top, y) : y;
        bottom = plan.drawn ? std::max(bottom, y + tileH) : y + tileH;
        plan.drawn = true;
    }
    plan.main = &main;
    plan.mainId = id1;
    plan.edgeId = id2;
    plan.h = h;
    plan.colour = colour;
    plan.ox = ox;
    plan.columns = columns;
    plan.top = top;
    plan.bottom = bottom;
    // The rows its opaque picture covers across the whole view.
    const PictureRows& pictureRows = g_backgroundRegistry->Rows(id1);
    // The band hides what is behind it only if its picture is opaque from the very first row and
    // the columns span the view, since its tiles are not cut to the view.
    plan.opaque = m_splitRows && plan.drawn && colour.alpha == 255 && pictureRows.height == h &&
                  pictureRows.opaqueTop == 0 && ox <= 0 && ox + columns * tileW >= W;
    return plan.drawn;
}

// Plans the band and draws it at once, so two calls in a row can share m_band. The tiles go first
// and the edge strips above and below after them, in the same colour.
void Sky::DrawBand(Kelvane::Sprite& sprite, int32_t background, int32_t biome, double alpha, float z)
{
    if (!PlanBand(background, biome, alpha)) return;
    const BandPlan& plan = m_band;
    DrawTiles(sprite, *plan.main, g_backgroundRegistry->Rows(plan.mainId), plan.h, plan.tiles, plan.colour, 0.0f);
    if (plan.edgeId <= 0) return;
    const int32_t H = m_camera.height;
    const Kelvane::TextureLocation& edge = g_backgroundRegistry->Background(plan.edgeId);
    const SourceRect edgeRect = SourceOf(edge);
    const int32_t w2 = static_cast<int32_t>(edgeRect.width), h2 = static_cast<int32_t>(edgeRect.height);
    if (w2 <= 0 || h2 < 2) return;
    const Kelvane::SpriteExData ex = Scaled2();
    // Draws one half of the edge picture along the band, starting at source row sourceY. Half its
    // height at two pixels a texel is h2 pixels, so the strip above starts at top - h2.
    const auto edgeRow = [&](int32_t y, int32_t sourceY) {
        for (int32_t c = 0; c < plan.columns; ++c)
            sprite.Draw(edge, Kelvane::Vector2T<float>(static_cast<float>(plan.ox + c * 2 * w2), static_cast<float>(y)),
                        SourceRect(0, sourceY, static_cast<unsigned int>(w2), static_cast<unsigned int>(h2 / 2)),
                        plan.colour, ex, z);
    };
    // With h2 32 and a band from 300, the upper strip fills 268 to 300. It is left out when the
    // band begins at or above the view's top, or when the strip would start below the view.
    if (plan.top > 0 && H > plan.top - h2) edgeRow(plan.top - h2, 0);
    // The lower strip uses the other half of the picture and is left out when it would lie wholly
    // below or wholly above the view.
    if (H > plan.bottom && plan.bottom > -h2) edgeRow(plan.bottom, h2 / 2);
}

} // namespace BgpNS
