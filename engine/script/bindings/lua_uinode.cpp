// UINode and UINodeDrawLayer: handles on UI nodes with the tree, geometry, margin and flag members,
// the ten touch and mouse listener adders, and the draw layers. Also what the UI binding units
// share: references kept alive by their owner, and the pushers of the UI's listener arguments.
#include "script/bindings/luauicatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luauivalues.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/kvscriptnotify.h"
#include "script/bindings/lualazyclasses.h"

namespace Kelvane {
namespace LuaBind {

// ---- shared ----------------------------------------------------------------------------------

namespace {
// Registry key of the owner kept in a reference's peer table (the address is the key).
const char s_ownerKey = 0;
} // namespace

void PushOwnedReference(lua_State* L, const void* object, const char* typeName, int ownerIndex)
{
    if (ownerIndex < 0) ownerIndex = lua_gettop(L) + 1 + ownerIndex;
    PushReference(L, object, typeName);
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_type(L, ownerIndex) != LUA_TUSERDATA) return;
    lua_getfenv(L, -1);
    if (lua_rawequal(L, -1, LUA_REGISTRYINDEX)) { // no peer yet: tolua's mark is the registry
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, -3);
        NoteObjectPeer(L, -2);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&s_ownerKey));
    lua_pushvalue(L, ownerIndex);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

