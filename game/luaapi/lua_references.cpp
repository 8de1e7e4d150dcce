// PlayerRef and the block code's parameter records as scripts see them.
#include <lua.hpp>

#include "luaapi/referencebindings.h"
#include "net/scriptworld.h"

using namespace Kelvane::LuaBind;

namespace {

// ---- PlayerRef ------------------------------------------------------------------------------------

// The player on the reading thread's side; nil when the reference is empty, the player has gone,
// or the thread belongs to neither side.
PlayerNS::Entity* PlayerOfRef(const ModPlayerEntityRef& r)
{
    return r.valid ? ScriptWorlds::PlayerOfThisThread(r.handle) : nullptr;
}

void SetPlayerRef(ModPlayerEntityRef& r, const PlayerNS::Entity* player) { r.SetRef(player); }

const MemberList& PlayerRefMembers()
{
    static const MemberList rows{
        Pure(Property<&PlayerOfRef>("ref", "__GetRef")),
        Pure(Method<&SetPlayerRef>("SetRef", "SetRef")),
    };
    return rows;
}

// ---- the parameter records -------------------------------------------------------------------------

const MemberList& PlaceParameterMembers()
{
    static const MemberList rows{Pure(Var<&BlockNS::PlaceParameter::placeDir>("placeDir"))};
    return rows;
}

// Reading a member gives a reference into the record; assigning copies into it.
const MemberList& ClickParameterMembers()
{
    static const MemberList rows{
        Pure(Var<&BlockNS::ClickParameter::playerRef>("playerRef")),
        Pure(Var<&BlockNS::ClickParameter::playerEntityIndex>("playerEntityIndex")),
    };
    return rows;
}

const MemberList& DestroyParameterMembers()
{
    using P = BlockNS::DestroyParameter;
    static const MemberList rows{
        Pure(Var<&P::boom>("boom")),         Pure(Var<&P::silkTouch>("silkTouch")), Pure(Var<&P::fortune>("fortune")),
        Pure(Var<&P::dropItem>("dropItem")), Pure(Var<&P::showEffect>("showEffect")), Pure(Var<&P::playSound>("playSound")),
    };
    return rows;
}

const MemberList& ParameterStrikeMembers()
{
    static const MemberList rows{Pure(Var<&ParameterStrike::lootingLevel>("lootingLevel"))};
    return rows;
}

void RegisterIn(lua_State* L, const char* ns, const char* name, const char* typeName, const MemberList* members)
{
    if (ns == nullptr) {
        RegisterClass(L, name, typeName, "", nullptr, members);
        return;
    }
    tolua_module(L, ns, 0);
    tolua_beginmodule(L, ns);
    RegisterClass(L, name, typeName, "", nullptr, members);
    tolua_endmodule(L);
}

} // namespace

const std::vector<RuntimeTable>& ReferenceTables()
{
    static const std::vector<RuntimeTable> tables{
        {"PlayerRef", "ModPlayerEntityRef", &PlayerRefMembers},
        {"BlockNS.PlaceParameter", "BlockNS::PlaceParameter", &PlaceParameterMembers},
        {"BlockNS.ClickParameter", "BlockNS::ClickParameter", &ClickParameterMembers},
        {"BlockNS.DestroyParameter", "BlockNS::DestroyParameter", &DestroyParameterMembers},
        {"ParameterStrike", "ParameterStrike", &ParameterStrikeMembers},
    };
    return tables;
}

void RegisterReferenceClasses(lua_State* L)
{
    RegisterIn(L, nullptr, "PlayerRef", "ModPlayerEntityRef", &PlayerRefMembers());
    RegisterIn(L, "BlockNS", "PlaceParameter", "BlockNS::PlaceParameter", &PlaceParameterMembers());
    RegisterIn(L, "BlockNS", "ClickParameter", "BlockNS::ClickParameter", &ClickParameterMembers());
    RegisterIn(L, "BlockNS", "DestroyParameter", "BlockNS::DestroyParameter", &DestroyParameterMembers());
    RegisterIn(L, nullptr, "ParameterStrike", "ParameterStrike", &ParameterStrikeMembers());
}
