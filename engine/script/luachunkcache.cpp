#include "script/luachunkcache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include <lua.hpp>

#include "script/luainterrupt.h"

namespace Kelvane {
namespace LuaChunkCache {

namespace {

struct Entry {
    std::string bytecode;
    // What a state kept interruptible found reading the chunk's functions (luainterrupt.h), for
    // the next such state to apply without reading them again; empty until one has.
    std::string marks;
};

struct Table {
    std::mutex mutex;
    // Key: the chunk name, a zero byte, the text.
    std::unordered_map<std::string, Entry> chunks;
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

// Loads the chunk of key (its text compiled, or its kept bytecode); marks receives the entry's.
int LoadKept(lua_State* L, std::string key, const char* text, size_t length, const char* chunkName, std::string& marks)
{
    Table& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.chunks.find(key);
        // Binary mode only: what the cache holds is always bytecode it made itself.
        if (it != cache.chunks.end()) {
            marks = it->second.marks;
            return luaL_loadbufferx(L, it->second.bytecode.data(), it->second.bytecode.size(), chunkName, "b");
        }
    }
    const int result = luaL_loadbuffer(L, text, length, chunkName);
    if (result != 0) return result;
    std::string bytecode;
    if (lua_dump(L, &AppendBytes, &bytecode) != 0) return 0; // the function is loaded; it is just not kept
    std::lock_guard<std::mutex> lock(cache.mutex);
    const size_t size = key.size() + bytecode.size();
    if (cache.bytes + size > kMaxBytes || cache.chunks.count(key) != 0) return 0;
    cache.bytes += size;
    cache.chunks.emplace(std::move(key), Entry{std::move(bytecode), std::string()});
    return 0;
}

} // namespace

int Load(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    LuaInterrupt::EngineCodeScope engineCode;
    std::string marks;
    return LoadKept(L, KeyOf(text, length, chunkName), text, length, chunkName, marks);
}

int LoadScript(lua_State* L, const char* text, size_t length, const char* chunkName)
{
    std::string key = KeyOf(text, length, chunkName);
    std::string marks;
    int result;
    {
        // The chunk's functions are read once it is loaded, all together: not one by one as they
        // are parsed.
        LuaInterrupt::EngineCodeScope engineCode;
        result = LoadKept(L, key, text, length, chunkName, marks);
    }
    if (result != 0) return result;
    const std::string found = LuaInterrupt::KeepLoadedChunkInterpreted(L, -1, marks);
    if (marks.empty() && !found.empty()) {
        Table& cache = Cache();
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.chunks.find(key);
        if (it != cache.chunks.end() && it->second.marks.empty()) {
            it->second.marks = found;
            cache.bytes += found.size();
        }
    }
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
