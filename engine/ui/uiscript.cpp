/*
 * Holds one process-wide table of pushers and sends each UI value bound for Lua through it. The
 * table starts out empty, so each push tests its own pointer. It is read without a lock, which is
 * why it has to be set before other threads run UI code.
 */
#include "ui/uiscript.h"

#include <lua.hpp>

#include "script/luavirtualmachine.h"

namespace Kelvane {
namespace UI {

namespace {
ScriptPushers g_pushers;
} // namespace

void SetScriptPushers(const ScriptPushers& pushers) { g_pushers = pushers; }
const ScriptPushers& GetScriptPushers() { return g_pushers; }

void PushScriptNode(lua_State* L, const std::shared_ptr<Node>& node, const char* luaClass)
{
    if (g_pushers.node) g_pushers.node(L, node, luaClass);
    else lua_pushnil(L);
}

void PushScriptTouch(lua_State* L, const TouchLocation& touch)
{
    if (g_pushers.touch) g_pushers.touch(L, touch);
    else lua_pushnil(L);
}

void PushScriptVector2(lua_State* L, const Vector2T<float>& point)
{
    if (g_pushers.vector2) g_pushers.vector2(L, point);
    else lua_pushnil(L);
}

void PushScriptTouchEvent(LuaVirtualMachine& vm, const std::shared_ptr<Node>& node, const TouchLocation& touch,
                          const Vector2T<float>& point)
{
    if (g_pushers.touchEvent) {
        g_pushers.touchEvent(vm, node, touch, point);
        return;
    }
    // The slower path pushes the same three values in listener order, each falling back to nil on
    // its own.
    lua_State* L = vm.GetState();
    PushScriptNode(L, node, "UINode");
    PushScriptTouch(L, touch);
    PushScriptVector2(L, point);
}

} // namespace UI
} // namespace Kelvane
