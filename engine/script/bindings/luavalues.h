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
#include <algorithm>
#include <vector>

#include "script/bindings/luabind.h"
#include "script/luaobjectpool.h"

#include "input/kvinput.h"
#include "integrate/kvintegratedenv.h"
#include "integrate/kvschedule.h"
#include "integrate/kvtimediff.h"
#include "script/bindings/luamathvalues.h"
#include "script/luarefregistry.h"
#include "type/kvcolor.h"
#include "type/kvimageinfo.h"
#include "type/kvmatrix.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "type/kvvector.h"
#include "utils/kvassetbundle.h"
#include "utils/kvbytes.h"
#include "utils/kvbytestream.h"
#include "utils/kvdatetime.h"
#include "utils/kventitymanager.h"

namespace Kelvane {
namespace LuaBind {

// A schedule as scripts hold it: its environment and id, looked up at each use, so that a schedule
// removed meanwhile is reported ("Schedule not found") rather than reached through freed memory.
struct ScheduleHandle {
    IntegratedEnv* env = nullptr;
    EntityID id;
    Schedule& Get() const { return env->GetSchedule(id); }
};

// The rectangles by their Lua names (a macro argument takes no comma).
using RectFloatExValue = Rect<float, float>;
using RectFloatValue = Rect<float, unsigned int>;
using RectValue = Rect<int, unsigned int>;

// Value classes (pooled, collected), in catalogue order.
KV_LUA_VALUE_CLASS(Color, "Color");
KV_LUA_VALUE_CLASS(RectFloatExValue, "RectFloatEx");
KV_LUA_VALUE_CLASS(RectFloatValue, "RectFloat");
KV_LUA_VALUE_CLASS(RectValue, "Rect");
KV_LUA_VALUE_CLASS(OrientedBox, "ObbDouble");
KV_LUA_VALUE_CLASS(Size<unsigned int>, "Size");
KV_LUA_VALUE_CLASS(Vector2T<double>, "Vector2");
KV_LUA_VALUE_CLASS(Vector3T<double>, "Vector3");
KV_LUA_VALUE_CLASS(Vector4T<double>, "Vector4");
KV_LUA_VALUE_CLASS(QuaternionD, "Quaternion");
KV_LUA_VALUE_CLASS(MatrixT<double>, "Matrix");
KV_LUA_VALUE_CLASS(ByteStream, "ByteStream");
KV_LUA_VALUE_CLASS(Bytes, "Bytes");
KV_LUA_VALUE_CLASS(AssetBundle, "AssetBundle");
KV_LUA_VALUE_CLASS(ImageInfo, "ImageInfo");
KV_LUA_VALUE_CLASS(TimeDiff, "TimeDiff");
KV_LUA_VALUE_CLASS(ScheduleHandle, "Schedule");
KV_LUA_VALUE_CLASS(JoystickDevice, "JoystickDevice");
KV_LUA_VALUE_CLASS(HotKeyCombination, "HotKeyCombination");
KV_LUA_VALUE_CLASS(KeyTrigger, "KeyTrigger");
KV_LUA_VALUE_CLASS(EntityID, "ListenerID");
KV_LUA_VALUE_CLASS(DateTime, "DateTime");
KV_LUA_VALUE_CLASS(FileTimeType, "FileTimeType");

// Classes whose objects the engine owns.
KV_LUA_REFERENCE_CLASS(LuaRefRegistryWrapper, "Registry");
KV_LUA_REFERENCE_CLASS(IntegratedEnv, "IntegratedEnv");
KV_LUA_REFERENCE_CLASS(Mouse, "Mouse");
KV_LUA_REFERENCE_CLASS(Joystick, "Joystick");
KV_LUA_REFERENCE_CLASS(TouchLocation, "Touch");
KV_LUA_REFERENCE_CLASS(Keyboard, "Keyboard");

// The calling thread's pool of T as the wrappers use it: values are made through it, and it keeps
// an index of the pool's buffers for telling in O(log n) whether an address is one of its slots.
// It learns a buffer when a value it makes is the first slot of a new buffer; when the pool has
// buffers it has not seen (values made by other means), the pool's own linear test answers.
template <class T>
class LuaValuePool {
public:
    static LuaValuePool& ThreadInstance()
    {
        static thread_local LuaValuePool instance __attribute__((tls_model("initial-exec")));
        return instance;
    }

    ObjectPool<T>& Pool() { return m_pool; }

    template <class... Args>
    T* New(Args&&... args)
    {
        const int buffers = m_pool.BufferCount();
        T* object = m_pool.New(std::forward<Args>(args)...);
        // A fresh buffer hands out its first slot first.
        if (m_pool.BufferCount() == buffers + 1 && static_cast<int>(m_bases.size()) == buffers) Learn(object);
        return object;
    }

    bool Owns(const T* object) const
    {
        if (static_cast<int>(m_bases.size()) != m_pool.BufferCount()) return m_pool.Owns(object);
        const auto* p = reinterpret_cast<const unsigned char*>(object);
        auto it = std::upper_bound(m_bases.begin(), m_bases.end(), p);
        if (it == m_bases.begin()) return false;
        const unsigned char* base = *--it;
        const size_t offset = static_cast<size_t>(p - base);
        return offset < ObjectPool<T>::kCount * sizeof(T) && offset % sizeof(T) == 0;
    }

private:
    LuaValuePool() : m_pool(LuaObjectPool<T>::ThreadInstance()) {}

