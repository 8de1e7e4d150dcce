#include "script/bindings/luacompiledpaths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/bindings/luavalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// The Lua side reads a vector as consecutive doubles, x first.
template <class V, int N>
constexpr bool ReadableAsDoubles()
{
    return std::is_standard_layout<V>::value && sizeof(V) == N * sizeof(double) && offsetof(V, x) == 0 &&
           offsetof(V, y) == sizeof(double);
}
static_assert(ReadableAsDoubles<V2, 2>(), "Vector2 must be two consecutive doubles");
static_assert(ReadableAsDoubles<V3, 3>() && offsetof(V3, z) == 2 * sizeof(double),
              "Vector3 must be three consecutive doubles");
static_assert(ReadableAsDoubles<V4, 4>() && offsetof(V4, z) == 2 * sizeof(double) &&
                  offsetof(V4, w) == 3 * sizeof(double),
              "Vector4 must be four consecutive doubles");

// Arguments: the ffi module, the environment slot (offset back from a userdata's payload and its
// width in bytes), the registry's address (a userdata without peer has it as environment), then
// the class tables of Vector2, Vector3 and Vector4.
const char kChunk[] = R"lua(
local ffi, envOffset, envBytes, registryAddress, vector2, vector3, vector4 = ...
local type, rawget, rawset, rawequal, getmetatable, select = type, rawget, rawset, rawequal, getmetatable, select
local cast = ffi.cast
local bytes_t = ffi.typeof("const char *")
local env_t = ffi.typeof(envBytes == 8 and "const uint64_t *" or "const uint32_t *")
local registryRef = envBytes == 8 and ffi.new("uint64_t", registryAddress) or registryAddress
-- A userdata holds its object's address first, pooled or not.
local object_t = ffi.typeof("const double **")
-- Results rounded to single precision, as the wrappers give them.
local single = ffi.new("float[1]")

-- Whether a userdata has no peer: tolua marks that with the registry as its environment.
local function hasNoPeer(u)
  return cast(env_t, cast(bytes_t, u) - envOffset)[0] == registryRef
end

-- Summed from the first product on, as the wrappers do.
local products = {
  [2] = function(p, q) return p[0] * q[0] + p[1] * q[1] end,
  [3] = function(p, q) return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] end,
  [4] = function(p, q) return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] end,
}
local componentNames = {"x", "y", "z", "w"}

local function install(class, count)
  if type(class) ~= "table" then return false end
  local cindex, getters, cdot = rawget(class, "__index"), rawget(class, ".get"), rawget(class, "dot")
  if type(cindex) ~= "function" or type(getters) ~= "table" or type(cdot) ~= "function" then return false end
  local slot, cgetter = {}, {}
  for i = 1, count do
    local name = componentNames[i]
    slot[name], cgetter[name] = i - 1, rawget(getters, name)
  end
  -- As the C event: an object without peer finds the class's members first; a component of an
  -- object of exactly this class, whose getter is still the bound one, is read here.
  rawset(class, "__index", function(self, key)
    if type(self) == "userdata" and type(key) == "string" and hasNoPeer(self) then
      local member = rawget(class, key)
      if member ~= nil then return member end
      local i = slot[key]
      if i ~= nil and rawequal(getmetatable(self), class) and rawget(getters, key) == cgetter[key] then
        local p = cast(object_t, self)[0]
        if p ~= nil then return p[i] end
      end
    end
    return cindex(self, key)
  end)
  local product = products[count]
  rawset(class, "dot", function(a, b, ...)
    if select("#", ...) == 0 and type(a) == "userdata" and type(b) == "userdata" and
        rawequal(getmetatable(a), class) and rawequal(getmetatable(b), class) then
      local p, q = cast(object_t, a)[0], cast(object_t, b)[0]
      if p ~= nil and q ~= nil then
        single[0] = product(p, q)
        return single[0]
      end
    end
    return cdot(a, b, ...)
  end)
  return true
end

