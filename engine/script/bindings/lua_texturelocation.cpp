// TextureLocation: the name of a drawable image (a texture or an atlas region) with its kinds as
// class constants, its tests, its copy and the extension's constructor.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Any kind but 0 names an atlas region; the id keeps its 32 bits.
TextureLocation Make(int kind, int id) { return TextureLocation(static_cast<unsigned>(id), kind != 0, 1); }
TextureLocation Clone(const TextureLocation& location) { return location; }
bool IsSingleTexture(const TextureLocation& l) { return l._id != 0 && !l.isAtlasArea; }
bool IsAtlasArea(const TextureLocation& l) { return l._id != 0 && l.isAtlasArea; }
bool Valid(const TextureLocation& l) { return l._id != 0; }

} // namespace

const MemberList* TextureLocationMembers()
{
    static const MemberList rows{
        Constant("TEXTURE", TextureLocation::TEXTURE),
        Constant("ATLAS_AREA", TextureLocation::ATLAS_AREA),
        Ctor<&Make>(),
        Pure(Property<&IsSingleTexture>("isSingleTexture")),
        Pure(Property<&IsAtlasArea>("isAtlasArea")),
        Pure(Property<&Valid>("valid")),
    };
    return &rows;
}

const MemberList* TextureLocationReopened()
{
    static const MemberList rows{Pure(Static<&Clone>("clone"))};
    return &rows;
}

const MemberList* TextureLocationExtensionNew()
{
    static const MemberList rows{Pure(Static<&Make>("new"))};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
