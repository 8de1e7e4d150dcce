// Input: the parts of the engine's input devices, as references.
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

Mouse& GetMouse() { return g_input.GetMouse(); }
Keyboard& GetKeyboard() { return g_input.GetKeyboard(); }
Joystick& GetJoystick() { return g_input.GetJoystick(); }

} // namespace

const MemberList* InputMembers()
{
    static const MemberList rows{
        Pure(StaticVar<&GetMouse>("mouse")),
        Pure(StaticVar<&GetKeyboard>("keyboard")),
        Pure(StaticVar<&GetJoystick>("joystick")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
