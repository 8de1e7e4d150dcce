#pragma once
// The peer of the script hook benchmarks: a CanUpdate hook and, where it answers true, an Update
// hook, called on every instance by bare lua_pcall, with the functions and the instances held as
// registry references of the machine. What a game's hook runner adds is measured against it.
#include <utility>
#include <vector>

#include <lua.hpp>

namespace KvBench {

class BareHookPeer {
public:
    // canUpdateRef and updateRef: the hooks' functions as registry references (copied here).
    BareHookPeer(lua_State* L, int canUpdateRef, int updateRef, std::vector<int> instances)
        : m_L(L), m_instances(std::move(instances))
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, canUpdateRef);
        m_canUpdate = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_rawgeti(L, LUA_REGISTRYINDEX, updateRef);
        m_update = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~BareHookPeer()
    {
        luaL_unref(m_L, LUA_REGISTRYINDEX, m_canUpdate);
        luaL_unref(m_L, LUA_REGISTRYINDEX, m_update);
    }
    BareHookPeer(const BareHookPeer&) = delete;
    BareHookPeer& operator=(const BareHookPeer&) = delete;

    void Pass() const
    {
        lua_State* L = m_L;
        for (int instance : m_instances) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_canUpdate);
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance);
            if (lua_pcall(L, 1, 1, 0) != 0) {
                lua_pop(L, 1);
                continue;
            }
            const bool go = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            if (!go) continue;
            lua_rawgeti(L, LUA_REGISTRYINDEX, m_update);
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance);
            if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
        }
    }

private:
    lua_State* m_L;
    int m_canUpdate = 0, m_update = 0;
    std::vector<int> m_instances;
};

} // namespace KvBench