std::vector<Member> Rows(std::initializer_list<std::vector<Member>> groups)
{
    std::vector<Member> out;
    for (const std::vector<Member>& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

namespace {

// The listener arguments, pushed without allocating once warm, as events come often.
//
// The node goes out as a handle of its own class, which holds the node while a script keeps it.
// The handles made are remembered per state and class in a table with weak values, keyed by the
// node's address: while a handle lives its node does too, so an address found there is still that
// node's, and the next event on the node pushes the same handle.
//
// The touch and the point go out as views: each state has one Touch and one Vector2 of its own,
// memory its registry holds, which every event's values are copied into. A script that keeps them
// sees a later event's values, never freed memory.
//
// All of them sit in one table per state, so that an event looks up the registry once.
const char s_argumentsKey = 0;
constexpr int kTouchSlot = 1;
constexpr int kPointSlot = 2;
constexpr int kHandleCacheSlot = 3; // UINode, then UIText, then UIInputField
// A table with weak values holding the handle of the last node a touch event pushed, made on the
// first touch event.
constexpr int kTouchEventSlot = kHandleCacheSlot + 3;
constexpr int kLastHandle = 1;
// Then the registry references of the slots above, made on first need and kept with the state,
// so that another thread (or a return to the machine) finds the same references.
constexpr int kRefSlotBase = kTouchEventSlot;

// Pushes a new T and a reference to it that keeps it (its peer holds the memory); leaves the
// reference.
template <class T>
void PushNewView(lua_State* L, const char* typeName)
{
    void* memory = lua_newuserdata(L, sizeof(T));
    T* value = new (memory) T();
    PushOwnedReference(L, value, typeName, -1);
    lua_remove(L, -2);
}

// Pushes the state's table of listener arguments, made when absent; gives its index.
int PushArguments(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_argumentsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int table = lua_gettop(L);
    if (lua_istable(L, table)) return table;
    lua_pop(L, 1);
    lua_createtable(L, kRefSlotBase + kTouchEventSlot, 0);
    PushNewView<TouchLocation>(L, LuaClass<TouchLocation>::name);
    lua_rawseti(L, table, kTouchSlot);
    PushNewView<Vector2T<double>>(L, LuaClass<Vector2T<double>>::name);
    lua_rawseti(L, table, kPointSlot);
    for (int k = 0; k < 3; ++k) {
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawseti(L, table, kHandleCacheSlot + k);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&s_argumentsKey));
    lua_pushvalue(L, table);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return table;
}

// Replaces the handle cache at the top of the stack with the handle of a node from it.
template <class W>
void PushHandleFrom(lua_State* L, const std::shared_ptr<UI::Node>& node)
{
    lua_pushlightuserdata(L, node.get());
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        PushValue(L, W(UI::NodeWrapper(node)));
        lua_pushlightuserdata(L, node.get());
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_replace(L, -2);
}

// Pushes the handle of a node from the cache in the given slot of the arguments table.
template <class W>
void PushHandle(lua_State* L, int arguments, const std::shared_ptr<UI::Node>& node, int slot)
{
    lua_rawgeti(L, arguments, slot);
    PushHandleFrom<W>(L, node);
}

// The class is "UINode", "UIText" or "UIInputField" (told apart by their third letter).
void PushNodeAt(lua_State* L, int arguments, const std::shared_ptr<UI::Node>& node, const char* luaClass)
{
    if (!node) lua_pushnil(L);
    else if (luaClass[2] == 'T') PushHandle<UI::TextWrapper>(L, arguments, node, kHandleCacheSlot + 1);
    else if (luaClass[2] == 'I') PushHandle<UI::InputFieldWrapper>(L, arguments, node, kHandleCacheSlot + 2);
    else PushHandle<UI::NodeWrapper>(L, arguments, node, kHandleCacheSlot);
}

// Pushes the view in the slot with the value copied in.
template <class T>
void PushViewAt(lua_State* L, int arguments, int slot, const T& value)
{
    lua_rawgeti(L, arguments, slot);
    *static_cast<T*>(ToObject(L, -1)) = value;
}

void PushNode(lua_State* L, const std::shared_ptr<UI::Node>& node, const char* luaClass)
{
    const int arguments = PushArguments(L);
    PushNodeAt(L, arguments, node, luaClass);
    lua_remove(L, arguments);
}

void PushTouch(lua_State* L, const TouchLocation& touch)
{
    const int arguments = PushArguments(L);
    PushViewAt(L, arguments, kTouchSlot, touch);
    lua_remove(L, arguments);
}

void PushVector2(lua_State* L, const Vector2T<float>& point)
{
    const int arguments = PushArguments(L);
    PushViewAt(L, arguments, kPointSlot, Vector2T<double>(point.x, point.y));
    lua_remove(L, arguments);
}

// What a touch event needs of a state, found once per machine start and thread: the registry
// reference of the UINode handle cache, the views' memory and a staging thread. The staging
// thread's stack holds the touch event table (slot 1) and the two views (slots 2 and 3), so an
// event reads them by stack index and moves its three arguments across in one step, with no
// registry look-up. Touches come in runs on one node (down, moves, up), so the event table
// remembers the last node's handle (weakly, as the handle cache does) and the run pushes it without
// a look-up by address. The start id tells a machine started again (or a new one at the same
// address) from the one the entry was read on.
struct TouchEventSlots {
    const LuaVirtualMachine* vm = nullptr;
    uint64_t startID = 0;
    int handles = LUA_NOREF;
    lua_State* stage = nullptr;
    TouchLocation* touch = nullptr;
    Vector2T<double>* point = nullptr;
};
thread_local TouchEventSlots t_touchEventSlots __attribute__((tls_model("initial-exec")));

// The staging thread's slots.
constexpr int kStageEvents = 1;
constexpr int kStageTouch = 2;
constexpr int kStagePoint = 3;
// The arguments table's slot keeping the staging thread (after the reference slots).
constexpr int kStageSlot = kRefSlotBase + kTouchEventSlot + 1;

// The registry reference of the arguments table's entry in slot, made when absent.
int RegistryRefOf(lua_State* L, int arguments, int slot)
{
    lua_rawgeti(L, arguments, kRefSlotBase + slot);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const int ref = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return ref;
    }
    lua_pop(L, 1);
    lua_rawgeti(L, arguments, slot);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, ref);
    lua_rawseti(L, arguments, kRefSlotBase + slot);
    return ref;
}

__attribute__((noinline)) const TouchEventSlots& ReadTouchEventSlots(LuaVirtualMachine& vm)
{
    lua_State* L = vm.GetState();
    const int arguments = PushArguments(L);
    lua_rawgeti(L, arguments, kTouchEventSlot);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, kLastHandle, 0);
        lua_newtable(L);
        lua_pushstring(L, "v");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_rawseti(L, arguments, kTouchEventSlot);
    } else {
        lua_pop(L, 1);
    }
    lua_rawgeti(L, arguments, kStageSlot);
    lua_State* stage = lua_tothread(L, -1);
    if (stage == nullptr) {
        lua_pop(L, 1);
        stage = lua_newthread(L);
        lua_rawgeti(L, arguments, kTouchEventSlot);
        lua_rawgeti(L, arguments, kTouchSlot);
        lua_rawgeti(L, arguments, kPointSlot);
        lua_xmove(L, stage, 3);
        lua_rawseti(L, arguments, kStageSlot);
    } else {
        lua_pop(L, 1);
    }
    TouchEventSlots slots;
    slots.handles = RegistryRefOf(L, arguments, kHandleCacheSlot);
    slots.stage = stage;
    lua_rawgeti(L, arguments, kTouchSlot);
    slots.touch = static_cast<TouchLocation*>(ToObject(L, -1));
    lua_rawgeti(L, arguments, kPointSlot);
    slots.point = static_cast<Vector2T<double>*>(ToObject(L, -1));
    lua_settop(L, arguments - 1);
    slots.vm = &vm;
    slots.startID = vm.GetStartID();
    t_touchEventSlots = slots;
    return t_touchEventSlots;
}

