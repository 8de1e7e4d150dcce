#pragma once
// ModListeners: the Lua callbacks mods register for their own packets and their world data --
// the CLIENT machine's client-bound readers; the SERVER machine's server-bound readers, world
// savers and world loaders. Each side's lists belong to the machine running on that side now: a
// callback made in any other machine is refused, and the lists are dropped (their callbacks
// released) before the machine stops or is replaced, so no callback outlives its machine. Of each
// list only the first live callback is ever called.
//
// Every call runs under the callback's own mod (the operated-mod record of its machine). A
// failing callback is reported and logged with its mod; the caller goes on. Main thread only; the
// server's calls run with the thread on the server side.
#include <array>
#include <memory>
#include <unordered_map>

#include "net/modpackets.h"
#include "utils/kventitymanager.h"
#include "utils/kvjson.h"

namespace Kelvane {
class LuaCallback;
class LuaVirtualMachine;
} // namespace Kelvane

class ModListeners final : public ModPacketReceiver {
public:
    enum Kind : int { CLIENT_BOUND_READERS, SERVER_BOUND_READERS, WORLD_SAVERS, WORLD_LOADERS, KIND_COUNT };
    using List = Kelvane::EntityManager<std::shared_ptr<Kelvane::LuaCallback>>;

    explicit ModListeners(bool server) : m_server(server) {}
    ModListeners(const ModListeners&) = delete;
    ModListeners& operator=(const ModListeners&) = delete;

    // The side's lists (server true).
    static ModListeners& Of(bool server);
    // Binds the side's lists to its machine, dropping any earlier lists.
    static void Start(bool server, Kelvane::LuaVirtualMachine* vm);
    // Drops the side's lists and unbinds them; call while the machine is still there.
    static void Stop(bool server);
    // Whether the kind's lists live on the server's side.
    static bool IsServerKind(Kind kind) { return kind != CLIENT_BOUND_READERS; }

    Kelvane::LuaVirtualMachine* GetVM() const { return m_vm; }
    // Adds the callback to the mod's list of the kind (it joins at the list's next flush). An
    // invalid id, and nothing added, when the kind belongs to the other side, the side has no
    // machine, or the callback was made in another machine than the side's.
    Kelvane::EntityID Add(Mod& mod, Kind kind, std::shared_ptr<Kelvane::LuaCallback> callback);
    // The mod's first live callback of the kind after a flush, or null. Shared: a call holds it
    // even when what it runs drops the list.
    std::shared_ptr<Kelvane::LuaCallback> First(Mod& mod, Kind kind);
    // Live and pending entries of the mod's list.
    unsigned Count(Mod& mod, Kind kind) const;

    // ModPacketReceiver: the mod's record of the direction holds the payload while its first
    // reader runs (with the sending player for 52, nothing for 95); afterwards it is emptied.
    void OnServerBound(Mod& mod, PlayerNS::Entity& player, Kelvane::ByteStream& payload) override;
    void OnClientBound(Mod& mod, Kelvane::ByteStream& payload) override;

    // The mod's first world saver, called with no argument: its result as JSON in data. False when
    // the mod has none, the saver failed or its result is no JSON value (logged); data is then
    // unchanged.
    bool SaveWorldData(Mod& mod, Kelvane::Json& data);
    // The mod's first world loader, called with the entry. False when it has none or it failed.
    bool LoadWorldData(Mod& mod, const Kelvane::Json& data);

private:
    using Lists = std::array<List, KIND_COUNT>;
    void Drop();
    bool Deliver(Mod& mod, Kind kind, Kelvane::ByteStream& payload, PlayerNS::Entity* player);

    bool m_server;
    Kelvane::LuaVirtualMachine* m_vm = nullptr;
    std::unordered_map<Mod*, std::unique_ptr<Lists>> m_lists;
};
