#include "script/luavirtualmachine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include <lua.hpp>
#include <tolua++.h>

#include "platform/kvmessagebox.h"
#include "script/kvbindings.h"
#include "script/kvscripterror.h"
#include "script/luavmcall.h"
#include "script/luacallback.h"
#include "script/luacallrun.h"
#include "script/luachunkcache.h"
#include "script/luacollectorpause.h"
#include "script/luainterrupt.h"
#include "script/luaguard.h"
#include "script/luastateheap.h"
#include "script/luascriptfiles.h"
#include "script/luajson.h"
#include "utils/kvassert.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfileredirect.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvsanitizer.h"

namespace Kelvane {

class LuaVirtualMachineAccess {
public:
    static void NoteErrorHandled(LuaVirtualMachine& vm) { ++vm.m_errorHandlerRuns; }
    static int PlaceErrorHandler(LuaVirtualMachine& vm, int functionIndex) { return vm.PlaceErrorHandler(functionIndex); }
    static void CallFailed(LuaVirtualMachine& vm, int functionIndex, int resultCount, unsigned handledBefore)
    {
        vm.CallFailed(functionIndex, resultCount, true, handledBefore);
    }
};

namespace {

constexpr const char* kVmSource = "script/luavirtualmachine";
constexpr const char* kBuiltinScripts = "Builtin/Scripts";
// Registry references the registry's array part holds from the start (see ReserveRegistryRefs).
constexpr int kReservedRegistryRefs = 1024;
// Keys other than references that a game machine's start leaves in the registry: about forty (the
// libraries' tables, tolua's and the bindings' own); room for more before the first rehash.
constexpr int kRegistryNames = 64;
// Globals a game machine has once started: about 140.
constexpr int kGlobalNames = 256;

// 32-bit FNV-1a over the bytes of the pointer.
struct StateHash {
    size_t operator()(const lua_State* state) const noexcept
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&state);
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < sizeof(state); ++i) {
            h ^= p[i];
            h *= 16777619u;
        }
        return h;
    }
};

// The VMs of the process: by state (for GetVirtualMachine) and by start id (to tell whether a
// reference taken earlier still belongs to a live state). One mutex guards both.
struct VMDirectory {
    std::mutex mutex;
    std::unordered_map<lua_State*, LuaVirtualMachine*, StateHash> byState;
    std::unordered_map<uint64_t, const LuaVirtualMachine*> byStart;
};

VMDirectory& Directory()
{
    static VMDirectory* directory = new VMDirectory(); // outlives every static VM
    return *directory;
}

std::atomic<uint64_t> s_nextStartID{1};

// Registry key (its address) of the error handler, which is also kept in stack slot 1.
const char s_errorHandlerKey = 0;

// Every callback reads its function by registry reference. A fresh registry keeps integer keys in
// its hash part until a rehash happens to move them, so references taken after start-up would be
// read by hashing. A fresh state's registry is empty: one made with an array part for the first
// references takes its place, and luaL_ref, finding no free reference, fills it from slot 1 up. It
// has room too for what the libraries and bindings name there, since a table grown one key at a
// time rehashes at every doubling, and each rehash of the registry counts its whole array part.
// A registry that is not empty keeps its place: its first references are then made array slots by
// filling them before anything else is stored, left as luaL_ref's free list, which gives the
// smallest first (slot 0 holds the first free reference and each free slot the next one, the last
// none), as handing every reference back with luaL_unref, from the last to the first, would leave
// them -- written in one pass.
void ReserveRegistryRefs(lua_State* L, int count)
{
    if (count <= 0) return;
    lua_pushnil(L);
    if (lua_next(L, LUA_REGISTRYINDEX) == 0) {
        // Safe only because the registry is empty in a fresh state alone, whose collector has not
        // begun a cycle (its first threshold is several times what the state holds): the collector
        // marks the registry when a cycle begins, so one swapped in mid-cycle would be swept.
        lua_createtable(L, count, kRegistryNames);
        lua_replace(L, LUA_REGISTRYINDEX);
        return;
    }
    lua_pop(L, 2);
    for (int i = 1; i < count; ++i) {
        lua_pushinteger(L, i + 1);
        lua_rawseti(L, LUA_REGISTRYINDEX, i);
    }
    // The last slot is filled before it is emptied, so that the array part reaches it.
    lua_pushboolean(L, 1);
    lua_rawseti(L, LUA_REGISTRYINDEX, count);
    lua_pushnil(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, count);
    lua_pushinteger(L, 1);
    lua_rawseti(L, LUA_REGISTRYINDEX, 0);
}