    void Learn(const T* first)
    {
        const auto* base = reinterpret_cast<const unsigned char*>(first);
        m_bases.insert(std::upper_bound(m_bases.begin(), m_bases.end(), base), base);
    }

    ObjectPool<T>& m_pool;
    std::vector<const unsigned char*> m_bases; // ascending
};

// Pushes an object just taken from the calling thread's pool as tolua_pushusertype does (a
// userdata holding its address, the type's metatable, no peer, the box entry), remembering the
// pool, and marks it owned by Lua when collect is set. typeKey is the first of two bytes unique to
// the type, under which its tables are cached per state.
void PushNewObject(lua_State* L, void* object, const void* pool, const char* typeName, const void* typeKey,
                   bool collect);

// The pool and the ownership mark of a pooled value's userdata (null for other userdata): a
// marked value goes back to the pool when Lua collects it, if the collecting thread's pool is the
// one that made it.
void** PooledUserdata(lua_State* L, int index);
constexpr int kUserdataPool = 1;
constexpr int kUserdataOwned = 2;

template <class T>
struct TypeKey {
    static const char key[2];
};
template <class T>
const char TypeKey<T>::key[2] = {0, 0};

// The native payloads of the engine's value classes: the bytes their buffers have reserved.
template <>
struct NativePayload<Bytes> {
    static constexpr bool accounted = true;
    static size_t Of(const Bytes& b) { return static_cast<size_t>(b.Capacity()); }
};
template <>
struct NativePayload<ByteStream> {
    static constexpr bool accounted = true;
    static size_t Of(const ByteStream& s) { return s.Capacity(); }
};
template <>
struct NativePayload<ImageInfo> {
    static constexpr bool accounted = true;
    static size_t Of(const ImageInfo& image) { return static_cast<size_t>(image.data.Capacity()); }
};
template <>
struct NativePayload<AssetBundle> {
    static constexpr bool accounted = true;
    static size_t Of(const AssetBundle& bundle)
    {
        size_t bytes = 0;
        for (const AssetBundle::FileData& slot : bundle.GetSlots()) bytes += static_cast<size_t>(slot.data.Capacity());
        return bytes;
    }
};

template <class T>
void PushValue(lua_State* L, T&& value, bool collect)
{
    using V = std::decay_t<T>;
    static_assert(LuaClass<V>::pooled, "only value classes are pooled");
    LuaValuePool<V>& pool = LuaValuePool<V>::ThreadInstance();
    V* object = pool.New(std::forward<T>(value));
    PushNewObject(L, object, &pool.Pool(), LuaClass<V>::name, TypeKey<V>::key, collect);
    // Charged once the value is on the stack, where a collection step leaves it alone.
    if constexpr (NativePayload<V>::accounted) ChargeNativeBytes(L, NativePayload<V>::Of(*object));
}

// Gives back a pooled value that Lua owns (its mark is cleared), when this thread made it; a value
// of another thread is left to that thread's pool.
template <class T>
void ReleaseValue(void** ud)
{
    ud[kUserdataOwned] = nullptr;
    ObjectPool<T>& pool = LuaValuePool<T>::ThreadInstance().Pool();
    if (ud[kUserdataPool] == &pool && ud[0] != nullptr) pool.Delete(static_cast<T*>(ud[0]));
}

// The tolua collector of a value class. A pooled value that Lua owns is released as above; an
// object registered through tolua goes back only when it is a slot of this thread's pool.
// Anything else (a reference to engine memory, a value of another thread) is left alone.
template <class T>
int CollectValue(lua_State* L)
{
    if (void** ud = PooledUserdata(L, 1)) {
        if (ud[kUserdataOwned] != nullptr) {
            ReleaseValue<T>(ud);
            return 0;
        }
    }
    T* object = static_cast<T*>(ToObject(L, 1));
    LuaValuePool<T>& values = LuaValuePool<T>::ThreadInstance();
    ObjectPool<T>& pool = values.Pool();
    if (object != nullptr && pool.Count() > 0 && values.Owns(object)) pool.Delete(object);
    return 0;
}

// The delete of a value class: gives a value the script holds back to its pool, once. The object
// must be a pooled value of the calling thread; the userdata is emptied, so a second delete, any
// later use and the collector find no object, and no slot goes back twice. A reference into the
// engine's or game's memory, or a value of another thread, is not the script's to free: refused.
template <class T>
int DeleteValue(lua_State* L)
{
    tolua_Error err;
    if (!tolua_isusertype(L, 1, LuaClass<T>::name, 0, &err) || !tolua_isnoobj(L, 2, &err))
        tolua_error(L, "#ferror in function 'delete'.", &err);
    if (ToObject(L, 1) == nullptr) RaiseSelfError(L, "delete");
    void** ud = PooledUserdata(L, 1);
    if (ud == nullptr || ud[kUserdataPool] != &LuaValuePool<T>::ThreadInstance().Pool())
        return luaL_error(L, "delete: the %s was not made by this thread's scripts", LuaClass<T>::name);
    T* object = static_cast<T*>(ud[0]);
    ud[kUserdataOwned] = nullptr;
    ud[0] = nullptr;
    LuaValuePool<T>::ThreadInstance().Pool().Delete(object);
    return 0;
}

// The row of a value class's delete.
template <class T>
Member Delete()
{
    static_assert(LuaClass<T>::pooled, "only values are deleted");
    return Raw<&DeleteValue<T>>("delete");
}

template <class T>
const Collector* ValueCollector()
{
    static const Collector collector{&CollectValue<T>, &ReleaseValue<T>};
    return &collector;
}

} // namespace LuaBind
} // namespace Kelvane
