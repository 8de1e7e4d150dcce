#pragma once
// The engine UI as Lua sees it: the registered names of its value and handle classes, the loose
// argument kinds of the extension's properties, and the pieces the UI binding units share.
//
// Handles (UINode and the ten control classes) are pooled values that share their node; a control
// class's own members reach the control through the typed pointer, which is empty for a handle made
// from a node of another kind ("<class> is nullptr."). References into a node (its sprites) and
// into a sprite (its colour and insets) keep their owner alive through their peer table, so a
// reference kept by a script never outlives the memory it shows.
#include "script/bindings/luavalues.h"
#include "ui/ui.h"

namespace Kelvane {
namespace LuaBind {

KV_LUA_VALUE_CLASS(UI::Slices9, "UISlices9");
KV_LUA_VALUE_CLASS(UI::UISpriteInfo, "UISprite");
KV_LUA_VALUE_CLASS(UI::NodeDrawLayer, "UINodeDrawLayer");
KV_LUA_VALUE_CLASS(UI::NodeWrapper, "UINode");
KV_LUA_VALUE_CLASS(UI::PanelWrapper, "UIPanel");
KV_LUA_VALUE_CLASS(UI::CanvasWrapper, "UICanvas");
KV_LUA_VALUE_CLASS(UI::ImageWrapper, "UIImage");
KV_LUA_VALUE_CLASS(UI::TextWrapper, "UIText");
KV_LUA_VALUE_CLASS(UI::ButtonWrapper, "UIButton");
KV_LUA_VALUE_CLASS(UI::ScrollViewWrapper, "UIScrollView");
KV_LUA_VALUE_CLASS(UI::InputFieldWrapper, "UIInputField");
KV_LUA_VALUE_CLASS(UI::JoystickWrapper, "UIJoystick");
KV_LUA_VALUE_CLASS(UI::SwitchWrapper, "UISwitch");
KV_LUA_VALUE_CLASS(UI::SliderWrapper, "UISlider");

// ---- loose kinds: the extension's properties convert whatever they are given ------------------
// Except the properties of a class type (Vector2, Size, Color): their setters take the value as
// T& and refuse anything else, naming the class ("#vinvalid type in variable assignment.").

// A number as Lua converts it: a value that is no number and no numeric string counts as 0.
template <class T>
struct LooseNumber {
    T value;
    operator T() const { return value; }
};
// A boolean by Lua truth.
struct LooseBool {
    bool value;
    operator bool() const { return value; }
};
// A text by Lua's conversion: strings and numbers as their text, anything else the empty text.
struct LooseText {
    IString value;
    operator const IString&() const { return value; }
};

template <class T>
struct ArgKind<LooseNumber<T>> {
    using Stored = LooseNumber<T>;
    static constexpr const char* expected = "number";
    static constexpr bool convertsAny = true;
    static bool Test(lua_State*, int, tolua_Error*) { return true; }
    static Stored Get(lua_State* L, int i) { return Stored{FromLuaNumber<T>(lua_tonumber(L, i))}; }
};
template <>
struct ArgKind<LooseBool> {
    using Stored = LooseBool;
    static constexpr const char* expected = "boolean";
    static constexpr bool convertsAny = true;
    static bool Test(lua_State*, int, tolua_Error*) { return true; }
    static Stored Get(lua_State* L, int i) { return Stored{lua_toboolean(L, i) != 0}; }
};
template <>
struct ArgKind<LooseText> {
    using Stored = LooseText;
    static constexpr const char* expected = "string";
    static constexpr bool convertsAny = true;
    static bool Test(lua_State*, int, tolua_Error*) { return true; }
    static Stored Get(lua_State* L, int i)
    {
        const int t = lua_type(L, i);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) return Stored{IString()};
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        return Stored{IString(std::string(text, length).c_str())};
    }
};

// ---- handles -------------------------------------------------------------------------------

// The control of a handle: its typed pointer, or the failure "<class> is nullptr.".
template <class W>
auto& ControlOf(const W& handle)
{
    return *handle.Control();
}

// Pushes a reference to engine memory inside the object at ownerIndex (a handle or a pooled value)
// whose peer table keeps that object, so that the memory lives while Lua holds the reference.
void PushOwnedReference(lua_State* L, const void* object, const char* typeName, int ownerIndex);

// A read-write variable that shows a sprite of a control as a reference (kept alive with the
// control) and takes a UISprite by copy. Get is UISpriteInfo&(const W&).
template <auto Get>
Member SpriteVar(const char* name, const char* engineName);

namespace Detail {
template <class G>
struct SpriteGetterTraits;
template <class W>
struct SpriteGetterTraits<UI::UISpriteInfo& (*)(const W&)> {
    using Handle = W;
};

template <auto Get>
int ReadSprite(lua_State* L, void* self)
{
    using W = typename SpriteGetterTraits<decltype(Get)>::Handle;
    UI::UISpriteInfo& sprite = Get(*static_cast<W*>(self));
    PushOwnedReference(L, &sprite, LuaClass<UI::UISpriteInfo>::name, 1);
    return 1;
}
template <auto Get>
void WriteSprite(lua_State* L, void* self, int value)
{
    using W = typename SpriteGetterTraits<decltype(Get)>::Handle;
    TestAssigned<UI::UISpriteInfo&>(L, value);
    const UI::UISpriteInfo& given = ArgKind<UI::UISpriteInfo&>::Get(L, value);
    Get(*static_cast<W*>(self)) = given;
}
} // namespace Detail

template <auto Get>
Member SpriteVar(const char* name, const char* engineName)
{
    using W = typename Detail::SpriteGetterTraits<decltype(Get)>::Handle;
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = name;
    m.read = &Detail::ReadSprite<Get>;
    m.write = &Detail::WriteSprite<Get>;
    m.selfType = LuaClass<W>::name;
    m.engineName = engineName;
    m.valueType = LuaClass<UI::UISpriteInfo>::name;
    m.hasSelf = true;
    return m;
}

// The four generated constructor forms, the copy and the cast of a control class W; its extension
// new tries the node, full, name and default forms.
template <class W>
struct ControlForms {
    static W Default() { return W(); }
    static W Named(const char* name) { return W(name ? name : ""); }
    static W Full(const char* name, float x, float y, unsigned int width, unsigned int height)
    {
        return W(name ? name : "", x, y, width, height);
    }
    static W Cast(const UI::NodeWrapper& node) { return W(node); }
    static W Clone(const W& self) { return self.Clone(); }

