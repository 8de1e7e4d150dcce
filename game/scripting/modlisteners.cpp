/*
 * Keeps the Lua callbacks of one side by mod and kind, and calls the first live one for a packet
 * or for world data. Start has to bind a machine before Add accepts anything. Each call has the
 * same shape: First picks the callback, a stub index scope is opened for the side, the stack top
 * is noted, the callback runs inside a try block and the stack is put back. A std::exception from
 * the call is logged and becomes a false result, so the caller can go on with the next mod.
 */
#include "scripting/modlisteners.h"

#include <exception>

#include <lua.hpp>

#include "content/mod.h"
#include "players/playerentity.h"
#include "script/luacallback.h"
#include "script/luavirtualmachine.h"
#include "scripting/gamevm.h"
#include "scripting/scriptlistener.h"
#include "scripting/stubindexscope.h"
#include "utils/kvlog.h"

using Kelvane::LuaCallback;

namespace {

// Indexed by Kind for log texts, so the order has to follow the enum.
const char* const kKindNames[ModListeners::KIND_COUNT] = {"client-bound reader", "server-bound reader", "world saver",
                                                          "world loader"};

std::unique_ptr<ModListeners>& SideLists(bool server)
{
    // Both sides are made together on the first call; index 0 has to stay the client and 1 the
    // server, as the lookup below picks them.
    static std::unique_ptr<ModListeners> lists[2] = {std::make_unique<ModListeners>(false),
                                                     std::make_unique<ModListeners>(true)};
    return lists[server ? 1 : 0];
}

} // namespace

ModListeners& ModListeners::Of(bool server) { return *SideLists(server); }

void ModListeners::Start(bool server, Kelvane::LuaVirtualMachine* vm)
{
    ModListeners& lists = Of(server);
    lists.Drop();
    lists.m_vm = vm;
}

void ModListeners::Stop(bool server)
{
    ModListeners& lists = Of(server);
    lists.Drop();
    lists.m_vm = nullptr;
}

void ModListeners::Drop()
{
    // Every callback goes while its machine is still there to take its references back.
    m_lists.clear();
}

Kelvane::EntityID ModListeners::Add(Mod& mod, Kind kind, std::shared_ptr<LuaCallback> callback)
{
    // The range test protects the array access further down. The side test compares two flags:
    // CLIENT_BOUND_READERS on the server's lists gives false against true and is refused.
    if (kind < 0 || kind >= KIND_COUNT || IsServerKind(kind) != m_server || !m_vm || !callback ||
        callback->GetVM() != m_vm)
        return Kelvane::EntityID();
    std::unique_ptr<Lists>& lists = m_lists[&mod];
    if (!lists) lists = std::make_unique<Lists>();
    return (*lists)[kind].Add(std::move(callback));
}

std::shared_ptr<LuaCallback> ModListeners::First(Mod& mod, Kind kind)
{
    if (kind < 0 || kind >= KIND_COUNT) return nullptr;
    const auto found = m_lists.find(&mod);
    if (found == m_lists.end()) return nullptr;
    List& list = (*found->second)[kind];
    // Add leaves its entry pending, so without this flush a callback registered just before would
    // not be found.
    list.Flush();
    // Index 0 ends the walk, and entries whose callback is gone or null are passed over.
    for (uint32_t i = list.Begin(); i != 0; i = list.Next(i)) {
        std::shared_ptr<LuaCallback>* callback = list.Get(list.GetElement(i).entityID);
        if (callback && *callback) return *callback;
    }
    return nullptr;
}

unsigned ModListeners::Count(Mod& mod, Kind kind) const
{
    if (kind < 0 || kind >= KIND_COUNT) return 0;
    // A plain find, so asking for a count never creates lists for a mod that registered nothing.
    const auto found = m_lists.find(&mod);
    return found == m_lists.end() ? 0 : (*found->second)[kind].Count();
}

