#pragma once
// ServerBoundPacketReader: the server's reader of server-bound packets 1 to 53; every id has a
// row. The join's rows (1 handshake, 2 login, 5 join, 35 registration, 36 password) and the
// session's upkeep (3 view centre, 4 section received, 9 view size, 7 ping and 28 heartbeat
// answers) act through the session server; the player's own state (6 motion, 8 property, 10
// aim, 11 tool use, 37 landing) acts on the session's player, as do the scripted containers'
// rows (39-42, 44, 51, 53), and the item windows' rows (16-19, 21, 22) on the session's item-UI
// container, digging (12), placing (43) and the axe's stripping (31) on the server world's dig
// list and block actions. The rows this game's client never sends that would act on its word
// alone (13 a legacy placement, 20 a held-item action) are read whole and refused; the two
// discarded rows (23, 45) are read whole and do nothing. A typed line (27) and a player-list
// request (30) go to the chat (net/chatserver.h), an
// advancement request (29) to the player's advancements, the backpack's sort button (32) to the
// player's backpack, the mods' own messages (52) to the mods' readers (net/modpackets.h);
// the rows by which a simulating client would report, remove or strike an NPC or a projectile
// (46-50) are never sent by this game's client: they are read whole and refused.
//
// Every handler reads its whole body before it changes anything, and the session server applies
// it only in the session state it belongs to. A player row from a session without a player (not
// in game) is read and dropped; a player row whose values cannot be (a property the client does
// not decide, a held slot outside the hot bar, a position that is not finite, outside the world
// or out of reach, a contact away from the player's box) fails and changes nothing.
#include <array>
#include <cstdint>
#include <string>

#include "net/packetids.h"
#include "net/packetlayer.h"

class BaseUI;
class ChatServer;
class ModPacketReceiver;
class BuiContainerServer;
class ServerDigList;
namespace BlockNS {
class ActionServer;
}
namespace NpcNS {
class NpcServer;
}
namespace PlayerNS {
class Entity;
}
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

class ServerBoundPacketReader : public PacketReader {
public:
    using Handler = void (ServerBoundPacketReader::*)(SessionNS::Session& session);

    // The sessions the handlers act on (not owned; wired by the server's set-up).
    explicit ServerBoundPacketReader(SessionNS::SessionServer* sessions);