local two, three, four = install(vector2, 2), install(vector3, 3), install(vector4, 4)
return two and three and four
)lua";

// Pushes registry[first][second], or nil.
void PushRegistryField(lua_State* L, const char* first, const char* second)
{
    lua_getfield(L, LUA_REGISTRYINDEX, first);
    if (lua_istable(L, -1)) lua_getfield(L, -1, second);
    else lua_pushnil(L);
    lua_remove(L, -2);
}

// Whether the JIT compiler is there and on: without it the FFI runs interpreted, slower than the
// wrappers.
bool JitRunning(lua_State* L)
{
    const int top = lua_gettop(L);
    PushRegistryField(L, "_LOADED", "jit");
    bool on = false;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "status");
        on = lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0 && lua_toboolean(L, -1);
    }
    lua_settop(L, top);
    return on;
}

// Pushes the ffi module (loading it through its preload entry, as require would) or returns false
// with nothing pushed.
bool PushFfi(lua_State* L)
{
    PushRegistryField(L, "_LOADED", "ffi");
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    PushRegistryField(L, "_PRELOAD", "ffi");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushstring(L, "ffi");
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // As require does: later requires get the same module.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "ffi");
    }
    lua_pop(L, 1);
    return true;
}

// Where LuaJIT keeps a userdata's environment: an offset back from the payload and the width of
// the reference, found by giving a probe two environments of known address in turn. A slot
// counts only when it shows each of them (and nothing else does); no offset reaches beyond the
// userdata's header.
struct EnvSlot {
    int offset = 0;
    int bytes = 0;
};

bool SlotHolds(const unsigned char* payload, int offset, int bytes, const void* table)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(table);
    if (bytes == 8) {
        uint64_t ref;
        std::memcpy(&ref, payload - offset, sizeof ref);
        return ref == static_cast<uint64_t>(address);
    }
    uint32_t ref;
    std::memcpy(&ref, payload - offset, sizeof ref);
    return address <= UINT32_MAX && ref == static_cast<uint32_t>(address);
}

EnvSlot FindEnvSlot(lua_State* L)
{
    constexpr int kMaxHeader = 48; // LuaJIT's userdata header with 64-bit references
    const auto* payload = static_cast<const unsigned char*>(lua_newuserdata(L, sizeof(void*)));
    const int probe = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    const void* tables[2] = {lua_topointer(L, -2), lua_topointer(L, -1)};
    EnvSlot found;
    for (int bytes : {8, 4}) {
        for (int offset = bytes; offset <= kMaxHeader && found.bytes == 0; offset += bytes) {
            bool holds = true;
            for (int k = 0; k < 2 && holds; ++k) {
                lua_pushvalue(L, probe + 1 + k);
                lua_setfenv(L, probe);
                holds = SlotHolds(payload, offset, bytes, tables[k]);
            }
            if (holds) found = EnvSlot{offset, bytes};
        }
    }
    lua_settop(L, probe - 1);
    return found;
}

} // namespace

bool InstallCompiledPaths(lua_State* L)
{
    const int top = lua_gettop(L);
    bool installed = false;
    const EnvSlot slot = FindEnvSlot(L);
    if (slot.bytes != 0 && JitRunning(L) && PushFfi(L)) {
        if (luaL_loadbuffer(L, kChunk, sizeof kChunk - 1, "=vector paths") == 0) {
            lua_insert(L, -2);
            lua_pushinteger(L, slot.offset);
            lua_pushinteger(L, slot.bytes);
            lua_pushnumber(L, static_cast<double>(reinterpret_cast<uintptr_t>(lua_topointer(L, LUA_REGISTRYINDEX))));
            for (const char* name : {"Vector2", "Vector3", "Vector4"}) luaL_getmetatable(L, name);
            installed = lua_pcall(L, 7, 1, 0) == 0 && lua_toboolean(L, -1);
        }
    }
    lua_settop(L, top);
    return installed;
}

} // namespace LuaBind
} // namespace Kelvane
