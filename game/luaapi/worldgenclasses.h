#pragma once
// The world-generation types that Lua sees, with their type names, and the data unit's
// registration of their classes.
#include "script/bindings/luabind.h"
#include "world/unit.h"
#include "worldgen/buffercode.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace Kelvane {
namespace LuaBind {

// The noise object and the chunk buffer belong to the generator; elements, samples, masks and the
// code to the buffer: Lua only ever holds references to them.
KV_LUA_REFERENCE_CLASS(::Noise, "Noise");
KV_LUA_REFERENCE_CLASS(::GeneratorNS::BufferCode, "WorldGenCode");
KV_LUA_REFERENCE_CLASS(::GeneratorNS::WorldGenChunkBuffer, "WorldGenChunkBuffer");
KV_LUA_REFERENCE_CLASS(::GeneratorNS::BufferElement, "WorldGenChunkBufferElement");
KV_LUA_REFERENCE_CLASS(::GeneratorNS::BufferElementMask, "WorldGenChunkBufferElementMask");
// Values scripts hold: pooled per thread, given back when Lua collects them.
KV_LUA_VALUE_CLASS(::GeneratorNS::BufferCode::Config, "WorldGenCodeConfig");
KV_LUA_VALUE_CLASS(::WorldNS::MapPos, "MapPos");
KV_LUA_VALUE_CLASS(::GeneratorNS::GenArea, "WorldGenArea");

// A configuration holds its variables and commands beside the value Lua sees.
template <>
struct NativePayload<::GeneratorNS::BufferCode::Config> {
    static constexpr bool accounted = true;
    static size_t Of(const ::GeneratorNS::BufferCode::Config& c)
    {
        size_t bytes = static_cast<size_t>(c.vars.Count()) * 64;
        for (const auto& s : c.statements) bytes += s.cmds.Vector().capacity() * sizeof(::GeneratorNS::BufferCode::Cmd);
        return bytes;
    }
};

} // namespace LuaBind
} // namespace Kelvane

struct lua_State;

// The user types of the world-generation classes, for the unit's declaration.
extern const char* const kWorldGenClassTypes[];
extern const size_t kWorldGenClassTypeCount;
// Registers WorldGenNoise, WorldGenCode, WorldGenCodeConfig, WorldGenChunkBuffer and its element
// and mask classes, MapPos and WorldGenArea in the current module.
void RegisterWorldGenClasses(lua_State* L);
