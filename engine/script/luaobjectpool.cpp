#include "script/luaobjectpool.h"

#include "utils/kvlog.h"

namespace Kelvane {

void ReportLuaObjectPoolLeak(const char* typeName, unsigned count)
{
    Log::Warn("LuaObjectPool<%s>: %u value(s) still lent to Lua when the thread ended; the pool is left allocated.",
              typeName ? typeName : "?", count);
}

void* AddListenerIDToLuaObjectPool(const EntityID& id)
{
    return LuaObjectPool<EntityID>::ThreadInstance().New(id);
}

} // namespace Kelvane
