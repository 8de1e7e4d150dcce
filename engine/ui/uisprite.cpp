/*
 * Turns a picture's texture, colour, style and margins into draws of the shared sprite batcher,
 * and carries its settings to and from JSON and bytes. OnRender and OnRenderMix both end in
 * Render, which computes in signed 64-bit pixels and returns false at the first piece whose
 * texture is not ready. Picture sizes come from a small cache shared by all sprites; it has no
 * lock, so drawing must stay on one thread. Names are resolved through g_uiTexturePool when they
 * are set or read, so drawing needs only the location.
 */
#include "ui/uisprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "ui/rttpool.h"
#include "ui/texturepool.h"

namespace Kelvane {
namespace UI {

// ---- nine-slice margins -----------------------------------------------------------------------

IString Slices9::ToString() const { return IString("{ left:%u right:%u top:%u bottom:%u }", left, right, top, bottom); }

// Margins pass through int: 4294967295 is written as -1, and the cast back to uint32_t in FromJson
// restores it.
Json Slices9::ToJson() const
{
    Json json = Json::MakeObject();
    json["left"] = Json(static_cast<int>(left));
    json["right"] = Json(static_cast<int>(right));
    json["top"] = Json(static_cast<int>(top));
    json["bottom"] = Json(static_cast<int>(bottom));
    return json;
}

IString Slices9::ToJsonString() const { return IString(ToJson().Dump(1, "  ")); }

void Slices9::FromJson(const Json& json)
{
    if (const Json* v = json.TryGetMember("left")) left = static_cast<uint32_t>(v->ToInt());
    if (const Json* v = json.TryGetMember("right")) right = static_cast<uint32_t>(v->ToInt());
    if (const Json* v = json.TryGetMember("top")) top = static_cast<uint32_t>(v->ToInt());
    if (const Json* v = json.TryGetMember("bottom")) bottom = static_cast<uint32_t>(v->ToInt());
}

// ---- the sprite -------------------------------------------------------------------------------

UISpriteInfo::UISpriteInfo(const IString& textureName) { SetTextureName(textureName); }

// "" is what a sprite without texture reports and writes.
void UISpriteInfo::SetTextureName(const char* name)
{
    // Get throws before the assignment happens, so an unknown name leaves the current texture in
    // place.
    m_location = name == nullptr || *name == '\0' ? TextureLocation() : g_uiTexturePool.Get(name);
}

IString UISpriteInfo::GetTextureName() const
{
    IString name;
    if (m_location._id == 0 || !g_uiTexturePool.TryGetName(m_location, name)) return IString();
    return name;
}

Json UISpriteInfo::ToJson() const
{
    Json json = Json::MakeObject();
    Json texture = Json::MakeObject();
    texture["name"] = Json(GetTextureName());
    json["textureInfo"] = std::move(texture);
    json["sourceRectangle"] = m_sourceRectangle.ToJson();
    json["slices9"] = m_slices9.ToJson();
    json["color"] = m_color.ToJson();
    json["style"] = m_style.ToJson();
    return json;
}

void UISpriteInfo::FromJson(const Json& json)
{
    // Read before the other keys, so an unknown texture name throws while the sprite is still
    // unchanged.
    if (const Json* v = json.TryGetMember("textureInfo")) {
        const Json* name = v->TryGetMember("name");
        // A "textureInfo" whose name is absent or not a string counts as the empty name and clears
        // the texture.
        const std::string text = name && name->IsString() ? name->ToString() : std::string();
        // The name "" is what a sprite without texture writes.
        m_location = text.empty() ? TextureLocation() : g_uiTexturePool.Get(text.c_str());
    }
    if (const Json* v = json.TryGetMember("sourceRectangle")) {
        // Reset first, so a partial object does not mix with old values. For the slices below,
        // {"left":4} gives 4, 0, 0, 0 whatever was set before; a key missing at the top level
        // keeps its old value.
        m_sourceRectangle = Rect<int, unsigned int>(0, 0, 0, 0);
        m_sourceRectangle.FromJson(*v);
    }
    if (const Json* v = json.TryGetMember("slices9")) {
        m_slices9 = Slices9();
        m_slices9.FromJson(*v);
    }
    if (const Json* v = json.TryGetMember("color")) {
        m_color = Color();
        m_color.FromJson(*v);
    }
    if (const Json* v = json.TryGetMember("style")) m_style.FromJson(*v);
}

void UISpriteInfo::FromJson(const char* text)
{
    if (text != nullptr) FromJson(Json::Load(text));
}

IString UISpriteInfo::ToJsonString() const { return IString(ToJson().Dump(1, "  ")); }

IString UISpriteInfo::ToString() const
{
    return IString("{ textureInfo:%s sourceRectangle:%s slices9:%s color:%s style:%s }", GetTextureName().c_str(),
                   m_sourceRectangle.ToString().c_str(), m_slices9.ToString().c_str(), m_color.ToString().c_str(),
                   m_style.ToString().c_str());
}

void UISpriteInfo::WriteToByteStream(ByteStream& stream) const
{
    // Layout: source rectangle at 0, slices at 16, colour at 32, style at 36. Numbers are
    // little-endian on any machine: a width of 300 is stored as 2C 01 00 00. ReadFromByteStream
    // depends on this exact order.
    uint8_t bytes[40];
    auto put = [&bytes](int at, uint32_t v) {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        bytes[at + 2] = static_cast<uint8_t>(v >> 16);
        bytes[at + 3] = static_cast<uint8_t>(v >> 24);
    };
    put(0, static_cast<uint32_t>(m_sourceRectangle.x));
    put(4, static_cast<uint32_t>(m_sourceRectangle.y));
    put(8, m_sourceRectangle.width);
    put(12, m_sourceRectangle.height);
    put(16, m_slices9.left);
    put(20, m_slices9.right);
    put(24, m_slices9.top);
    put(28, m_slices9.bottom);
    bytes[32] = m_color.red;
    bytes[33] = m_color.green;
    bytes[34] = m_color.blue;
    bytes[35] = m_color.alpha;
    put(36, static_cast<uint32_t>(static_cast<int32_t>(m_style.value)));
    stream.AddBatch(bytes, 40);
}

void UISpriteInfo::ReadFromByteStream(ByteStream& stream)
{
    m_location = TextureLocation();
    auto get = [](const uint8_t* b) {
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    };
    uint8_t part[16];
    // Each part is stored as soon as it is read, so a stream that ends within the slices has
    // already replaced the rectangle and cleared the texture.
    stream.GetBatch(part, 16);
    m_sourceRectangle = Rect<int, unsigned int>(static_cast<int>(get(part)), static_cast<int>(get(part + 4)),
                                                get(part + 8), get(part + 12));
    stream.GetBatch(part, 16);
    m_slices9 = Slices9(get(part), get(part + 4), get(part + 8), get(part + 12));
    // The colour and the style read themselves here and must take four bytes each, matching
    // offsets 32 and 36 of the written form.
    m_color.ReadFromByteStream(stream);
    m_style.ReadFromByteStream(stream);
}

bool UISpriteInfo::operator==(const UISpriteInfo& o) const
{
    return m_location._id == o.m_location._id && m_location.isAtlasArea == o.m_location.isAtlasArea &&
           m_sourceRectangle == o.m_sourceRectangle && m_slices9 == o.m_slices9 && m_color == o.m_color &&
           m_style.value == o.m_style.value && m_positionOffset == o.m_positionOffset;
}

// ---- drawing ----------------------------------------------------------------------------------

namespace {

// Quad sizes as the source rectangle takes them: within the 32-bit range.
int ClampInt(int64_t v) { return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); }
// A negative size becomes 0 instead of wrapping round to a huge unsigned one.
unsigned int ClampSize(int64_t v) { return static_cast<unsigned int>(std::max<int64_t>(0, std::min<int64_t>(UINT32_MAX, v))); }

// The part of the drawing space that can show anything: the scissor rectangle while the scissor
// test is on, else the viewport; without a transform of the drawing space only.
bool VisibleArea(GraphicsDevice& device, Sprite& sprite, double& left, double& top, double& right, double& bottom)
{
    // Viewport and scissor are in screen pixels, which match drawing coordinates only under the
    // default transform. On false the four outputs are not set, so a caller must not read them.
    if (!(sprite.GetSpritePass().GetTransformMatrix() == SpritePass::DefaultTransform())) return false;
    const Viewport& viewport = device.GetViewport();
    left = 0;
    top = 0;
    right = viewport.bound.width;
    bottom = viewport.bound.height;
    if (device.GetRasterizerState()->GetScissorTestEnabled()) {
        const Rect<int, unsigned int> s = device.GetScissorRect();
        left = std::max<double>(left, s.x);
        top = std::max<double>(top, s.y);
        // The sum is made in double because int plus unsigned would wrap: x -10 with width 5 must
        // give -5, not about four billion.
        right = std::min<double>(right, double(s.x) + s.width);
        bottom = std::min<double>(bottom, double(s.y) + s.height);
    }
    return true;
}

// The pixel size of a location's picture, remembered per location: the device's look-up takes a
// lock and a reference at every draw. An entry is good while no texture was unloaded since it was
// made and, for a texture, while the texture keeps its size; the cache is emptied when the device
// releases its resources (main thread, the thread that draws).
struct SourceSize {
    // Id 0 marks an empty entry. Render turns away id 0 before asking for a size, so an empty
    // entry is not matched and its null texture is not read.
    unsigned int id = 0;
    bool atlas = false;
    int scale = 0;
    unsigned int generation = 0;
    const Texture* texture = nullptr;
    unsigned int width = 0;
    unsigned int height = 0;
};
constexpr size_t kSourceSizes = 256;
SourceSize g_sourceSizes[kSourceSizes];

Rect<int, unsigned int> SourceRectOf(GraphicsDevice& device, const TextureLocation& location)
{
    // Each location has exactly one slot, and a newcomer overwrites what is there. Texture 5 uses
    // slot 10 and atlas area 5 slot 11; texture 133 gives 266 % 256 = 10 and so takes turns with
    // texture 5.
    SourceSize& entry = g_sourceSizes[(location._id * 2u + (location.isAtlasArea ? 1u : 0u)) % kSourceSizes];
    // Read before the look-up below: if a texture is unloaded in between, the entry keeps the
    // older number and misses next time instead of passing as fresh.
    const unsigned int generation = device.GetTextureManager()->GetUnloadGeneration();
    // The order of the tests matters. The generation must match before entry.texture is followed,
    // since an unload may have left that pointer dangling. The size test applies the scale: a
    // texture 32 wide at scale 2 matches a stored width of 64.
    if (entry.id == location._id && entry.atlas == location.isAtlasArea && entry.scale == location.scale &&
        entry.generation == generation &&
        (entry.atlas || (entry.texture->GetWidth() * static_cast<unsigned int>(entry.scale) == entry.width &&
                         entry.texture->GetHeight() * static_cast<unsigned int>(entry.scale) == entry.height)))
        return Rect<int, unsigned int>(0, 0, entry.width, entry.height);
    const Rect<int, unsigned int> rect = device.GetTextureLocationSourceRect(location);
    // The entry is about to keep a raw texture pointer, which must not outlive the device's
    // resources.
    ListenForDeviceRelease();
    entry.id = location._id;
    entry.atlas = location.isAtlasArea;
    entry.scale = location.scale;
    entry.generation = generation;
    entry.texture = location.isAtlasArea ? nullptr : device.GetTexture(location);
    entry.width = rect.width;
    entry.height = rect.height;
    return rect;
}

// Without a known visible area (a transformed canvas) a tiled sprite draws at most this many tiles
// per axis, and this many in all.
constexpr int64_t kMaxTilesPerAxis = 4096;
constexpr int64_t kMaxTiles = 65536;

} // namespace

void UISpriteInfo::ForgetTextureSizes()
{
    // Sets each id back to 0, so the next draw of a location looks its size up again.
    for (SourceSize& entry : g_sourceSizes) entry = SourceSize();
}

bool UISpriteInfo::OnRender(const Vector2T<float>& offset, const Rect<float, unsigned int>& rect) const
{
    return Render(offset, rect, m_color);
}

bool UISpriteInfo::Render(const Vector2T<float>& offset, const Rect<float, unsigned int>& rect, const Color& color) const
{
    // Nothing to draw counts as done, not as loading, so the result is true.
    if (m_location._id == 0 || g_pGraphicsDevice == nullptr) return true;
    GraphicsDevice& device = *g_pGraphicsDevice;
    Sprite& sprite = *g_pSprite;
    if (m_style.value == SpriteStyle::Simple) {
        // The common picture: resolved once and written straight into the batch.
        Sprite::WholePicture picture;
        // When the batcher cannot resolve the picture this way, control falls through to the
        // general path, whose Simple case centres it the same way.
        if (sprite.ResolveWhole(m_location, picture)) {
            if (picture.texture == nullptr) return false;
            // Signed arithmetic lets a picture larger than the rectangle stick out on both sides:
            // width 10 with a picture of 15 gives -5 / 2 = -2. Halves are cut toward zero, so the
            // picture stays on whole pixels relative to the rectangle.
            const int64_t dx = (int64_t(rect.width) - int64_t(picture.width)) / 2;
            const int64_t dy = (int64_t(rect.height) - int64_t(picture.height)) / 2;
            sprite.DrawWhole(picture, offset.x + rect.x + static_cast<float>(dx), offset.y + rect.y + static_cast<float>(dy),
                             color, 0.0f);
            return true;
        }
    }
    const Rect<int, unsigned int> source = SourceRectOf(device, m_location);
    const int64_t sw = source.width;
    const int64_t sh = source.height;
    const float ox = offset.x + rect.x;
    const float oy = offset.y + rect.y;
    const int64_t W = rect.width;
    const int64_t H = rect.height;
    auto at = [&](int64_t dx, int64_t dy) {
        return Vector2T<float>(ox + static_cast<float>(dx), oy + static_cast<float>(dy));
    };
    auto src = [](int64_t x, int64_t y, int64_t w, int64_t h) {
        return Rect<int, unsigned int>(ClampInt(x), ClampInt(y), ClampSize(w), ClampSize(h));
    };
    // Draws one piece, using the extended overload only when it is scaled. The batcher's flag
    // speaks of the last draw, so it is read straight afterwards.
    auto draw = [&](const Vector2T<float>& position, const Rect<int, unsigned int>& s, float scaleX, float scaleY) {
        if (scaleX == 1.0f && scaleY == 1.0f) {
            sprite.Draw(m_location, position, s, color, 0.0f);
        } else {
            SpriteExData ex;
            ex.scaleRate = Vector2T<float>(scaleX, scaleY);
            sprite.Draw(m_location, position, s, color, ex, 0.0f);
        }
        return sprite.IsLastTextureAvaliable();
    };

    switch (m_style.value) {
    case SpriteStyle::Simple:
        return draw(at((W - sw) / 2, (H - sh) / 2), src(0, 0, sw, sh), 1.0f, 1.0f);
    case SpriteStyle::Tiled: {
        // Rounds up so that a cropped tile covers the remainder: width 100 with a 32-pixel tile
        // gives 4 columns, the last one 4 pixels wide. A picture of size 0 counts as one tile.
        const int64_t columns = sw >= 1 ? static_cast<int64_t>(std::ceil(double(W) / double(sw))) : 1;
        const int64_t rows = sh >= 1 ? static_cast<int64_t>(std::ceil(double(H) / double(sh))) : 1;
        // W is tested too because a picture of width 0 gives one column even in an empty
        // rectangle. Past this point there is at least one column.
        if (columns == 0 || W == 0) return true;
        // At least 1, so the divisions below cannot divide by zero.
        const int64_t stepX = std::max<int64_t>(sw, 1);
        const int64_t stepY = std::max<int64_t>(sh, 1);
        // Only the tiles that meet what can be seen are drawn: a small texture tiled over a huge
        // rectangle costs what the screen shows.
        int64_t firstColumn = 0, lastColumn = columns - 1, firstRow = 0, lastRow = rows - 1;
        double left, top, right, bottom;
        if (VisibleArea(device, sprite, left, top, right, bottom)) {
            // A rectangle wholly outside the visible area draws nothing and counts as done.
            if (right <= ox || bottom <= oy || left >= double(ox) + double(W) || top >= double(oy) + double(H)) return true;
            // Converts the visible edges to tile indices, held within the grid. With ox -100,
            // tiles of 32 and a view from 0 to 800, the first column is floor(3.125) = 3 and the
            // last floor(28.125) = 28, if there are that many.
            firstColumn = std::max<int64_t>(0, static_cast<int64_t>(std::floor((left - ox) / double(stepX))));
            lastColumn = std::min<int64_t>(columns - 1, static_cast<int64_t>(std::floor((right - ox) / double(stepX))));
            firstRow = std::max<int64_t>(0, static_cast<int64_t>(std::floor((top - oy) / double(stepY))));
            lastRow = std::min<int64_t>(rows - 1, static_cast<int64_t>(std::floor((bottom - oy) / double(stepY))));
        } else {
            lastColumn = std::min<int64_t>(lastColumn, kMaxTilesPerAxis - 1);
            // Shares the total among the columns: 4096 columns leave 65536 / 4096 = 16 rows, and
            // 100 columns leave 655. The divisor is at least 1, as an empty grid returned earlier.
            lastRow = std::min<int64_t>(lastRow, std::max<int64_t>(kMaxTiles / (lastColumn + 1), 1) - 1);
        }
        for (int64_t i = firstColumn; i <= lastColumn; ++i) {
            // The last column takes what is left of W and the last row what is left of H, so no
            // tile passes the rectangle's edge.
            const int64_t w = i == columns - 1 ? W - i * sw : sw;
            for (int64_t j = firstRow; j <= lastRow; ++j) {
                const int64_t h = j == rows - 1 ? H - j * sh : sh;
                if (!draw(at(i * sw, j * sh), src(0, 0, w, h), 1.0f, 1.0f)) return false;
            }
        }
        return true;
    }
    case SpriteStyle::Filled: {
        // The scale is target size over picture size, so 200 over 50 gives 4. A picture without
        // extent keeps scale 1 to avoid dividing by zero.
        const float scaleX = sw >= 1 ? static_cast<float>(double(W) / double(sw)) : 1.0f;
        const float scaleY = sh >= 1 ? static_cast<float>(double(H) / double(sh)) : 1.0f;
        return draw(at(0, 0), src(0, 0, sw, sh), scaleX, scaleY);
    }
    case SpriteStyle::Slices9: {
        const int64_t L = m_slices9.left, R = m_slices9.right, T = m_slices9.top, B = m_slices9.bottom;
        // The source middle is at least 1 pixel, since it divides below, and the target middle at
        // least 0. With a picture 30 wide, margins of 10 and W = 100, mw is 10, dw is 80 and sx is
        // 8.
        const int64_t mw = std::max<int64_t>(sw - L - R, 1);
        const int64_t mh = std::max<int64_t>(sh - T - B, 1);
        const int64_t dw = std::max<int64_t>(W - L - R, 0);
        const int64_t dh = std::max<int64_t>(H - T - B, 0);
        const float sx = static_cast<float>(double(dw) / double(mw));
        const float sy = static_cast<float>(double(dh) / double(mh));
        // Corners come first, then edges, then the centre; a margin of 0 drops its pieces. If the
        // rectangle is narrower than its margins, dw is 0 and the stretched columns are skipped,
        // while the corners keep their size and overlap: W = 15 with margins of 10 puts the right
        // corner at 5.
        if (L > 0 && T > 0 && !draw(at(0, 0), src(0, 0, L, T), 1, 1)) return false;
        if (R > 0 && T > 0 && !draw(at(W - R, 0), src(sw - R, 0, R, T), 1, 1)) return false;
        if (L > 0 && B > 0 && !draw(at(0, H - B), src(0, sh - B, L, B), 1, 1)) return false;
        if (R > 0 && B > 0 && !draw(at(W - R, H - B), src(sw - R, sh - B, R, B), 1, 1)) return false;
        if (L > 0 && dh > 0 && !draw(at(0, T), src(0, T, L, mh), 1, sy)) return false;
        if (R > 0 && dh > 0 && !draw(at(W - R, T), src(sw - R, T, R, mh), 1, sy)) return false;
        if (T > 0 && dw > 0 && !draw(at(L, 0), src(L, 0, mw, T), sx, 1)) return false;
        if (B > 0 && dw > 0 && !draw(at(L, H - B), src(L, sh - B, mw, B), sx, 1)) return false;
        // All nine pieces use the same texture, so returning at the first failure loses nothing
        // that could have been shown.
        if (dw > 0 && dh > 0 && !draw(at(L, T), src(L, T, mw, mh), sx, sy)) return false;
        return true;
    }
    // A style value outside the four draws nothing and is not reported as loading.
    default:
        return true;
    }
}

bool UISpriteInfo::OnRenderMix(const UISpriteInfo& from, const UISpriteInfo& to, const Vector2T<float>& offset,
                               const Rect<float, unsigned int>& rect, float t)
{
    // One draw with the sprite's own alpha. Two half-transparent layers of the same picture would
    // cover only 75 percent under ordinary alpha blending, so it would dim in mid-fade.
    if (&from == &to || from == to) return from.Render(offset, rect, from.m_color);
    // Written as a negation so that NaN also becomes 0; a NaN must not reach the cast to int
    // below.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    auto alpha = [](float a) { return std::max(0, std::min(255, static_cast<int>(a * 255.0f))); };
    Color fromColor = from.m_color;
    // The fade replaces each sprite's own alpha and keeps its red, green and blue. At t = 0.25 the
    // old picture gets 191 and the new one 63, as the cast drops the fraction.
    fromColor.alpha = static_cast<uint8_t>(alpha(1.0f - t));
    Color toColor = to.m_color;
    toColor.alpha = static_cast<uint8_t>(alpha(t));
    // Both draws run before the results are joined; a direct && would skip the second picture
    // while the first is still loading.
    const bool a = from.Render(offset, rect, fromColor);
    const bool b = to.Render(offset, rect, toColor);
    return a && b;
}

} // namespace UI
} // namespace Kelvane