bool ModListeners::Deliver(Mod& mod, Kind kind, Kelvane::ByteStream& payload, PlayerNS::Entity* player)
{
    const std::shared_ptr<LuaCallback> reader = First(mod, kind);
    if (!reader || !m_vm) return false;
    StubIndexScope stub(GameVM::StubIndex(m_server ? GameVM::SERVER : GameVM::CLIENT));
    ModPacketBuffers& record = kind == SERVER_BOUND_READERS ? static_cast<ModPacketBuffers&>(mod.serverBoundPacket)
                                                            : static_cast<ModPacketBuffers&>(mod.clientBoundPacket);
    // Emptied first so that bytes of an earlier message cannot come before this payload, then
    // rewound so that reading begins at its first byte.
    record.readerBuffer.Clear();
    record.readerBuffer.AddBatch(payload.Data(), payload.Count());
    record.readerBuffer.SetReadPosition(0);
    record.hasReader = true;
    lua_State* L = reader->GetLuaState();
    // Noted before the call because an exception between CallbackBegin and CallbackEnd can leave
    // values behind; lua_settop below removes them.
    const int top = lua_gettop(L);
    bool ok = false;
    try {
        reader->CallbackBegin();
        // Has to match what is pushed: 1 with a sending player, 0 without.
        unsigned args = 0;
        if (player) {
            PushScriptObject(reader->GetLuaState(), player, "PlayerNS::Entity");
            args = 1;
        }
        ok = reader->CallbackEnd(args, 0);
    } catch (const std::exception& e) {
        Kelvane::Log::Error("The %s of the mod %s could not run: %s", kKindNames[kind], mod.modId.c_str(), e.what());
    }
    // A callback that is switched off also ends with ok false, but that is not reported here.
    if (!ok && !reader->IsSwitchedOff())
        Kelvane::Log::Error("The %s of the mod %s failed on a message of %u bytes.", kKindNames[kind], mod.modId.c_str(),
                            payload.Count());
    lua_settop(L, top);
    record.readerBuffer.Clear();
    return ok;
}

void ModListeners::OnServerBound(Mod& mod, PlayerNS::Entity& player, Kelvane::ByteStream& payload)
{
    // On the client's lists this does nothing, so the payload never reaches a reader of the wrong
    // side.
    if (m_server) Deliver(mod, SERVER_BOUND_READERS, payload, &player);
}

void ModListeners::OnClientBound(Mod& mod, Kelvane::ByteStream& payload)
{
    if (!m_server) Deliver(mod, CLIENT_BOUND_READERS, payload, nullptr);
}

bool ModListeners::SaveWorldData(Mod& mod, Kelvane::Json& data)
{
    // On the client's lists the saver stays null, and the call ends with false before any Lua
    // runs.
    const std::shared_ptr<LuaCallback> saver = m_server ? First(mod, WORLD_SAVERS) : nullptr;
    if (!saver || !m_vm) return false;
    StubIndexScope stub(GameVM::StubIndex(GameVM::SERVER));
    lua_State* L = saver->GetLuaState();
    const int top = lua_gettop(L);
    bool ok = false;
    try {
        saver->CallbackBegin();
        if (saver->CallbackEnd(0, 1)) {
            // The result goes into a local first, so an exception from PopJson leaves data as it
            // was.
            Kelvane::Json result = m_vm->PopJson();
            data = std::move(result);
            ok = true;
        }
    } catch (const std::exception& e) {
        Kelvane::Log::Error("The world saver of the mod %s gave no data to keep: %s", mod.modId.c_str(), e.what());
    }
    lua_settop(L, top);
    return ok;
}

bool ModListeners::LoadWorldData(Mod& mod, const Kelvane::Json& data)
{
    const std::shared_ptr<LuaCallback> loader = m_server ? First(mod, WORLD_LOADERS) : nullptr;
    if (!loader || !m_vm) return false;
    StubIndexScope stub(GameVM::StubIndex(GameVM::SERVER));
    lua_State* L = loader->GetLuaState();
    const int top = lua_gettop(L);
    bool ok = false;
    try {
        loader->CallbackBegin();
        // Pushed between CallbackBegin and CallbackEnd, as the one argument that the count below
        // announces. If it throws, the loader is not run and ok stays false.
        m_vm->PushJson(data);
        ok = loader->CallbackEnd(1, 0);
    } catch (const std::exception& e) {
        Kelvane::Log::Error("The world loader of the mod %s could not run: %s", mod.modId.c_str(), e.what());
    }
    lua_settop(L, top);
    return ok;
}
