/*
 * Loads one Lua entrance script into a fresh VM and later calls two of its global functions
 * through saved references. LoadEntrance must come first, since both run methods assert that a VM
 * exists. A reference of 0 means there is nothing to call.
 */
#include "script/scriptengine.h"

#include <utility>

#include "script/luavirtualmachine.h"
#include "utils/kvassert.h"
#include "utils/kvdebugconfig.h"
#include "utils/kvfileredirect.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {
constexpr const char* kEngineSource = "script/scriptengine";
constexpr const char* kEntranceRoot = "Entrance";
} // namespace

ScriptEngine::ScriptEngine() = default;

ScriptEngine::ScriptEngine(ScriptEngine&& other) noexcept
    : m_pRootVM(std::move(other.m_pRootVM)), m_initRef(other.m_initRef), m_startRef(other.m_startRef)
{
    // Moving an int only copies it, so the engine left without a VM must drop its numbers here.
    other.m_initRef = 0;
    other.m_startRef = 0;
}

ScriptEngine& ScriptEngine::operator=(ScriptEngine&& other) noexcept
{
    // Without this test, assigning an engine to itself would destroy its VM in the reset below.
    if (this != &other) {
        m_pRootVM.reset(); // its references go with its state
        m_pRootVM = std::move(other.m_pRootVM);
        m_initRef = other.m_initRef;
        m_startRef = other.m_startRef;
        other.m_initRef = 0;
        other.m_startRef = 0;
    }
    return *this;
}

ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::FreeRefs()
{
    m_initRef = 0;
    m_startRef = 0;
}

void ScriptEngine::LoadEntrance(const IString& path)
{
    // Zeroed before the VM is replaced: if loading then throws, RunInit and RunStart see 0 and
    // return instead of pushing a number from the old state.
    FreeRefs();
    m_pRootVM.reset(); // the previous VM shuts down first
    m_pRootVM.reset(new LuaVirtualMachine());
    m_pRootVM->GetFileRedirect().AddPath(kEntranceRoot, Path::GetParentDirectory(path));
    m_pRootVM->Start();
    m_pRootVM->RunMainCode(kEntranceRoot, Path::GetFileName(path).c_str());
    if (g_debugConfig.IsDevMode()) m_pRootVM->AddHotUpdateRootPath(kEntranceRoot);
    m_pRootVM->InitHotUpdateCode();
    m_initRef = m_pRootVM->GetFunctionRef("init");
    m_startRef = m_pRootVM->GetFunctionRef("start");
}

void ScriptEngine::RunInit()
{
    KV_ASSERT(m_pRootVM, kEngineSource);
    if (m_initRef == 0) return;
    m_pRootVM->PushRef(m_initRef);
    m_pRootVM->Call(0, 0);
}

void ScriptEngine::RunStart()
{
    KV_ASSERT(m_pRootVM, kEngineSource);
    if (m_startRef == 0) return;
    m_pRootVM->PushRef(m_startRef);
    m_pRootVM->Call(0, 0);
}

} // namespace Kelvane