LuaVirtualMachine* UpvalueVM(lua_State* L)
{
    return static_cast<LuaVirtualMachine*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Raises the text at the top of the stack as a Lua error, as it is.
void RaiseTop(lua_State* L)
{
    lua_error(L);
}

// Runs a native function called from Lua so that a standard exception leaving it becomes a Lua
// error carrying its text. Called on a coroutine, a report could only raise its error on the VM's
// main state, which is not the one running: reports are held back then, and the exception is
// raised here on the right state.
template <int (*Impl)(lua_State*)>
int Guarded(lua_State* L)
{
    return CallGuarded<RaiseTop>(L, L != TryGetCurrentThreadRunningState(), [L] { return Impl(L); });
}

// The string form of a value without converting it in place; false when it has none.
bool StringForm(lua_State* L, int index, std::string& out)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    out.assign(text, length);
    lua_pop(L, 1);
    return true;
}

// Escapes text for a Lua string literal between double quotes.
std::string QuoteForLua(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += "\\0"; break;
        default: out += c; break;
        }
    }
    return out;
}

// A module name's parts (split at "." and "/") must all be non-empty and free of backslashes, so
// that no name reaches above the folders it is searched in.
bool IsValidModuleName(const std::string& name)
{
    if (name.empty()) return false;
    size_t partLength = 0;
    for (char c : name) {
        if (c == '\\' || c == '\0') return false;
        if (c == '.' || c == '/') {
            if (partLength == 0) return false;
            partLength = 0;
        } else {
            ++partLength;
        }
    }
    return partLength != 0;
}

// ---- functions installed in every state ----

int ErrorHandlerImpl(lua_State* L)
{
    LuaVirtualMachine* vm = UpvalueVM(L);
    std::string text;
    for (int i = lua_gettop(L); i >= 1; --i) {
        text += luaL_typename(L, i);
        std::string form;
        if (StringForm(L, i, form)) text += form;
        text += "\n";
    }
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_pcall(L, 0, 1, 0) == 0) {
            std::string trace;
            if (StringForm(L, -1, trace)) text += trace;
        }
    }
    lua_pop(L, 1);
    Log::ScriptError("%s", text.c_str());
    NotifyInfo& info = _GetNotifyInfo();
    info.notifyText += IString(text);
    info.notifyText += IString("\n");
    const IString shown = info.notifyText;
    info.notifyText = IString();
    // A script stopped because the program is quitting is logged (its trace shows where it was
    // stuck), not shown: a message box would hold up the very exit it was stopped for.
    if (!LuaInterrupt::IsCurrentCallStopped()) ShowErrorMessageBox("Error", shown.c_str());
    if (vm) LuaVirtualMachineAccess::NoteErrorHandled(*vm);
    return 0;
}

int ErrorHandler(lua_State* L)
{
    // Never lets a C++ exception escape into the runtime's error handling.
    try {
        return ErrorHandlerImpl(L);
    } catch (const std::exception& e) {
        Log::ScriptError("Lua error handler failed: %s", e.what());
    }
    return 0;
}

int PrintImpl(lua_State* L)
{
    LuaVirtualMachine* vm = UpvalueVM(L);
    const int count = lua_gettop(L);
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += ' ';
        std::string part;
        if (StringForm(L, i, part)) {
            text += part;
            continue;
        }
        lua_getglobal(L, "__dump");
        lua_pushvalue(L, i);
        lua_pcall(L, 1, 1, 0);
        if (!StringForm(L, -1, part)) part = "nil";
        text += part;
        lua_pop(L, 1);
    }
    const IString& tag = vm ? vm->GetPrintTag() : IString();
    if (!tag.Empty()) Log::ScriptInfo("[%s]%s", tag.c_str(), text.c_str());
    else Log::ScriptInfo("%s", text.c_str());
    return 0;
}

