// JSON text -> Json -> Lua -> Json, twice: nothing crashes, the Lua stack stays balanced, and the
// second round gives back exactly what the first one produced (one round normalises).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <lua.hpp>

#include "script/kvscripterror.h"
#include "script/luajson.h"
#include "utils/kvjson.h"

namespace {

lua_State* State()
{
    static lua_State* state = luaL_newstate();
    return state;
}

bool RoundTrip(lua_State* L, const Kelvane::Json& in, Kelvane::Json& out)
{
    try {
        Kelvane::PushJson(L, in);
        out = Kelvane::PopJson(L);
        return true;
    } catch (const std::exception&) {
        return false; // refused (too deep): refused again below is fine
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = State();
    const std::string text(reinterpret_cast<const char*>(data), size);
    Kelvane::Json parsed;
    try {
        Kelvane::IgnoreScriptExceptionScope quiet;
        std::vector<std::string> diagnostics; // kept off the error stream, which is the fuzzer's
        parsed = Kelvane::Json::Load(text, &diagnostics);
    } catch (const std::exception&) {
        return 0; // the parser's own number conversion errors are not this target's concern
    }
    Kelvane::Json once, twice;
    if (RoundTrip(L, parsed, once)) {
        if (!RoundTrip(L, once, twice)) std::abort();
        if (!(once == twice)) std::abort();
    }
    if (lua_gettop(L) != 0) std::abort();
    // What the run made is collected in the run: objects left for a later collection look to
    // libFuzzer like a leak, which it looks for by running the input again and scanning the heap.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
