/*
 * Replaces the index events of five bound classes, and the dot functions of the three vector
 * classes, with Lua functions that read the objects' memory through LuaJIT's FFI, so that traces
 * can compile them. InstallCompiledPathsOnUse hands InstallCompiledPaths to the lazy class
 * registry as a callback. InstallCompiledPaths finds where a userdata keeps its environment,
 * requires a running JIT and the ffi module, then calls the Lua chunk with fourteen arguments. The
 * chunk keeps the C functions it replaces and calls them for whatever its own reads don't cover.
 * If a check before the chunk fails, the classes keep their C functions.
 */
#include "script/bindings/luacompiledpaths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "script/bindings/lualazyclasses.h"
#include "script/bindings/luavalues.h"
#include "script/bindings/luavectormath.h"
#include "script/luachunkcache.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// The Lua side reads a vector as consecutive doubles, x first.
template <class V, int N>
constexpr bool ReadableAsDoubles()
{
    // Standard layout is what makes offsetof well defined here. The size test rules out padding
    // and extra members: for N = 3 the type must be exactly 24 bytes. Only x and y are checked,
    // since V2 has no z; the asserts below add z and w where they exist.
    return std::is_standard_layout<V>::value && sizeof(V) == N * sizeof(double) && offsetof(V, x) == 0 &&
           offsetof(V, y) == sizeof(double);
}
// The chunk reads component i as p[i] on a double pointer, so a changed member type or order would
// give wrong values in Lua without an error. These asserts turn that into a build failure.
static_assert(ReadableAsDoubles<V2, 2>(), "Vector2 must be two consecutive doubles");
static_assert(ReadableAsDoubles<V3, 3>() && offsetof(V3, z) == 2 * sizeof(double),
              "Vector3 must be three consecutive doubles");
// With 8-byte doubles this puts z at byte 16 and w at byte 24, which the chunk reads as p[2] and
// p[3].
static_assert(ReadableAsDoubles<V4, 4>() && offsetof(V4, z) == 2 * sizeof(double) &&
                  offsetof(V4, w) == 3 * sizeof(double),
              "Vector4 must be four consecutive doubles");

// Arguments: the ffi module; where a userdata's environment lies (offset back from the payload),
// its width in 32-bit words and the words a userdata without peer holds there (the registry's
// address); the set of classes with peers and the set of bound getters (luabind.h); the debug
// library; the class tables of Vector2, Vector3, Vector4, Mouse and Keyboard; the readers of the
// mouse's button states (name -> function address).
const char kChunk[] = R"lua(
local ffi, envOffset, envWords, noPeer1, noPeer2, peered, boundGetters, debuglib,
      vector2, vector3, vector4, mouse, keyboard, mouseReaders = ...
local type, rawget, rawset, rawequal, getmetatable, select = type, rawget, rawset, rawequal, getmetatable, select
local cast = ffi.cast
local words_t = ffi.typeof("const uint32_t *")
-- A userdata holds its object's address first, pooled or not.
local object_t = ffi.typeof("const double **")
-- Results rounded to single precision, as the wrappers give them.
local single = ffi.new("float[1]")
local firstEnvWord = -envOffset / 4

-- Whether a userdata has no peer: tolua marks that with the registry as its environment. Read as
-- 32-bit numbers, which the interpreter reads without making a cdata.
local function hasNoPeer(u)
  local words = cast(words_t, u)
  return words[firstEnvWord] == noPeer1 and (envWords == 1 or words[firstEnvWord + 1] == noPeer2)
end

-- A peer given through the debug library is recorded too.
if type(debuglib) == "table" and type(debuglib.setfenv) == "function" and type(debuglib.getmetatable) == "function" then
  local setfenv, getrawmetatable, pcall, error, gsub = debuglib.setfenv, debuglib.getmetatable, pcall, error, string.gsub
  -- Arguments handed on as given: their count is part of what setfenv tests.
  local function apply(...) setfenv(...) end
  debuglib.setfenv = function(...)
    local ok, err = pcall(apply, ...)
    if not ok then
      -- Raised where debug.setfenv itself raises it: at its caller, not in this chunk.
      if type(err) == "string" then err = gsub(err, "^vector paths:%d+: ", "", 1) end
      error(err, 2)
    end
    local object = ...
    if type(object) == "userdata" then
      local mt = getrawmetatable(object)
      if mt ~= nil then peered[mt] = true end
    end
    return object
  end
end

