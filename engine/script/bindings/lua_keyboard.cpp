// Keyboard, KeyTrigger and HotKeyCombination: key states, per-key triggers and key
// combinations, with their script listeners. Scripts hold collected copies of triggers and
// combinations that share the keyboard's listener sets: they stay valid when the keyboard's list
// moves (a later combination grows it) or drops its entries.
#include <memory>
#include <stdexcept>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Lets through 0 to 255 and throws std::out_of_range for the rest: -1 and 256 throw, 0 and 255
// pass. Both state queries below take their key through here before they ask the keyboard.
Keys CheckedKey(int key)
{
    if (key < 0 || key > 255) throw std::out_of_range("invalid array<T, N> subscript");
    return static_cast<Keys>(key);
}

// Takes one to three keys. A key2 or key3 that the script leaves out is passed on as the value its
// Opt holds by default, so that default has to mean "no key" to the keyboard.
HotKeyCombination GetHotKeys(Keyboard& k, int key1, Opt<int> key2, Opt<int> key3)
{
    return k.GetHotKeyCombination(static_cast<Keys>(key1), static_cast<Keys>(key2.value), static_cast<Keys>(key3.value));
}
KeyTrigger GetPressDownTrigger(Keyboard& k, int key) { return k.GetPressDownTrigger(static_cast<Keys>(key)); }
KeyTrigger GetPressUpTrigger(Keyboard& k, int key) { return k.GetPressUpTrigger(static_cast<Keys>(key)); }
bool IsKeyPressed(const Keyboard& k, int key) { return k.IsKeyPressed(CheckedKey(key)); }
bool IsKeyReleased(const Keyboard& k, int key) { return k.IsKeyReleased(CheckedKey(key)); }

void RemoveHotKeyListener(HotKeyCombination& h, const EntityID& id) { h.RemoveScriptListener(id); }
void RemoveTriggerListener(KeyTrigger& t, const EntityID& id) { t.RemoveScriptListener(id); }

// Lua's argument 1 is the combination and argument 2 the callback. The listener goes in through
// the listeners pointer, so adding it on a script's copy reaches the set that the keyboard's own
// entry uses. The lambda holds self by reference and is therefore good only for calls made before
// this function returns.
int AddHotKeyListener(lua_State* L)
{
    HotKeyCombination& self = AdderSelf<HotKeyCombination>(L, "addListener", "AddScriptListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.listeners->AddScriptListener(callback);
    });
}
// The same steps as AddHotKeyListener, on the listener set of a single key's trigger.
int AddTriggerListener(lua_State* L)
{
    KeyTrigger& self = AdderSelf<KeyTrigger>(L, "addListener", "AddScriptListener");
    return AddScriptListener(L, 2, [&](const std::shared_ptr<LuaCallback>& callback) {
        return self.listeners->AddScriptListener(callback);
    });
}

} // namespace

const MemberList* HotKeyCombinationMembers()
{
    static const MemberList rows{Method<&RemoveHotKeyListener>("removeListener", "RemoveScriptListener")};
    return &rows;
}

// Adding is a Raw row because it reads the Lua stack itself, while removing needs just an id and
// is an ordinary Method row.
const MemberList* HotKeyCombinationExtension()
{
    static const MemberList rows{Raw<&AddHotKeyListener>("addListener")};
    return &rows;
}

const MemberList* KeyTriggerMembers()
{
    static const MemberList rows{Method<&RemoveTriggerListener>("removeListener", "RemoveScriptListener")};
    return &rows;
}

const MemberList* KeyTriggerExtension()
{
    static const MemberList rows{Raw<&AddTriggerListener>("addListener")};
    return &rows;
}

// The rows are built at the first call and live as long as the program, so the returned pointer
// stays valid.
const MemberList* KeyboardMembers()
{
    static const MemberList rows{
        Method<&GetHotKeys>("getHotKeys", "GetHotKeyCombination"),
        Method<&GetPressDownTrigger>("getPressDownTrigger", "GetPressDownTrigger"),
        Method<&GetPressUpTrigger>("getPressUpTrigger", "GetPressUpTrigger"),
        Pure(Method<&IsKeyPressed>("isKeyPressed", "IsKeyPressed")),
        Pure(Method<&IsKeyReleased>("isKeyReleased", "IsKeyReleased")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
