// BlockEntityRef, PlayerRef and the block code's parameter records as scripts see them.
#include <lua.hpp>

#include "luaapi/referencebindings.h"
#include "net/scriptworld.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

using namespace Kelvane::LuaBind;

namespace {

// ---- BlockEntityRef -------------------------------------------------------------------------------

// The entity on the reading thread's side: nil when the reference is empty, the thread belongs to
// neither side, the unit's chunk is not loaded there (logged), or the unit holds no entity of the
// reference's kind (and, for the kinds that carry one, type id).
Pushed BlockEntityOfRef(lua_State* L, const WorldNS::BlockEntityRef& r)
{
    BlockNS::Entity* found = nullptr;
    ScriptWorld* world = r.valid ? ScriptWorlds::ForThisThread() : nullptr;
    if (world && world->map && world->chunks) {
        if (world->chunks->IsUnitLoaded(r.x, r.y))
            found = r.Resolve(*world->map);
        else
            Kelvane::Log::Error("Chunk (%d,%d) is not exist.", WorldNS::ChunkOf(r.x), WorldNS::ChunkOf(r.y));
    }
    PushBlockEntity(L, found);
    return Pushed{1};
}

void SetBlockEntityRef(WorldNS::BlockEntityRef& r, const BlockNS::Entity* entity)
{
    if (entity) r.Set(*entity);
    else r.Clear();
}
// The scripted class is not a Lua subclass of BlockNS.Entity: its own overload.
void SetBlockEntityRefScripted(WorldNS::BlockEntityRef& r, const BlockNS::ModEntity& entity) { r.Set(entity); }

const MemberList& BlockEntityRefMembers()
{
    static const MemberList rows{
        Pure(Property<&BlockEntityOfRef>("ref", "__GetRef")),
        Pure(Method<&SetBlockEntityRef>("SetRef", "SetRef")),
        Pure(Method<&SetBlockEntityRefScripted>("SetRef", "SetRef")),
    };
    return rows;
}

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

// ---- SourceCmd ------------------------------------------------------------------------------------

void SourceResponse(const SourceCmd& source, const std::string& text) { source.Response(text); }

const MemberList& SourceCmdMembers()
{
    static const MemberList rows{
        Method<&SourceResponse>("Response", "Response"),
        Method<&SourceResponse>("ResponseUTF8", "ResponseUTF8"),
    };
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
        {"BlockEntityRef", "ModBlockEntityRef", &BlockEntityRefMembers},
        {"PlayerRef", "ModPlayerEntityRef", &PlayerRefMembers},
        {"BlockNS.PlaceParameter", "BlockNS::PlaceParameter", &PlaceParameterMembers},
        {"BlockNS.ClickParameter", "BlockNS::ClickParameter", &ClickParameterMembers},
        {"BlockNS.DestroyParameter", "BlockNS::DestroyParameter", &DestroyParameterMembers},
        {"ParameterStrike", "ParameterStrike", &ParameterStrikeMembers},
        {"SourceCmd", "SourceCmd", &SourceCmdMembers},
    };
    return tables;
}

void RegisterReferenceClasses(lua_State* L)
{
    RegisterIn(L, nullptr, "BlockEntityRef", "ModBlockEntityRef", &BlockEntityRefMembers());
    RegisterIn(L, nullptr, "PlayerRef", "ModPlayerEntityRef", &PlayerRefMembers());
    RegisterIn(L, "BlockNS", "PlaceParameter", "BlockNS::PlaceParameter", &PlaceParameterMembers());
    RegisterIn(L, "BlockNS", "ClickParameter", "BlockNS::ClickParameter", &ClickParameterMembers());
    RegisterIn(L, "BlockNS", "DestroyParameter", "BlockNS::DestroyParameter", &DestroyParameterMembers());
    RegisterIn(L, nullptr, "ParameterStrike", "ParameterStrike", &ParameterStrikeMembers());
    RegisterIn(L, nullptr, "SourceCmd", "SourceCmd", &SourceCmdMembers());
}
