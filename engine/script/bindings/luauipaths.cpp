// Lua versions of the index event of UINode and the control classes, which LuaJIT can compile into
// a script's own traces (see luacompiledpaths.h): an object without peer finds its class's members
// there, and the node's number properties are read through plain C functions that the FFI calls.
// A reader gives NaN for a handle that holds no node; the value is then asked of the getter, which
// raises the handle's error (or gives a NaN the node holds). Anything else goes to the C event.
#include <cmath>
#include <limits>
#include <utility>

#include "script/bindings/luacompiledpaths.h"
#include "script/bindings/lualazyclasses.h"
#include "script/bindings/luauivalues.h"
#include "script/luachunkcache.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Arguments: the ffi module; the environment slot (luacompiledpaths.h); the class table; the
// readers (name -> address of a double (*)(const void*)); Lua's own getmetatable.
const char kChunk[] = R"lua(
local ffi, envOffset, envWords, noPeer1, noPeer2, class, readers, getmetatable = ...
local type, rawget, rawequal = type, rawget, rawequal
local cast = ffi.cast
local words_t = ffi.typeof("const uint32_t *")
local address_t = ffi.typeof("void * const *")
local reader_t = ffi.typeof("double (*)(const void *)")
local firstEnvWord = -envOffset / 4

local function hasNoPeer(u)
  local words = cast(words_t, u)
  return words[firstEnvWord] == noPeer1 and (envWords == 1 or words[firstEnvWord + 1] == noPeer2)
end

local cindex, getters = rawget(class, "__index"), rawget(class, ".get")
if type(cindex) ~= "function" or type(getters) ~= "table" then return false end
local reader, cgetter = {}, {}
for name, address in pairs(readers) do
  reader[name], cgetter[name] = cast(reader_t, address), rawget(getters, name)
end
rawset(class, "__index", function(self, key)
  if type(self) == "userdata" and type(key) == "string" and hasNoPeer(self) then
    local member = rawget(class, key)
    if member ~= nil then return member end
    local read = reader[key]
    if read ~= nil and rawequal(getmetatable(self), class) and rawget(getters, key) == cgetter[key] then
      local p = cast(address_t, self)[0]
      if p ~= nil then
        -- Not a tail call, which a trace cannot make into C.
        local value = read(p)
        if value == value then return value end
      end
    end
  end
  return cindex(self, key)
end)
return true
)lua";

// The readers: the node of a handle (NodeWrapper lies at the start of every handle), NaN when none.
template <class R, R (UI::Node::*Get)() const>
double Read(const void* handle) noexcept
{
    const UI::Node* node = static_cast<const UI::NodeWrapper*>(handle)->RawPtr();
    if (node == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>((node->*Get)());
}
double PositionX(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(AsFloat(n->GetPosition().x)) : std::numeric_limits<double>::quiet_NaN();
}
double PositionY(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(AsFloat(n->GetPosition().y)) : std::numeric_limits<double>::quiet_NaN();
}
double AnchorPointX(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(AsFloat(n->GetAnchorPoint().x)) : std::numeric_limits<double>::quiet_NaN();
}
double AnchorPointY(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(AsFloat(n->GetAnchorPoint().y)) : std::numeric_limits<double>::quiet_NaN();
}
// Sizes read back as signed 32-bit numbers, as their getters give them.
double Width(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(static_cast<int>(n->GetSize().width)) : std::numeric_limits<double>::quiet_NaN();
}
double Height(const void* h) noexcept
{
    const UI::Node* n = static_cast<const UI::NodeWrapper*>(h)->RawPtr();
    return n ? static_cast<double>(static_cast<int>(n->GetSize().height)) : std::numeric_limits<double>::quiet_NaN();
}

// Lua's own getmetatable, kept when the extension registers (before any script runs): a state
// whose classes are built on first use has a global one that may build a class, a C function that
// would end a trace.
const char s_getmetatableKey = 0;

struct NumberReader {
    const char* name;
    double (*read)(const void*) noexcept;
};

const NumberReader kReaders[] = {
    {"positionX", &PositionX},
    {"positionY", &PositionY},
    {"anchorPointX", &AnchorPointX},
    {"anchorPointY", &AnchorPointY},
    {"width", &Width},
    {"height", &Height},
    {"tag", &Read<int32_t, &UI::Node::GetTag>},
    {"childTag", &Read<int32_t, &UI::Node::GetChildTag>},
};

const char* const kClasses[] = {"UINode",   "UIPanel",      "UICanvas",     "UIImage",    "UIText",  "UIButton",
                                "UIScrollView", "UIInputField", "UIJoystick", "UISwitch", "UISlider"};

void Install(lua_State* L, const char* className)
{
    const int top = lua_gettop(L);
    const EnvSlot slot = FindEnvSlot(L);
    if (slot.bytes != 0 && JitRunning(L) && PushFfi(L) &&
        LuaChunkCache::Load(L, kChunk, sizeof kChunk - 1, "=ui paths") == 0) {
        lua_insert(L, -2);
        PushNoPeerWords(L, slot);
        luaL_getmetatable(L, className);
        lua_newtable(L);
        for (const NumberReader& r : kReaders) {
            lua_pushlightuserdata(L, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(r.read)));
            lua_setfield(L, -2, r.name);
        }
        lua_pushlightuserdata(L, const_cast<char*>(&s_getmetatableKey));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_isfunction(L, -1)) lua_pcall(L, 8, 1, 0);
    }
    lua_settop(L, top);
}

template <int I>
void InstallOne(lua_State* L)
{
    Install(L, kClasses[I]);
}

template <int... I>
void InstallAll(lua_State* L, std::integer_sequence<int, I...>)
{
    (Lazy::WhenBuilt(L, {kClasses[I]}, &InstallOne<I>), ...);
}

} // namespace

void PushLuaGetmetatable(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_getmetatableKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void InstallUIPaths(lua_State* L)
{
    lua_pushlightuserdata(L, const_cast<char*>(&s_getmetatableKey));
    lua_getglobal(L, "getmetatable");
    // The building version holds the original as its upvalue.
    if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 1) != nullptr) {
        if (lua_isfunction(L, -1)) lua_remove(L, -2);
        else lua_pop(L, 1);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
    InstallAll(L, std::make_integer_sequence<int, 11>());
}

} // namespace LuaBind
} // namespace Kelvane
