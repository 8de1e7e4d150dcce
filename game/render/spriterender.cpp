/*
 * Turns sprite requests into calls on the engine's global sprite batcher, cutting each position to
 * whole pixels first. DrawNineSlice takes its geometry from NineSlicePieces, which only computes,
 * and sends unscaled pieces through Draw and stretched ones through DrawEx. DrawCommandList stores
 * requests instead: Add fills it, Sort orders it, and Replay draws it shifted by the camera's
 * movement. While no batcher is set, nothing is drawn.
 */
#include "render/spriterender.h"

#include <algorithm>
#include <cmath>

#include "graphics/graphicsdevice.h"
#include "graphics/texture.h"
#include "content/textureloadcontext.h"
#include "type/kvcolor.h"

using Kelvane::Rect;

namespace {

Kelvane::Sprite* Batcher() { return Kelvane::g_pSprite; }

Kelvane::Vector2T<float> Snapped(float x, float y)
{
    // Truncation goes toward zero, not down: 2.7 becomes 2 but -2.7 becomes -2.
    return Kelvane::Vector2T<float>(std::trunc(x), std::trunc(y));
}

} // namespace

namespace SpriteRender {

void Draw(const Kelvane::TextureLocation& location, const Rect<int, unsigned int>& source, float x, float y,
          uint32_t colour)
{
    if (Kelvane::Sprite* sprite = Batcher())
        sprite->Draw(location, Snapped(x, y), source, Kelvane::Color::FromPacked(colour), 0.0f);
}

void DrawEx(const Kelvane::TextureLocation& location, const Rect<int, unsigned int>& source, float x, float y,
            const Kelvane::SpriteExData& ex, uint32_t colour, float depth)
{
    Kelvane::Sprite* sprite = Batcher();
    if (!sprite) return;
    // Adding origin times scale cancels the shift the origin causes in the batcher: an origin of 8
    // at scale 2 moves the position by 16. Snapping comes after the sum, so a fractional offset
    // counts too.
    sprite->Draw(location,
                 Snapped(x + ex.origin.x * ex.scaleRate.x, y + ex.origin.y * ex.scaleRate.y), source,
                 Kelvane::Color::FromPacked(colour), ex, depth);
}

} // namespace SpriteRender

std::vector<NineSlicePiece> NineSlicePieces(int side, int b, int frame, float x, float y, int width, int height,
                                            uint32_t flags)
{
    std::vector<NineSlicePiece> pieces;
    // The side of the frame's middle square: 32 pixels with a border of 8 leave 16. Turning away
    // zero or less also protects the divisions by o below.
    const int o = side - 2 * b;
    if (o <= 0 || b <= 0) return pieces;
    const bool left = flags & NineSliceEdge::LEFT, top = flags & NineSliceEdge::TOP;
    const bool bottom = flags & NineSliceEdge::BOTTOM, right = flags & NineSliceEdge::RIGHT;
    const int l = frame * side;
    const auto src = [](int sx, int sy, int w, int h) {
        return Rect<int, unsigned int>(sx, sy, static_cast<unsigned int>(w), static_cast<unsigned int>(h));
    };
    // The pieces of the frame.
    const Rect<int, unsigned int> centre = src(l + b, b, o, o);
    const Rect<int, unsigned int> leftMiddle = src(l, b, b, o), rightMiddle = src(l + side - b, b, b, o);
    const Rect<int, unsigned int> topMiddle = src(l + b, 0, o, b), bottomMiddle = src(l + b, side - b, o, b);
    // With o 16 and b 8, edge is 0.5, and a width of 100 gives across 84 / 16 = 5.25. Width and
    // height must be at least 2 x b, or across and down turn negative.
    const float edge = static_cast<float>(b) / static_cast<float>(o);
    const float across = static_cast<float>(width - 2 * b) / static_cast<float>(o);
    const float down = static_cast<float>(height - 2 * b) / static_cast<float>(o);

    // A corner: the real corner with both its sides, else the middle of the side it has, else the centre.
    const auto corner = [&](bool vertical, bool horizontal, const Rect<int, unsigned int>& real,
                            const Rect<int, unsigned int>& sideMiddle, const Rect<int, unsigned int>& topOrBottom,
                            float px, float py) {
        // Each branch fills the same b x b square: a side strip is scaled by edge along its length
        // of o pixels, the centre by edge both ways.
        if (vertical && horizontal) pieces.push_back({real, px, py, 1, 1});
        else if (vertical) pieces.push_back({sideMiddle, px, py, 1, edge});
        else if (horizontal) pieces.push_back({topOrBottom, px, py, edge, 1});
        else pieces.push_back({centre, px, py, edge, edge});
    };
    const float xr = x + static_cast<float>(width - b), yb = y + static_cast<float>(height - b);
    const float xi = x + static_cast<float>(b), yi = y + static_cast<float>(b);
    corner(left, top, src(l, 0, b, b), leftMiddle, topMiddle, x, y);
    corner(right, top, src(l + side - b, 0, b, b), rightMiddle, topMiddle, xr, y);
    corner(left, bottom, src(l, side - b, b, b), leftMiddle, bottomMiddle, x, yb);
    corner(right, bottom, src(l + side - b, side - b, b, b), rightMiddle, bottomMiddle, xr, yb);
    pieces.push_back(top ? NineSlicePiece{topMiddle, xi, y, across, 1} : NineSlicePiece{centre, xi, y, across, edge});
    pieces.push_back(bottom ? NineSlicePiece{bottomMiddle, xi, yb, across, 1}
                            : NineSlicePiece{centre, xi, yb, across, edge});
    pieces.push_back(left ? NineSlicePiece{leftMiddle, x, yi, 1, down} : NineSlicePiece{centre, x, yi, edge, down});
    pieces.push_back(right ? NineSlicePiece{rightMiddle, xr, yi, 1, down} : NineSlicePiece{centre, xr, yi, edge, down});
    pieces.push_back({centre, xi, yi, across, down});
    return pieces;
}

