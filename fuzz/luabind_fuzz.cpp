// Every bound function and variable of the engine's Lua API, called with arguments made from the
// input: numbers of any bit pattern, texts, nil, booleans, tables, threads and objects of the
// bound classes. Whatever is given, a call returns or raises a Lua error; nothing crashes and the
// stack stays balanced.
//
// Input: a sequence of calls, each one byte choosing the member, one byte the argument count and,
// per argument, a kind byte followed by the bytes of its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "kvfuzzreader.h"
#include "script/bindings/luacatalogue.h"
#include "script/kvbindings.h"

using namespace Kelvane::LuaBind;

namespace {

struct Target {
    enum Kind { Group, Getter, Setter } kind;
    const OverloadGroup* group;
    const Member* row;
};

// Members whose cost grows with their arguments (a capacity or count taken as asked), or that
// write outside the state (the log, the keyboard's trigger and combination tables), are left out.
bool Excluded(const std::string& table, const std::string& name)
{
    if (table == "Log") return true;
    if (table == "Keyboard" && name != "isKeyPressed" && name != "isKeyReleased") return true;
    if (table == "Bytes" && (name == "new" || name == "new_local" || name == "setCount" || name == "setCapacity" ||
                             name == "insert" || name == "addBytes"))
        return true;
    return false;
}

const std::vector<Target>& Targets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> out;
        for (const auto* catalogue : {&GeneratedCatalogue(), &ExtensionCatalogue()}) {
            for (const CatalogueEntry& e : *catalogue) {
                if (!e.members) continue;
                const MemberList& list = *e.members();
                for (const OverloadGroup& g : list.Groups()) {
                    if (!Excluded(e.name, g.name)) out.push_back({Target::Group, &g, nullptr});
                }
                for (const Member& row : list.Rows()) {
                    if (row.kind != Member::Kind::Variable) continue;
                    out.push_back({Target::Getter, nullptr, &row});
                    if (row.write) out.push_back({Target::Setter, nullptr, &row});
                }
            }
        }
        return out;
    }();
    return targets;
}

lua_State* State()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        tolua_Kelvane_open(s);
        OpenEngineExtensionBindings(s);
        luaL_dostring(s, "samples = {Color(1, 2, 3, 4), Size(3, 4), Vector2(1, 2), Bytes(), ByteStream(), ListenerID(), "
                         "Input.mouse, Input.keyboard, coroutine.create(print), {}, print}");
        lua_settop(s, 0);
        return s;
    }();
    return L;
}

using KvFuzz::Reader;

void PushArgument(lua_State* L, Reader& in)
{
    switch (in.Byte() % 8) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.Byte() & 1); break;
    case 2: {
        double d;
        in.Bytes(&d, sizeof d);
        lua_pushnumber(L, d);
        break;
    }
    case 3: lua_pushnumber(L, static_cast<int8_t>(in.Byte())); break;
    case 4: {
        char text[16];
        const size_t n = in.Byte() % sizeof text;
        in.Bytes(text, n);
        lua_pushlstring(L, text, n);
        break;
    }
    default: {
        lua_getglobal(L, "samples");
        lua_rawgeti(L, -1, 1 + in.Byte() % 11);
        lua_remove(L, -2);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    lua_State* L = State();
    const std::vector<Target>& targets = Targets();
    Reader in(data, size);
    while (!in.Empty()) {
        const unsigned low = in.Byte();
        const unsigned high = in.Byte();
        const Target& t = targets[(low | high << 8) % targets.size()];
        switch (t.kind) {
        case Target::Group: PushGroupFunction(L, *t.group); break;
        case Target::Getter: PushVariableGetter(L, *t.row); break;
        case Target::Setter: PushVariableSetter(L, *t.row); break;
        }
        const int count = in.Byte() % 6;
        for (int i = 0; i < count; ++i) PushArgument(L, in);
        lua_pcall(L, count, 0, 0);
        lua_settop(L, 0);
    }
    static unsigned runs = 0;
    if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