// Reads a module's text through the file redirection, falling back to the built-in scripts.
// False when neither has it; a built-in script that exists but cannot be read is an error.
bool ReadModule(LuaVirtualMachine* vm, const IString& moduleName, FileRedirect::RedirectPathInfo& info, IString& text)
{
    const IString path = LuaVirtualMachine::ModuleNameToPath(moduleName);
    {
        IgnoreScriptExceptionScope ignore;
        try {
            vm->GetFileRedirect().GetFileDataAndResPath(IString(), IString(), path, info, text);
            return true;
        } catch (const std::exception&) {
            // not found through the redirection: try the built-in scripts
        }
    }
    const IString assetPath = Path::Join(kBuiltinScripts, path);
    bool exists = false;
    bool failed = false;
    {
        IgnoreScriptExceptionScope ignore;
        try {
            // Finding a source file walks the file system: a script read whole needs no second
            // look, only an empty text (an empty file, or none) asks whether the path exists.
            text = LuaScriptFiles::BuiltinScriptText(assetPath);
            exists = !text.Empty() || AssetManager::IsPathExist(assetPath);
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (failed)
        ReportAndThrow("_CustomLoader() error! Cannot open path: \"%s\" from model \"%s\"", path.c_str(),
                       moduleName.c_str());
    return exists;
}

IString ModuleArgument(lua_State* L)
{
    size_t length = 0;
    const char* name = lua_tolstring(L, 1, &length);
    return name ? IString(std::string(name, length)) : IString();
}

IString CodeOf(const FileRedirect::RedirectPathInfo& info, const IString& text)
{
    return LuaVirtualMachine::MakeCodeInfo(info.rootName, info.resPath,
                                           LuaVirtualMachine::ResPathToModuleName(info.rootName, info.resPath)) +
           text;
}

int MyLoaderImpl(lua_State* L)
{
    LuaVirtualMachine* vm = UpvalueVM(L);
    const IString name = ModuleArgument(L);
    if (!IsValidModuleName(name.Str())) {
        lua_pushfstring(L, "\n\tinvalid module name '%s'", name.c_str());
        return 1;
    }
    FileRedirect::RedirectPathInfo info;
    IString text;
    if (!ReadModule(vm, name, info, text)) {
        const IString path = LuaVirtualMachine::ModuleNameToPath(name);
        lua_pushfstring(L, "\n\tno script '%s' for module '%s' in the file redirection or '%s'", path.c_str(),
                        name.c_str(), kBuiltinScripts);
        return 1;
    }
    const IString code = CodeOf(info, text);
    LuaChunkCache::LoadScript(L, code.c_str(), code.Length(), name.c_str()); // the chunk, or the message
    return 1;
}

int GetCodeImpl(lua_State* L)
{
    LuaVirtualMachine* vm = UpvalueVM(L);
    const IString name = ModuleArgument(L);
    FileRedirect::RedirectPathInfo info;
    IString text;
    if (!IsValidModuleName(name.Str()) || !ReadModule(vm, name, info, text))
        ReportAndThrow("_CustomLoader() error! Cannot open path: \"%s\" from model \"%s\"",
                       LuaVirtualMachine::ModuleNameToPath(name).c_str(), name.c_str());
    const IString code = CodeOf(info, text);
    lua_pushlstring(L, code.c_str(), code.Length());
    return 1;
}

IString StringArgument(lua_State* L, int index)
{
    std::string form;
    return StringForm(L, index, form) ? IString(form) : IString();
}

int RedirectImpl(lua_State* L)
{
    LuaVirtualMachine* vm = UpvalueVM(L);
    const IString rootName = StringArgument(L, 1);
    const IString filePath = StringArgument(L, 2);
    const IString moduleName = StringArgument(L, 3);
    if (!IsValidModuleName(moduleName.Str()))
        ReportAndThrow("_PreRedirectModule() error: invalid module name '%s'", moduleName.c_str());
    const IString path = LuaVirtualMachine::ModuleNameToPath(moduleName);
    FileRedirect::RedirectPathInfo info;
    bool found = false;
    IString failure;
    {
        // The built-in scripts are a last resort, so a failed lookup is not reported yet.
        IgnoreScriptExceptionScope ignore;
        try {
            vm->GetFileRedirect().GetResPath(rootName, filePath, path, info);
            found = true;
        } catch (const std::exception& e) {
            failure = IString(e.what());
        }
    }
    if (!found) {
        bool builtin = false;
        {
            IgnoreScriptExceptionScope ignore;
            try {
                builtin = AssetManager::IsPathExist(Path::Join(kBuiltinScripts, path));
            } catch (const std::exception&) {
            }
        }
        if (!builtin) ReportAndThrow("_PreRedirectModule() error: %s", failure.c_str());
        lua_pushlstring(L, moduleName.c_str(), moduleName.Length());
        return 1;
    }
    const IString result = LuaVirtualMachine::ResPathToModuleName(info.rootName, info.resPath);
    lua_pushlstring(L, result.c_str(), result.Length());
    return 1;
}

int CallbackRefImpl(lua_State* L)
{
    if (lua_gettop(L) == 0) lua_pushnil(L);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushnumber(L, ref);
    return 1;
}

// Opens the libraries and the engine's bindings inside a protected call, so that a failure there
// is an error of Start and never a panic.
int OpenLibrariesImpl(lua_State* L)
{
    // The globals of a fresh state are empty: a table with room for what the libraries, the
    // bindings and the start scripts define takes their place, for the reason of the registry's
    // (ReserveRegistryRefs).
    lua_pushnil(L);
    if (lua_next(L, LUA_GLOBALSINDEX) == 0) {
        lua_createtable(L, 0, kGlobalNames);
        lua_replace(L, LUA_GLOBALSINDEX);
    } else {
        lua_pop(L, 2);
    }
    luaL_openlibs(L);
    LuaBind::EnableLazyClasses(L);
    tolua_Kelvane_open(L);
    OpenEngineExtensionBindings(L);
    lua_settop(L, 0);
    return 0;
}

// What luaL_newstate installs as the panic function, which lua_newstate leaves unset.
int Panic(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", text ? text : "?");
    std::fflush(stderr);
    return 0;
}

void SetGlobalFunction(lua_State* L, LuaVirtualMachine* vm, const char* name, lua_CFunction function)
{
    lua_pushlightuserdata(L, vm);
    lua_pushcclosure(L, function, 1);
    lua_setglobal(L, name);
}

} // namespace

// The states' allocator: the C heap. LuaJIT's own allocator maps fresh pages for every state and
// unmaps them when it closes, so each start paid a page fault per page it touched; the heap keeps
// freed memory for the next state. Kept out of line and in every allocation's stack, so that leak
// checkers can tell a state's memory (the collector's business, freed by lua_close) by its name.
__attribute__((noinline)) void* LuaStateAlloc(void*, void* block, size_t, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    void* moved = std::realloc(block, size);
    asm volatile("" ::: "memory"); // no tail call: this frame stays under the allocation
    return moved;
}

// ---- life ----

LuaVirtualMachine::LuaVirtualMachine() : m_fileRedirect(new FileRedirect())
{
    m_globalHookIDs.rehash(8);
}

LuaVirtualMachine::~LuaVirtualMachine()
{
    Shutdown();
}

void LuaVirtualMachine::Start()
{
    KV_ASSERT(m_pState == nullptr, kVmSource);
#if KV_ADDRESS_SANITIZER
    // Under the address sanitizer every block stays a heap block of its own, so that a use after
    // free or past the end of a Lua object is still caught (slabs would hide it).
    m_pState = lua_newstate(&LuaStateAlloc, nullptr);
#else
    m_heap.reset(new LuaStateHeap());
    m_pState = lua_newstate(&LuaStateHeap::Alloc, m_heap.get());
#endif
    // LuaJIT builds whose objects must lie in the low 2 GB refuse an allocator of our own: their own serves.
    if (m_pState == nullptr) {
        m_heap.reset();
        m_pState = luaL_newstate();
    }
    if (m_pState == nullptr) ReportAndThrow(IString("LuaVirtualMachine::Start error! Cannot create a Lua state."));
    lua_atpanic(m_pState, &Panic);
    ReserveRegistryRefs(m_pState, kReservedRegistryRefs);
    LuaInterrupt::Install(m_pState);
    m_startID = s_nextStartID.fetch_add(1);
    {
        VMDirectory& directory = Directory();
        std::lock_guard<std::mutex> lock(directory.mutex);
        directory.byState[m_pState] = this;
        directory.byStart[m_startID] = this;
    }
    lua_State* L = m_pState;
    try {
        // The engine's bindings and built-in scripts fill the state with the collector held; it
        // goes again as this block is left, before a failed start closes the state.
        const LuaCollectorPause pause(L);
        if (lua_cpcall(L, &Guarded<OpenLibrariesImpl>, nullptr) != 0) {
            std::string message;
            StringForm(L, -1, message);
            lua_settop(L, 0);
            ReportAndThrow("LuaVirtualMachine::Start error! Cannot open the bindings: %s", message.c_str());
        }
        lua_getglobal(L, "_G");
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &Guarded<PrintImpl>, 1);
        lua_setfield(L, -2, "print");
        lua_pop(L, 1);
        SetGlobalFunction(L, this, "my_loader", &Guarded<MyLoaderImpl>);
        SetGlobalFunction(L, this, "__get_code", &Guarded<GetCodeImpl>);
        RunCachedCode("table.insert(package.loaders, 2, my_loader) \n"); // every start: compiled once
        SetGlobalFunction(L, this, "__redirect", &Guarded<RedirectImpl>);
        // Their asset paths, joined once a process.
        static const IString kStartScripts[] = {Path::Join(kBuiltinScripts, "class.lua"),
                                                Path::Join(kBuiltinScripts, "util.lua"),
                                                Path::Join(kBuiltinScripts, "utf8string.lua")};
        for (const IString& path : kStartScripts) {
            const IString text = LuaScriptFiles::BuiltinScriptText(path);
            RunCachedCode(text.c_str());
            lua_settop(L, 0); // a built-in script returns nothing; drop anything it did return
        }
        KV_ASSERT(GetStackCount() == 0, kVmSource);
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &ErrorHandler, 1);
        lua_pushlightuserdata(L, const_cast<char*>(&s_errorHandlerKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        m_errorHandlerIndex = lua_gettop(L);
        m_currentBaseStackCount = 1;
        KV_ASSERT(IsStackBalance(), kVmSource);
        lua_pushcfunction(L, &Guarded<CallbackRefImpl>);
        lua_setglobal(L, "Callback");
        KV_ASSERT(IsStackBalance(), kVmSource);
    } catch (const std::exception&) {
        // A half-prepared state is of no use: close it so that Start may be tried again.
        Shutdown();
        throw;
    }
}

void LuaVirtualMachine::Shutdown()
{
    if (m_pState == nullptr) return;
    lua_gc(m_pState, LUA_GCCOLLECT, 0);
    m_readyToHotUpdate = false;
    m_errorHandlerIndex = 0;
    for (const auto& kv : m_globalHookIDs) {
        KV_ASSERT(kv.second <= static_cast<unsigned>(m_globalHooks.Count()), kVmSource);
        const std::shared_ptr<LuaCallback>& hook = m_globalHooks[static_cast<int>(kv.second) - 1];
        if (hook && hook.use_count() != 1)
            Log::Warn("LuaVirtualMachine::Shutdown: the global hook '%s' is still held elsewhere; its references are "
                      "released with the state.",
                      kv.first.c_str());
    }
    m_globalHookIDs.clear();
    m_globalHooks.Clear();
    m_hotUpdateRootPaths.Clear();
    lua_State* state = m_pState;
    {
        // From here on, callbacks and registries holding references of this state release nothing.
        VMDirectory& directory = Directory();
        std::lock_guard<std::mutex> lock(directory.mutex);
        directory.byStart.erase(m_startID);
    }
    lua_close(state);
    m_heap.reset(); // the state's blocks went with it
    {
        VMDirectory& directory = Directory();
        std::lock_guard<std::mutex> lock(directory.mutex);
        directory.byState.erase(state);
    }
    m_pState = nullptr;
    m_startID = 0;
}

void LuaVirtualMachine::RunGC()
{
    if (m_pState) lua_gc(m_pState, LUA_GCCOLLECT, 0);
}

int LuaVirtualMachine::GetStackCount() const
{
    return m_pState ? lua_gettop(m_pState) : 0;
}

void LuaVirtualMachine::EnsureLuaStateStarted(const char* where)
{
    if (m_pState == nullptr) ReportAndThrow("Lua VM is not started at %s.", where);
}

// ---- running code ----

void LuaVirtualMachine::CallErrorHandler(int argCount)
{
    lua_State* L = m_pState;
    if (m_errorHandlerIndex <= 0) {
        lua_pop(L, argCount);
        return;
    }
    // From the registry: slot 1 is the handler only while no function runs on the state.
    lua_pushlightuserdata(L, const_cast<char*>(&s_errorHandlerKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_insert(L, -1 - argCount);
    if (lua_pcall(L, argCount, 0, 0) != 0) lua_pop(L, 1);
}

int LuaVirtualMachine::InsertErrorHandler(int functionIndex)
{
    lua_State* L = m_pState;
    lua_pushlightuserdata(L, const_cast<char*>(&s_errorHandlerKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_insert(L, functionIndex);
    return -functionIndex;
}

void LuaVirtualMachine::RunCode(const char* text)
{
    RunChunk(text, ChunkKind::UNCACHED);
}

void LuaVirtualMachine::RunCachedCode(const char* text)
{
    RunChunk(text, ChunkKind::CACHED);
}

void LuaVirtualMachine::RunChunk(const char* text, ChunkKind kind)
{
    EnsureLuaStateStarted("LuaVirtualMachine::RunCode(const char*)");
    lua_State* L = m_pState;
    if (text == nullptr) text = "";
    const int top = lua_gettop(L);
    RunningLuaVMScope running(this, L);
    // The chunk name is the text itself, as luaL_loadstring names it. Only the loading is the
    // engine's: what the chunk loads while it runs is not.
    int result;
    if (kind == ChunkKind::CACHED_SCRIPT) {
        result = LuaChunkCache::LoadScript(L, text, std::strlen(text), text);
    } else {
        LuaInterrupt::EngineCodeScope engineCode;
        result = kind == ChunkKind::CACHED ? LuaChunkCache::Load(L, text, std::strlen(text), text)
                                           : luaL_loadstring(L, text);
    }
    if (result == 0) result = lua_pcall(L, 0, LUA_MULTRET, 0);
    running.Unmark();
    if (result == 0) return;

    std::string message;
    StringForm(L, -1, message);
    // The chunk ran without the handler; hand it the error now so it is logged with a trace.
    lua_pushvalue(L, -1);
    CallErrorHandler(1);
    lua_settop(L, top);
    ReportAndThrow("LuaVirtualMachine::RunCode(const char*) error! Error number: %d. Error: %s", 1, message.c_str());
}

void LuaVirtualMachine::RunMainCode(const char* rootName, const char* path)
{
    const IString root(rootName ? rootName : "");
    FileRedirect::RedirectPathInfo info;
    IString text;
    try {
        m_fileRedirect->GetFileDataAndResPath(root, IString(), IString(path ? path : ""), info, text);
    } catch (const std::exception& e) {
        ReportAndThrow("LuaVirtualMachine::RunMainCode(const char * path) error: %s", e.what());
    }
    const IString code = CodeOf(info, text);
    RunChunk(code.c_str(), ChunkKind::CACHED_SCRIPT);
}

bool LuaVirtualMachine::ProtectedCall(int argCount, int resultCount, bool fillResults)
{
    return ProtectedCallAt(lua_gettop(m_pState) - argCount, argCount, resultCount, fillResults);
}

int LuaCallRun::PlaceHandler(int function) { return LuaVirtualMachineAccess::PlaceErrorHandler(*m_vm, function); }

void LuaCallRun::Failed(int function, int resultCount, unsigned handledBefore)
{
    const bool marking = m_running.IsMarking();
    m_running.Unmark();
    LuaVirtualMachineAccess::CallFailed(*m_vm, function, resultCount, handledBefore);
    if (marking) m_running.Mark(m_vm, m_state);
}

void LuaVirtualMachine::CallFailed(int functionIndex, int resultCount, bool fillResults, unsigned handledBefore)
{
    lua_State* L = m_pState;
    std::string message;
    if (StringForm(L, -1, message)) Log::ScriptError("%s", message.c_str());
    // Errors the handler never saw (out of memory, a failing handler) are logged now.
    if (m_errorHandlerRuns == handledBefore) {
        lua_pushvalue(L, -1);
        CallErrorHandler(1);
    }
    lua_settop(L, functionIndex - 1);
    if (fillResults)
        for (int i = 0; i < resultCount; ++i) lua_pushnil(L);
}

void LuaVirtualMachine::Call(int argCount, int resultCount)
{
    EnsureLuaStateStarted("LuaVirtualMachine::Call");
    if (!ProtectedCall(argCount, resultCount, false)) ReportAndThrow(IString("LuaVirtualMachine::Call error!"));
}

bool LuaVirtualMachine::TryCall(int argCount, int resultCount)
{
    EnsureLuaStateStarted("LuaVirtualMachine::TryCall");
    return ProtectedCall(argCount, resultCount, true);
}

int LuaVirtualMachine::GetFunctionRef(const char* name)
{
    EnsureLuaStateStarted("LuaVirtualMachine::RegisterFunction");
    lua_State* L = m_pState;
    lua_getglobal(L, name ? name : "");
    if (lua_isfunction(L, -1)) return luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    ReportAndThrow("LuaVirtualMachine::RegisterFunction error! function '%s' not found.", name ? name : "");
}

// ---- values and references ----

void LuaVirtualMachine::PushRef(int ref)
{
    lua_rawgeti(m_pState, LUA_REGISTRYINDEX, ref);
}

int LuaVirtualMachine::GetRef()
{
    return luaL_ref(m_pState, LUA_REGISTRYINDEX);
}

void LuaVirtualMachine::FreeRef(int ref)
{
    // 0 is the registry's free-list slot and negative numbers are nil or no reference.
    if (m_pState && ref > 0) luaL_unref(m_pState, LUA_REGISTRYINDEX, ref);
}

void LuaVirtualMachine::PushObject(void* object, const char* typeName)
{
    if (object == nullptr) lua_pushnil(m_pState);
    else tolua_pushusertype(m_pState, object, typeName);
}

void* LuaVirtualMachine::PopObject(const char* typeName)
{
    lua_State* L = m_pState;
    void* object = nullptr;
    if (lua_gettop(L) > 0) {
        tolua_Error error;
        std::memset(&error, 0, sizeof(error));
        if (lua_isuserdata(L, -1) && tolua_isusertype(L, -1, typeName, 0, &error)) object = tolua_tousertype(L, -1, nullptr);
        lua_pop(L, 1);
    }
    if (object == nullptr)
        ReportAndThrow("LuaVirtualMachine::PopObject error! User type '%s' not found.", typeName ? typeName : "");
    return object;
}

void LuaVirtualMachine::PushJson(const Json& value)
{
    Kelvane::PushJson(m_pState, value);
}

Json LuaVirtualMachine::PopJson()
{
    return Kelvane::PopJson(m_pState);
}

void LuaVirtualMachine::PushNull()
{
    lua_pushnil(m_pState);
}

void LuaVirtualMachine::PopNull()
{
    if (lua_gettop(m_pState) > 0) lua_pop(m_pState, 1);
}

bool LuaVirtualMachine::IsNull()
{
    return lua_gettop(m_pState) > 0 && lua_isnil(m_pState, -1);
}

// ---- global hooks ----

unsigned LuaVirtualMachine::AddGlobalHook(const IString& name, std::shared_ptr<LuaCallback> hook)
{
    if (m_globalHookIDs.count(name.Str()) != 0)
        ReportAndThrow("Cannot add global hook, the hook name is exist:%s", name.c_str());
    m_globalHooks.Add(std::move(hook));
    const unsigned id = static_cast<unsigned>(m_globalHooks.Count());
    m_globalHookIDs.emplace(name.Str(), id);
    return id;
}

LuaCallback* LuaVirtualMachine::GetGlobalHook(const IString& name)
{
    const unsigned id = GetGlobalHookID(name);
    if (id == 0) return nullptr;
    return m_globalHooks[static_cast<int>(id) - 1].get();
}

unsigned LuaVirtualMachine::GetGlobalHookID(const IString& name)
{
    auto it = m_globalHookIDs.find(name.Str());
    return it == m_globalHookIDs.end() ? 0u : it->second;
}

LuaCallback* LuaVirtualMachine::GetGlobalHook(unsigned id)
{
    // Ids are 1-based; 0 and ids past the end are out of range ("invalid vector<T> subscript").
    const long long index = static_cast<long long>(id) - 1;
    if (index < 0 || index >= m_globalHooks.Count()) throw std::out_of_range("invalid vector<T> subscript");
    return m_globalHooks[static_cast<int>(index)].get();
}

std::string LuaVirtualMachine::GlobalHookName(const LuaCallback& hook) const
{
    // Looked up only to report a hook, never on a call's way.
    for (const auto& entry : m_globalHookIDs) {
        const long long index = static_cast<long long>(entry.second) - 1;
        if (index >= 0 && index < m_globalHooks.Count() && m_globalHooks[static_cast<int>(index)].get() == &hook)
            return entry.first;
    }
    return std::string();
}

// ---- hot update ----

void LuaVirtualMachine::AddHotUpdateRootPath(const IString& rootName)
{
    if (!g_debugConfig.IsDevMode()) return;
    m_hotUpdateRootPaths.Add(rootName);
}

void LuaVirtualMachine::RemoveHotUpdateRootPath(const IString& rootName)
{
    if (!g_debugConfig.IsDevMode()) return;
    m_hotUpdateRootPaths.Remove(rootName);
}

void LuaVirtualMachine::InitHotUpdateCode()
{
    if (!g_debugConfig.IsDevMode()) return;
    std::string roots;
    for (const IString& name : m_hotUpdateRootPaths) {
        if (!m_fileRedirect->HasPath(name)) continue;
        roots += "{ \"" + QuoteForLua(name.Str()) + "\", \"" + QuoteForLua(m_fileRedirect->GetPath(name).Str()) + "\" },";
    }
    // The engine notes the code of the roots' modules loaded so far as it starts. A machine that
    // has loaded none of them yet (a game machine, before its mods' scripts) has nothing to note,
    // and the engine starts at the first update instead: every start would otherwise look the
    // module up and load it for an update that may never come.
    // Put together by appending: formatting the text through printf cost more than running it.
    std::string code = "local roots = {";
    code += roots;
    code += "}\n"
            "local engine\n"
            "local function hotfix()\n"
            "  if engine == nil then engine = require \"HotfixEngine\" engine.init(roots) end\n"
            "  return engine\n"
            "end\n"
            "local prefixes = {}\n"
            "for i, root in ipairs(roots) do prefixes[i] = (root[1]:gsub(\"/\", \".\")) .. \".\" end\n"
            "for name in pairs(package.loaded) do\n"
            "  if engine == nil and type(name) == \"string\" then\n"
            "    for _, prefix in ipairs(prefixes) do\n"
            "      if name:sub(1, #prefix) == prefix then hotfix() break end\n"
            "    end\n"
            "  end\n"
            "end\n"
            "function __do_hot_update() hotfix().run() end";
    RunCachedCode(code.c_str());
}

void LuaVirtualMachine::DoHotUpdate()
{
    if (!g_debugConfig.IsDevMode() || m_pState == nullptr) return;
    lua_State* L = m_pState;
    Log::ScriptDebug("Hotfixing...");
    const int top = lua_gettop(L);
    const unsigned handledBefore = m_errorHandlerRuns;
    RunningLuaVMScope running(this, L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getglobal(L, "__do_hot_update");
    // Without the update code (InitHotUpdateCode never ran) there is nothing to do; called on
    // every update, a missing function must not raise an error each time.
    int result = 0;
    if (lua_isfunction(L, -1)) {
        const int handler = PlaceErrorHandler(lua_gettop(L));
        result = lua_pcall(L, 0, 0, handler < 0 ? -handler : handler);
        if (handler < 0) lua_remove(L, -handler);
    }
    running.Unmark();
    if (result != 0 && m_errorHandlerRuns == handledBefore) {
        lua_pushvalue(L, -1);
        CallErrorHandler(1);
    }
    lua_settop(L, top);
    Log::ScriptDebug("Hotfix finish.");
}

void LuaVirtualMachine::SetReadyToHotUpdate()
{
    if (!g_debugConfig.IsDevMode()) return;
    m_readyToHotUpdate = true;
}

void LuaVirtualMachine::CheckHotUpdate()
{
    if (!g_debugConfig.IsDevMode() || !m_readyToHotUpdate) return;
    m_readyToHotUpdate = false;
    DoHotUpdate();
}

// ---- static operations ----

bool LuaVirtualMachine::IsStartedWith(const LuaVirtualMachine* vm, uint64_t startID)
{
    if (vm == nullptr || startID == 0) return false;
    VMDirectory& directory = Directory();
    std::lock_guard<std::mutex> lock(directory.mutex);
    auto it = directory.byStart.find(startID);
    return it != directory.byStart.end() && it->second == vm;
}

LuaVirtualMachine* LuaVirtualMachine::GetVirtualMachine(lua_State* state)
{
    VMDirectory& directory = Directory();
    std::lock_guard<std::mutex> lock(directory.mutex);
    auto it = directory.byState.find(state);
    if (it == directory.byState.end()) throw std::runtime_error("Cannot get key from dictionary.");
    return it->second;
}

LuaVirtualMachine* LuaVirtualMachine::GetCurrentThreadVirtualMachine()
{
    LuaVirtualMachine* s_pCurrentThreadRunningLuaVM = TryGetCurrentThreadRunningVM();
    KV_ASSERT(s_pCurrentThreadRunningLuaVM, kVmSource);
    return s_pCurrentThreadRunningLuaVM;
}

LuaVirtualMachine* LuaVirtualMachine::TryGetCurrentThreadVirtualMachine()
{
    return TryGetCurrentThreadRunningVM();
}

void LuaVirtualMachine::NotifyExceptionCurrentThread(const char* text)
{
    Kelvane::NotifyExceptionCurrentThread(text);
}

IString LuaVirtualMachine::ModuleNameToPath(const IString& moduleName)
{
    std::string path = moduleName.Str();
    for (char& c : path)
        if (c == '.') c = '/';
    return IString(path + ".lua");
}

IString LuaVirtualMachine::ResPathToModuleName(const IString& rootName, const IString& resPath)
{
    std::string name;
    for (const IString& part : rootName.Split("/")) {
        if (part.Empty()) continue;
        name += part.Str();
        name += '.';
    }
    std::vector<std::string> parts;
    for (const IString& part : resPath.Split("/"))
        if (!part.Empty()) parts.push_back(part.Str());
    if (!parts.empty()) {
        std::string& last = parts.back();
        if (last.size() >= 4 && last.compare(last.size() - 4, 4, ".lua") == 0) last.erase(last.size() - 4);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) name += '.';
        name += parts[i];
    }
    return IString(name);
}

IString LuaVirtualMachine::MakeCodeInfo(const IString& rootName, const IString& resPath, const IString& moduleName)
{
    // Put together by appending, as the hot update's code is.
    std::string code = "local __CODE_INFO__ = {     baseName = \"";
    code += QuoteForLua(rootName.Str());
    code += "\",     filePath = \"";
    code += QuoteForLua(resPath.Str());
    code += "\",     name = \"";
    code += QuoteForLua(moduleName.Str());
    code += "\",     "
            "redirectCache = {}, } local __oldreq = require local require = function(modName)     if "
            "__CODE_INFO__.redirectCache[modName] == nil then         local rs = "
            "__redirect(__CODE_INFO__.baseName, __CODE_INFO__.filePath, modName)         "
            "__CODE_INFO__.redirectCache[modName] = rs         return __oldreq(rs)     end     return "
            "__oldreq(__CODE_INFO__.redirectCache[modName]) end ";
    return IString(code);
}

} // namespace Kelvane
