// Compiled chunks kept per process: a chunk loaded from its bytecode behaves as the compiled text,
// texts that do not compile are never kept, and VMs that start from the cache, or run a script
// edited in development mode, see what they would without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "script/bindings/lualazyclasses.h"
#include "script/luachunkcache.h"
#include "script/luavirtualmachine.h"
#include "support/kvluatest.h"
#include "utils/kvfileredirect.h"

using Kelvane::LuaVirtualMachine;
namespace Cache = Kelvane::LuaChunkCache;

namespace {

// Loads text (cached or compiled as it is), runs it protected and gives its results or its error.
std::string RunLoaded(const std::string& text, const char* name, bool cached)
{
    // Every call gets a state of its own, so only the process-wide cache can carry something from
    // one load to the next.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // Both branches are read alike: 0 means the function is on top of the stack, any other status
    // means the message is.
    const int loaded = cached ? Cache::Load(L, text.data(), text.size(), name)
                              : luaL_loadbuffer(L, text.data(), text.size(), name);
    std::string out;
    if (loaded != 0) {
        // The status is part of the text, so a cached load has to fail with the same code as well
        // as the same message.
        out = "load error " + std::to_string(loaded) + ": " + lua_tostring(L, -1);
    } else {
        // The loaded function goes through a global because it is called from a piece of Lua
        // source. It gets no arguments, so a chunk's "..." is empty.
        const LuaTest::Outcome o = [&] {
            lua_setglobal(L, "chunk");
            return LuaTest::Run(L, "return chunk()");
        }();
        out = (o.ok ? "ok: " : "error: ") + o.text;
    }
    // The result was copied into out before this, since strings from lua_tostring belong to the
    // state.
    lua_close(L);
    return out;
}

TEST(LuaChunkCache, AChunkLoadedFromItsBytecodeBehavesAsTheCompiledText)
{
    // The cache outlives a test, so entries left by earlier ones have to go before anything is
    // counted.
    Cache::Clear();
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"results", "local a, b = 2, 'x' return a * 21, b .. 'y', #{1, 2, 3}"},
        {"a runtime error names the chunk and line", "local t = nil\n\nreturn t.field"},
        {"debug information", "local f = function() end return debug.getinfo(f).source, debug.getinfo(f, 'S').linedefined"},
        {"a traceback", "local function inner() error('deep') end\nreturn select(2, xpcall(inner, debug.traceback))"},
        {"varargs and upvalues", "local n = select('#', ...) local k = 3 return (function() return k + n end)()"},
    };
    for (const Case& c : cases) {
        const std::string compiled = RunLoaded(c.text, "=start script", false);
        // Taken after the plain compile, which bypasses the cache, so the next load alone accounts
        // for the difference.
        const size_t before = Cache::Count();
        EXPECT_EQ(RunLoaded(c.text, "=start script", true), compiled) << c.what << " (first load)";
        // Equal results would also come from a cache that keeps nothing; the growth by one shows
        // that the chunk was stored.
        EXPECT_EQ(Cache::Count(), before + 1) << c.what;
        EXPECT_EQ(RunLoaded(c.text, "=start script", true), compiled) << c.what << " (from the cache)";
        EXPECT_EQ(Cache::Count(), before + 1) << c.what << ": a second load compiles nothing new";
    }
}

TEST(LuaChunkCache, TextsThatDoNotCompileGiveTheCompilerErrorAndAreNeverKept)
{
    Cache::Clear();
    // The third text starts with the signature of LuaJIT bytecode, so it fails in the bytecode
    // reader and not in the parser.
    for (const char* text : {"this is not lua", "return (", "\x1bLJ not really bytecode"}) {
        const std::string compiled = RunLoaded(text, "=broken", false);
        // rfind with position 0 is a prefix test. It makes sure that the comparisons below are
        // between failures.
        EXPECT_EQ(compiled.rfind("load error", 0), 0u) << compiled;
        EXPECT_EQ(RunLoaded(text, "=broken", true), compiled) << text;
        // Loaded again, because an entry wrongly kept by the first attempt would show only now.
        EXPECT_EQ(RunLoaded(text, "=broken", true), compiled) << text;
    }
    EXPECT_EQ(Cache::Count(), 0u);
    EXPECT_EQ(Cache::Bytes(), 0u);
}

