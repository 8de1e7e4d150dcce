// The user-data classes as scripts reach them: a type made of fields whose kinds and sizes come
// from the input, and a run of reads and writes through the Lua accessors with indices and values
// from the input (out of range, fractional, NaN, huge, of the wrong type). Every access must end
// as a value or a Lua error; none may touch memory outside the value's storage.
//
// Input: byte 0: the number of fields (1-8); per field two bytes: kind (int, double, bool, string)
// and array size (0 scalar, else 1-64); then per access four bytes: field, operation, index, value.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <lua.hpp>
#include <tolua++.h>

#include "gamefuzz.h"
#include "kvfuzzlua.h"
#include "luaapi/bindingunits.h"
#include "items/userdata.h"
#include "utils/kvjson.h"

namespace {

const char* const kKinds[] = {"int", "double", "bool", "string"};
const char* const kValues[] = {"0", "1", "-1", "2.5", "0/0", "1/0", "2^40", "-2^31", "'7'", "'x'", "true", "nil", "{}"};
const char* const kIndices[] = {"1", "0", "-1", "0.5", "0/0", "2^53", "'1'", "nil"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (GameFuzz::QuietScratchFolder("userdatabind"), true);
    (void)quiet;
    if (size < 1) return 0;
    size_t pos = 0;
    const int fields = 1 + data[pos++] % 8;
    if (size < 1 + static_cast<size_t>(fields) * 2) return 0;
    Kelvane::Json definition = Kelvane::Json::MakeArray();
    struct Field {
        int kind;
        int count;
    };
    Field shape[8];
    for (int f = 0; f < fields; ++f) {
        const int kind = data[pos++] % 4;
        const int count = data[pos++] % 65;
        shape[f] = {kind, count};
        std::string type = kKinds[kind];
        if (count > 0) type += "[" + std::to_string(count) + "]";
        Kelvane::Json entry = Kelvane::Json::MakeArray();
        entry.Append(Kelvane::Json(type));
        entry.Append(Kelvane::Json("f" + std::to_string(f)));
        definition.Append(std::move(entry));
    }
    auto types = std::make_unique<UserDataTypes>();
    int index = 0;
    try {
        index = types->DefineFromJson(definition, 0, "fuzz", "npc", "T");
    } catch (const std::exception&) {
        return 0;
    }
    g_userDataTypes = types.get();
    UserData value;
    value.SetType(index);
    // From the C heap: LuaJIT's own allocator mapped fresh memory for each run's state and
    // unmapped it at lua_close, whose page-table flushes took a fifth of the run.
    lua_State* L = KvFuzz::NewHeapLuaState();
    luaL_openlibs(L);
    OpenUserDataBindings(L);
    tolua_pushusertype(L, &value, types->Get(index).fullName.c_str());
    lua_setglobal(L, "v");
    for (; pos + 4 <= size; pos += 4) {
        const int f = data[pos] % fields;
        const int op = data[pos + 1] % 4;
        const char* idx = kIndices[data[pos + 2] % (sizeof(kIndices) / sizeof(kIndices[0]))];
        const std::string at = data[pos + 2] >= 128 ? std::to_string(data[pos + 2] - 128 - 2) : idx;
        const char* val = kValues[data[pos + 3] % (sizeof(kValues) / sizeof(kValues[0]))];
        const std::string name = "v.f" + std::to_string(f);
        std::string code;
        const bool array = shape[f].count > 0;
        switch (op) {
        case 0: code = "local x = " + name + (array ? "[" + at + "]" : ""); break;
        case 1: code = name + (array ? "[" + at + "]" : "") + " = " + val; break;
        case 2: code = "local x = v:DataOf(" + std::string(val) + ")"; break;
        default: code = "local t = " + name + " if type(t) == 'table' then local y = t[" + at + "] end"; break;
        }
        if (luaL_loadstring(L, code.c_str()) == 0) lua_pcall(L, 0, 0, 0);
        lua_settop(L, 0);
    }
    lua_close(L);
    g_userDataTypes = nullptr;
    return 0;
}
