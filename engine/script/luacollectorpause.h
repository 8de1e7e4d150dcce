#pragma once
// Holds a state's garbage collector still while the engine's and the game's own start code fills
// the state (bindings, built-in scripts, generated chunks), and lets it go again on leaving.
//
// A state grows from nothing to its started size in a few milliseconds; the incremental collector
// runs a cycle each time the heap doubles, and those cycles only mark tables being built (there is
// next to no garbage yet): about a fifth of a game machine's start. On leaving, the collector's
// next cycle is set where a cycle finishing at that moment would set it (the heap times the pause),
// as if the start had been collected once.
//
// Only trusted code runs under a pause: a mod's script may allocate without bound and runs with the
// collector going. Pauses do not nest.
#include <lua.hpp>

namespace Kelvane {

class LuaCollectorPause {
public:
    explicit LuaCollectorPause(lua_State* L) : m_state(L)
    {
        if (m_state) lua_gc(m_state, LUA_GCSTOP, 0);
    }
    ~LuaCollectorPause()
    {
        // -1: the threshold a finished cycle leaves (the heap times the pause), not at once.
        if (m_state) lua_gc(m_state, LUA_GCRESTART, -1);
    }
    LuaCollectorPause(const LuaCollectorPause&) = delete;
    LuaCollectorPause& operator=(const LuaCollectorPause&) = delete;

private:
    lua_State* m_state;
};

} // namespace Kelvane