    // Generated: new, new_local and the class call, forms 1 to 4.
    static std::vector<Member> Constructors()
    {
        return {Ctor<&Default>(), Ctor<&Named>(), Ctor<&Full>(), Ctor<&Cast>()};
    }
    static Member CloneRow() { return Method<&Clone>("clone", "Clone"); }
    static Member CastRow() { return Pure(Static<&Cast>("cast")); }
    // Extension: new with a dot, every form collected; the default form registered first, so an
    // argument list that fits no form names what it expected ("[no object]" at argument 1).
    static std::vector<Member> ExtensionNew()
    {
        return {Static<&Default>("new"), Static<&Named>("new"), Static<&Full>("new"), Pure(Static<&Cast>("new"))};
    }
};

// A member list made of groups of rows, in order.
std::vector<Member> Rows(std::initializer_list<std::vector<Member>> groups);

// Installs the pushers through which the UI hands its listener arguments to Lua; once per process.
void InstallUIScriptPushers();

// Lets each control class's objects find the node members in their own class tables (once the
// class is built, on a state that builds classes on first use); after the extension pass.
void InstallUIFastInheritance(lua_State* L);
// Then the Lua versions of the UI classes' index event (luauipaths.cpp).
void InstallUIPaths(lua_State* L);

} // namespace LuaBind
} // namespace Kelvane
