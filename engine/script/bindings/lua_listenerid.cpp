// ListenerID: the Lua face of an EntityID. Scripts only make placeholders (index 0).
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

EntityID MakeEmpty() { return EntityID(); }

} // namespace

const MemberList* ListenerIDMembers()
{
    static const MemberList rows{Pure(Ctor<&MakeEmpty>())};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
