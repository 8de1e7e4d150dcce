// Lua versions of the skeleton members that scripts run every frame, which LuaJIT can compile into
// a script's own traces (see luacompiledpaths.h): `joint.angle = a` through the joints' new-index
// event, and `animator:setFloat(name, v)` with the animators' index event that finds it. Both
// write through plain C functions that the FFI calls, only in the case they can answer exactly as
// the wrapper would (an object of exactly that class holding its object, a number, a text name);
// anything else (other values, empty handles, peers, derived classes, setters or methods replaced
// since, a writer that declines) goes to the wrapper or event it replaced, so results and error
// texts stay the wrappers'.
#include <cstdint>

#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/lualazyclasses.h"
#include "script/bindings/luascenevalues.h"
#include "script/luachunkcache.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Arguments: the ffi module; the environment slot (luacompiledpaths.h); the joint class table; the
// joint's number writers (name -> address of a bool (*)(void*, double)); the animator class table;
// the animator's named writers (method name -> address of a bool (*)(void*, const char*, double));
// Lua's own getmetatable.
const char kChunk[] = R"lua(
local ffi, envOffset, envWords, noPeer1, noPeer2, joint, jointWriters, animator, animatorWriters, getmetatable = ...
local type, rawget, rawset, rawequal, select, pairs = type, rawget, rawset, rawequal, select, pairs
local cast = ffi.cast
local words_t = ffi.typeof("const uint32_t *")
local address_t = ffi.typeof("void * const *")
local number_writer_t = ffi.typeof("bool (*)(void *, double)")
local named_writer_t = ffi.typeof("bool (*)(void *, const char *, double)")
local firstEnvWord = -envOffset / 4

local function hasNoPeer(u)
  local words = cast(words_t, u)
  return words[firstEnvWord] == noPeer1 and (envWords == 1 or words[firstEnvWord + 1] == noPeer2)
end

-- The class's setters are looked up before any peer, as the C event does.
local function installSetters(class, writers)
  if type(class) ~= "table" then return false end
  local cnewindex, setters = rawget(class, "__newindex"), rawget(class, ".set")
  if type(cnewindex) ~= "function" or type(setters) ~= "table" then return false end
  local writer, csetter = {}, {}
  for name, address in pairs(writers) do
    writer[name], csetter[name] = cast(number_writer_t, address), rawget(setters, name)
  end
  rawset(class, "__newindex", function(self, key, value)
    if type(value) == "number" and type(self) == "userdata" then
      local write = writer[key]
      if write ~= nil and rawequal(getmetatable(self), class) and rawget(setters, key) == csetter[key] then
        local p = cast(address_t, self)[0]
        if p ~= nil and write(p, value) then return end
      end
    end
    return cnewindex(self, key, value)
  end)
  return true
end

local function installIndex(class)
  local cindex = rawget(class, "__index")
  if type(cindex) ~= "function" then return false end
  rawset(class, "__index", function(self, key)
    if type(self) == "userdata" and type(key) == "string" and hasNoPeer(self) then
      local member = rawget(class, key)
      if member ~= nil then return member end
    end
    return cindex(self, key)
  end)
  return true
end

-- The arguments are handed on as given: their count is part of what the wrapper tests.
local function installMethods(class, writers)
  if type(class) ~= "table" or not installIndex(class) then return false end
  for name, address in pairs(writers) do
    local cmethod = rawget(class, name)
    if type(cmethod) ~= "function" then return false end
    local write = cast(named_writer_t, address)
    rawset(class, name, function(...)
      local self, key, value = ...
      if select("#", ...) == 3 and type(key) == "string" and type(value) == "number" and type(self) == "userdata" and
          rawequal(getmetatable(self), class) then
        local p = cast(address_t, self)[0]
        if p ~= nil and write(p, key, value) then return end
      end
      return cmethod(...)
    end)
  end
  return true
end

local installed = installSetters(joint, jointWriters)
return installMethods(animator, animatorWriters) and installed
)lua";

// The writers. Each declines (false, nothing changed) where the wrapper would raise an error.

// As the angle setter: rounded to single precision, the matrices rebuilt when it changes.
bool WriteJointAngle(void* handle, double value) noexcept
{
    Skeleton2D::Joint* joint = static_cast<Skeleton2D::JointWrapper*>(handle)->object.get();
    if (joint == nullptr) return false;
    Transform2D& t = joint->GetTransform();
    const float angle = ToFloat(value);
    if (t.rotation == angle) return true;
    const float before = t.rotation;
    try {
        t.rotation = angle;
        t.UpdateMatrix();
    } catch (...) {
        // The wrapper then does it again and raises what fails.
        t.rotation = before;
        return false;
    }
    return true;
}

bool AnimatorSetFloat(void* handle, const char* name, double value) noexcept
{
    Skeleton2D::Animator* animator = static_cast<Skeleton2D::AnimatorWrapper*>(handle)->object.get();
    if (animator == nullptr || name == nullptr) return false;
    try {
        animator->SetFloat(name, ToFloat(value));
    } catch (...) {
        return false; // nothing written: a failed lookup changes no parameter
    }
    return true;
}

struct NumberWriter {
    const char* name;
    bool (*write)(void*, double) noexcept;
};
struct NamedWriter {
    const char* name;
    bool (*write)(void*, const char*, double) noexcept;
};

const NumberWriter kJointWriters[] = {{"angle", &WriteJointAngle}};
const NamedWriter kAnimatorWriters[] = {{"setFloat", &AnimatorSetFloat}};

template <class F>
void PushAddress(lua_State* L, F* function)
{
    lua_pushlightuserdata(L, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(function)));
}

void Install(lua_State* L)
{
    const int top = lua_gettop(L);
    const EnvSlot slot = FindEnvSlot(L);
    if (slot.bytes != 0 && JitRunning(L) && PushFfi(L) &&
        LuaChunkCache::Load(L, kChunk, sizeof kChunk - 1, "=skeleton paths") == 0) {
        lua_insert(L, -2);
        PushNoPeerWords(L, slot);
        // Their events and members are replaced: both classes are built first (lualazyclasses.h).
        BuildType(L, LuaClass<Skeleton2D::JointWrapper>::name);
        BuildType(L, LuaClass<Skeleton2D::AnimatorWrapper>::name);
        luaL_getmetatable(L, LuaClass<Skeleton2D::JointWrapper>::name);
        lua_newtable(L);
        for (const NumberWriter& w : kJointWriters) {
            PushAddress(L, w.write);
            lua_setfield(L, -2, w.name);
        }
        luaL_getmetatable(L, LuaClass<Skeleton2D::AnimatorWrapper>::name);
        lua_newtable(L);
        for (const NamedWriter& w : kAnimatorWriters) {
            PushAddress(L, w.write);
            lua_setfield(L, -2, w.name);
        }
        PushLuaGetmetatable(L);
        if (lua_isfunction(L, -1)) lua_pcall(L, 10, 1, 0);
    }
    lua_settop(L, top);
}

} // namespace

void InstallSkeletonPaths(lua_State* L)
{
    Lazy::WhenBuilt(L, {LuaClass<Skeleton2D::JointWrapper>::name, LuaClass<Skeleton2D::AnimatorWrapper>::name},
                    &Install);
}

} // namespace LuaBind
} // namespace Kelvane
