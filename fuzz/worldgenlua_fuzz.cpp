// World generation as scripts reach it: the methods of WorldGenChunkBuffer (its generation passes
// included: caves, lakes, ovals, giant mushrooms, decorations), WorldGenCode and WorldGenNoise, the fields of elements and masks and the constructors of the value classes,
// called from Lua in an order and with arguments the input chooses (places and sizes at and past
// the chunk's edges, ids that name nothing, huge, fractional, NaN and infinite numbers, values of
// the wrong type, missing and extra arguments). Every call must end as a result or a Lua error.
//
// Input: a run of calls, each a byte choosing the call and one byte per argument choosing its
// value; byte 0 chooses the chunk row (its depth flags) whenever the chunk is cleared.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "blocks/blockdatatable.h"
#include "gamefuzz.h"
#include "luaapi/worldgenclasses.h"
#include "luaapi/bindingunits.h"
#include "world/chunkbuffer.h"
#include "worldgen/genbuffer.h"
#include "worldgen/noise.h"

namespace {

struct Call {
    const char* object; // global holding the object
    const char* method;
    int args;
    // Passes over the whole chunk, each run at most once per input: they cost a million units a
    // call whatever the arguments, and once already reaches everything they do.
    bool wholeChunk = false;
};

const Call kCalls[] = {
    {"B", "GetUnit", 2},
    {"B", "SetBiomeArea", 8},
    {"B", "SetBiomeIDAreaByBiomeType", 6},
    {"B", "ClearFront", 2},
    {"B", "ClearFrontArea", 4},
    {"B", "ClearWall", 2},
    {"B", "ClearWallArea", 4},
    {"B", "ClearFrontAndWall", 2},
    {"B", "ClearFrontAndWallArea", 4},
    {"B", "ClearLiquid", 2},
    {"B", "ClearLiquidArea", 4},
    {"B", "SetTile", 5},
    {"B", "SetTileArea", 7},
    {"B", "SetTileAreaByCondition", 10},
    {"B", "SetWall", 4},
    {"B", "SetWallArea", 6},
    {"B", "SetWallAreaByCondition", 9},
    {"B", "SetLiquid", 4},
    {"B", "SetLiquidArea", 6},
    {"B", "SetLiquidAreaByCondition", 9},
    {"B", "IsAreaHasSolid", 4},
    {"B", "GetAllFloors", 4},
    {"B", "GetMask", 1},
    {"B", "GetSample", 1},
    {"B", "ClearSample", 1},
    {"B", "ClearMask", 1},
    {"B", "ApplySampleByMask", 6},
    {"B", "HasAreaSameSampleByMask", 7},
    {"B", "ApplySampleByMaskByCondition", 9},
    {"B", "PushAllSubBlocks", 0, true},
    {"B", "GetCode", 0},
    {"B", "RunCodeArea", 4},
    {"B", "SettleAllElementByBiomes", 0, true},
    {"B", "SetBiomeIDFromMatrixByBiomeType", 2, true},
    {"B", "AddBoundaryArray", 1},
    {"B", "UpdateBoundaryArray", 2},
    {"B", "GetRandomAreas", 7},
    {"B", "PerlinMakeCave", 12, true},
    {"B", "PerlinMakeCaveHorizontal", 16},
    {"B", "MakeCaveRandomDirection", 2, true},
    {"B", "GenerateLake", 4, true},
    {"B", "AddBlockRandomOval", 10, true},
    {"B", "GenerateLargeMushroom", 4},
    {"B", "CreateAllPlaceableByBiomeType", 6, true},
    {"N", "SetData", 2},
    {"N", "Perlin2D", 2},
    {"N", "Perlin1D", 1},
    {"N", "GetDoubleFromInt1D", 1},
    {"N", "GetDoubleFromInt2D", 2},
    {"N", "GetByteFromInt2D", 3},
    {"C", "StartConfiguration", 0},
    {"C", "FinishConfiguration", 0},
    {"C", "CompileCode", 1},
    {"C", "GetConfig", 0},
    {"C", "SetConfig", 1},
    {"C", "GetVar", 1},
};
constexpr size_t kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

// Lua expressions an argument can be; the globals are made once.
const char* const kValues[] = {
    "nil", "true", "false", "0", "1", "-1", "2", "3", "5", "7", "31", "32", "99", "100", "101", "1023", "1024",
    "1025", "-1024", "2147483647", "-2147483648", "2147483648", "2^53", "1e300", "-1e300", "1/0", "-1/0", "0/0",
    "0.5", "-0.5", "4096", "'x'", "'int a = xi * 2; if a > 3 then a = 1; endif'", "'if'", "{}", "{1, 2, 3}",
    "MATRIX", "BIG", "B", "N", "C", "CONFIG", "AREA", "HUGE_AREA", "B:GetUnit(1, 1)", "B:GetMask(1)",
    "WorldGenCodeConfig()", "WorldGenArea(1, 2, 3, 4)", "STONE", "DIRT", "WATER", "BIOME",
};
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// Element and mask fields a call can write.
const char* const kElementFields[] = {"biomeType", "biomeID", "subBlockIndex", "liquidId", "frontType",
                                      "isFrontPreset", "isWallPreset", "isLiquidPreset", "isFrontSettled",
                                      "isWallSettled", "isLiquidSettled", "isPresetWall", "isGrassCoverPreset"};
const char* const kMaskFields[] = {"biomeType", "biomeID", "isFrontPreset", "isWallPreset", "isLiquidPreset",
                                   "isWallSettled", "isFrontSettled", "isLiquidSettled", "isGrassCoverPreset"};

struct World {
    BlockDataTable blocks;
    GeneratorNS::SettleTables biomes;
    Noise noise;
    std::unique_ptr<WorldNS::ChunkBuffer> chunk;
    std::unique_ptr<GeneratorNS::WorldGenChunkBuffer> buffer;
    lua_State* L = nullptr;
    std::vector<int> valueRefs;

