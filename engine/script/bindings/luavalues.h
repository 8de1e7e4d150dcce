#pragma once
// The engine types that Lua sees, with their registered type names, and the per-thread value
// pools behind them.
//
// A value class's objects live in slots of the calling thread's pool of that type
// (LuaObjectPool<T>): a wrapper that returns such a value takes a slot, constructs the copy in
// it and registers the object for collection; the class's collector gives the slot back when Lua
// collects it. Only a slot of the collecting thread's own pool is ever given back: a reference to
// engine memory handed to tolua.takeownership, or an object collected on another thread than the
// one that made it, is left alone, so no pool's free list or count can be corrupted.
#include "script/bindings/luabind.h"
#include "script/luaobjectpool.h"

#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "integrate/kvschedule.h"
#include "script/luarefregistry.h"
#include "type/kvcolor.h"
#include "type/kvsize.h"
#include "type/kvvector.h"
#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kventitymanager.h"

namespace Kelvane {
namespace LuaBind {

// Value classes (pooled, collected), in catalogue order.
KV_LUA_VALUE_CLASS(Color, "Color");
KV_LUA_VALUE_CLASS(Size<unsigned int>, "Size");
KV_LUA_VALUE_CLASS(Vector2T<double>, "Vector2");
KV_LUA_VALUE_CLASS(ByteStream, "ByteStream");
KV_LUA_VALUE_CLASS(Bytes, "Bytes");
KV_LUA_VALUE_CLASS(EntityID, "ListenerID");

// Classes whose objects the engine owns.
KV_LUA_REFERENCE_CLASS(LuaRefRegistryWrapper, "Registry");
KV_LUA_REFERENCE_CLASS(Schedule, "Schedule");
KV_LUA_REFERENCE_CLASS(IntegratedEnv, "IntegratedEnv");
KV_LUA_REFERENCE_CLASS(Mouse, "Mouse");
KV_LUA_REFERENCE_CLASS(Joystick, "Joystick");
KV_LUA_REFERENCE_CLASS(HotKeyCombination, "HotKeyCombination");
KV_LUA_REFERENCE_CLASS(KeyTrigger, "KeyTrigger");
KV_LUA_REFERENCE_CLASS(Keyboard, "Keyboard");

template <class T>
void PushValue(lua_State* L, T&& value, bool collect)
{
    using V = std::decay_t<T>;
    static_assert(LuaClass<V>::pooled, "only value classes are pooled");
    V* object = LuaObjectPool<V>::ThreadInstance().New(std::forward<T>(value));
    tolua_pushusertype(L, object, LuaClass<V>::name);
    if (collect) tolua_register_gc(L, lua_gettop(L));
}

// The collector of a value class: gives the object's slot back to the collecting thread's pool.
template <class T>
int CollectValue(lua_State* L)
{
    T* object = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    ObjectPool<T>& pool = LuaObjectPool<T>::ThreadInstance();
    if (object != nullptr && pool.Count() > 0 && pool.Owns(object)) pool.Delete(object);
    return 0;
}

} // namespace LuaBind
} // namespace Kelvane
