/*
 * Opens the shared units on a Lua state, then the service's own unit, then the extra one.
 */
#include "luaapi/bindingunits.h"

namespace {

class LuaApiBindingUnits : public GameBindingUnits {
public:
    void Open(lua_State* L, Service service) const override
    {
        OpenUserDataBindings(L);
        OpenDataBindings(L);
        OpenRuntimeBindings(L);
        switch (service) {
        case Service::CLIENT: OpenClientServiceBindings(L); break;
        case Service::SERVER: OpenServerServiceBindings(L); break;
        case Service::WORLDGEN: OpenWorldGenServiceBindings(L); break;
        }
        OpenExtraBindings(L);
    }
};

} // namespace

const GameBindingUnits& GameLuaBindingUnits()
{
    // Built once, on the first call; it has no fields, so all callers can share it.
    static const LuaApiBindingUnits units;
    return units;
}