    World()
    {
        blocks.blocks.resize(8);
        BlockData& chair = blocks.At(4);
        chair.type = BlockNS::FURNITURE;
        chair.width = 3;
        chair.height = 2;
        blocks.At(5).collision = BlockNS::SOLID;
        blocks.At(6).hasGrassCover = true;
        biomes.biomes.resize(3);
        biomes.biomes[1].mainBlock = 1;
        biomes.biomes[1].subBlocks = {2, 3};
        biomes.biomes[1].grass = 3;
        biomes.biomes[1].wallBlock = 2;
        biomes.biomes[1].wallIsSet = true;
        biomes.biomes[2].mainBlock = 6;
        biomes.biomes[2].mainHasGrassCover = true;
        // Decorations and giant mushrooms for the feature passes (the chair stands on floors).
        biomes.biomes[1].surface = {{4, 0, 3}, {2, 1, 1}};
        biomes.biomes[1].underground = {{3, 0, 1}};
        biomes.biomes[1].hanging = {{7, 2, 1}};
        biomes.biomes[1].surfaceNothing = 1;
        biomes.biomes[1].mushrooms = {6, 2};
        biomes.biomes[1].mushroomDensity = 0.5f;
        biomes.types.resize(3);
        biomes.types[1].hasWallGen = true;
        biomes.types[2].hasWallGen = biomes.types[2].isWallFullGen = true;
        noise.SetSeed(777);
        chunk.reset(new WorldNS::ChunkBuffer(WorldNS::ChunkBuffer::LOAD, 0, 0));
        buffer.reset(new GeneratorNS::WorldGenChunkBuffer(blocks, &biomes, noise));
        buffer->SetLiquidCount(2);
        buffer->Attach(chunk.get());
        L = luaL_newstate();
        luaL_openlibs(L);
        OpenDataBindings(L);
        Kelvane::LuaBind::PushReference(L, buffer.get(), "WorldGenChunkBuffer");
        lua_setglobal(L, "B");
        Kelvane::LuaBind::PushReference(L, &noise, "Noise");
        lua_setglobal(L, "N");
        Kelvane::LuaBind::PushReference(L, &buffer->GetCode(), "WorldGenCode");
        lua_setglobal(L, "C");
        const char* globals =
            "STONE, DIRT, WATER, BIOME = 1, 2, 1, 1\n"
            "MATRIX = {} for i = 1, 34 * 34 do MATRIX[i] = i % 3 end\n"
            "BIG = {} for i = 1, 1100 do BIG[i] = i * 1.5 end BIG[7] = 'x' BIG[9] = {}\n"
            "CONFIG = WorldGenCodeConfig() AREA = WorldGenArea(-20, 1000, 40, 40)\n"
            "HUGE_AREA = WorldGenArea(-2147483648, -2147483648, 2147483647, 2147483647)\n";
        if (luaL_dostring(L, globals) != 0) std::abort();
        for (size_t i = 0; i < kValueCount; ++i) {
            const std::string code = std::string("return ") + kValues[i];
            if (luaL_loadstring(L, code.c_str()) != 0) std::abort();
            valueRefs.push_back(0);
            // Values are made again at each use (fresh tables and objects); the chunk is cached.
            valueRefs.back() = luaL_ref(L, LUA_REGISTRYINDEX);
        }
    }

