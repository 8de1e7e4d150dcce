#pragma once
// LuaVirtualMachine: one LuaJIT state and everything the engine attaches to it: the engine's
// bindings, a logging print, the module loader and redirection, a permanent error handler,
// named global hooks and, in development mode, hot reloading of scripts.
//
// After Start, stack slot 1 permanently holds the error handler (and the registry a copy, for calls
// made while a function runs, whose stack indexes are relative to its frame); native callers
// leave the stack as they found it (IsStackBalance). A VM and its state are used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"

struct lua_State;

namespace Kelvane {

class FileRedirect;
class Json;
class LuaStateHeap;
class LuaCallback;

// A C-heap allocator for states made outside a machine (lua_newstate's signature), kept out of
// line so that leak checkers can name a state's blocks by it. A machine's state has a
// LuaStateHeap of its own.
void* LuaStateAlloc(void* ud, void* block, size_t oldSize, size_t size);

class LuaVirtualMachine {
public:
    LuaVirtualMachine();
    virtual ~LuaVirtualMachine();
    LuaVirtualMachine(const LuaVirtualMachine&) = delete;
    LuaVirtualMachine& operator=(const LuaVirtualMachine&) = delete;

    // Life. Start asserts that there is no state yet; Shutdown does nothing without one.
    void Start();
    void Shutdown();
    void RunGC();

    lua_State* GetState() { return m_pState; }
    const lua_State* GetState() const { return m_pState; }
    FileRedirect& GetFileRedirect() { return *m_fileRedirect; }
    int GetStackCount() const;
    bool IsStackBalance(int n = 0) const { return GetStackCount() == m_currentBaseStackCount + n; }
    int GetCurrentBaseStackCount() const { return m_currentBaseStackCount; }
    void SetCurrentBaseStackCount(int count) { m_currentBaseStackCount = count; }
    const IString& GetPrintTag() const { return m_printTag; }
    void SetPrintTag(const IString& tag) { m_printTag = tag; }

    // Running code. RunCode leaves the chunk's results on the stack; Call leaves resultCount
    // results in place of the function and its arguments. Both throw Exception on a Lua error
    // (after logging it with its traceback) and leave the stack as it was before the chunk or
    // function was pushed.
    void RunCode(const char* text);
    // As RunCode, for a text that every start runs again (start scripts, generated chunks): it is
    // compiled once per process and later runs load its bytecode (see LuaChunkCache).
    // The texts of RunCode and RunCachedCode are the engine's and the game's own; RunMainCode's
    // script file is loaded as the scripts it requires are (LuaChunkCache::LoadScript).
    void RunCachedCode(const char* text);
    void RunMainCode(const char* rootName, const char* path);
    void Call(int argCount, int resultCount);
    // As Call, but a Lua error (logged and shown by the handler) leaves resultCount nils in place
    // of the function and its arguments and gives false instead of throwing.
    bool TryCall(int argCount, int resultCount);
    int GetFunctionRef(const char* name);
    bool CanCall(int ref) const { return ref != 0; }

    // Values and references, at the stack top.
    void PushRef(int ref);
    int GetRef();
    void FreeRef(int ref);
    void PushObject(void* object, const char* typeName);
    void* PopObject(const char* typeName);
    void PushJson(const Json& value);
    Json PopJson();
    void PushNull();
    void PopNull();
    bool IsNull();

    // Global hooks: named shared callbacks with 1-based ids, kept until Shutdown.
    unsigned AddGlobalHook(const IString& name, std::shared_ptr<LuaCallback> hook);
    LuaCallback* GetGlobalHook(const IString& name);
    unsigned GetGlobalHookID(const IString& name);
    LuaCallback* GetGlobalHook(unsigned id);
    // The name the callback was added under as a global hook, or empty.
    std::string GlobalHookName(const LuaCallback& hook) const;

