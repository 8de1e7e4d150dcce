#pragma once
// The Lua text the game machines run while they start: the base classes that mod scripts derive
// from (ModNpc, GlobalNpc, ...), one loader chunk per scripted module, the JSON support chunk and
// one entry chunk per mod. Each chunk leaves named global hooks behind for the native side.
#include <string>
#include <vector>

struct ScriptClassLayout {
    const char* kind;       // "Npc", "Item", ...
    const char* initBody;   // the constructor's body
    const char* ensureBody; // the body of the hook that stores the native object in an instance
};

// The eight kinds, in their order, with the mod classes' bodies and with the global classes'.
const std::vector<ScriptClassLayout>& ModClassLayouts();
const std::vector<ScriptClassLayout>& GlobalClassLayouts();
// The class code of one kind: "Mod<kind>" (global false) or "Global<kind>" and its
// "__Mod<kind>_EnsureData" / "__Global<kind>_EnsureData" hook.
std::string ClassCode(bool global, const ScriptClassLayout& layout);
// The class code of every kind, the mod classes first, as one chunk: made once per process, since
// the layouts never change, and run as one so that each machine compiles it in one pass.
const std::string& AllClassCode();

// The loader chunk of one module: requires it as __m<number>, adds the hook "<module>/<event>"
// for each event the module defines and "<module>/__new".
std::string ListenerChunk(int number, const std::string& module, const std::vector<std::string>& events);

// Adds the hooks "__praseJson" (JSON text to a Lua value) and "__clone".
const char* JsonSupportChunk();

// The entry module of a machine's entry script: "init" (CLIENT, SERVER) or "world_gen_init".
// The chunk keeps the entry object in mm_<mod id> and adds the hooks
// "<mod id>/<entry module>/<hook>" as {method, object} for every hook the object defines.
std::string EntryChunk(const std::string& modId, bool worldGen);
const std::vector<const char*>& EntryHookNames(bool worldGen);

// Whether a text may stand in generated code as a Lua name and as a module name part: letters,
// digits and "_", not starting with a digit. Mod ids and module names that are not are refused.
bool IsLuaName(const std::string& text);
// A module name: Lua names joined by ".".
bool IsModuleName(const std::string& text);