// The node's handle when it is not the last one pushed: from the handle cache, then remembered as
// the last. Leaves the handle on L and the staging thread at its three slots.
__attribute__((noinline)) void PushOtherHandle(lua_State* L, const TouchEventSlots& slots,
                                               const std::shared_ptr<UI::Node>& node)
{
    lua_settop(slots.stage, kStagePoint);
    lua_rawgeti(L, LUA_REGISTRYINDEX, slots.handles);
    PushHandleFrom<UI::NodeWrapper>(L, node);
    lua_pushvalue(L, -1);
    lua_xmove(L, slots.stage, 1);
    lua_rawseti(slots.stage, kStageEvents, kLastHandle);
}

// Pushes the node, the touch and the point. The caller has made room on the stack (a callback's
// CallbackBegin does).
void PushTouchEvent(LuaVirtualMachine& vm, const std::shared_ptr<UI::Node>& node, const TouchLocation& touch,
                    const Vector2T<float>& point)
{
    const TouchEventSlots& cached = t_touchEventSlots;
    const TouchEventSlots& slots =
        cached.vm == &vm && cached.startID == vm.GetStartID() ? cached : ReadTouchEventSlots(vm);
    lua_State* L = vm.GetState();
    lua_State* stage = slots.stage;
    *slots.touch = touch;
    *slots.point = Vector2T<double>(point.x, point.y);
    if (!node) {
        lua_pushnil(L);
    } else {
        lua_rawgeti(stage, kStageEvents, kLastHandle);
        const auto* last = static_cast<const UI::NodeWrapper*>(ToObject(stage, -1));
        if (last != nullptr && last->RawPtr() == node.get()) {
            lua_pushvalue(stage, kStageTouch);
            lua_pushvalue(stage, kStagePoint);
            lua_xmove(stage, L, 3);
            return;
        }
        PushOtherHandle(L, slots, node);
    }
    lua_pushvalue(stage, kStageTouch);
    lua_pushvalue(stage, kStagePoint);
    lua_xmove(stage, L, 2);
}

// The control classes, whose Lua base is UINode.
const char* const kControlClasses[] = {"UIPanel",  "UICanvas", "UIImage", "UIText",   "UIButton",
                                       "UIScrollView", "UIInputField", "UIJoystick", "UISwitch", "UISlider"};

// Copies into the table at `to` the entries of the table at `from` that it lacks; with methods,
// only functions under names that are no constructor and no event.
void CopyAbsent(lua_State* L, int from, int to, bool methods)
{
    lua_pushnil(L);
    while (lua_next(L, from) != 0) {
        bool copy = lua_type(L, -2) == LUA_TSTRING;
        if (copy && methods) {
            const char* name = lua_tostring(L, -2);
            copy = lua_type(L, -1) == LUA_TFUNCTION && name[0] != '.' && std::strncmp(name, "__", 2) != 0 &&
                   std::strcmp(name, "new") != 0 && std::strcmp(name, "new_local") != 0;
        }
        if (copy) {
            lua_pushvalue(L, -2);
            lua_rawget(L, to);
            const bool absent = lua_isnil(L, -1);
            lua_pop(L, 1);
            if (absent) {
                lua_pushvalue(L, -2);
                lua_pushvalue(L, -2);
                lua_rawset(L, to);
            }
        }
        lua_pop(L, 1);
    }
}

