#include "script/luaobjectpool.h"

#include <cstdlib>
#include <string>

#include <cxxabi.h>

#include "utils/kvlog.h"

namespace Kelvane {

namespace {

// The readable form of a type's mangled name ("Kelvane::EntityID"), or the name as given when it
// does not demangle.
std::string ReadableTypeName(const char* mangled)
{
    if (mangled == nullptr) return "?";
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : mangled;
    std::free(readable);
    return name;
}

} // namespace

void ReportLuaObjectPoolLeak(const char* typeName, unsigned count)
{
    Log::Warn("LuaObjectPool<%s>: %u value(s) still lent to Lua when the thread ended; the pool is left allocated.",
              ReadableTypeName(typeName).c_str(), count);
}

void* AddListenerIDToLuaObjectPool(const EntityID& id)
{
    return LuaObjectPool<EntityID>::ThreadInstance().New(id);
}

} // namespace Kelvane
