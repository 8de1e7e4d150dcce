// The index event of a bound class written in Lua (luacompiledpaths.h): a script that reads an
// entity's numbers every tick pays a call into a C index event per read, and that call ends the
// script's trace. Here a trace reads them itself: the class's members come from its table, and a
// variable with a plain reader is read by calling that reader through the FFI. What the C event
// would read for a name is asked of it once per member generation (any member added to a class
// may hide another) and kept; a getter of the class's own replaced since is seen at every read.
// Objects with peers, of other classes, null objects and every other name go to the C event, so
// results and error texts stay its own.
#include "script/bindings/luacompiledpaths.h"

#include <cstdint>
#include <string>

#include "script/bindings/luabind.h"
#include "script/bindings/lualazyclasses.h"
#include "script/luachunkcache.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Arguments: the ffi module; the environment slot (luacompiledpaths.h); the class table; Lua's own
// getmetatable; the address of the member generation; the finder of plain readers.
const char kVariablePathsChunk[] = R"lua(
local ffi, envOffset, envWords, noPeer1, noPeer2, class, getmetatable, generation, find = ...
local type, rawget, rawequal = type, rawget, rawequal
local cast = ffi.cast
local words_t = ffi.typeof("const uint32_t *")
local address_t = ffi.typeof("void * const *")
local number_t = ffi.typeof("double (*)(const void *)")
local flag_t = ffi.typeof("bool (*)(const void *)")
local counter = cast(words_t, generation)
local firstEnvWord = -envOffset / 4

local function hasNoPeer(u)
  local words = cast(words_t, u)
  return words[firstEnvWord] == noPeer1 and (envWords == 1 or words[firstEnvWord + 1] == noPeer2)
end

local cindex, getters = rawget(class, "__index"), rawget(class, ".get")
if type(cindex) ~= "function" or type(getters) ~= "table" or type(getmetatable) ~= "function" then return false end
-- Per name, in the member generation `seen`: the reader the C event would use (false for none)
-- and, for a variable of the class's own, the getter it was found with.
local seen, reader, getterOf = -1, {}, {}
rawset(class, "__index", function(self, key)
  if type(self) == "userdata" and type(key) == "string" and hasNoPeer(self) then
    local member = rawget(class, key)
    if member ~= nil then return member end
    if rawequal(getmetatable(self), class) then
      local now = counter[0]
      if now ~= seen then seen, reader, getterOf = now, {}, {} end
      local read = reader[key]
      if read == nil then
        local address, flag, getter = find(self, key)
        read = false
        if address ~= nil then read = cast(flag and flag_t or number_t, address) end
        reader[key], getterOf[key] = read, getter
      end
      if read and rawget(getters, key) == getterOf[key] then
        local p = cast(address_t, self)[0]
        if p ~= nil then
          -- Not a tail call, which a trace cannot make into C.
          local value = read(p)
          return value
        end
      end
    end
  end
  return cindex(self, key)
end)
return true
)lua";

} // namespace

namespace {

void InstallVariablePathsNow(lua_State* L, const char* typeName)
{
    const int top = lua_gettop(L);
    const EnvSlot slot = FindEnvSlot(L);
    if (slot.bytes != 0 && JitRunning(L) && PushFfi(L) &&
        LuaChunkCache::Load(L, kVariablePathsChunk, sizeof kVariablePathsChunk - 1, "=variable paths") == 0) {
        lua_insert(L, -2);
        PushNoPeerWords(L, slot);
        luaL_getmetatable(L, typeName);
        const int metatable = lua_gettop(L);
        PushLuaGetmetatable(L);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_getglobal(L, "getmetatable");
        }
        lua_pushlightuserdata(L, MemberGenerationCounter(L));
        if (lua_istable(L, metatable) && PushPlainReaderFinder(L, metatable)) lua_pcall(L, 9, 1, 0);
    }
    lua_settop(L, top);
}

} // namespace

void InstallVariablePaths(lua_State* L, const char* typeName)
{
    // The event replaces the class's C index event, which a class waiting for its first use has not yet.
    const std::string type(typeName);
    Lazy::WhenBuilt(L, {typeName}, [type](lua_State* state) { InstallVariablePathsNow(state, type.c_str()); });
}

} // namespace LuaBind
} // namespace Kelvane
