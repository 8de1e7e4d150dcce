#include "script/luachunkcache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include <lua.hpp>

#include "script/luainterrupt.h"

namespace Kelvane {
namespace LuaChunkCache {

namespace {

struct Table {
    std::mutex mutex;
    // Key: the chunk name, a zero byte, the text. Value: the bytecode.
    std::unordered_map<std::string, std::string> chunks;
    size_t bytes = 0;
};

Table& Cache()
{
    static Table* table = new Table(); // outlives every static VM that loads at exit
    return *table;
}

std::string KeyOf(const char* text, size_t length, const char* chunkName)
{
    std::string key(chunkName ? chunkName : "");
    key += '\0';
    key.append(text, length);
    return key;
}

int AppendBytes(lua_State*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
}

int LoadKept(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    Table& cache = Cache();
    std::string key = KeyOf(text, length, chunkName);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.chunks.find(key);
        // Binary mode only: what the cache holds is always bytecode it made itself.
        if (it != cache.chunks.end())
            return luaL_loadbufferx(L, it->second.data(), it->second.size(), chunkName, "b");
    }
    const int result = luaL_loadbuffer(L, text, length, chunkName);
    if (result != 0) return result;
    std::string bytecode;
    if (lua_dump(L, &AppendBytes, &bytecode) != 0) return 0; // the function is loaded; it is just not kept
    std::lock_guard<std::mutex> lock(cache.mutex);
    const size_t size = key.size() + bytecode.size();
    if (cache.bytes + size > kMaxBytes || cache.chunks.count(key) != 0) return 0;
    cache.bytes += size;
    cache.chunks.emplace(std::move(key), std::move(bytecode));
    return 0;
}

} // namespace

int Load(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    LuaInterrupt::EngineCodeScope engineCode;
    return LoadKept(L, text, length, chunkName);
}

int LoadScript(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    const int result = LoadKept(L, text, length, chunkName);
    // Bytecode carries no mark of its own: a chunk taken from the table is marked here.
    if (result == 0) LuaInterrupt::KeepLoadedChunkInterpreted(L, -1);
    return result;
}

size_t Count()
{
    Table& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.chunks.size();
}

size_t Bytes()
{
    Table& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.bytes;
}

void Clear()
{
    Table& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.chunks.clear();
    cache.bytes = 0;
}

} // namespace LuaChunkCache
} // namespace Kelvane
