#pragma once
// Lua versions of the hottest members of the vector classes, which LuaJIT can compile into the
// script's own traces: a call into a lua_CFunction (a wrapper or a C index event) ends a trace,
// so a loop of v:dot(w) through the wrappers always runs interpreted.
//
// For Vector2, Vector3, Vector4, Mouse and Keyboard the objects' index event becomes a Lua
// function that finds the class's methods and calls the getters of its variables (so that only
// the member's own wrapper is a C call); the vectors' components x, y, z and w are read there
// through LuaJIT's FFI, the mouse's button states through plain C functions that the FFI calls,
// and dot becomes Lua arithmetic on the components read the same way. Each one handles only the case it
// can answer exactly as the wrapper would (objects of exactly that class, no peer, the documented
// argument count); anything else - wrong arguments, objects of derived classes, peers, members
// replaced since - is handed to the wrapper or index event it replaced, so results and error
// texts stay those of the wrappers.
#include <cstdint>
#include <vector>

struct lua_State;

namespace Kelvane {
namespace LuaBind {

// A boolean property of a reference class as a plain function of the object, which the Lua index
// event calls through the FFI. It must neither throw nor report: nothing guards the call.
struct StateReader {
    const char* name;
    bool (*read)(const void* object) noexcept;
};
// The mouse's button-state properties (lua_mouse.cpp).
const std::vector<StateReader>& MouseStateReaders();

// Installs the Lua versions on a state where those classes are registered. Does nothing
// (the wrappers keep serving) when the state has no FFI or no JIT, or when where LuaJIT keeps a
// userdata's environment cannot be found. Gives whether they were installed.
bool InstallCompiledPaths(lua_State* L);
// The same, on a state whose classes are built on first use (lualazyclasses.h) once the first of
// those classes is built, so that a start that uses none of them pays nothing for them.
void InstallCompiledPathsOnUse(lua_State* L);
// The classes whose index events the Lua versions replace.
const std::vector<const char*>& CompiledClasses();

// What other Lua versions of index events use (the UI's, luauipaths.cpp):
// where LuaJIT keeps a userdata's environment: an offset back from the payload and the width of
// the reference, found by giving a probe two environments of known address in turn. A slot
// counts only when it shows each of them (and nothing else does); no offset reaches beyond the
// userdata's header. bytes is 0 when no slot was found.
struct EnvSlot {
    int offset = 0;
    int bytes = 0;
};
EnvSlot FindEnvSlot(lua_State* L);
// Pushes the slot's offset, its width in 32-bit words and the two words a userdata without peer
// holds there (the registry's address).
void PushNoPeerWords(lua_State* L, const EnvSlot& slot);
// Whether the JIT compiler is there and on: without it the FFI runs interpreted, slower than the
// wrappers.
bool JitRunning(lua_State* L);
// Pushes the ffi module (loading it as require would) or returns false with nothing pushed.
bool PushFfi(lua_State* L);
// Pushes Lua's own getmetatable as the extension's registration kept it (InstallUIPaths), before
// any script could replace it; nil before then.
void PushLuaGetmetatable(lua_State* L);

// The index event of a bound class written in Lua (luavariablepaths.cpp), for classes whose
// variables scripts read all the time (the game's entities): an object without peer of exactly
// that class finds the class's members there, and every variable with a plain reader
// (Member::readNumber, readFlag), its own or inherited, is read by calling that reader through the
// FFI; anything else goes to the C event. A class still waiting for its first use gets it once it
// is built (lualazyclasses.h). Does nothing when the state has no FFI or no JIT.
void InstallVariablePaths(lua_State* L, const char* typeName);
// For it (luabind.cpp): pushes a function(object, key) that gives what the C index event of the
// class whose metatable is at index reads for the key (see FindPlainReader), or returns false with
// nothing pushed when the class has not that event; and the state's member generation, which
// moves whenever a class or accessor table may have gained a member.
bool PushPlainReaderFinder(lua_State* L, int metatable);
uint32_t* MemberGenerationCounter(lua_State* L);

// The skeleton's Lua versions (luaskeletonpaths.cpp): a joint's angle assigned and an animator's
// setFloat, installed as InstallCompiledPaths is, once Joint2D or Animator2D is built.
void InstallSkeletonPaths(lua_State* L);

} // namespace LuaBind
} // namespace Kelvane
