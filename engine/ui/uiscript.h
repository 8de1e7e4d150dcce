#pragma once
// How the UI hands its listener arguments to Lua. The values are pushed by the engine's Lua API,
// which stands above the UI and installs its pushers when the library loads; each pusher pushes
// exactly one value. Without them (a program that links no Lua API) each value is pushed as nil,
// so a listener still receives its argument count.
#include <memory>

#include "input/kvtouchpanel.h"
#include "type/kvvector.h"

struct lua_State;

namespace Kelvane {

class LuaVirtualMachine;

namespace UI {

class Node;

struct ScriptPushers {
    // The node as a handle of the named Lua class ("UINode", "UIText", "UIInputField").
    void (*node)(lua_State* L, const std::shared_ptr<Node>& node, const char* luaClass) = nullptr;
    // The touch as a "Touch".
    void (*touch)(lua_State* L, const TouchLocation& touch) = nullptr;
    // The point as a "Vector2" (double precision).
    void (*vector2)(lua_State* L, const Vector2T<float>& point) = nullptr;
    // A touch event's three arguments at once onto the started machine's state, as node, touch and
    // vector2 push them one by one: the node as a "UINode". Touch events come often, so they are
    // pushed in one go, and the machine lets the pusher keep what it found for the machine's start.
    void (*touchEvent)(LuaVirtualMachine& vm, const std::shared_ptr<Node>& node, const TouchLocation& touch,
                       const Vector2T<float>& point) = nullptr;
};

// Installed once, before any thread runs UI code.
void SetScriptPushers(const ScriptPushers& pushers);
const ScriptPushers& GetScriptPushers();

void PushScriptNode(lua_State* L, const std::shared_ptr<Node>& node, const char* luaClass);
void PushScriptTouch(lua_State* L, const TouchLocation& touch);
void PushScriptVector2(lua_State* L, const Vector2T<float>& point);
// The node (as a "UINode"), the touch and the point onto the started machine's state: three values.
void PushScriptTouchEvent(LuaVirtualMachine& vm, const std::shared_ptr<Node>& node, const TouchLocation& touch,
                          const Vector2T<float>& point);

} // namespace UI
} // namespace Kelvane