    // The chunk of a row: the noise, the program's variables, masks and samples as at a chunk
    // start. The cells and marks are cleared only every RESET_PERIOD runs -- clearing 48 MiB costs
    // more than most runs -- so a run also meets what earlier runs left.
    static constexpr int RESET_PERIOD = 256;
    void Reset(int32_t cy)
    {
        if (++runs % RESET_PERIOD == 0) {
            std::memset(static_cast<void*>(chunk->Units()), 0, sizeof(WorldNS::Unit) * WorldNS::UNITS_PER_CHUNK);
            chunk->cy = cy;
            buffer->PrepareChunk(nullptr);
        }
        for (int n = 0; n <= GeneratorNS::WorldGenChunkBuffer::SLOTS; ++n) {
            buffer->ClearMask(n);
            buffer->ClearSample(n);
        }
        noise.SetData(0.1, 3);
        buffer->GetCode().ResetVariables();
        lua_settop(L, 0);
    }
    int runs = 0;

    void PushValue(uint8_t b)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, valueRefs[b % kValueCount]);
        if (lua_pcall(L, 0, 1, 0) != 0) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (GameFuzz::QuietScratchFolder("worldgenlua"), true);
    (void)quiet;
    static World* world = new World();
    if (size < 1) return 0;
    World& w = *world;
    lua_State* L = w.L;
    w.Reset(static_cast<int8_t>(data[0]) % 5 - 1);
    size_t pos = 1;
    int calls = 0;
    bool wholeChunkDone[kCallCount] = {};
    while (pos < size && calls++ < 32) {
        const uint8_t op = data[pos++];
        const int top = lua_gettop(L);
        if (op >= 250) {
            // A field of an element or a mask written with a value.
            if (pos + 3 > size) break;
            const bool mask = op & 1;
            const uint8_t field = data[pos++], place = data[pos++], value = data[pos++];
            lua_getglobal(L, "B");
            lua_getfield(L, -1, mask ? "GetMask" : "GetUnit");
            lua_pushvalue(L, -2);
            lua_pushnumber(L, place % 128);
            if (!mask) lua_pushnumber(L, (place * 7) % 1024);
            if (lua_pcall(L, mask ? 2 : 3, 1, 0) != 0 || lua_isnil(L, -1)) {
                lua_settop(L, top);
                continue;
            }
            const char* name = mask ? kMaskFields[field % (sizeof(kMaskFields) / sizeof(kMaskFields[0]))]
                                    : kElementFields[field % (sizeof(kElementFields) / sizeof(kElementFields[0]))];
            // t[name] = value, through a protected call: a value of the wrong type is an error.
            luaL_loadstring(L, "local t, k, v = ... t[k] = v");
            lua_pushvalue(L, -2);
            lua_pushstring(L, name);
            w.PushValue(value);
            lua_pcall(L, 3, 0, 0);
            lua_settop(L, top);
            continue;
        }
        const Call& call = kCalls[op % kCallCount];
        if (call.wholeChunk) {
            if (wholeChunkDone[op % kCallCount]) continue;
            wholeChunkDone[op % kCallCount] = true;
        }
        // Sometimes one argument short or one too many.
        int args = call.args + ((op / kCallCount) % 5 == 3 ? 1 : 0) - ((op / kCallCount) % 5 == 4 && call.args > 0 ? 1 : 0);
        lua_getglobal(L, call.object);
        lua_getfield(L, -1, call.method);
        lua_pushvalue(L, -2);
        int pushed = 1;
        for (int a = 0; a < args && pos < size; ++a, ++pushed) w.PushValue(data[pos++]);
        lua_pcall(L, pushed, LUA_MULTRET, 0);
        lua_settop(L, top);
    }
    // Everything the run made goes, so that the leak check meets no memory of this run.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
