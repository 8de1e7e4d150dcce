#pragma once
// ClientBoundPacketReader: the client's reader of client-bound packets 1 to 97. Every id has a row.
// The connection's rows (2 login accepted, 4 joined, 9 ping, 64 disconnect, 65 heartbeat, 70 and
// 71 the registration and password windows) act through ClientConnectionEvents, the local
// player's data (5) through the player manager, and the world's rows -- chunks and sections (3,
// 10, 48, 49), cells and liquids (51, 52), the clock (11), the environment (35), the rules (73),
// sounds (18), effects (19, 81, 97) and block animations (58) -- through the client world's ClientWorldSink, and the
// item windows' rows (53-57, 85) through the local player's item-UI container; the players', NPCs',
// projectiles', drops', orbs', trees', tips' and mods' rows through their client managers. Rows 1
// and 36 are empty. A row whose target the reader was not given (a reader without a client world,
// as in tools and tests) is read whole by its shape, checked against the tables and the bytes it
// carries, and dropped (net/clientboundshapes.h), as is a row read by its shape alone.
//
// Nothing the server sends is trusted: a packet whose values cannot be (a count beyond its bytes,
// an id outside its table, a clock or a coordinate that is not a number, an animation of zero
// ticks per frame, bytes after the last field) is logged and dropped whole, before anything of it
// is applied.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/packetids.h"
#include "net/packetlayer.h"
#include "world/worlddata.h"

class BaseContainer;
class BuiContainerClient;
class ClientWorldSink;
class Mod;
class ModPacketReceiver;
class ServerBoundPacketWriter;
namespace PlayerNS {
class Entity;
class PlayerClient;
} // namespace PlayerNS
namespace WorldNS {
class ClientChunkSync;
class Data;
} // namespace WorldNS

// The client's reactions to the connection's packets. Main thread, inside the client's network
// update.
class ClientConnectionEvents {
public:
    virtual ~ClientConnectionEvents() = default;
    // The account the client joins with: client-bound 4 loads its file.
    virtual std::string JoiningAccountName() = 0;
    // Client-bound 2: the server accepted the name.
    virtual void OnLoginSuccess() = 0;
    // Client-bound 4: the world's option of characters kept on the clients. Server-bound 5 with
    // the account follows (unless the account cannot be loaded: then OnDisconnect instead).
    virtual void OnJoined(bool clientSideCharacters) = 0;
    // Client-bound 9: the round trip (ms) the server measured and the player-send interval (the
    // round trip in steps of 120 ms, rounded up). The answer (server-bound 7) is already written.
    virtual void OnPing(int32_t roundTrip, int32_t sendInterval) = 0;
    // The connection ends with a reason to show: client-bound 64, or a failure of the join on the
    // client's side (an account that cannot be loaded). The client shows its disconnected screen.
    virtual void OnDisconnect(const std::string& reason) = 0;
    // Client-bound 65 (its answer, server-bound 28, is already written).
    virtual void OnHeartbeat() = 0;
    // Client-bound 70 and 71: the registration or the password window is to open.
    virtual void OnOpenRegistration() = 0;
    virtual void OnOpenPasswordInput() = 0;
    // Client-bound 5 made the local player: the game begins (the camera centres on the player).
    virtual void OnEnterGame(PlayerNS::Entity& localPlayer) = 0;
    // Client-bound 63 placed the local player (already moved, its speeds zeroed, dying ended):
    // the camera goes straight to it, the blocks are drawn anew and the death display goes.
    virtual void OnLocalPlayerPlaced(PlayerNS::Entity& /*localPlayer*/) {}
    // Client-bound 60: a line the server tells the player (a damaged file it restored, a chunk it
    // generated again, a player who left), shown on the screen.
    virtual void OnChatLine(const std::string& /*line*/) {}
    // Client-bound 68: the player list's JSON text (an array of {"name", "ping"} objects).
    virtual void OnPlayerList(const std::string& /*text*/) {}
    // Client-bound 61: the local player is dying (its flag and wait already set). The windows
    // close and the death display counts down to the respawn.
    virtual void OnLocalPlayerDying(PlayerNS::Entity& /*localPlayer*/) {}
    // Client-bound 69: the portal list the server offers from the portal at (x, y) (the map
    // opens with client-bound 56).
    virtual void OnPortalList(int32_t /*x*/, int32_t /*y*/, const std::vector<WorldNS::Portal>& /*portals*/) {}
};

