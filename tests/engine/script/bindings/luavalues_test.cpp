// Value pools and collectors: values that Lua holds live in slots of the calling thread's pool of
// their type, handed out last-freed-first, given back when Lua collects them, and never given
// back into a pool that did not make them.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/script/bindings/luabindtestsupport.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using LuaTest::Eval;

namespace {

using V2 = Vector2T<double>;

// The engine object behind the Lua value at the top of the stack (popped).
template <class T>
T* ObjectOf(lua_State* L, const std::string& expression)
{
    luaL_loadstring(L, ("return " + expression).c_str());
    lua_call(L, 0, 1);
    T* object = static_cast<T*>(tolua_tousertype(L, -1, nullptr));
    lua_pop(L, 1);
    return object;
}

// Runs f on a new thread, which starts with no pools at all.
template <class F>
void OnFreshThread(F&& f)
{
    std::thread t(std::forward<F>(f));
    t.join();
}

} // namespace

TEST(LuaValuePools, AFreshThreadHandsOutSlotsOfOneBufferInOrderThenGrowsByABuffer)
{
    OnFreshThread([] {
        BindTest::State L;
        ObjectPool<V2>& pool = LuaObjectPool<V2>::ThreadInstance();
        EXPECT_EQ(pool.BufferCount(), 0);
        Eval(L, "keep = {} for i = 1, 64 do keep[i] = Vector2(i, 0) end");
        EXPECT_EQ(pool.BufferCount(), 1);
        EXPECT_EQ(pool.Count(), 64u);
        const V2* first = ObjectOf<V2>(L, "keep[1]");
        for (int i = 1; i <= 64; ++i) {
            const V2* slot = ObjectOf<V2>(L, "keep[" + std::to_string(i) + "]");
            EXPECT_EQ(slot, first + (i - 1)) << i;
            EXPECT_EQ(slot->x, i);
        }
        Eval(L, "keep[65] = Vector2(65, 0)");
        EXPECT_EQ(pool.BufferCount(), 2);
        EXPECT_EQ(pool.Count(), 65u);
        Eval(L, "keep = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Everything came back; the buffers stay.
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(pool.BufferCount(), 2);
    });
}

TEST(LuaValuePools, TheSlotCollectedLastIsTheNextHandedOut)
{
    OnFreshThread([] {
        BindTest::State L;
        Eval(L, "a, b = Vector2(1, 1), Vector2(2, 2)");
        const V2* slotOfB = ObjectOf<V2>(L, "b");
        Eval(L, "b = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(LuaObjectPool<V2>::ThreadInstance().Count(), 1u);
        Eval(L, "c = Vector2(3, 3)");
        EXPECT_EQ(ObjectOf<V2>(L, "c"), slotOfB);
        EXPECT_EQ(Eval(L, "return a.x, c.x"), "1,3");
    });
}

TEST(LuaValuePools, EachThreadHasPoolsOfItsOwnThatGrowIndependently)
{
    struct Seen {
        const void* firstSlot = nullptr;
        int buffers = 0;
        unsigned count = 0;
    };
    Seen seen[2];
    // Both threads hold their values until both have looked: a pool freed by a thread that has
    // already ended could hand its memory to the other one.
    std::atomic<int> looked{0};
    auto work = [&looked](Seen& out, int values) {
        BindTest::State L;
        Eval(L, "keep = {} for i = 1, " + std::to_string(values) + " do keep[i] = Color(i, 0, 0) end");
        out.firstSlot = ObjectOf<Color>(L, "keep[1]");
        out.buffers = LuaObjectPool<Color>::ThreadInstance().BufferCount();
        out.count = LuaObjectPool<Color>::ThreadInstance().Count();
        looked.fetch_add(1);
        while (looked.load() < 2) std::this_thread::yield();
        Eval(L, "keep = nil");
    };
    std::thread a(work, std::ref(seen[0]), 10);
    std::thread b(work, std::ref(seen[1]), 130);
    a.join();
    b.join();
    EXPECT_EQ(seen[0].buffers, 1);
    EXPECT_EQ(seen[0].count, 10u);
    EXPECT_EQ(seen[1].buffers, 3);
    EXPECT_EQ(seen[1].count, 130u);
    EXPECT_NE(seen[0].firstSlot, seen[1].firstSlot);
}

TEST(LuaValuePools, ClosingAStateGivesBackEveryCollectedValue)
{
    OnFreshThread([] {
        {
            BindTest::State L;
            Eval(L, "keep = {Color(1, 2, 3), Size(1, 2), Vector2(1, 2), Bytes.new(4), ByteStream.new(), ListenerID()}");
            EXPECT_EQ(LuaObjectPool<Color>::ThreadInstance().Count(), 1u);
            EXPECT_EQ(LuaObjectPool<Bytes>::ThreadInstance().Count(), 1u);
            EXPECT_EQ(LuaObjectPool<EntityID>::ThreadInstance().Count(), 1u);
        }
        EXPECT_EQ(LuaObjectPool<Color>::ThreadInstance().Count(), 0u);
        EXPECT_EQ(LuaObjectPool<Size<unsigned int>>::ThreadInstance().Count(), 0u);
        EXPECT_EQ(LuaObjectPool<V2>::ThreadInstance().Count(), 0u);
        EXPECT_EQ(LuaObjectPool<Bytes>::ThreadInstance().Count(), 0u);
        EXPECT_EQ(LuaObjectPool<ByteStream>::ThreadInstance().Count(), 0u);
        EXPECT_EQ(LuaObjectPool<EntityID>::ThreadInstance().Count(), 0u);
    });
}

TEST(LuaValuePools, ReferencesHandedToTakeownershipAreNeverGivenToAPool)
{
    OnFreshThread([] {
        BindTest::State L;
        Eval(L, "local v = Vector2(1, 2)"); // the thread's pool exists and has a buffer
        ObjectPool<V2>& pool = LuaObjectPool<V2>::ThreadInstance();
        lua_gc(L, LUA_GCCOLLECT, 0);
        const int freeBefore = pool.FreeCount();
        // A vector in engine memory, pushed as a reference, then owned by the script.
        V2 engineVector(5, 6);
        tolua_pushusertype(L, &engineVector, "Vector2");
        lua_setglobal(L, "ref");
        EXPECT_EQ(Eval(L, "return tolua.takeownership(ref), ref.x"), "true,5");
        // A reference to an engine singleton of a class without a pool, likewise.
        Eval(L, "tolua.takeownership(Input.mouse)");
        Eval(L, "ref = nil");
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(pool.FreeCount(), freeBefore);
        EXPECT_EQ(engineVector.x, 5);
        // The pool still hands out sound slots.
        EXPECT_EQ(Eval(L, "local a, b = Vector2(1, 1), Vector2(2, 2) return a.x + b.x"), "3");
        EXPECT_TRUE(&g_input.GetMouse() == ObjectOf<Mouse>(L, "Input.mouse"));
    });
}

TEST(LuaValuePools, AValueCollectedOnAnotherThreadIsLeftToThePoolThatMadeIt)
{
    // The value is made by one thread's state; the state is then closed on another thread.
    lua_State* shared = nullptr;
    unsigned countOnMaker = 0;
    OnFreshThread([&] {
        shared = BindTest::NewState();
        Eval(shared, "keep = Color(1, 2, 3)");
        countOnMaker = LuaObjectPool<Color>::ThreadInstance().Count();
        // The thread ends with the value still lent: its pool is reported and kept, not freed.
    });
    EXPECT_EQ(countOnMaker, 1u);
    OnFreshThread([&] {
        BindTest::State warmUp; // the collecting thread has a pool of its own
        Eval(warmUp, "local c = Color(9, 9, 9)");
        lua_gc(warmUp, LUA_GCCOLLECT, 0);
        ObjectPool<Color>& pool = LuaObjectPool<Color>::ThreadInstance();
        const int freeBefore = pool.FreeCount();
        Eval(shared, "tolua.takeownership(keep) keep = nil");
        lua_close(shared);
        EXPECT_EQ(pool.Count(), 0u);
        EXPECT_EQ(pool.FreeCount(), freeBefore);
    });
}

TEST(LuaValuePools, NativeBuffersOfLuaValuesMakeTheCollectorRunInProportion)
{
    // Each value holds a megabyte outside Lua while Lua itself sees only a small userdata; the
    // values that Lua has dropped must go back while the loop runs, not only at a full collection.
    const struct {
        const char* name;
        const char* make;
    } cases[] = {
        {"the extension's constructor", "Bytes.new(1e6)"},
        {"the class call", "Bytes(1e6)"},
        {"a method that grows the array", "(function() local b = Bytes() b:setCapacity(1e6) return b end)()"},
        {"writes that grow a stream", "(function() local s = ByteStream() s:writeString(big) return s end)()"},
    };
    for (const auto& c : cases) {
        OnFreshThread([&c] {
            BindTest::State L;
            lua_register(L, "lent", [](lua_State* state) -> int {
                lua_pushnumber(state, LuaObjectPool<Bytes>::ThreadInstance().Count() +
                                          LuaObjectPool<ByteStream>::ThreadInstance().Count());
                return 1;
            });
            Eval(L, "big = string.rep('x', 1e6)");
            const std::string peak = Eval(L, std::string("local peak = 0 for i = 1, 100 do local v = ") + c.make +
                                                 " peak = math.max(peak, lent()) end return peak");
            EXPECT_LE(std::stoi(peak), 10) << c.name << ": values still lent at the peak";
        });
    }
}