// The node members in a control class's own tables: an object then finds them (getters and
// setters included) through its class's fast events instead of tolua's walk up to the base. The
// handles derive from NodeWrapper alone, which lies at their start, so the node members read them
// as they are.
template <int I>
void MirrorNodeMembers(lua_State* L)
{
    const int top = lua_gettop(L);
    luaL_getmetatable(L, "UINode");
    const int base = lua_gettop(L);
    luaL_getmetatable(L, kControlClasses[I]);
    const int derived = lua_gettop(L);
    if (lua_istable(L, base) && lua_istable(L, derived)) {
        CopyAbsent(L, base, derived, true);
        for (const char* accessors : {".get", ".set"}) {
            lua_pushstring(L, accessors);
            lua_rawget(L, base);
            lua_pushstring(L, accessors);
            lua_rawget(L, derived);
            if (lua_istable(L, -1) && lua_istable(L, -2)) CopyAbsent(L, lua_gettop(L) - 1, lua_gettop(L), false);
            lua_pop(L, 2);
        }
    }
    lua_settop(L, top);
}

template <int... I>
void MirrorAll(lua_State* L, std::integer_sequence<int, I...>)
{
    (Lazy::WhenBuilt(L, {kControlClasses[I]}, &MirrorNodeMembers<I>), ...);
}

} // namespace

void InstallUIFastInheritance(lua_State* L)
{
    MirrorAll(L, std::make_integer_sequence<int, 10>());
}

void InstallUIScriptPushers()
{
    static const bool installed = [] {
        UI::ScriptPushers pushers;
        pushers.node = &PushNode;
        pushers.touch = &PushTouch;
        pushers.vector2 = &PushVector2;
        pushers.touchEvent = &PushTouchEvent;
        UI::SetScriptPushers(pushers);
        return true;
    }();
    (void)installed;
}

// ---- UINode ----------------------------------------------------------------------------------

