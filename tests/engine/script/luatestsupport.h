#pragma once
// Shared by the Lua host tests: a started VM whose message boxes only log, a view of the log
// lines written meanwhile, and script files reachable through the asset system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <lua.hpp>

#include "platform/kvmessagebox.h"
#include "script/kvscripterror.h"
#include "script/luavirtualmachine.h"
#include "support/kvtestfiles.h"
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
        m_start = FileText().size();
    }
    std::string Text() const
    {
        const std::string all = FileText();
        return all.size() > m_start ? all.substr(m_start) : std::string();
    }
    bool Contains(const std::string& piece) const { return Text().find(piece) != std::string::npos; }

private:
    std::string FileText() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_path;
    size_t m_start = 0;
};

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

// A started VM with log-only message boxes; checks that every test leaves the stack balanced.
class VMTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Kelvane::SetMessageBoxMode(Kelvane::MessageBoxMode::LogOnly);
        UseTestAssets();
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

    // Runs code that returns one value and gives it as text (tostring), popping it.
    std::string Eval(const std::string& code)
    {
        vm.RunCode(("return tostring(" + code + ")").c_str());
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_pop(L, 1);
        return out;
    }

    Kelvane::LuaVirtualMachine vm;
    lua_State* L = nullptr;
};

} // namespace LuaTest
