// Drops made by scripts on the server. A drop made from a script's stack holds a copy of it: the
// stack may still sit in a slot or another drop, and sharing it would make its items twice.
#include "luaapi/dropservice.h"

#include <cmath>

#include <lua.hpp>

#include "drops/dropserver.h"
#include "items/itemstack.h"
#include "luaapi/gameluaclasses.h"
#include "net/scriptworld.h"

using namespace Kelvane::LuaBind;

namespace {

DropNS::DropServer* ServerDrops()
{
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    return world ? world->serverDrops : nullptr;
}

// The delay in ticks; what is no number or below 0 is none.
int32_t Delay(double ticks) { return std::isfinite(ticks) && ticks > 0 ? FromLuaNumber<int32_t>(ticks) : 0; }

void DropById(int32_t itemId, int32_t count, double x, double y, Opt<double> speedX, Opt<double> speedY, Opt<double> delay)
{
    if (itemId < 1 || count < 1) return;
    if (DropNS::DropServer* drops = ServerDrops())
        drops->CreateDrop(itemId, count, Delay(delay), x, y, speedX, speedY);
}

void DropOfStack(const ItemStackPtr& stack, double x, double y, Opt<double> speedX, Opt<double> speedY, Opt<double> delay)
{
    if (stack.IsEmpty()) return;
    if (DropNS::DropServer* drops = ServerDrops()) drops->CreateDrop(stack.stack->Clone(), Delay(delay), x, y, speedX, speedY);
}

void InertById(int32_t, int32_t, double, double, Opt<double>, Opt<double>, Opt<double>) {}
void InertOfStack(const ItemStackPtr&, double, double, Opt<double>, Opt<double>, Opt<double>) {}

} // namespace

const MemberList& ServerItemUtilsMembers()
{
    static const MemberList rows{Static<&DropById>("CreateDrop"), Static<&DropOfStack>("CreateDrop")};
    return rows;
}

const MemberList& ClientItemUtilsMembers()
{
    static const MemberList rows{Pure(Static<&InertById>("CreateDrop")), Pure(Static<&InertOfStack>("CreateDrop"))};
    return rows;
}