TEST(LuaChunkCache, TheSameTextUnderAnotherNameIsAnotherChunk)
{
    Cache::Clear();
    // The error position carries the chunk name, so a cache keyed by text alone would blame
    // "first" in the second run.
    const std::string text = "error('here')";
    EXPECT_EQ(RunLoaded(text, "=first", true), "error: first:1: here");
    EXPECT_EQ(RunLoaded(text, "=second", true), "error: second:1: here");
    EXPECT_EQ(Cache::Count(), 2u);
}

// ---- VMs ------------------------------------------------------------------------------------------

// Every global with the type of its value, and the members of the tables among them, sorted (the
// order of pairs differs between any two states).
const char* const kGlobalsDump = R"(
local out = {}
for k, v in pairs(_G) do
    local line = tostring(k) .. ":" .. type(v)
    if type(v) == "table" and v ~= _G then
        local inner = {}
        for ik, iv in pairs(v) do inner[#inner + 1] = tostring(ik) .. ":" .. type(iv) end
        table.sort(inner)
        line = line .. "{" .. table.concat(inner, " ") .. "}"
    end
    out[#out + 1] = line
end
table.sort(out)
return table.concat(out, "\n"))";

std::string GlobalsOf(LuaVirtualMachine& vm)
{
    Kelvane::LuaBind::BuildAllClasses(vm.GetState());
    vm.RunCode(kGlobalsDump);
    // Copied before the pop, after which Lua may collect the string.
    const std::string out = lua_tostring(vm.GetState(), -1);
    lua_pop(vm.GetState(), 1);
    return out;
}

// Its start scripts come from the source tree, as in development mode.
class ChunkCacheVMTest : public LuaTest::VMTest {};

TEST_F(ChunkCacheVMTest, AStartFromTheCacheGivesTheGlobalsOfAStartThatCompiled)
{
    const std::string warm = GlobalsOf(vm);
    vm.Shutdown();
    // Cleared between the shutdown and the start, so this start has to compile its scripts.
    Cache::Clear();
    vm.Start();
    EXPECT_GE(Cache::Count(), 3u) << "the three built-in start scripts";
    const std::string cold = GlobalsOf(vm);
    EXPECT_EQ(cold, warm);
    // Counted after the dump, whose own chunk may be kept too; the second round runs the same dump
    // and must add nothing.
    const size_t compiled = Cache::Count();
    vm.Shutdown();
    vm.Start();
    EXPECT_EQ(GlobalsOf(vm), cold);
    EXPECT_EQ(Cache::Count(), compiled) << "a second start compiles nothing";
}

TEST(ChunkCacheScripts, AScriptEditedInDevelopmentModeIsReadAndRunAgain)
{
    Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
    LuaTest::ScriptFiles files;
    files.Write("mods/e/main.lua", "return 'first ' .. require('e.part')");
    files.Write("mods/e/part.lua", "return 'part'");
    LuaVirtualMachine vm;
    vm.Start();
    vm.GetFileRedirect().AddPath("e", "mods/e");
    vm.RunMainCode("e", "main.lua");
    EXPECT_EQ(std::string(lua_tostring(vm.GetState(), -1)), "first part");
    // Each result is popped, so the next check reads the value of its own run.
    lua_pop(vm.GetState(), 1);

    files.Write("mods/e/main.lua", "return 'second ' .. require('e.part')");
    vm.RunMainCode("e", "main.lua");
    EXPECT_EQ(std::string(lua_tostring(vm.GetState(), -1)), "second part") << "the same VM";
    lua_pop(vm.GetState(), 1);

    // The restart matters here: require keeps a loaded module in package.loaded, so the running
    // state would go on using the old part.
    files.Write("mods/e/part.lua", "return 'edited part'");
    vm.Shutdown();
    vm.Start();
    vm.GetFileRedirect().AddPath("e", "mods/e");
    vm.RunMainCode("e", "main.lua");
    // "second" comes from the earlier edit of main.lua and "edited part" from this one, so both
    // files were read anew.
    EXPECT_EQ(std::string(lua_tostring(vm.GetState(), -1)), "second edited part") << "a required module, next start";
    lua_pop(vm.GetState(), 1);
}

} // namespace