namespace {

using UI::NodeWrapper;
using V2 = Vector2T<double>;

V2 ToV2(const Vector2T<float>& v) { return V2(v.x, v.y); }
Vector2T<float> ToV2F(const V2& v) { return Vector2T<float>(ToFloat(v.x), ToFloat(v.y)); }

NodeWrapper NewEmpty() { return NodeWrapper(); }
NodeWrapper Clone(const NodeWrapper& n) { return n.Clone(); }
bool Valid(const NodeWrapper& n) { return n.Valid(); }
void SetAnchorPoint(const NodeWrapper& n, float x, float y) { n.SetAnchorPoint(x, y); }
void SetPosition(const NodeWrapper& n, float x, float y) { n.SetPosition(x, y); }
void SetLocation(const NodeWrapper& n, float x, float y, unsigned w, unsigned h) { n.SetLocation(x, y, w, h); }
void SetSize(const NodeWrapper& n, unsigned w, unsigned h) { n.SetSize(w, h); }
void AddChild(const NodeWrapper& n, const NodeWrapper& child, Opt<int, UI::Node::NO_TAG> tag) { n.AddChild(child, tag); }
void RemoveChild(const NodeWrapper& n, const NodeWrapper& child) { n.RemoveChild(child); }
void RemoveAllChildren(const NodeWrapper& n) { n.RemoveAllChildren(); }
void FlushRender(const NodeWrapper& n) { n.FlushRender(); }
void ApplyMargin(const NodeWrapper& n, Opt<bool, 1> recursive) { n.ApplyMargin(recursive); }
void SetLeftMargin(const NodeWrapper& n, float m, bool e) { n.SetLeftMargin(m, e); }
void SetRightMargin(const NodeWrapper& n, float m, bool e) { n.SetRightMargin(m, e); }
void SetTopMargin(const NodeWrapper& n, float m, bool e) { n.SetTopMargin(m, e); }
void SetBottomMargin(const NodeWrapper& n, float m, bool e) { n.SetBottomMargin(m, e); }
NodeWrapper GetChildByTag(const NodeWrapper& n, int tag) { return n.GetChildByTag(tag); }
NodeWrapper GetChild(const NodeWrapper& n, const char* name) { return n.GetChild(name ? name : ""); }
// The arguments come left, top, right, bottom.
void SetMarginEnabled(const NodeWrapper& n, bool l, bool t, bool r, bool b) { n.SetMarginEnabled(l, t, r, b); }
void SetAutoStretch(const NodeWrapper& n, bool w, bool h) { n.SetAutoStretch(w, h); }
NodeWrapper GetPointedNode(const NodeWrapper& n, const V2& point, Opt<bool, 0> touchableOnly)
{
    return n.GetPointedNode(ToV2F(point), touchableOnly);
}

template <UI::Node::TouchEvent E>
void RemoveTouch(const NodeWrapper& n, const EntityID& id)
{
    n.RemoveTouchScriptListener(E, id);
}
template <UI::Node::MouseEvent E>
void RemoveMouse(const NodeWrapper& n, const EntityID& id)
{
    n.RemoveMouseScriptListener(E, id);
}

// An index past the four layers names no layer of the node and is refused.
void CheckLayerIndex(lua_State* L, unsigned index, const char* function)
{
    if (index < UI::Node::MAX_DRAW_LAYER) return;
    tolua_Error err;
    err.index = 2;
    err.array = 0;
    err.type = "number from 0 to 3";
    const std::string text = std::string("#ferror in function '") + function + "'.";
    tolua_error(L, text.c_str(), &err);
}
UI::NodeDrawLayer GetPreDrawLayer(lua_State* L, const NodeWrapper& n, unsigned index)
{
    CheckLayerIndex(L, index, "getPreDrawLayer");
    return n.GetPreDrawLayer(index);
}
UI::NodeDrawLayer GetPostDrawLayer(lua_State* L, const NodeWrapper& n, unsigned index)
{
    CheckLayerIndex(L, index, "getPostDrawLayer");
    return n.GetPostDrawLayer(index);
}
NodeWrapper GetParent(const NodeWrapper& n) { return n.GetParent(); }
unsigned GetChildrenCount(const NodeWrapper& n) { return n.GetChildrenCount(); }
NodeWrapper GetChildByIndex(const NodeWrapper& n, unsigned index) { return n.GetChild(index); }

// ---- properties ----

V2 AnchorPoint(const NodeWrapper& n) { return ToV2(n.GetAnchorPoint()); }
void SetAnchorPointV(const NodeWrapper& n, V2& v) { n.SetAnchorPoint(ToV2F(v)); }
float AnchorPointX(const NodeWrapper& n) { return n.GetAnchorPointX(); }
void SetAnchorPointX(const NodeWrapper& n, LooseNumber<float> x) { n.SetAnchorPointX(x); }
float AnchorPointY(const NodeWrapper& n) { return n.GetAnchorPointY(); }
void SetAnchorPointY(const NodeWrapper& n, LooseNumber<float> y) { n.SetAnchorPointY(y); }
V2 Position(const NodeWrapper& n) { return ToV2(n.GetPosition()); }
void SetPositionV(const NodeWrapper& n, V2& v) { n.SetPosition(ToV2F(v)); }
float PositionX(const NodeWrapper& n) { return n.GetPositionX(); }
void SetPositionX(const NodeWrapper& n, LooseNumber<float> x) { n.SetPositionX(x); }
float PositionY(const NodeWrapper& n) { return n.GetPositionY(); }
void SetPositionY(const NodeWrapper& n, LooseNumber<float> y) { n.SetPositionY(y); }
V2 PositionInCanvas(const NodeWrapper& n) { return ToV2(n.GetPositionInCanvas()); }
Size<unsigned int> GetSize(const NodeWrapper& n) { return n.GetSize(); }
void SetSizeS(const NodeWrapper& n, Size<unsigned int>& s) { n.SetSize(s); }
// Sizes are unsigned in the node and read back as signed 32-bit numbers.
int Width(const NodeWrapper& n) { return static_cast<int>(n.GetWidth()); }
void SetWidth(const NodeWrapper& n, LooseNumber<unsigned> w) { n.SetWidth(w); }
int Height(const NodeWrapper& n) { return static_cast<int>(n.GetHeight()); }
void SetHeight(const NodeWrapper& n, LooseNumber<unsigned> h) { n.SetHeight(h); }
bool Visible(const NodeWrapper& n) { return n.IsVisible(); }
void SetVisible(const NodeWrapper& n, LooseBool v) { n.SetVisible(v); }
float LeftMargin(const NodeWrapper& n) { return n.GetLeftMargin(); }
void SetLeftMarginP(const NodeWrapper& n, LooseNumber<float> m) { n.SetLeftMargin(m.value); }
float RightMargin(const NodeWrapper& n) { return n.GetRightMargin(); }
void SetRightMarginP(const NodeWrapper& n, LooseNumber<float> m) { n.SetRightMargin(m.value); }
float TopMargin(const NodeWrapper& n) { return n.GetTopMargin(); }
void SetTopMarginP(const NodeWrapper& n, LooseNumber<float> m) { n.SetTopMargin(m.value); }
float BottomMargin(const NodeWrapper& n) { return n.GetBottomMargin(); }
void SetBottomMarginP(const NodeWrapper& n, LooseNumber<float> m) { n.SetBottomMargin(m.value); }
bool LeftMarginEnabled(const NodeWrapper& n) { return n.GetLeftMarginEnabled(); }
void SetLeftMarginEnabled(const NodeWrapper& n, LooseBool e) { n.SetLeftMarginEnabled(e); }
bool RightMarginEnabled(const NodeWrapper& n) { return n.GetRightMarginEnabled(); }
void SetRightMarginEnabled(const NodeWrapper& n, LooseBool e) { n.SetRightMarginEnabled(e); }
bool TopMarginEnabled(const NodeWrapper& n) { return n.GetTopMarginEnabled(); }
void SetTopMarginEnabled(const NodeWrapper& n, LooseBool e) { n.SetTopMarginEnabled(e); }
bool BottomMarginEnabled(const NodeWrapper& n) { return n.GetBottomMarginEnabled(); }
void SetBottomMarginEnabled(const NodeWrapper& n, LooseBool e) { n.SetBottomMarginEnabled(e); }
bool AutoStretchWidth(const NodeWrapper& n) { return n.GetAutoStretchWidth(); }
void SetAutoStretchWidth(const NodeWrapper& n, LooseBool v) { n.SetAutoStretchWidth(v); }
bool AutoStretchHeight(const NodeWrapper& n) { return n.GetAutoStretchHeight(); }
void SetAutoStretchHeight(const NodeWrapper& n, LooseBool v) { n.SetAutoStretchHeight(v); }
bool Touchable(const NodeWrapper& n) { return n.GetTouchable(); }
void SetTouchable(const NodeWrapper& n, LooseBool v) { n.SetTouchable(v); }
bool IsContainer(const NodeWrapper& n) { return n.GetIsContainer(); }
void SetIsContainer(const NodeWrapper& n, LooseBool v) { n.SetIsContainer(v); }
bool AllowDoubleClick(const NodeWrapper& n) { return n.GetAllowDoubleClick(); }
void SetAllowDoubleClick(const NodeWrapper& n, LooseBool v) { n.SetAllowDoubleClick(v); }
bool TextBatchRendering(const NodeWrapper& n) { return n.GetTextBatchRendering(); }
void SetTextBatchRendering(const NodeWrapper& n, LooseBool v) { n.SetTextBatchRendering(v); }
bool EnableRenderTarget(const NodeWrapper& n) { return n.GetEnableRenderTarget(); }
void SetEnableRenderTarget(const NodeWrapper& n, LooseBool v) { n.SetEnableRenderTarget(v); }
IString Name(const NodeWrapper& n) { return n.GetName(); }
void SetName(const NodeWrapper& n, LooseText name) { n.SetName(name.value); }
int Tag(const NodeWrapper& n) { return n.GetTag(); }
void SetTag(const NodeWrapper& n, LooseNumber<int> tag) { n.SetTag(tag); }
bool IsTouching(const NodeWrapper& n) { return n.IsTouching(); }
int ChildTag(const NodeWrapper& n) { return n.GetChildTag(); }

// ---- listener adders ----

template <UI::Node::TouchEvent E>
int AddTouch(lua_State* L, const char* adder, const char* engineName)
{
    const NodeWrapper& self = AdderSelf<NodeWrapper>(L, adder, engineName);
    self.EnsureValid();
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddTouchScriptListener(E, callback);
    });
}
template <UI::Node::MouseEvent E>
int AddMouse(lua_State* L, const char* adder, const char* engineName)
{
    const NodeWrapper& self = AdderSelf<NodeWrapper>(L, adder, engineName);
    self.EnsureValid();
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.AddMouseScriptListener(E, callback);
    });
}