class ClientBoundPacketReader : public PacketReader {
public:
    using Handler = void (ClientBoundPacketReader::*)();
    // The most players a client holds: a server that shows more is not followed beyond them.
    static constexpr int32_t MAX_PLAYERS = 4096;

    // What the handlers reach; the client wires it once. Rows whose target is null drop their
    // packets.
    struct Context {
        ClientConnectionEvents* events = nullptr;
        // Answers (server-bound 5, 7, 28).
        ServerBoundPacketWriter* writer = nullptr;
        // The client world: chunks, clock, environment, rules, sounds, block animations. When it
        // is set, the world and chunks below are not used.
        ClientWorldSink* sink = nullptr;
        // Without a sink: the client's copy of the world's description (the clock, the rules)...
        WorldNS::Data* world = nullptr;
        // ... and its chunks (client-bound 3, 10, 48, 49, 51, 52).
        WorldNS::ClientChunkSync* chunks = nullptr;
        // Client-bound 5.
        PlayerNS::PlayerClient* players = nullptr;
        // The local player's item UIs: client-bound 53-57 and 85.
        BuiContainerClient* itemUIs = nullptr;
        // The mods' own messages: client-bound 95.
        ModPacketReceiver* modPackets = nullptr;
    };

    explicit ClientBoundPacketReader(const Context& context);

    Result ReadPacket(unsigned packetId, Kelvane::SessionEntity& entity, Kelvane::ByteStream& body) override;

    // The row of an id (1 to 97): its handler (null outside the table).
    Handler Row(int32_t id) const;
    bool HasRow(int32_t id) const { return Row(id) != nullptr; }
    const Context& GetContext() const { return m_context; }

    // Packets that named a player the client cannot hold (logged and skipped).
    uint64_t SkippedEntities() const { return m_skippedEntities; }

