#pragma once
// Shared by the binding tests: Lua states with the engine's API, code runners that report what a
// chunk returned or the error it raised, and started VMs for the members that need one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <lua.hpp>

#include "platform/kvmessagebox.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/kvbindings.h"
#include "script/kvscripterror.h"
#include "script/luavirtualmachine.h"
#include "utils/kvlog.h"

namespace BindTest {

// A bare state with the standard libraries and one or both registration passes.
class State {
public:
    explicit State(bool extension = true)
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        tolua_Kelvane_open(L);
        if (extension) OpenEngineExtensionBindings(L);
    }
    ~State() { lua_close(L); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    operator lua_State*() const { return L; }

    lua_State* L;
};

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

// The argument error text of tolua.
inline std::string ArgumentError(const std::string& function, int position, const std::string& given,
                                 const std::string& expected)
{
    return "error in function '" + function + "'.\n     argument #" + std::to_string(position) + " is '" + given +
           "'; '" + expected + "' expected.\n";
}

// A started VM (message boxes only logged) whose state has the whole API.
class VMTest : public ::testing::Test {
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
    // Runs code through the VM (as the thread's running VM); false when it raised.
    bool RunVM(const std::string& code)
    {
        try {
            vm.RunCode(code.c_str());
        } catch (const std::exception&) {
            return false;
        }
        lua_settop(L, vm.GetCurrentBaseStackCount());
        return true;
    }

    Kelvane::LuaVirtualMachine vm;
    lua_State* L = nullptr;
};

// The log text written from construction on.
class LogCapture {
public:
    LogCapture()
    {
        Kelvane::Log::Debug("-- log capture --");
        m_path = Kelvane::Log::GetLogFilePath().Str();
        m_start = FileText().size();
    }
    bool Contains(const std::string& piece) const
    {
        const std::string all = FileText();
        return all.size() > m_start && all.find(piece, m_start) != std::string::npos;
    }

private:
    std::string FileText() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_path;
    size_t m_start = 0;
};

} // namespace BindTest
