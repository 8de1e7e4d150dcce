// Lua tables built by a small program from the input, converted with PopJson: nested, shared and
// cyclic tables, keys of every type (numbers of any bit pattern, digit texts, texts with zero and
// control bytes, booleans, tables), and values that have no JSON form (functions, userdata,
// threads). Whatever is built, nothing crashes, the value is always taken off the stack, and the
// conversion fails exactly when a table reachable through keys with a text form is cyclic or
// nested deeper than the limit. A converted value, pushed back and converted again, settles after
// one more round (nulls and empty objects become absent keys and empty arrays on the way).
//
// Input: a sequence of operations, one byte each followed by its operand bytes, that add values to
// a pool of at most kMaxPool values and store pooled values into pooled tables; the last value
// built is converted.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_map>

#include <lua.hpp>

#include "kvfuzzjson.h"
#include "kvfuzzreader.h"
#include "script/luajson.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"

namespace {

constexpr int kMaxPool = 64;
// Deepest nesting the oracle follows; anything deeper is already refused.
constexpr int kHeightCap = Kelvane::kLuaJsonMaxDepth + 8;

lua_State* State()
{
    static lua_State* state = [] {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }();
    return state;
}

int Nothing(lua_State*) { return 0; }

using KvFuzz::Reader;

// The pool is a Lua table at stack index `pool`, holding values at 1..count.
class Builder {
public:
    Builder(lua_State* L, int pool) : m_L(L), m_pool(pool) {}

    int Count() const { return m_count; }

    void Run(Reader& in)
    {
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op % 10) {
            case 0: lua_newtable(m_L); Add(); break;
            case 1: {
                double number;
                in.Bytes(&number, sizeof number);
                lua_pushnumber(m_L, number);
                Add();
                break;
            }
            case 2: lua_pushnumber(m_L, static_cast<int8_t>(in.Byte())); Add(); break;
            case 3: {
                char text[32];
                const size_t length = in.Byte() % sizeof text;
                in.Bytes(text, length);
                lua_pushlstring(m_L, text, length);
                Add();
                break;
            }
            case 4: {
                char digits[8];
                const size_t length = 1 + in.Byte() % sizeof digits;
                for (size_t i = 0; i < length; ++i) digits[i] = static_cast<char>('0' + in.Byte() % 10);
                lua_pushlstring(m_L, digits, length);
                Add();
                break;
            }
            case 5: lua_pushboolean(m_L, in.Byte() & 1); Add(); break;
            case 6:
                switch (in.Byte() % 4) {
                case 0: lua_pushcfunction(m_L, &Nothing); break;
                case 1: lua_newuserdata(m_L, 8); break;
                case 2: lua_pushlightuserdata(m_L, this); break;
                default: lua_newthread(m_L); break;
                }
                Add();
                break;
            case 7: { // t[k] = v
                const int t = Pick(in), k = Pick(in), v = Pick(in);
                if (!IsTable(t)) break;
                Push(t);
                Push(k);
                const int keyType = lua_type(m_L, -1);
                if (keyType == LUA_TNIL || (keyType == LUA_TNUMBER && std::isnan(lua_tonumber(m_L, -1)))) {
                    lua_pop(m_L, 2);
                    break;
                }
                Push(v);
                lua_rawset(m_L, -3);
                lua_pop(m_L, 1);
                break;
            }
            case 8: { // t[i] = v with a small integer i
                const int t = Pick(in), v = Pick(in);
                const int index = static_cast<int8_t>(in.Byte());
                if (!IsTable(t)) break;
                Push(t);
                Push(v);
                lua_rawseti(m_L, -2, index);
                lua_pop(m_L, 1);
                break;
            }
            default: { // v wrapped in 1..256 tables, each holding the one below at key 1 or "k"
                const int v = Pick(in);
                const int levels = 1 + in.Byte();
                const bool named = (op / 10) & 1;
                Push(v);
                for (int i = 0; i < levels; ++i) {
                    lua_createtable(m_L, 1, 1);
                    lua_insert(m_L, -2);
                    if (named) lua_setfield(m_L, -2, "k");
                    else lua_rawseti(m_L, -2, 1);
                }
                Add();
                break;
            }
            }
        }
    }