-- The index event of the class's objects, as the C one it replaces (which serves everything
-- else): an object without peer finds the class's members first, then the getters of its own
-- class's variables. The set of peered classes vouches only for objects of this class: an object
-- of another one (the event called directly) may have a peer that its own class records, so its
-- environment is read. Variables that still have their bound getters are read here when they are
-- among the first `components` (read through the FFI) or have a reader (a C function of the
-- object, called through the FFI, which a trace calls directly where a call into a lua_CFunction
-- would end it).
local componentNames = {"x", "y", "z", "w"}
local address_t = ffi.typeof("void * const *")
local reader_t = ffi.typeof("bool (*)(const void *)")
local function installIndex(class, components, readers)
  if type(class) ~= "table" then return false end
  local cindex, getters = rawget(class, "__index"), rawget(class, ".get")
  if type(cindex) ~= "function" or type(getters) ~= "table" then return false end
  local slot, reader, cgetter = {}, {}, {}
  for i = 1, components do
    local name = componentNames[i]
    slot[name], cgetter[name] = i - 1, rawget(getters, name)
  end
  for name, address in pairs(readers or {}) do
    reader[name], cgetter[name] = cast(reader_t, address), rawget(getters, name)
  end
  rawset(class, "__index", function(self, key)
    if type(self) == "userdata" and type(key) == "string" then
      local ownClass = rawequal(getmetatable(self), class)
      if (ownClass and peered[class] == nil) or hasNoPeer(self) then
        local member = rawget(class, key)
        if member ~= nil then return member end
        if ownClass then
          local getter = rawget(getters, key)
          if getter ~= nil and getter == cgetter[key] then
            local i, read = slot[key], reader[key]
            if i ~= nil then
              local p = cast(object_t, self)[0]
              if p ~= nil then return p[i] end
            else
              local p = cast(address_t, self)[0]
              -- Not a tail call, which a trace cannot make into C.
              if p ~= nil then
                local value = read(p)
                return value
              end
            end
          end
          if getter ~= nil and boundGetters[getter] then
            -- Not a tail call either: LuaJIT stitches a trace around a call into C only from a Lua frame.
            local value = getter(self, key)
            return value
          end
        end
      end
    end
    return cindex(self, key)
  end)
  return true
end

-- Summed from the first product on, as the wrappers do.
local products = {
  [2] = function(p, q) return p[0] * q[0] + p[1] * q[1] end,
  [3] = function(p, q) return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] end,
  [4] = function(p, q) return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] end,
}
local function installDot(class, count)
  local cdot = type(class) == "table" and rawget(class, "dot")
  if type(cdot) ~= "function" then return false end
  local product = products[count]
  -- The arguments are handed on as given: their count is part of what the wrapper tests.
  rawset(class, "dot", function(...)
    local a, b = ...
    if select("#", ...) == 2 and type(a) == "userdata" and type(b) == "userdata" and
        rawequal(getmetatable(a), class) and rawequal(getmetatable(b), class) then
      local p, q = cast(object_t, a)[0], cast(object_t, b)[0]
      if p ~= nil and q ~= nil then
        single[0] = product(p, q)
        return single[0]
      end
    end
    return cdot(...)
  end)
  return true
end

local installed = true
for _, vector in ipairs({{vector2, 2}, {vector3, 3}, {vector4, 4}}) do
  installed = installIndex(vector[1], vector[2]) and installDot(vector[1], vector[2]) and installed
end
installed = installIndex(mouse, 0, mouseReaders) and installed
return installIndex(keyboard, 0) and installed
)lua";

} // namespace

// Pushes registry[first][second], or nil.
static void PushRegistryField(lua_State* L, const char* first, const char* second)
{
    lua_getfield(L, LUA_REGISTRYINDEX, first);
    // Both branches leave one value above the outer one, so the single lua_remove gives a net push
    // of exactly one.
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
        // jit.status returns the on/off flag first and further values after it; asking for one
        // result keeps just the flag. A failing call counts as off.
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
    // The loader gets the module name as its argument, as require passes it.
    lua_pushstring(L, "ffi");
    // An error message and a result that isn't a table each take one slot, so the one pop below
    // serves both cases.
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
    // Drops _LOADED, table or not, and leaves ffi on top for the caller.
    lua_pop(L, 1);
    return true;
}

namespace {

// Whether the reference stored `offset` bytes before the payload is the address of `table`. memcpy
// reads it without alignment or aliasing assumptions.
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
    // The range test matters in a 64-bit process: without it a table at 0x7f0012345678 would match
    // a slot that merely holds 0x12345678.
    return address <= UINT32_MAX && ref == static_cast<uint32_t>(address);
}

} // namespace

