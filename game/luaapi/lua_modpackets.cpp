// The mods' own packets, their reader, world saver and world loader lists, and the loaded-mod
// list, as scripts see them (luaapi/modpacketbindings.h).
#include "luaapi/modpacketbindings.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include "content/loadedmods.h"
#include "integrate/kvintegratedenv.h"
#include "luaapi/definitionlists.h"
#include "luaapi/gameluaclasses.h"
#include "net/modpackets.h"
#include "net/scriptworld.h"
#include "net/serverboundwriter.h"
#include "players/playerserver.h"
#include "players/playersessionlinks.h"
#include "script/bindings/lualisteners.h"
#include "script/bindings/luavalues.h"
#include "scripting/modlisteners.h"

using namespace Kelvane::LuaBind;

const char* const kModPacketBindingTypes[] = {"ModServerBoundPacket", "ModClientBoundPacket", "TArrayList<Mod*>"};
const size_t kModPacketBindingTypeCount = sizeof kModPacketBindingTypes / sizeof kModPacketBindingTypes[0];

namespace {

bool OnTheServersThread() { return Kelvane::IntegratedEnv::GetCurrentNetMode() == Kelvane::NetMode::Server; }

// ---- the packet records ------------------------------------------------------------------------

template <class P>
Kelvane::ByteStream& WriterOf(P& self)
{
    return self.writerBuffer;
}

// Assigning a stream copies its bytes and position into the record's own writer.
template <class P>
void SetWriter(P& self, Kelvane::ByteStream& value)
{
    if (&value != &self.writerBuffer) self.writerBuffer = value;
}

// The received message while the mod's reader runs (empty afterwards); nil before the first one.
template <class P>
Kelvane::ByteStream* ReaderOf(P& self)
{
    return self.hasReader ? &self.readerBuffer : nullptr;
}

// A stream is copied into the record's own reader, nil empties it: the record never keeps a
// pointer to a stream a script owns and Lua may collect.
template <class P>
void SetReader(P& self, Kelvane::ByteStream* value)
{
    if (value == nullptr) {
        self.readerBuffer.Clear();
        self.hasReader = false;
        return;
    }
    if (value != &self.readerBuffer) self.readerBuffer = *value;
    self.hasReader = true;
}

void CheckPayloadSize(const Kelvane::ByteStream& payload)
{
    if (payload.Count() > ModPackets::MAX_MOD_PACKET_BYTES)
        throw std::runtime_error("A mod packet of " + std::to_string(payload.Count()) + " bytes exceeds the limit of " +
                                 std::to_string(ModPackets::MAX_MOD_PACKET_BYTES) + " bytes.");
}

// Server-bound 52 from the client's scripts. True when it went out; then the writer is empty.
// Without a connection (or from the server's side) nothing is sent and the bytes stay.
bool SendServerBound(ModServerBoundPacket& self)
{
    CheckPayloadSize(self.writerBuffer);
    ServerBoundPacketWriter* writer = OnTheServersThread() ? nullptr : ScriptWorlds::Client().serverWriter;
    if (!writer || !self.mod || !writer->WriteModPacket(self.mod->index, self.writerBuffer)) return false;
    self.writerBuffer.Clear();
    return true;
}

// Client-bound 95 from the server's scripts to the player's session. True when it went out; then
// the writer is empty. A player without a session of this server keeps the bytes in the writer.
bool SendClientBound(ModClientBoundPacket& self, PlayerNS::Entity& player)
{
    CheckPayloadSize(self.writerBuffer);
    ScriptWorld* world = ScriptWorlds::ServerForThisThread();
    PlayerNS::SessionLinks* links = world && world->serverPlayers ? world->serverPlayers->GetSessionLinks() : nullptr;
    if (!links || !self.mod || !links->SendModPacket(player, self.mod->index, self.writerBuffer)) return false;
    self.writerBuffer.Clear();
    return true;
}

const MemberList& ServerBoundMembers()
{
    static const MemberList rows{
        Property<&WriterOf<ModServerBoundPacket>, &SetWriter<ModServerBoundPacket>>("writerBuffer"),
        Property<&ReaderOf<ModServerBoundPacket>, &SetReader<ModServerBoundPacket>>("readerBuffer", "pReaderBuffer"),
        Method<&SendServerBound>("Send", "Send"),
    };
    return rows;
}

const MemberList& ClientBoundMembers()
{
    static const MemberList rows{
        Property<&WriterOf<ModClientBoundPacket>, &SetWriter<ModClientBoundPacket>>("writerBuffer"),
        Property<&ReaderOf<ModClientBoundPacket>, &SetReader<ModClientBoundPacket>>("readerBuffer", "pReaderBuffer"),
        Method<&SendClientBound>("Send", "Send"),
    };
    return rows;
}

// ---- the mod's lists ---------------------------------------------------------------------------

const char* RegisterName(ModListeners::Kind kind)
{
    switch (kind) {
    case ModListeners::CLIENT_BOUND_READERS: return "RegisterClientBoundReaderCallback";
    case ModListeners::SERVER_BOUND_READERS: return "RegisterServerBoundReaderCallback";
    case ModListeners::WORLD_SAVERS: return "RegisterWorldServerSaver";
    case ModListeners::WORLD_LOADERS: return "RegisterWorldServerLoader";
    case ModListeners::KIND_COUNT: break;
    }
    return "";
}

// Mod:Register...(callback): the callback joins the mod's list of its side at the list's next
// flush; the result is its ListenerID. A call from another machine than the list's side's (the
// client's for client-bound readers, the server's for the rest) registers nothing and answers nil.
template <ModListeners::Kind Kind>
int RegisterModListener(lua_State* L)
{
    const char* name = RegisterName(Kind);
    Mod& mod = AdderSelf<Mod>(L, name, name);
    std::shared_ptr<Kelvane::LuaCallback> callback = MakeCallback(L, 2);
    const Kelvane::EntityID id = ModListeners::Of(ModListeners::IsServerKind(Kind)).Add(mod, Kind, std::move(callback));
    if (!id.IsValid()) {
        lua_pushnil(L);
        return 1;
    }
    PushValue(L, id);
    return 1;
}

// ---- the loaded mods ---------------------------------------------------------------------------

const std::vector<Mod*>& LoadedMods()
{
    static const std::vector<Mod*> none;
    return g_modList ? g_modList->mods.Vector() : none;
}

// A new table of the loaded mods under 1..n, in load order; the mods are references.
int ReadModListTable(lua_State* L, void*)
{
    const std::vector<Mod*>& mods = LoadedMods();
    lua_createtable(L, static_cast<int>(mods.size()), 0);
    for (size_t i = 0; i < mods.size(); ++i) {
        PushReference(L, mods[i], LuaClass<Mod>::name);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

Member ModListTableRow()
{
    Member m;
    m.kind = Member::Kind::Variable;
    m.name = "modListTable";
    m.read = &ReadModListTable;
    m.engineName = "modListTable";
    return m;
}

} // namespace

const std::vector<RuntimeTable>& ModPacketTables()
{
    static const std::vector<RuntimeTable> tables{
        {"ModServerBoundPacket", "ModServerBoundPacket", &ServerBoundMembers},
        {"ModClientBoundPacket", "ModClientBoundPacket", &ClientBoundMembers},
        {"TArrayList_Mod__", "TArrayList<Mod*>", &DefinitionLists::Members<Mod*>},
    };
    return tables;
}

void RegisterModPacketClasses(lua_State* L)
{
    for (const RuntimeTable& t : ModPacketTables()) RegisterClass(L, t.path, t.typeName, "", nullptr, &t.members());
}

const MemberList& ModPacketMembers()
{
    static const MemberList rows{
        Pure(Var<&Mod::serverBoundPacket>("serverBoundPacket")),
        Pure(Var<&Mod::clientBoundPacket>("clientBoundPacket")),
        Raw<&RegisterModListener<ModListeners::CLIENT_BOUND_READERS>>("RegisterClientBoundReaderCallback"),
        Raw<&RegisterModListener<ModListeners::SERVER_BOUND_READERS>>("RegisterServerBoundReaderCallback"),
        Raw<&RegisterModListener<ModListeners::WORLD_SAVERS>>("RegisterWorldServerSaver"),
        Raw<&RegisterModListener<ModListeners::WORLD_LOADERS>>("RegisterWorldServerLoader"),
    };
    return rows;
}

const MemberList& ModListStatics()
{
    static const MemberList rows{StaticVar<&LoadedMods>("modList"), ModListTableRow()};
    return rows;
}
