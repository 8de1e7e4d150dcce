// Game test programs run their machines with the game's Lua API, as the program does once the
// loader has handed it to GameVM: many tests start machines without loading game data first.
#include "luaapi/bindingunits.h"
#include "scripting/gamevm.h"

namespace {

const bool g_gameLuaBindingsInstalled = [] {
    GameVM::GetInstance().SetBindingUnits(&GameLuaBindingUnits());
    return true;
}();

} // namespace
