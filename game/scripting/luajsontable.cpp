/*
 * Stamps a registry reference with the start ID of its side's machine, so that releasing it later
 * touches only that same start.
 */
#include "scripting/luajsontable.h"

#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"

namespace {

Kelvane::LuaVirtualMachine* MachineOf(bool server)
{
    return GameVM::GetInstance().GetVM(server ? GameVM::SERVER : GameVM::CLIENT);
}

} // namespace

void GameVMRef::Set(int newRef)
{
    Free();
    Kelvane::LuaVirtualMachine* vm = MachineOf(isServer);
    ref = newRef;
    m_startID = vm ? vm->GetStartID() : 0;
}

void GameVMRef::Free()
{
    if (ref != 0) {
        Kelvane::LuaVirtualMachine* vm = MachineOf(isServer);
        // A later start has a registry of its own, where this number may name another object, so
        // then the reference is only forgotten.
        if (vm && vm->GetState() && vm->GetStartID() == m_startID) vm->FreeRef(ref);
    }
    ref = 0;
    m_startID = 0;
}

LuaJsonTableData::LuaJsonTableData() { GameVM::GetInstance().AddJsonTable(this); }

LuaJsonTableData::LuaJsonTableData(Kelvane::Json v) : value(std::move(v)) { GameVM::GetInstance().AddJsonTable(this); }

LuaJsonTableData::~LuaJsonTableData() { GameVM::GetInstance().RemoveJsonTable(this); }
