#pragma once
// Lua in the tests: chunks run in protected mode with their results or error as text, started VMs
// whose message boxes only log, a view of the log lines written meanwhile, and script files
// reachable through the asset system.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <lua.hpp>

#include "platform/kvmessagebox.h"
#include "script/kvscripterror.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvlog.h"

namespace LuaTest {

// The log text written from construction on.
class LogCapture {
public:
    LogCapture()
    {
        Kelvane::Log::Debug("-- log capture --");
        m_path = Kelvane::Log::GetLogFilePath().Str();
        m_start = KvTest::ReadAll(m_path).size();
    }
    std::string Text() const
    {
        const std::string all = KvTest::ReadAll(m_path);
        return all.size() > m_start ? all.substr(m_start) : std::string();
    }
    bool Contains(const std::string& piece) const { return Text().find(piece) != std::string::npos; }

private:
    std::string m_path;
    size_t m_start = 0;
};

// ---- chunks run on a state ----------------------------------------------------------------------

// What a chunk gave: its results as text (tostring of each, joined by ","), or its error.
struct Outcome {
    bool ok = false;
    std::string text;
};

inline std::string StackText(lua_State* L, int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i) {
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (i > from) out += ",";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
    }
    return out;
}

// Runs a chunk in protected mode and leaves the stack as it was.
inline Outcome Run(lua_State* L, const std::string& code)
{
    const int top = lua_gettop(L);
    Outcome outcome;
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        outcome.text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<non-text error>";
    } else {
        outcome.ok = true;
        outcome.text = StackText(L, top + 1, lua_gettop(L));
    }
    lua_settop(L, top);
    return outcome;
}

// The results of a chunk that must succeed.
inline std::string Eval(lua_State* L, const std::string& code)
{
    const Outcome o = Run(L, code);
    EXPECT_TRUE(o.ok) << code << "\n  raised: " << o.text;
    return o.ok ? o.text : "<error>";
}

// The error of a chunk that must fail, without the position in front.
inline std::string ErrorOf(lua_State* L, const std::string& code)
{
    const Outcome o = Run(L, code);
    EXPECT_FALSE(o.ok) << code << "\n  returned: " << o.text;
    const std::string prefix = "[string \"";
    std::string text = o.text;
    if (text.compare(0, prefix.size(), prefix) == 0) {
        const size_t close = text.find("\"]:");
        const size_t colon = close == std::string::npos ? close : text.find(": ", close + 3);
        if (colon != std::string::npos) text = text.substr(colon + 2);
    }
    return text;
}

// Runs code through the VM that returns one value and gives it as text (tostring), popping it.
inline std::string EvalOn(Kelvane::LuaVirtualMachine& vm, const std::string& code)
{
    vm.RunCode(("return tostring(" + code + ")").c_str());
    lua_State* L = vm.GetState();
    std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
    lua_pop(L, 1);
    return out;
}

// An expression that is true when a state's collector runs: it makes garbage some sixteen times
// the state's heap (tables kept in a global, which the compiler cannot sink) and looks at the
// heap's peak, which a running collector keeps within a few times the start (its pause is twice
// the heap) and a stopped one lets grow with all of it.
inline const char* const kCollectorRunsProbe =
    "(function() local start = collectgarbage('count') local peak = start "
    "for i = 1, math.floor(start * 160) do garbage = {i, i, i, i} "
    "if i % 1000 == 0 then peak = math.max(peak, collectgarbage('count')) end end "
    "garbage = nil return peak < start * 5 end)()";

// ---- scripts served through the asset system ----------------------------------------------------

// The folder of this test process whose files the asset system serves by their relative path.
inline std::filesystem::path AssetFolder()
{
    return KvTest::TempRoot() / "assets";
}

// Serves the built-in scripts of the source tree under "Builtin/Scripts" and AssetFolder() for
// every other path, through the asset system's development-mode source folders.
inline void UseTestAssets()
{
    std::filesystem::create_directories(AssetFolder());
    Kelvane::g_debugConfig.SetDevMode(true);
    Kelvane::AssetManager::ClearSourceMappings();
    const std::string builtin = std::string(KV_TEST_DATA_DIR) + "/../../assets_src/Builtin/Scripts";
    Kelvane::AssetManager::AddSourceMapping("Builtin/Scripts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(builtin)});
    Kelvane::AssetManager::AddSourceMapping("", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(AssetFolder().string())});
}

// Writes script files below AssetFolder().
class ScriptFiles {
public:
    ScriptFiles() { UseTestAssets(); }
    // Writes text to the asset path (below the asset root).
    void Write(const std::string& assetPath, const std::string& text) const
    {
        KvTest::WriteAll(AssetFolder() / assetPath, text);
    }
    void Remove(const std::string& assetPath) const { std::filesystem::remove(AssetFolder() / assetPath); }
};

// ---- started VMs --------------------------------------------------------------------------------

// A started VM with log-only message boxes; checks that every test leaves the stack balanced.
class StartedVMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        vm.Start();
        L = vm.GetState();
    }
    void TearDown() override
    {
        if (vm.GetState() != nullptr) {
            EXPECT_TRUE(vm.IsStackBalance()) << "stack height " << vm.GetStackCount();
        }
        Kelvane::_GetNotifyInfo().notifyText = Kelvane::IString();
    }

    Kelvane::LuaVirtualMachine vm;
    lua_State* L = nullptr;
};

// The same whose scripts come through the asset system (UseTestAssets).
class VMTest : public StartedVMTest {
protected:
    void SetUp() override
    {
        UseTestAssets();
        StartedVMTest::SetUp();
    }

    // Runs code that returns one value and gives it as text (tostring), popping it.
    std::string Eval(const std::string& code) { return EvalOn(vm, code); }

    // Registry entries in use (references that were taken and not released).
    int LiveReferences()
    {
        vm.RunCode("local n = 0 for k, v in pairs(debug.getregistry()) do if type(k) == 'number' and k > 0 "
                   "and type(v) ~= 'number' then n = n + 1 end end return n");
        const int n = static_cast<int>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        return n;
    }
};

// A VM test whose scripts record calls: record(...) keeps the text of each call's arguments,
// joined by ",".
class CallbackTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        vm.RunCode("calls = {} "
                   "function record(...) local parts = {} "
                   "  for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end "
                   "  calls[#calls + 1] = table.concat(parts, ',') end");
    }

    // A callback taken from the value of the expression.
    std::shared_ptr<Kelvane::LuaCallback> Callback(const std::string& expression)
    {
        vm.RunCode(("return " + expression).c_str());
        return std::make_shared<Kelvane::LuaCallback>(&vm);
    }

    // The calls recorded by record(), joined with the separator, and then forgotten.
    std::string Calls(const std::string& separator = "|")
    {
        const std::string text = Eval("table.concat(calls, '" + separator + "')");
        vm.RunCode("calls = {}");
        return text;
    }
};

} // namespace LuaTest
