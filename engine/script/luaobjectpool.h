#pragma once
// LuaObjectPool<T>: the calling thread's pool of the native values of type T handed to Lua.
// A value pushed to Lua is a copy placed in a slot of the calling thread's pool; the binding's
// collector returns the slot when Lua collects the value. A pool lives until its thread ends; one
// that still lends values then is reported and left allocated (so that nothing pointing into it
// dangles) rather than ending the program.
#include <typeinfo>

#include "utils/kventitymanager.h"
#include "utils/kvobjectpool.h"

namespace Kelvane {

// Writes the warning for a pool that still lends values when its thread ends; typeName is the
// mangled name (typeid), shown demangled.
void ReportLuaObjectPoolLeak(const char* typeName, unsigned count);

template <class T>
class LuaObjectPool {
public:
    // The calling thread's pool of T, made on the thread's first request.
    static ObjectPool<T>& ThreadInstance()
    {
        thread_local LuaObjectPool holder;
        return *holder.m_pool;
    }

    LuaObjectPool(const LuaObjectPool&) = delete;
    LuaObjectPool& operator=(const LuaObjectPool&) = delete;

private:
    LuaObjectPool() : m_pool(new ObjectPool<T>()) {}
    ~LuaObjectPool()
    {
        if (m_pool->Count() == 0) {
            delete m_pool;
            return;
        }
        ReportLuaObjectPoolLeak(typeid(T).name(), m_pool->Count());
    }

    ObjectPool<T>* m_pool;
};

// Copies the id into a new slot of the calling thread's EntityID pool and returns the slot, for a
// caller that pushes it to Lua as a collected "ListenerID".
void* AddListenerIDToLuaObjectPool(const EntityID& id);

} // namespace Kelvane
