#pragma once
// UISpriteInfo: a picture of a UI control -- a texture (named in the UI texture pool) and the way
// it fills the control's rectangle: Simple (natural size, centred), Tiled (repeated from the
// top-left, the last row and column cropped), Filled (stretched) or Slices9 (corners unscaled,
// edges and centre stretched). It has a JSON form (naming its texture), a text form and a 40-byte
// form (without texture). Drawing goes through the engine's sprite batcher, inside an open batch.
#include <cstdint>

#include "graphics/texture.h"
#include "type/kvcolor.h"
#include "type/kvrect.h"
#include "type/kvstring.h"
#include "type/kvvector.h"
#include "utils/kvbytestream.h"
#include "utils/kvenumtype.h"
#include "utils/kvjson.h"

namespace Kelvane {
namespace UI {

#define KV_SPRITE_STYLE_NAMES(X) X(Simple) X(Tiled) X(Filled) X(Slices9)
KV_ENUM_TYPE(SpriteStyle, KV_SPRITE_STYLE_NAMES);

// Nine-slice margins in source-texture pixels.
struct Slices9 {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t top = 0;
    uint32_t bottom = 0;

    Slices9() = default;
    Slices9(uint32_t l, uint32_t r, uint32_t t, uint32_t b) : left(l), right(r), top(t), bottom(b) {}

    // "{ left:%u right:%u top:%u bottom:%u }"
    IString ToString() const;
    Json ToJson() const;
    IString ToJsonString() const;
    // Each present key; the others are kept.
    void FromJson(const Json& json);
    bool operator==(const Slices9& o) const
    {
        return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
    }
    bool operator!=(const Slices9& o) const { return !(*this == o); }
};

class UISpriteInfo {
public:
    UISpriteInfo() = default;
    // The defaults, then the texture of the name (failing as TexturePool::Get).
    explicit UISpriteInfo(const IString& textureName);

    // The texture of a registered name ("" or null: no texture); an unknown name fails as
    // TexturePool::Get and changes nothing.
    void SetTextureName(const IString& name) { SetTextureName(name.c_str()); }
    void SetTextureName(const char* name);
    // The pool's name of the texture: "" without a texture and for a location the pool names not
    // (its name was unregistered).
    IString GetTextureName() const;
    TextureLocation GetTextureLocation() const { return m_location; }
    void SetTextureLocation(const TextureLocation& location) { m_location = location; }
    bool Avaliable() const { return m_location._id != 0; }

    const Rect<int, unsigned int>& GetSourceRectangle() const { return m_sourceRectangle; }
    void SetSourceRectangle(const Rect<int, unsigned int>& rect) { m_sourceRectangle = rect; }
    Slices9& GetSlices9() { return m_slices9; }
    const Slices9& GetSlices9() const { return m_slices9; }
    void SetSlices9(const Slices9& slices) { m_slices9 = slices; }
    const Color& GetColor() const { return m_color; }
    Color& GetColor() { return m_color; }
    void SetColor(const Color& color) { m_color = color; }
    SpriteStyleType GetStyle() const { return m_style; }
    void SetStyle(SpriteStyleType style) { m_style = style; }
    const Vector2T<float>& GetPositionOffset() const { return m_positionOffset; }
    void SetPositionOffset(const Vector2T<float>& offset) { m_positionOffset = offset; }

    Json ToJson() const;
    // Each present key; a "textureInfo" naming no registered texture fails as TexturePool::Get
    // ("" names no texture).
    void FromJson(const Json& json);
    void FromJson(const char* text);
    IString ToJsonString() const;
    IString ToString() const;
    // 40 bytes: source rectangle, slices, colour, style; never the texture.
    void WriteToByteStream(ByteStream& stream) const;
    // The texture is cleared first; a short stream fails at the part that does not fit.
    void ReadFromByteStream(ByteStream& stream);

    // Draws into the rectangle moved by offset; false when the texture is still loading.
    bool OnRender(const Vector2T<float>& offset, const Rect<float, unsigned int>& rect) const;
    // The cross-fade: from at alpha 1 - t, to at alpha t (t clamped to 0..1); one draw when the
    // two are the same sprite.
    static bool OnRenderMix(const UISpriteInfo& from, const UISpriteInfo& to, const Vector2T<float>& offset,
                            const Rect<float, unsigned int>& rect, float t);

    // Forgets the texture sizes the drawing remembers (the device that made them is ending).
    static void ForgetTextureSizes();

    // Compares everything but the location's scale.
    bool operator==(const UISpriteInfo& o) const;
    bool operator!=(const UISpriteInfo& o) const { return !(*this == o); }

private:
    bool Render(const Vector2T<float>& offset, const Rect<float, unsigned int>& rect, const Color& color) const;

    TextureLocation m_location;
    Rect<int, unsigned int> m_sourceRectangle;
    Slices9 m_slices9;
    Color m_color = Color(255, 255, 255, 255);
    SpriteStyleType m_style = SpriteStyle::Simple;
    Vector2T<float> m_positionOffset;
};

} // namespace UI
} // namespace Kelvane