private:
    // Adds the value at the top to the pool (replacing a slot once the pool is full), popping it.
    void Add()
    {
        const int slot = m_count < kMaxPool ? ++m_count : 1 + m_next++ % kMaxPool;
        lua_rawseti(m_L, m_pool, slot);
    }
    int Pick(Reader& in) { return m_count == 0 ? 0 : 1 + in.Byte() % m_count; }
    void Push(int slot)
    {
        if (slot == 0) lua_pushnil(m_L);
        else lua_rawgeti(m_L, m_pool, slot);
    }
    bool IsTable(int slot)
    {
        Push(slot);
        const bool table = lua_istable(m_L, -1);
        lua_pop(m_L, 1);
        return table;
    }

    lua_State* m_L;
    int m_pool;
    int m_count = 0;
    int m_next = 0;
};

// What PopJson must find in the value at the top: a cycle, or the number of tables on the longest
// path down (capped), following only entries whose key has a text form (string or number), as the
// conversion does.
class Oracle {
public:
    explicit Oracle(lua_State* L) : m_L(L) {}

    bool MustFail()
    {
        if (!lua_istable(m_L, -1)) return false;
        return Height(0) >= Kelvane::kLuaJsonMaxDepth + 1 || m_cyclic;
    }

private:
    // The height of the table at the top; marks m_cyclic on the way.
    int Height(int depth)
    {
        const void* table = lua_topointer(m_L, -1);
        auto known = m_state.find(table);
        if (known != m_state.end()) {
            if (known->second < 0) m_cyclic = true; // on the current path
            return known->second < 0 ? 1 : known->second;
        }
        if (depth >= kHeightCap) return 1;
        m_state[table] = -1;
        int tallest = 0;
        lua_pushnil(m_L);
        while (lua_next(m_L, -2) != 0) {
            const int keyType = lua_type(m_L, -2);
            if (lua_istable(m_L, -1) && (keyType == LUA_TSTRING || keyType == LUA_TNUMBER)) {
                const int h = Height(depth + 1);
                if (h > tallest) tallest = h;
            }
            lua_pop(m_L, 1);
            if (m_cyclic) {
                lua_pop(m_L, 1);
                break;
            }
        }
        const int height = tallest + 1 < kHeightCap ? tallest + 1 : kHeightCap;
        m_state[table] = height;
        return height;
    }

    lua_State* m_L;
    std::unordered_map<const void*, int> m_state; // -1 while on the path, then the height
    bool m_cyclic = false;
};

bool SameFloat(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Pushes the value and converts it back; the stack must come back to where it was.
Kelvane::Json Round(lua_State* L, const Kelvane::Json& value)
{
    const int top = lua_gettop(L);
    Kelvane::PushJson(L, value);
    Kelvane::Json out = Kelvane::PopJson(L);
    if (lua_gettop(L) != top) std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = State();
    lua_newtable(L);
    const int pool = lua_gettop(L);
    Reader in(data, size);
    Builder builder(L, pool);
    builder.Run(in);
    if (builder.Count() == 0) lua_pushnil(L);
    else lua_rawgeti(L, pool, builder.Count());

    const bool mustFail = Oracle(L).MustFail();
    Kelvane::Json first;
    bool failed = false;
    try {
        first = Kelvane::PopJson(L);
    } catch (const Kelvane::Exception& e) {
        failed = true;
        if (std::strncmp(e.what(), "PopJson error! ", 15) != 0) std::abort();
    }
    if (lua_gettop(L) != pool) std::abort(); // the value is gone, failed or not
    if (failed != mustFail) std::abort();
    if (!failed) {
        const Kelvane::Json second = Round(L, first);
        const Kelvane::Json third = Round(L, second);
        if (!KvFuzz::SameJson(second, third, SameFloat)) std::abort();
    }
    lua_settop(L, 0);
    static unsigned runs = 0;
    if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
