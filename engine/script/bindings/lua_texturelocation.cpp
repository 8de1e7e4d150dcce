// TextureLocation: the kinds of location, as class constants.
#include "script/bindings/luacatalogue.h"

namespace Kelvane {
namespace LuaBind {

const MemberList* TextureLocationMembers()
{
    static const MemberList rows{Constant("TEXTURE", 0), Constant("ATLAS_AREA", 1)};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
