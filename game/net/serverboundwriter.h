#pragma once
// ServerBoundPacketWriter: the client's writer of server-bound packets. Every packet goes to the
// session of the client's network connection; while there is none (not connected), nothing is
// written and the operations answer false.
#include <cstddef>
#include <cstdint>
#include <string>

#include "itemui/buipackets.h"
#include "net/packetlayer.h"

class Account;
struct DigPacket;
class SlotCommandQueue;
namespace PlayerNS {
class Entity;
}
namespace Kelvane {
class NetworkClient;
}

class ServerBoundPacketWriter : public PacketWriter {
public:
    // The client's connection (not owned; it outlives the writer).
    explicit ServerBoundPacketWriter(Kelvane::NetworkClient* client) : m_client(client) {}

    // 1: the game's version, the protocol number and the loaded mods ({mod id: [side, digest]}).
    bool WriteHandshakePacket(const std::string& version, int32_t protocolNumber, const std::string& modList);
    // 1 with this game's version, protocol number and loaded mods.
    bool WriteHandshakePacket();
    // 2: the name to play under.
    bool WriteLoginPacket(const std::string& playerName);
    // 3: the view's centre (units).
    bool WriteViewCenterPacket(int32_t x, int32_t y);
    // 4: a section was taken in.
    bool WriteSectionReceivedPacket(int32_t sx, int32_t sy);
    // 5: the account to join with.
    bool WriteJoinPacket(const Account& account);
    // 6: the local player's motion: f64 x; f64 y; f32 speedX; f32 speedY.
    bool WritePlayerMotionPacket(double x, double y, double speedX, double speedY);
    bool WritePingAnswerPacket();
    // 8: one client-sent property of the local player: varint index; its value.
    bool WritePlayerPropertyPacket(const PlayerNS::Entity& player, int32_t index);
    // 9: the view's size (units) and the client's inset value.
    bool WriteViewSizePacket(int32_t width, int32_t height, int32_t clientValue);
    // 10: the aim angle (f32).
    bool WritePlayerMouseAnglePacket(float mouseAngle);
    // 11: a tool use (varint actionId).
    bool WritePlayerToolUsePacket(int32_t actionId);
    // 28: the answer to a heartbeat.
    bool WriteHeartbeatAnswerPacket();
    // 35, 36: the password of a registration or a login; empty cancels.
    bool WriteRegistrationPasswordPacket(const std::string& password);
    bool WriteLoginPasswordPacket(const std::string& password);
    // 33: travel to the portal at (xi, yi); 34: rename the portal at (x, y) (net/portalpackets.h).
    bool WriteMapMarkerTeleportPacket(int32_t xi, int32_t yi);
    bool WriteMapMarkerEditPacket(int32_t x, int32_t y, const std::string& name, int32_t color);
    // 27: a typed line (chat or a command); nothing is written for a line longer than
    // MAX_CHAT_BYTES (false).
    static constexpr size_t MAX_CHAT_BYTES = 255;
    bool WriteChatPacket(const std::string& line);
    // 30: the player list is wanted.
    bool WritePlayerListRequestPacket();
    // 29 (empty): the client asks for its finished advancements (the screen opened).
    bool WriteAdvancementRequestPacket();
    // 37: byte kind (1 landed, 2 hit a ceiling); f64 x; f64 y.
    bool WritePlayerLandingPacket(int32_t kind, double x, double y);
    // 12: varint x, varint y, byte front, varint mode; mode 0 then varint cell, float32 speed,
    // varint silkTouch, varint fortune.
    bool WriteDigPacket(const DigPacket& packet);
    // 43: varint x, varint y, varint cell, byte front, varint block id, varint facing.
    bool WritePlaceBlockPacket(int32_t x, int32_t y, int32_t cell, bool front, int32_t blockId, int32_t facing);
    // 31: the axe held in the cell (a hot-bar cell) used on the front at the unit.
    bool WriteUseToolOnBlockPacket(int32_t x, int32_t y, int32_t cell);
    // 14: a wire of the id (1-4) from the backpack cell at the unit; 15: the held cutter's cut.
    bool WritePlaceWirePacket(int32_t x, int32_t y, int32_t cell, int32_t wireId);
    bool WriteRemoveWirePacket(int32_t x, int32_t y, int32_t cell);
    // 24: the item of the hot-bar cell used on the NPC of the server's id: varint cell, varint NPC
    // id, varint kind (2 milk, 3 stew, 4 shears).
    bool WriteUseItemOnNpcPacket(int32_t cell, int32_t npcId, int32_t kind);
    // 26: the held item of a hot-bar cell eaten.
    bool WriteUseHeldItemPacket(int32_t cell);
    // 25: the held item of a hot-bar cell thrown: varint cell, float32 angle (radians).
    bool WriteShootHeldItemPacket(int32_t cell, float angle);

    // ---- scripted containers (a container is its mod's index and its key) -------------------
    // 39: the client closed the container.
    bool WriteModGuiClosePacket(int32_t modIndex, int32_t key);
    // 40: the client's answer to an opening: byte opened.
    bool WriteModGuiStatePacket(int32_t modIndex, int32_t key, bool opened);
    // 41: the slot commands of the queue (its wire form).
    bool WriteSlotCommandsPacket(const SlotCommandQueue& queue);
    // 42: a GUI event for the server's container: varint event id, string text.
    bool WriteModGuiEventPacket(int32_t modIndex, int32_t key, int32_t eventId, const std::string& text);
    // 44: the player's check batch as bytes.
    bool WritePlayerDataWatcherCheckPacket(const Kelvane::ByteStream& batch);
    // 51: asks the server to open a container: varint b, varint c after the key.
    bool WriteOpenGuiRemotePacket(int32_t modIndex, int32_t key, int32_t b, int32_t c);
    // 53: a container watcher's check batch as bytes.
    bool WriteModGuiDataWatcherCheckPacket(int32_t modIndex, int32_t key, const Kelvane::ByteStream& batch);
    // ---- the item UIs (net/itemuipackets.cpp) ----------------------------------------------------
    // 16: varint gui id, slot, click type, flags.
    bool WriteBlockUiOperationPacket(int32_t guiId, int32_t slot, int32_t type, int32_t flags);
    // 17: the window of a UI closed.
    bool WriteCloseBlockUiPacket(int32_t guiId);
    // 18: varint gui id, varint total, varint n, n x {int32 slot, int32 count}.
    bool WriteBlockUiPositionsPacket(int32_t guiId, int32_t total, const SplitList& list);
    // 19: the refusal (client-bound 54) was seen.
    bool WriteBlockUiClosedPacket(int32_t guiId);
    // 21: a click on the block at the unit.
    bool WriteClickBlockPacket(int32_t x, int32_t y);
    // 22: varint gui id, varint a, varint b.
    bool WriteBlockUiActionPacket(int32_t guiId, int32_t a, int32_t b);
    // 52: a mod's own message (net/modpackets.h): the mod's index and every byte of the payload.
    bool WriteModPacket(int32_t modIndex, const Kelvane::ByteStream& payload);
    // 32: the backpack's sort button (no body).
    bool WriteSortBackpackPacket();

    // The session packets go to, or null.
    Kelvane::SessionEntity* Target() const;

private:
    template <class F>
    bool Write(int32_t id, F&& fill);

    Kelvane::NetworkClient* m_client;
};