    // Hot update; everything does nothing outside development mode.
    void AddHotUpdateRootPath(const IString& rootName);
    void RemoveHotUpdateRootPath(const IString& rootName);
    const ArrayList<IString>& GetHotUpdateRootPaths() const { return m_hotUpdateRootPaths; }
    void InitHotUpdateCode();
    void DoHotUpdate();
    void SetReadyToHotUpdate();
    void CheckHotUpdate();

    // A number unique to each Start of any VM in this process (0 while stopped). References taken
    // on a state remember it, so nothing is ever released into a later state.
    uint64_t GetStartID() const { return m_startID; }
    // Whether vm is started and still in the start that startID names. Safe to call with a VM
    // that was destroyed: it is then not found.
    static bool IsStartedWith(const LuaVirtualMachine* vm, uint64_t startID);

    // The VM of a state; a state that no started VM owns throws std::runtime_error
    // "Cannot get key from dictionary.".
    static LuaVirtualMachine* GetVirtualMachine(lua_State* state);
    // The VM whose Lua code runs on this thread (asserted non-null), or null.
    static LuaVirtualMachine* GetCurrentThreadVirtualMachine();
    static LuaVirtualMachine* TryGetCurrentThreadVirtualMachine();
    // Appends the text to the thread's notification text and raises it as a Lua error on the
    // running VM; nothing happens when no VM runs on the thread.
    static void NotifyExceptionCurrentThread(const char* text);

    // Module names: 'a.b.c' is searched as 'a/b/c.lua'.
    static IString ModuleNameToPath(const IString& moduleName);
    // Root 'x/y' and path 'm/n.lua' give the module name 'x.y.m.n'.
    static IString ResPathToModuleName(const IString& rootName, const IString& resPath);
    // The one-line prologue put before every script loaded from a file, which makes require
    // inside the script resolve names relative to its own root and folder.
    static IString MakeCodeInfo(const IString& rootName, const IString& resPath, const IString& moduleName);

private:
    friend class LuaVirtualMachineAccess;
    friend class LuaCallback;
    // A run of calls reads the handler's slot and count at each call (luacallrun.h).
    friend class LuaCallRun;

    void EnsureLuaStateStarted(const char* where);
    // How RunChunk loads its text: compiled on the spot, or through the chunk cache as the engine's
    // own code or as a script (LuaChunkCache::Load, LoadScript).
    enum class ChunkKind { UNCACHED, CACHED, CACHED_SCRIPT };
    void RunChunk(const char* text, ChunkKind kind);
    void CallErrorHandler(int argCount);
    // The stack index of the error handler for a protected call of the function at functionIndex:
    // slot m_errorHandlerIndex at the outermost level. While a function runs on the state, slot 1
    // belongs to its frame, so a copy of the handler is inserted below the function instead and
    // its index is returned negated, for the caller to remove it after the call.
    int PlaceErrorHandler(int functionIndex);
    __attribute__((noinline)) int InsertErrorHandler(int functionIndex);
    bool ProtectedCall(int argCount, int resultCount, bool fillResults);
    bool ProtectedCallAt(int functionIndex, int argCount, int resultCount, bool fillResults);
    __attribute__((noinline, cold)) void CallFailed(int functionIndex, int resultCount, bool fillResults,
                                                    unsigned handledBefore);

    std::unique_ptr<FileRedirect> m_fileRedirect;
    lua_State* m_pState = nullptr;
    // The memory of m_pState, released after it closes (null when LuaJIT's own allocator serves).
    std::unique_ptr<LuaStateHeap> m_heap;
    bool m_readyToHotUpdate = false;
    int m_errorHandlerIndex = 0;
    std::unordered_map<std::string, unsigned> m_globalHookIDs;
    ArrayList<std::shared_ptr<LuaCallback>> m_globalHooks;
    ArrayList<IString> m_hotUpdateRootPaths;
    IString m_printTag;
    int m_currentBaseStackCount = 0;
    uint64_t m_startID = 0;
    unsigned m_errorHandlerRuns = 0;
};

} // namespace Kelvane