    Result ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity, Kelvane::ByteStream& body) override;

    // The row of an id (1 to 53), or null outside the table.
    Handler Row(int32_t id) const;
    // Whether the id has a handler.
    bool HasRow(int32_t id) const { return Row(id) != nullptr; }
    // Whether the id's row acts (false: a discarded row, read and done with, or a refused one).
    static bool Acts(int32_t id);

    // The handlers (public for the tests that drive one row).
    void ReadHandshakePacket(SessionNS::Session& session);
    void ReadLoginPacket(SessionNS::Session& session);
    void ReadViewCenterPacket(SessionNS::Session& session);
    void ReadSectionReceivedPacket(SessionNS::Session& session);
    void ReadJoinPacket(SessionNS::Session& session);
    void ReadPlayerMotionPacket(SessionNS::Session& session);
    void ReadPingAnswerPacket(SessionNS::Session& session);
    void ReadPlayerPropertyPacket(SessionNS::Session& session);
    void ReadViewSizePacket(SessionNS::Session& session);
    void ReadPlayerMouseAnglePacket(SessionNS::Session& session);
    void ReadPlayerToolUsePacket(SessionNS::Session& session);
    void ReadHeartbeatAnswerPacket(SessionNS::Session& session);
    void ReadRegistrationPasswordPacket(SessionNS::Session& session);
    void ReadLoginPasswordPacket(SessionNS::Session& session);
    void ReadPlayerLandingPacket(SessionNS::Session& session);
    // 46-50: read whole and refused (RefusedEntityReports counts them).
    void ReadSPNpcAllDataPacket(SessionNS::Session& session);
    void ReadSpDestroyNpcConfirmedPacket(SessionNS::Session& session);
    void ReadSPProjectileAllDataPacket(SessionNS::Session& session);
    void ReadSPProjectileKilledPacket(SessionNS::Session& session);
    void ReadSPNpcStrikePacket(SessionNS::Session& session);
    // Scripted containers (a container is a mod index and a key): 39 close, 40 the client's
    // answer to an opening, 41 slot commands, 42 an event, 44 the player's watcher check, 51 an
    // opening asked for, 53 a container watcher's check. A mod index outside the loaded mods
    // and a container that is not open are ignored (53 fails with its text); a check the
    // watcher refuses, and slot commands that do not hold, change nothing.
    void ReadModGuiClosePacket(SessionNS::Session& session);
    void ReadModGuiStatePacket(SessionNS::Session& session);
    void ReadSlotCommandsPacket(SessionNS::Session& session);
    void ReadModGuiEventPacket(SessionNS::Session& session);
    void ReadPlayerDataWatcherCheckPacket(SessionNS::Session& session);
    void ReadOpenGuiRemotePacket(SessionNS::Session& session);
    void ReadModGuiDataWatcherCheckPacket(SessionNS::Session& session);
    // The item UIs (16-19, 21, 22), acting on the session's container: 16 a click, 17 a window
    // closed, 18 a split (at most as many entries as the bytes hold and a UI has slots), 19 a
    // refusal seen, 21 a block clicked, 22 a UI's action. Server-bound 20 is never sent by the
    // client: it is refused (it could take or clear held items).
    void ReadBlockUiOperationPacket(SessionNS::Session& session);
    void ReadCloseBlockUiPacket(SessionNS::Session& session);
    void ReadBlockUiPositionsPacket(SessionNS::Session& session);
    void ReadBlockUiClosedPacket(SessionNS::Session& session);
    void ReadClickBlockPacket(SessionNS::Session& session);
    void ReadBlockUiActionPacket(SessionNS::Session& session);
    // The portals: 33 travel to a listed portal and 34 rename the portal the map was opened at.
    // Each acts only while the session's map (item UI 14) is open -- the server opened it from a
    // portal door and closes it when the player walks away -- and closes it; 33 only to a portal
    // of the world's list, 34 only on the map's own portal, by its owner, an operator or anyone
    // while it has none, with a name MapMarkerList accepts. A refusal changes nothing and is
    // counted (RefusedPortalRequests).
    void ReadMapMarkerTeleportPacket(SessionNS::Session& session);
    void ReadMapMarkerEditPacket(SessionNS::Session& session);
    // 27 a typed line (a packet string of at most 255 bytes) from a session whose player is in
    // game, and 30 a player-list request from a session in game, to the chat; read and dropped
    // without one.
    void ReadChatPacket(SessionNS::Session& session);
    void ReadPlayerListRequestPacket(SessionNS::Session& session);
    // 29 (empty): the client asks for its finished advancements. It fires "open_advance_ui" for
    // the session's player, and the player sync answers with client-bound 67 once a tick
    // however many came (a flood costs no more than one request).
    void ReadAdvancementRequestPacket(SessionNS::Session& session);
    // 32 the backpack's sort button: the 40 backpack cells after the hot bar sorted and merged,
    // once a tick per session (more are dropped and counted in DroppedSorts).
    void ReadSortBackpackPacket(SessionNS::Session& session);
    // 23 and 45, the discarded rows: read whole and checked; nothing is done with them.
    void ReadDiscardedPacket(SessionNS::Session& session);
    void ReadPlaceWirePacket(SessionNS::Session& session);
    void ReadRemoveWirePacket(SessionNS::Session& session);
    // Rows this game's client never sends (13 a legacy placement, 20 a held-item action): read
    // whole, then refused with their text and logged; nothing is placed, taken or cleared.
    void ReadRefusedPacket(SessionNS::Session& session);
    // 12 a dig (update, stop, finish) through the server's dig list; 43 a front or wall placed
    // from a backpack cell and 31 the held axe used on a front (a cell outside the hot bar
    // fails the packet), through the block actions. All act only for the session's player.
    void ReadDigPacket(SessionNS::Session& session);
    void ReadPlaceBlockPacket(SessionNS::Session& session);
    void ReadUseToolOnBlockPacket(SessionNS::Session& session);
    // 24 the held item used on an NPC (slot, NPC entity id, kind: 2 milk, 3 stew, 4 shears), sent
    // by the client's right click on an NPC in reach: a cell outside the hot bar fails the
    // packet; the NPC server checks the NPC, the reach and the item.
    void ReadUseItemOnNpcPacket(SessionNS::Session& session);
    // 26 the held item eaten (varint hot-bar cell), sent by the client's right click with an
    // eatable item: a cell outside the hot bar fails the packet; the player server checks the
    // rest (PlayerServer::ConsumeHeldItem), and the session is answered with 59.
    void ReadUseHeldItemPacket(SessionNS::Session& session);
    // 25 the held item thrown (varint hot-bar cell, float angle in radians), sent by the client's
    // right click with a throwable item: a cell outside the hot bar or an angle that is no number
    // fails the packet; the player server checks the rest (PlayerServer::ThrowHeldItem).
    void ReadShootHeldItemPacket(SessionNS::Session& session);

    // 52: a mod's own message (net/modpackets.h) from a session in game, within the session's
    // budget for the tick, to the mod's first server-bound reader. An index naming no loaded mod,
    // a session over its budget or without a player drop it (read whole); a payload over the
    // limit fails the packet.
    void ReadModServerBoundPacket(SessionNS::Session& session);
    // Where 52 goes (not owned; null: read and dropped).
    void SetModPackets(ModPacketReceiver* receiver) { m_modPackets = receiver; }
    // Once per server tick, before the network's update: every session's share of mod packets
    // starts again.
    void BeginTick() { ++m_tick; }
    // Mod packets dropped: over a budget, or naming no loaded mod.
    uint64_t DroppedModPackets() const { return m_droppedModPackets; }

    // The server world's block systems (not owned; null: 12 and 43 are read and dropped).
    void SetBlockSystems(BlockNS::ActionServer* actions, ServerDigList* digs)
    {
        m_actions = actions;
        m_digs = digs;
    }
    // The server's chat (not owned; null: 27 and 30 are read and dropped).
    void SetChat(ChatServer* chat) { m_chat = chat; }
    // The server's NPCs (not owned; null: 24 is read and dropped).
    void SetNpcs(NpcNS::NpcServer* npcs) { m_npcs = npcs; }
    // Never-sent rows refused since the reader was made.
    uint64_t RefusedCount() const { return m_refused; }
    // Never-sent NPC and projectile reports (46-50) read whole and refused.
    uint64_t RefusedEntityReports() const { return m_refusedEntityReports; }
    // Travel and rename requests refused (no open map, an unlisted place, a foreign portal, a bad
    // name).
    uint64_t RefusedPortalRequests() const { return m_refusedPortalRequests; }
    // Sort requests past a session's one a tick, dropped.
    uint64_t DroppedSorts() const { return m_droppedSorts; }

