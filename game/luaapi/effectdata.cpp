// EffectNS.Entity's modData and syncData: the effect's user data by reference, as the other
// entities hand theirs out. An effect goes on its own (its life, the view, its fading) while a
// script may still hold its data, so every machine that took such a reference is listed for its
// thread, and when the data goes (the particle freed, a scratch copy collected) each listed
// machine forgets its references into it: a kept reference then raises the invalid-self error.
#include <algorithm>
#include <vector>

#include <lua.hpp>

#include "items/userdata.h"
#include "entities/scriptrefs.h"
#include "luaapi/blockentitybindings.h"
#include "luaapi/effectutils.h"
#include "net/scriptworld.h"
#include "script/bindings/luabind.h"

namespace {

// The main states of this thread's machines that hold references into effects' data.
std::vector<lua_State*>& EffectDataHolders()
{
    static thread_local std::vector<lua_State*> holders;
    return holders;
}

// The registry key of a machine's entry: a userdata whose collector, run when the machine
// closes, takes the machine off the list.
constexpr const char* kHolderKey = "kv.effectdata.holder";

int DropEffectDataHolder(lua_State* L)
{
    lua_State* main = *static_cast<lua_State**>(lua_touserdata(L, 1));
    std::vector<lua_State*>& holders = EffectDataHolders();
    holders.erase(std::remove(holders.begin(), holders.end(), main), holders.end());
    return 0;
}

void ListEffectDataHolder(lua_State* L)
{
    lua_State* main = Kelvane::LuaBind::MainState(L);
    lua_getfield(main, LUA_REGISTRYINDEX, kHolderKey);
    const bool listed = !lua_isnil(main, -1);
    lua_pop(main, 1);
    if (listed) return;
    auto* entry = static_cast<lua_State**>(lua_newuserdata(main, sizeof(lua_State*)));
    *entry = main;
    lua_newtable(main);
    lua_pushcfunction(main, &DropEffectDataHolder);
    lua_setfield(main, -2, "__gc");
    lua_setmetatable(main, -2);
    lua_setfield(main, LUA_REGISTRYINDEX, kHolderKey);
    EffectDataHolders().push_back(main);
}

} // namespace

void ForgetEffectData(const EffectNS::Entity& effect)
{
    for (lua_State* L : EffectDataHolders()) ForgetUserDataReferences(L, effect.userData);
}

void ReleaseScratchEffect(EffectNS::Entity* effect)
{
    if (effect->scriptHeld) ForgetEffectData(*effect);
    delete effect;
}

Kelvane::LuaBind::Pushed PushEffectData(lua_State* L, const ScriptEffect& effect)
{
    EffectNS::Entity& target = effect.Target();
    if (!effect.scratch) {
        // Target found it live, so the client's manager is there.
        ScriptWorlds::Client().clientEffects->SetScriptRelease(&ForgetEffectData);
    }
    ListEffectDataHolder(L);
    target.scriptHeld = 1;
    return PushModData(L, target.userData);
}