    // The handlers (public for the tests that drive one row).
    void ReadEmptyPacket();
    void ReadLoginSuccessPacket();
    void ReadChunkPacket();
    void ReadJoinedPacket();
    void ReadLocalPlayerDataPacket();
    void ReadPingPacket();
    void ReadWorldClockPacket();
    void ReadDisconnectPacket();
    // 60: one chat line, through the connection's events.
    void ReadChatMessagePacket();
    // 68: the player list's text, through the connection's events.
    void ReadPlayerListPacket();
    void ReadHeartbeatPacket();
    void ReadOpenRegistrationPacket();
    void ReadOpenPasswordInputPacket();
    void ReadSoundPacket();
    void ReadEnvironmentPacket();
    void ReadAnimationPacket();
    void ReadBlockEntityPacket();
    void ReadDropPacket();
    void ReadProjectilePacket();
    // The NPCs (npcs/npcpackets.h): 37-41, 43, 44, 46, 47, 75-78, 92-94 on the client's NPC
    // manager. A packet naming no copy is dropped (logged); a bad one fails.
    void ReadNpcPacket();
    void ReadDigStagePacket();
    // The local player's advancements: 66 sets or clears one bit (an id outside the local set is
    // ignored) and runs the client's advancement hooks; 67 replaces the words (at most as many as
    // the local set has).
    void ReadAdvancementStatePacket();
    void ReadAdvancementSetPacket();
    void ReadWorldRulesPacket();
    // Effects: 19 an effect event (56 bytes; fewer fail the packet with the byte stream's
    // overflow error), 81 a script's effect, 97 an explosion.
    void ReadEffectEventPacket();
    void ReadEffectCreatePacket();
    void ReadExplosionPacket();
    void ReadTextTipPacket();
    // 69: the portal list (net/portalpackets.h), read whole and checked, to the events.
    void ReadPortalListPacket();
    void ReadTipRecordPacket();
    void ReadOrbPacket();
    void ReadTreePacket();
    // The players (net/clientboundplayers.cpp): 6 a player comes into view, 7 it goes, 8 its
    // motion (queued on its snapshot ring), 12 a property, 13 its aim, 42 its tool use; 15, 61
    // and 63 the local player's knock-back, dying and teleport. A packet naming a player this
    // client does not hold is skipped (counted); the local player is neither made nor removed by
    // 6 and 7, nor moved by 8.
    void ReadPlayerAllDataPacket();
    void ReadPlayerRemovePacket();
    void ReadPlayerMotionPacket();
    void ReadPlayerPropertyPacket();
    // 14: one cell of a player's inventories (any player the client holds, the local one too).
    void ReadPlayerItemSlotPacket();
    void ReadPlayerMouseAnglePacket();
    void ReadPlayerToolUsePacket();
    // 16, 17: a change of a player's buff list (the local player's or one the client sees).
    void ReadPlayerBuffPacket();
    // 59: the server handled the local player's eating request.
    void ReadUseHeldItemDonePacket();
    void ReadLocalPlayerSpeedPacket();
    void ReadLocalPlayerDyingPacket();
    void ReadLocalPlayerTeleportPacket();
    // Data watchers and scripted containers: 86 a player's watcher changes, 87 the server opened
    // a container (the local player opens it at its next pre-update), 88 closed it, 89 and 90 the
    // container watcher's changes and full values, 91 its GUI data. A mod index outside the
    // loaded mods throws std::out_of_range; 89, 90 and 91 for a container that is not open (the
    // client closed it while the server wrote) are read past.
    void ReadPlayerDataWatcherChangesPacket();
    void ReadModGuiOpenPacket();
    void ReadModGuiClosePacket();
    void ReadModGuiDataWatcherChangesPacket();
    void ReadModGuiDataWatcherAllPacket();
    void ReadModGuiDetectChangePacket();
    // The item UIs (net/itemuipackets.cpp's rows): 53 a UI closed by the server, 54 a refusal
    // (answered with server-bound 19), 55 a slot mirror, 56 a block UI opened, 57 a value mirror,
    // 85 a mod UI opened. Byte counts are checked against the bytes present and every entry is
    // read before any is applied.
    void ReadCloseBlockUiPacket();
    void ReadBlockUiCloseRequestPacket();
    void ReadBlockUiSlotsPacket();
    void ReadBlockUiOpenPacket();
    void ReadBlockUiValuesPacket();
    void ReadGuiHookDataPacket();
    // 95: a mod's own message (net/modpackets.h) to the mod's first client-bound reader; an
    // index naming no loaded mod is read and dropped, a payload over the limit fails.
    void ReadModClientBoundPacket();
    // A row read by its shape alone (net/clientboundshapes.h): read, checked, dropped.
    void ReadLaterPacket();

private:
    bool CanRun(int32_t id) const;
    // The remote (not local) player of a server id, or null (counted as skipped, logged).
    PlayerNS::Entity* RemotePlayer(int32_t serverId);
    PlayerNS::Entity* LocalPlayer();
    Mod* ModOf(int32_t modIndex) const;
    // Reads a container's mod index and key; the local player's open container of them, or null
    // (player set to the local player, null when there is none).
    BaseContainer* ReadOpenContainer(Kelvane::ByteStream& in, PlayerNS::Entity*& player);
    WorldNS::Data* World() const;
    WorldNS::ClientChunkSync* Chunks() const;

    Context m_context;
    std::array<Handler, ClientBoundId::COUNT> m_handlers{};
    // The id of the packet being read (the chunk rows share one handler).
    int32_t m_currentId = 0;
    // Set by a row that read its packet and drops it (what it acts on is not there).
    bool m_dropAfterRead = false;
    uint64_t m_skippedEntities = 0;
};