#define KV_UI_TOUCH_ADDER_(NAME, EVENT)                                                                   \
    int Add##NAME(lua_State* L)                                                                        \
    {                                                                                                  \
        return AddTouch<UI::Node::TouchEvent::EVENT>(L, "add" #NAME "Listener", "Add" #NAME "ScriptListener"); \
    }
#define KV_UI_MOUSE_ADDER_(NAME, EVENT)                                                                   \
    int Add##NAME(lua_State* L)                                                                        \
    {                                                                                                  \
        return AddMouse<UI::Node::MouseEvent::EVENT>(L, "add" #NAME "Listener", "Add" #NAME "ScriptListener"); \
    }
KV_UI_TOUCH_ADDER_(TouchDown, Down)
KV_UI_TOUCH_ADDER_(TouchDoubleDown, DoubleDown)
KV_UI_TOUCH_ADDER_(TouchMove, Move)
KV_UI_TOUCH_ADDER_(TouchUp, Up)
KV_UI_TOUCH_ADDER_(TouchUpAfterMove, UpAfterMove)
KV_UI_TOUCH_ADDER_(TouchPointedMove, PointedMove)
KV_UI_TOUCH_ADDER_(TouchPointedUp, PointedUp)
KV_UI_MOUSE_ADDER_(MousePointed, Pointed)
KV_UI_MOUSE_ADDER_(MousePointedEnter, PointedEnter)
KV_UI_MOUSE_ADDER_(MousePointedLeave, PointedLeave)
#undef KV_UI_TOUCH_ADDER_
#undef KV_UI_MOUSE_ADDER_

// ---- draw layers ----

UI::Node::ScriptList& LayerList(const UI::NodeDrawLayer& layer)
{
    if (!layer.node) ReportAndThrow(IString("UI Node is nullptr."));
    return layer.pre ? layer.node->GetPreDrawScriptListeners(layer.index)
                     : layer.node->GetPostDrawScriptListeners(layer.index);
}
void RemoveLayerListener(const UI::NodeDrawLayer& layer, const EntityID& id) { LayerList(layer).Remove(id); }
int AddLayerListener(lua_State* L)
{
    const UI::NodeDrawLayer& self = AdderSelf<UI::NodeDrawLayer>(L, "addListener", "AddScriptListener");
    UI::Node::ScriptList& list = LayerList(self);
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) { return list.Add(callback); });
}

} // namespace