private:
    // The session's player when it is in game and has one; otherwise null, and the packet is
    // dropped.
    PlayerNS::Entity* PlayerFor(SessionNS::Session& session);
    // The session's item UIs when its player is in game; otherwise null, and the packet is
    // dropped.
    BuiContainerServer* ItemUIsFor(SessionNS::Session& session);
    [[noreturn]] void RefuseEntityReport();
    // The session's map when the server opened one for it (uis: its item UIs, null when the
    // packet is dropped for want of a player).
    BaseUI* OpenMapFor(SessionNS::Session& session, BuiContainerServer*& uis);
    void RefusePortalRequest();

    SessionNS::SessionServer* m_sessions;
    std::array<Handler, ServerBoundId::COUNT> m_handlers{};
    int32_t m_currentId = 0;
    bool m_dropAfterRead = false;
    BlockNS::ActionServer* m_actions = nullptr;
    ServerDigList* m_digs = nullptr;
    NpcNS::NpcServer* m_npcs = nullptr;
    ChatServer* m_chat = nullptr;
    uint64_t m_refused = 0;
    uint64_t m_refusedEntityReports = 0;
    uint64_t m_refusedPortalRequests = 0;
    ModPacketReceiver* m_modPackets = nullptr;
    uint64_t m_tick = 0;
    uint64_t m_droppedModPackets = 0;
    uint64_t m_droppedSorts = 0;
};
