// The script modules of the extension: Hotfix (hot update of the state's scripts), GlobalHook
// (named callbacks that native code calls) and JsonUtil (JSON text of Lua values and back).
#include "script/bindings/luacatalogue.h"
#include "script/bindings/lualisteners.h"
#include "script/luajson.h"
#include "script/luavirtualmachine.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"

namespace Kelvane {
namespace LuaBind {

namespace {

LuaVirtualMachine* VirtualMachineOf(lua_State* L) { return LuaVirtualMachine::GetVirtualMachine(MainState(L)); }

// Hotfix.updateNextTick(): marks the VM for a hot update (outside development mode the mark is
// not kept) and always logs that it was asked. Arguments are ignored.
int UpdateNextTick(lua_State* L)
{
    VirtualMachineOf(L)->SetReadyToHotUpdate();
    Log::ScriptDebug("Ready to hotfix.");
    return 0;
}

// GlobalHook.add(name, callback): a number name is taken as its text; no name, or one with no
// text form, is the empty name. A name already taken fails and leaves the hooks as they were.
int AddGlobalHook(lua_State* L)
{
    const char* text = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
    const IString name(text ? text : "");
    LuaVirtualMachine* vm = VirtualMachineOf(L);
    vm->AddGlobalHook(name, MakeCallback(L, 2));
    return 0;
}

// JsonUtil.toJson(value): the indented JSON text of argument 1 (nil, or nothing, gives null).
int ToJson(lua_State* L)
{
    lua_settop(L, 1);
    const Json json = PopJson(L);
    const std::string text = json.Dump(1, "  ");
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// JsonUtil.fromJson(text): the Lua value of the first JSON value of the text; text after it is
// ignored, and text that starts no value gives nil (the parser reports it). nil gives nil.
Pushed FromJson(lua_State* L, Opt<const char*> text)
{
    if (text.value == nullptr) {
        lua_pushnil(L);
        return Pushed{1};
    }
    PushJson(L, Json::Load(text.value));
    return Pushed{1};
}

} // namespace

const MemberList* HotfixMembers()
{
    static const MemberList rows{Raw<&UpdateNextTick>("updateNextTick")};
    return &rows;
}

const MemberList* GlobalHookMembers()
{
    static const MemberList rows{Raw<&AddGlobalHook>("add")};
    return &rows;
}

const MemberList* JsonUtilMembers()
{
    static const MemberList rows{
        Raw<&ToJson>("toJson"),
        Static<&FromJson>("fromJson"),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