const MemberList* UINodeDrawLayerMembers()
{
    static const MemberList rows{Method<&RemoveLayerListener>("removeListener", "RemoveScriptListener")};
    return &rows;
}

const MemberList* UINodeDrawLayerExtension()
{
    static const MemberList rows{Raw<&AddLayerListener>("addListener")};
    return &rows;
}

const MemberList* UINodeMembers()
{
    using TE = UI::Node::TouchEvent;
    using ME = UI::Node::MouseEvent;
    static const MemberList rows{
        Ctor<&NewEmpty>(),
        Method<&Clone>("clone", "Clone"),
        Pure(Method<&Valid>("valid", "Valid")),
        Method<&SetAnchorPoint>("setAnchorPoint", "SetAnchorPoint"),
        Method<&SetPosition>("setPosition", "SetPosition"),
        Method<&SetLocation>("setLocation", "SetLocation"),
        Method<&SetSize>("setSize", "SetSize"),
        Method<&AddChild>("addChild", "AddChild"),
        Method<&RemoveChild>("removeChild", "RemoveChild"),
        Method<&RemoveAllChildren>("removeAllChildren", "RemoveAllChildren"),
        Method<&FlushRender>("flushRender", "FlushRender"),
        Method<&ApplyMargin>("applyMargin", "ApplyMargin"),
        Method<&SetLeftMargin>("setLeftMargin", "SetLeftMargin"),
        Method<&SetRightMargin>("setRightMargin", "SetRightMargin"),
        Method<&SetTopMargin>("setTopMargin", "SetTopMargin"),
        Method<&SetBottomMargin>("setBottomMargin", "SetBottomMargin"),
        Method<&GetChildByTag>("getChildByTag", "GetChildByTag"),
        Method<&GetChild>("getChild", "GetChild"),
        Method<&SetMarginEnabled>("setMarginEnabled", "SetMarginEnabled"),
        Method<&SetAutoStretch>("setAutoStretch", "SetAutoStretch"),
        Method<&GetPointedNode>("getPointedNode", "GetPointedNode"),
        Method<&RemoveTouch<TE::Down>>("removeTouchDownListener", "RemoveTouchDownScriptListener"),
        Method<&RemoveTouch<TE::DoubleDown>>("removeTouchDoubleDownListener", "RemoveTouchDoubleDownScriptListener"),
        Method<&RemoveTouch<TE::Move>>("removeTouchMoveListener", "RemoveTouchMoveScriptListener"),
        Method<&RemoveTouch<TE::Up>>("removeTouchUpListener", "RemoveTouchUpScriptListener"),
        Method<&RemoveTouch<TE::PointedMove>>("removeTouchPointedMoveListener", "RemoveTouchPointedMoveScriptListener"),
        Method<&RemoveTouch<TE::PointedUp>>("removeTouchPointedUpListener", "RemoveTouchPointedUpScriptListener"),
        Method<&RemoveTouch<TE::UpAfterMove>>("removeTouchUpAfterMoveListener", "RemoveTouchUpAfterMoveScriptListener"),
        Method<&RemoveMouse<ME::Pointed>>("removeMousePointedListener", "RemoveMousePointedScriptListener"),
        Method<&RemoveMouse<ME::PointedEnter>>("removeMousePointedEnterListener", "RemoveMousePointedEnterScriptListener"),
        Method<&RemoveMouse<ME::PointedLeave>>("removeMousePointedLeaveListener", "RemoveMousePointedLeaveScriptListener"),
        Pure(Method<&GetPreDrawLayer>("getPreDrawLayer", "GetPreDrawLayer")),
        Pure(Method<&GetPostDrawLayer>("getPostDrawLayer", "GetPostDrawLayer")),
        Method<&GetParent>("getParent", "GetParent"),
        Method<&GetChildrenCount>("getChildrenCount", "GetChildrenCount"),
        Method<&GetChildByIndex>("getChildByIndex", "GetChild"),
    };
    return &rows;
}