void DrawNineSlice(const Kelvane::TextureLocation& location, int border, int frame, float x, float y, int width,
                   int height, uint32_t colour, uint32_t flags)
{
    if (location._id == 0) return;
    const int side = static_cast<int>(GetTextureSourceRect(location).height);
    Kelvane::SpriteExData ex;
    for (const NineSlicePiece& piece : NineSlicePieces(side, border, frame, x, y, width, height, flags)) {
        // The exact comparison works because kept corners carry a literal 1.
        if (piece.scaleX == 1.0f && piece.scaleY == 1.0f) {
            SpriteRender::Draw(location, piece.source, piece.x, piece.y, colour);
            continue;
        }
        ex.scaleRate = Kelvane::Vector2T<float>(piece.scaleX, piece.scaleY);
        SpriteRender::DrawEx(location, piece.source, piece.x, piece.y, ex, colour);
    }
}

int32_t DrawCommandList::Add(const Kelvane::TextureLocation& location, const Rect<int, unsigned int>& source, float x,
                             float y, uint32_t colour, int32_t depth)
{
    SpriteInfo info;
    info.location = location;
    info.colour = colour;
    info.source = source;
    info.x = x;
    info.y = y;
    info.depth = depth;
    // The key is settled here, not at replay. Atlas sprites take their page's id, so different
    // locations on one page sort next to each other.
    info.textureKey = location._id;
    if (location.isAtlasArea && Kelvane::g_pGraphicsDevice)
        if (const Kelvane::Texture* page = Kelvane::g_pGraphicsDevice->GetTexture(location))
            info.textureKey = page->GetID();
    m_commands.push_back(info);
    // The index holds only until Sort reorders the list or Clear empties it.
    return static_cast<int32_t>(m_commands.size()) - 1;
}

void DrawCommandList::Sort()
{
    std::sort(m_commands.begin(), m_commands.end(), [](const SpriteInfo& a, const SpriteInfo& b) {
        // Replay passes depth 0 for every sprite, so this order alone carries the depth: smaller
        // depths are drawn later. Overlapping sprites that need a fixed order must differ in
        // depth.
        if (a.depth != b.depth) return a.depth > b.depth;
        return a.textureKey < b.textureKey;
    });
}

void DrawCommandList::Replay(double x, double y) const
{
    if (m_commands.empty()) return;
    Kelvane::Sprite* sprite = Batcher();
    if (!sprite) return;
    // The members hold the camera the list was built for: built at 100 and replayed at 130,
    // everything moves 30 pixels left. Subtracting as doubles keeps small movements exact at large
    // coordinates.
    const float dx = static_cast<float>(cameraX - x), dy = static_cast<float>(cameraY - y);
    for (const SpriteInfo& c : m_commands)
        sprite->Draw(c.location, Snapped(c.x + dx, c.y + dy), c.source, Kelvane::Color::FromPacked(c.colour), 0.0f);
}
