#pragma once
// Shared by the binding tests: Lua states with the engine's API, tolua's argument error text, and
// started VMs for the members that need one. Chunks run through LuaTest's Run, Eval and ErrorOf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"
#include "script/kvbindings.h"
#include "support/kvluatest.h"

namespace BindTest {

// What the bindings print for a handle whose object is gone.
inline const std::string kNoObject = "[no object]";

// The error text of assigning a value of the wrong type to a bound variable.
inline std::string Assignment(const std::string& given, const std::string& expected)
{
    return "invalid type in variable assignment.\n     value is '" + given + "'; '" + expected + "' expected.\n";
}

// The size of the canvases the UI binding tests draw.
constexpr unsigned kCanvasW = 400, kCanvasH = 300;

// A new state with the standard libraries and one or both registration passes; the caller closes
// it.
inline lua_State* NewState(bool extension = true)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_Kelvane_open(L);
    if (extension) OpenEngineExtensionBindings(L);
    return L;
}

// The same, closed with the object.
class State {
public:
    explicit State(bool extension = true) : L(NewState(extension)) {}
    ~State() { lua_close(L); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    operator lua_State*() const { return L; }

    lua_State* L;
};

// The argument error text of tolua.
inline std::string ArgumentError(const std::string& function, int position, const std::string& given,
                                 const std::string& expected)
{
    return "error in function '" + function + "'.\n     argument #" + std::to_string(position) + " is '" + given +
           "'; '" + expected + "' expected.\n";
}

// A chunk and the text of its results (LuaTest::Eval), checked as a table of cases.
struct Case {
    std::string code;
    std::string expected;
};

inline void ExpectCases(lua_State* L, const std::vector<Case>& cases)
{
    for (const Case& c : cases) EXPECT_EQ(LuaTest::Eval(L, c.code), c.expected) << c.code;
}

// A started VM (message boxes only logged) whose state has the whole API.
class VMTest : public LuaTest::StartedVMTest {
protected:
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
};

} // namespace BindTest
