// SpriteExData (the extra drawing parameters of one sprite) and the Sprite module over the
// engine's sprite batcher. The batcher draws with OpenGL, so it is reached only from the thread
// that owns the graphics device (see DrawingDevice).
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Serves both the constructor row and the extension's new, so the two start from the same default
// values.
SpriteExData Make() { return SpriteExData(); }

// The fields one by one; originX/originY are rotateX/rotateY under a second name.
float ScaleRateX(const SpriteExData& d) { return d.scaleRate.x; }
// Writes one component and leaves the other as it was, which lets a script change x without first
// reading the pair.
void SetScaleRateX(SpriteExData& d, float v) { d.scaleRate.x = v; }
float ScaleRateY(const SpriteExData& d) { return d.scaleRate.y; }
void SetScaleRateY(SpriteExData& d, float v) { d.scaleRate.y = v; }
// Reads the origin field. After rotateX is set to 8, originX and the x of origin read 8 as well,
// since they share this one value.
float RotateX(const SpriteExData& d) { return d.origin.x; }
void SetRotateX(SpriteExData& d, float v) { d.origin.x = v; }
float RotateY(const SpriteExData& d) { return d.origin.y; }
void SetRotateY(SpriteExData& d, float v) { d.origin.y = v; }
float Angle(const SpriteExData& d) { return d.angle; }
void SetAngle(SpriteExData& d, float v) { d.angle = v; }
bool FlipHorizontal(const SpriteExData& d) { return d.flipHorizontal; }
void SetFlipHorizontal(SpriteExData& d, bool v) { d.flipHorizontal = v; }
bool FlipVertical(const SpriteExData& d) { return d.flipVertical; }
void SetFlipVertical(SpriteExData& d, bool v) { d.flipVertical = v; }

// Widening a float to double is exact, so the script sees precisely what is stored. The loss
// happens on the way in: a scale rate of 0.1 reads back as about 0.1000000015.
Vector2T<double> Pair(const Vector2T<float>& v) { return Vector2T<double>(v.x, v.y); }
Vector2T<double> ScaleRate(const SpriteExData& d) { return Pair(d.scaleRate); }
// Replaces both components at once, narrowed to the float fields that scaleRateX and scaleRateY
// also read.
void SetScaleRate(SpriteExData& d, const Vector2T<double>& v) { d.scaleRate = Single(v); }
Vector2T<double> Origin(const SpriteExData& d) { return Pair(d.origin); }
void SetOrigin(SpriteExData& d, const Vector2T<double>& v) { d.origin = Single(v); }

Sprite& Batcher()
{
    // Must come before the global is dereferenced. Since the batch and draw functions below all
    // fetch the batcher here, the check is repeated on every call and not just at the start of a
    // batch.
    DrawingDevice();
    return *g_pSprite;
}
// The sort mode is fixed to Unsorted and the five remaining arguments are null, so a script has no
// say in them.
void BeginBatch() { Batcher().Begin(Sprite::Unsorted, nullptr, nullptr, nullptr, nullptr, nullptr); }
void EndBatch() { Batcher().End(); }
void Flush() { Batcher().Flush(); }
// The form with extra data takes ex ahead of the depth and needs the depth spelled out; in the
// shorter form below the depth is an Opt argument. Both narrow the position to single precision
// before passing it on.
void DrawEx(const TextureLocation& location, const Vector2T<double>& position, const RectValue& source,
            const Color& color, const SpriteExData& ex, float depth)
{
    Batcher().Draw(location, Single(position), source, color, ex, depth);
}
void Draw(const TextureLocation& location, const Vector2T<double>& position, const RectValue& source,
          const Color& color, Opt<float> depth)
{
    Batcher().Draw(location, Single(position), source, color, depth);
}

} // namespace

// rotateX and originX are bound to the same getter and setter, and so are rotateY and originY, so
// no copy has to be kept in step.
const MemberList* SpriteExDataMembers()
{
    static const MemberList rows{
        Pure(Property<&ScaleRateX, &SetScaleRateX>("scaleRateX")),
        Pure(Property<&ScaleRateY, &SetScaleRateY>("scaleRateY")),
        Pure(Property<&RotateX, &SetRotateX>("rotateX")),
        Pure(Property<&RotateY, &SetRotateY>("rotateY")),
        Pure(Property<&RotateX, &SetRotateX>("originX")),
        Pure(Property<&RotateY, &SetRotateY>("originY")),
        Pure(Property<&Angle, &SetAngle>("angle")),
        Pure(Property<&FlipHorizontal, &SetFlipHorizontal>("flipHorizontal")),
        Pure(Property<&FlipVertical, &SetFlipVertical>("flipVertical")),
        Ctor<&Make>(),
    };
    return &rows;
}

// scaleRate and origin give the pairs whose single components are in the table above; both views
// work on the same fields.
const MemberList* SpriteExDataExtension()
{
    static const MemberList rows{
        Pure(Property<&ScaleRate, &SetScaleRate>("scaleRate")),
        Pure(Property<&Origin, &SetOrigin>("origin")),
        QuaternionIdentityRow(),
        QuaternionToAngleAxisRow(),
    };
    return &rows;
}

const MemberList* SpriteExDataExtensionNew()
{
    static const MemberList rows{Pure(Static<&Make>("new"))};
    return &rows;
}

// The two draw rows share their names and are told apart by their arguments, so a further overload
// must differ from both in its parameters.
const MemberList* SpriteMembers()
{
    static const MemberList rows{
        Static<&BeginBatch>("beginBatch", "Begin"),
        Static<&EndBatch>("endBatch", "End"),
        Static<&Flush>("flush", "Flush"),
        Static<&DrawEx>("draw", "Draw"),
        Static<&Draw>("draw", "Draw"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