const MemberList* UINodeExtension()
{
    static const MemberList rows{
        Pure(Static<&NewEmpty>("new")),
        Property<&AnchorPoint, &SetAnchorPointV>("anchorPoint"),
        Property<&AnchorPointX, &SetAnchorPointX>("anchorPointX"),
        Property<&AnchorPointY, &SetAnchorPointY>("anchorPointY"),
        Property<&Position, &SetPositionV>("position"),
        Property<&PositionX, &SetPositionX>("positionX"),
        Property<&PositionY, &SetPositionY>("positionY"),
        Property<&PositionInCanvas>("positionInCanvas"),
        Property<&GetSize, &SetSizeS>("size"),
        Property<&Width, &SetWidth>("width"),
        Property<&Height, &SetHeight>("height"),
        Property<&Visible, &SetVisible>("visible"),
        Property<&LeftMargin, &SetLeftMarginP>("leftMargin"),
        Property<&RightMargin, &SetRightMarginP>("rightMargin"),
        Property<&TopMargin, &SetTopMarginP>("topMargin"),
        Property<&BottomMargin, &SetBottomMarginP>("bottomMargin"),
        Property<&LeftMarginEnabled, &SetLeftMarginEnabled>("leftMarginEnabled"),
        Property<&RightMarginEnabled, &SetRightMarginEnabled>("rightMarginEnabled"),
        Property<&TopMarginEnabled, &SetTopMarginEnabled>("topMarginEnabled"),
        Property<&BottomMarginEnabled, &SetBottomMarginEnabled>("bottomMarginEnabled"),
        Property<&AutoStretchWidth, &SetAutoStretchWidth>("autoStretchWidth"),
        Property<&AutoStretchHeight, &SetAutoStretchHeight>("autoStretchHeight"),
        Property<&Touchable, &SetTouchable>("touchable"),
        Property<&IsContainer, &SetIsContainer>("isContainer"),
        Property<&AllowDoubleClick, &SetAllowDoubleClick>("allowDoubleClick"),
        Property<&TextBatchRendering, &SetTextBatchRendering>("textBatchRendering"),
        Property<&EnableRenderTarget, &SetEnableRenderTarget>("enableRenderTarget"),
        Property<&Name, &SetName>("name"),
        Property<&Tag, &SetTag>("tag"),
        Property<&IsTouching>("isTouching"),
        Property<&ChildTag>("childTag"),
        Raw<&AddTouchDown>("addTouchDownListener"),
        Raw<&AddTouchDoubleDown>("addTouchDoubleDownListener"),
        Raw<&AddTouchMove>("addTouchMoveListener"),
        Raw<&AddTouchUp>("addTouchUpListener"),
        Raw<&AddTouchUpAfterMove>("addTouchUpAfterMoveListener"),
        Raw<&AddTouchPointedMove>("addTouchPointedMoveListener"),
        Raw<&AddTouchPointedUp>("addTouchPointedUpListener"),
        Raw<&AddMousePointed>("addMousePointedListener"),
        Raw<&AddMousePointedEnter>("addMousePointedEnterListener"),
        Raw<&AddMousePointedLeave>("addMousePointedLeaveListener"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
