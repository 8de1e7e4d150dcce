#pragma once
// Game machines over a folder of test mods: the mods are written below the test's folder, the
// game data load on the loading thread, and GameVM starts its machines from the loaded mods. The
// engine's built-in scripts come from the source tree; message boxes only log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "../loader/modfixture.h"
#include "platform/kvmessagebox.h"
#include "script/kvscripterror.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "scripting/operatedmod.h"
#include "support/kvtestpaths.h"
#include "support/kvtestutil.h"

namespace KvTest {

// A mod entry script whose class records each named hook it hears, with the mod current then,
// in the global list "seen".
inline std::string RecordingEntry(const std::vector<std::string>& hooks)
{
    std::string s = "seen = seen or {}\nlocal M = class('M')\n";
    for (const std::string& h : hooks) {
        s += "function M:" + h + "() seen[#seen + 1] = '" + h +
             ":' .. (Mod.current and Mod.current.modId or 'none') end\n";
    }
    return s + "return M\n";
}


class ScriptFixture : public ModFixture {
protected:
    void SetUp() override
    {
        ModFixture::SetUp();
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        Kelvane::AssetManager::AddSourceMapping(
            "Builtin/Scripts",
            Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(std::string(KV_SOURCE_ROOT) + "/assets_src/Builtin/Scripts")});
    }
    void TearDown() override
    {
        for (int i = 0; i < GameVM::COUNT; ++i) Logged([i] { GameVM::GetInstance().Stop(static_cast<GameVM::VMIndex>(i)); });
        gpOperatedMod_c = gpOperatedMod_s = g_worldGenData.pOperatedMod = nullptr;
        Kelvane::_GetNotifyInfo().notifyText = Kelvane::IString();
        ModFixture::TearDown();
    }

    // Loads the mods written so far; the load must succeed.
    void LoadMods()
    {
        Load();
        ASSERT_TRUE(succeeded) << progress.FailureText();
    }
    std::string StartVM(GameVM::VMIndex index)
    {
        return Logged([index] { GameVM::GetInstance().Start(index); });
    }
    Kelvane::LuaVirtualMachine& VM(GameVM::VMIndex index) { return *GameVM::GetInstance().GetVM(index); }

    // The value of a Lua expression in a machine, as text (tostring), or the error it raised.
    std::string Eval(GameVM::VMIndex index, const std::string& expression)
    {
        lua_State* L = VM(index).GetState();
        const int top = lua_gettop(L);
        const std::string code = "return tostring(" + expression + ")";
        std::string out;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) out = "error: ";
        out += lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_settop(L, top);
        return out;
    }
    void Run(GameVM::VMIndex index, const std::string& code)
    {
        lua_State* L = VM(index).GetState();
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << code << "\n  raised: " << lua_tostring(L, -1);
        lua_settop(L, top);
    }
    Mod* ModOf(const std::string& id) { return g_modList->GetByID(id); }
};

} // namespace KvTest
