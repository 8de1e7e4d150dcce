#pragma once
// Compiled Lua chunks kept for the life of the process.
//
// Every start of a state runs the same texts: the engine's built-in scripts, the game's generated
// chunks, the modules that start scripts require. Compiling them was a large share of a start, so
// a text is compiled once and later loads take its bytecode. A chunk is found by its whole text and
// its name, never by a file path: a script edited in development mode is a new text and compiles
// anew, while the old entry stays (bounded by kMaxBytes). The bytecode keeps the debug information,
// so error messages, tracebacks and debug.getinfo read as those of the compiled text.
//
// Safe to use from several threads at once (one mutex guards the table).
#include <cstddef>

struct lua_State;

namespace Kelvane {
namespace LuaChunkCache {

// Text and bytecode kept at most; past it, texts are compiled as if there were no cache.
constexpr size_t kMaxBytes = 32u * 1024u * 1024u;

// As luaL_loadbuffer: pushes the compiled chunk and returns 0, or pushes the compiler's message
// and returns its error code (a text that does not compile is never kept). The text is the
// engine's own: compiled to machine code as usual (LuaInterrupt::EngineCodeScope).
int Load(lua_State* L, const char* text, size_t length, const char* chunkName);
// The same for a script the engine runs on behalf of others (a module a script requires): in a
// state kept interruptible it is never compiled to machine code (luainterrupt.h).
int LoadScript(lua_State* L, const char* text, size_t length, const char* chunkName);

// The number of chunks kept and the bytes they hold; Clear empties the cache (tests).
size_t Count();
size_t Bytes();
void Clear();

} // namespace LuaChunkCache
} // namespace Kelvane
