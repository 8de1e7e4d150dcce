#pragma once
// Drawing helpers over the engine's sprite batcher: sprites at whole-pixel positions
// (SpriteRender), framed boxes stretched from one frame of a texture strip (DrawNineSlice), and
// lists of draw commands built once, sorted, and replayed with a camera offset in later frames
// (DrawCommandList). Colours are 0xAABBGGRR. The caller has begun the sprite batch; main thread.
#include <cstdint>
#include <vector>

#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "type/kvrect.h"

namespace SpriteRender {
// The part of the location (an empty rectangle: all of it) at (trunc(x), trunc(y)).
void Draw(const Kelvane::TextureLocation& location, const Kelvane::Rect<int, unsigned int>& source, float x, float y,
          uint32_t colour);
// As Draw, scaled, turned and flipped by ex, placed so that the unscaled, unturned top-left of
// the sprite stays at (x, y) whatever the origin.
void DrawEx(const Kelvane::TextureLocation& location, const Kelvane::Rect<int, unsigned int>& source, float x,
            float y, const Kelvane::SpriteExData& ex, uint32_t colour, float depth = 0.0f);
} // namespace SpriteRender

// Edge flags of DrawNineSlice: which sides keep their border.
namespace NineSliceEdge {
enum : uint32_t { LEFT = 1, TOP = 2, BOTTOM = 4, RIGHT = 8, ALL = 15 };
}

// One square frame of a horizontal strip (side = the strip's height; frame f starts at f x side)
// stretched over the rectangle, keeping a border of b pixels unscaled on the sides whose flags
// are set; a side without its flag is filled from the frame's centre instead.
void DrawNineSlice(const Kelvane::TextureLocation& location, int border, int frame, float x, float y, int width,
                   int height, uint32_t colour, uint32_t flags);

// One piece of a nine-slice: where and how it is drawn. DrawNineSlice draws these in order.
struct NineSlicePiece {
    Kelvane::Rect<int, unsigned int> source;
    float x = 0;
    float y = 0;
    float scaleX = 1;
    float scaleY = 1;
};
// The nine pieces for a strip of the given frame side, in drawing order; empty when the border
// leaves no middle (side <= 2 x border).
std::vector<NineSlicePiece> NineSlicePieces(int side, int border, int frame, float x, float y, int width, int height,
                                            uint32_t flags);

struct SpriteInfo {
    Kelvane::TextureLocation location;
    uint32_t colour = 0;
    Kelvane::Rect<int, unsigned int> source;
    float x = 0;
    float y = 0;
    int32_t depth = 0;
    // The texture that holds the sprite: the atlas page of an atlas location, else the location's.
    uint32_t textureKey = 0;
};

class DrawCommandList {
public:
    // Appends a command and returns its index.
    int32_t Add(const Kelvane::TextureLocation& location, const Kelvane::Rect<int, unsigned int>& source, float x,
                float y, uint32_t colour, int32_t depth);
    // Greatest depth first; among equal depths the smaller texture key first (not stable).
    void Sort();
    // Draws every command moved by (built camera - camera), snapped to whole pixels.
    void Replay(double cameraX, double cameraY) const;
    void Clear() { m_commands.clear(); }

    const std::vector<SpriteInfo>& Commands() const { return m_commands; }
    std::vector<SpriteInfo>& Commands() { return m_commands; }
    double cameraX = 0;
    double cameraY = 0;

private:
    std::vector<SpriteInfo> m_commands;
};

// The client's shared draw state, made first by the client world set-up and handed to every
// renderer.
struct ClientDrawState {
    uint32_t colour = 0xFF000000;
    uint8_t flag0 = 0;
    // Cleared by each sprite pass right after it begins its batch.
    uint8_t batchFlag = 0;
    Kelvane::IString text;
    float scale = 1.0f;
};