// Finds the slot by experiment: sets a known table as the environment of a probe userdata and
// looks for its address in front of the payload. When nothing matches, the result keeps its
// default, which InstallCompiledPaths recognises by bytes being 0.
EnvSlot FindEnvSlot(lua_State* L)
{
    constexpr int kMaxHeader = 48; // LuaJIT's userdata header with 64-bit references
    const auto* payload = static_cast<const unsigned char*>(lua_newuserdata(L, sizeof(void*)));
    const int probe = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    // Two tables are used so that a word which happens to hold one address isn't taken for the
    // slot: it has to change along with the environment.
    const void* tables[2] = {lua_topointer(L, -2), lua_topointer(L, -1)};
    EnvSlot found;
    // Eight bytes go first, because a 64-bit reference to a low address would also match as a
    // 32-bit one. The offsets tried are 8, 16 up to 48, then 4, 8 up to 48.
    for (int bytes : {8, 4}) {
        for (int offset = bytes; offset <= kMaxHeader && found.bytes == 0; offset += bytes) {
            bool holds = true;
            for (int k = 0; k < 2 && holds; ++k) {
                // lua_setfenv pops the table it sets, so a copy is pushed and the originals stay
                // at probe + 1 and probe + 2, alive for the next candidate.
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

// Pushes four values in the order of the chunk's envOffset, envWords, noPeer1 and noPeer2. With
// offset 16 and 8 bytes the chunk gets 16 and 2, and compares words[-4] and words[-3] with the
// last two.
void PushNoPeerWords(lua_State* L, const EnvSlot& slot)
{
    // The registry's address as the words the slot holds, in memory order.
    const uintptr_t registry = reinterpret_cast<uintptr_t>(lua_topointer(L, LUA_REGISTRYINDEX));
    // For a 4-byte slot the second word stays 0, and the chunk ignores it because envWords is 1.
    uint32_t words[2] = {0, 0};
    if (slot.bytes == 8) {
        const uint64_t ref = registry;
        std::memcpy(words, &ref, sizeof ref);
    } else {
        words[0] = static_cast<uint32_t>(registry);
    }
    lua_pushinteger(L, slot.offset);
    lua_pushinteger(L, slot.bytes / 4);
    // Pushed as numbers, since a double holds every 32-bit value exactly, while a 32-bit
    // lua_Integer would turn those from 2^31 up negative and the comparison would fail.
    lua_pushnumber(L, words[0]);
    lua_pushnumber(L, words[1]);
}

// The order is part of the chunk's interface: InstallCompiledPaths pushes one metatable per name,
// and the chunk takes them as vector2, vector3, vector4, mouse and keyboard. A change here needs
// the same change in the chunk's parameters and in the argument count.
const std::vector<const char*>& CompiledClasses()
{
    static const std::vector<const char*> names{"Vector2", "Vector3", "Vector4", "Mouse", "Keyboard"};
    return names;
}

void InstallCompiledPathsOnUse(lua_State* L)
{
    // The result is dropped: a failed install isn't reported from here.
    Lazy::WhenBuilt(L, CompiledClasses(), [](lua_State* state) { InstallCompiledPaths(state); });
}

// Returns true only if every class took its replacements. The chunk goes on after a class it can't
// handle, so false may also mean that some of the classes were changed.
bool InstallCompiledPaths(lua_State* L)
{
    const int top = lua_gettop(L);
    bool installed = false;
    const EnvSlot slot = FindEnvSlot(L);
    // PushFfi comes last because it alone leaves a value on the stack, which the code below uses
    // as the chunk's first argument.
    if (slot.bytes != 0 && JitRunning(L) && PushFfi(L)) {
        // The chunk name is matched in the Lua code: its debug.setfenv wrapper strips the prefix
        // "vector paths:<line>: " from error messages, so both must change together.
        if (LuaChunkCache::Load(L, kChunk, sizeof kChunk - 1, "=vector paths") == 0) {
            // Moves the loaded chunk below ffi, where lua_pcall expects the function.
            lua_insert(L, -2);
            PushNoPeerWords(L, slot);
            // The chunk looks its class up in this set on each access, and adds to it when
            // debug.setfenv is used on a userdata.
            PushPeeredClasses(L);
            PushBoundGetters(L);
            // May be nil; the chunk then skips wrapping debug.setfenv and installs the rest.
            lua_getglobal(L, "debug");
            // Their index events are replaced: the classes are built first (lualazyclasses.h).
            for (const char* name : CompiledClasses()) {
                BuildType(L, name);
                luaL_getmetatable(L, name);
            }
            lua_newtable(L);
            for (const StateReader& r : MouseStateReaders()) {
                // The chunk casts this address to bool (*)(const void *), so each reader must keep
                // that signature.
                lua_pushlightuserdata(L, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(r.read)));
                lua_setfield(L, -2, r.name);
            }
            // Fourteen arguments: ffi, four slot values, the peered set, the getter set, debug,
            // five class tables and the reader table.
            installed = lua_pcall(L, 14, 1, 0) == 0 && lua_toboolean(L, -1);
        }
    }
    // Clears what any of the paths above left behind, such as ffi after a failed load or an error
    // message.
    lua_settop(L, top);
    return installed;
}

} // namespace LuaBind
} // namespace Kelvane
