#pragma once
// ClientBoundPacketWriter: the server's writer of client-bound packets. One per integrated
// server; every server system that sends to a session writes through it. The packets of the
// world (chunks, sections, cells, the clock) are written by the chunk loader through Begin/End
// and their own body functions; the player packets' bodies are the players'.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "net/packetlayer.h"
#include "world/worlddata.h"

class Account;
class BaseContainer;
class DataWatcher;
struct ModUIRecord;
struct WorldRules;
class ItemStack;
namespace PlayerNS {
class Entity;
struct LocalPlayerData;
} // namespace PlayerNS

struct BuffChange;
class ClientBoundPacketWriter : public PacketWriter {
public:
    // 2: the login was accepted.
    void WriteLoginSuccessPacket(Kelvane::SessionEntity& session);
    // 4: the session's view is ready; byte 1 when the world keeps characters on the clients.
    void WriteJoinedPacket(Kelvane::SessionEntity& session, bool clientSideCharacters);
    // 5: the player's own data.
    void WriteLocalPlayerDataPacket(Kelvane::SessionEntity& session, const PlayerNS::LocalPlayerData& data);
    // 6: a player the session sees for the first time.
    void WritePlayerAllDataPacket(Kelvane::SessionEntity& session, const PlayerNS::Entity& player);
    // 16 (addition) or 17 (removal): one change of a player's buff list.
    void WritePlayerBuffChangePacket(Kelvane::SessionEntity& session, int32_t entityID, const BuffChange& change);
    // 59: the session's eating request was handled.
    void WriteUseHeldItemDonePacket(Kelvane::SessionEntity& session);
    // 7: the player left the session's view (or the world).
    void WritePlayerRemovePacket(Kelvane::SessionEntity& session, int32_t entityID);
    // 8: the player's motion record.
    void WritePlayerMotionPacket(Kelvane::SessionEntity& session, const PlayerNS::Entity& player);
    // 12: one property of the player.
    void WritePlayerPropertyPacket(Kelvane::SessionEntity& session, const PlayerNS::Entity& player, int32_t index);
    // 14: one cell of a player's inventories (kind 0 backpack, 1 equipment, 2 ender, 3 trash).
    void WritePlayerItemSlotPacket(Kelvane::SessionEntity& session, int32_t entityID, int32_t kind, int32_t slot,
                                   const ItemStack* stack);
    // 13: the player's aim.
    void WritePlayerMouseAnglePacket(Kelvane::SessionEntity& session, const PlayerNS::Entity& player);
    // 15: the knock-back of the session's own player.
    void WriteLocalPlayerSpeedPacket(Kelvane::SessionEntity& session, double speedX, double speedY);
    // 42: a player's tool use.
    void WritePlayerToolUsePacket(Kelvane::SessionEntity& session, int32_t entityID, int32_t actionId);
    // 61: the session's own player is dying.
    void WriteLocalPlayerDyingPacket(Kelvane::SessionEntity& session);
    // 63: the session's own player was moved to (x, y).
    void WriteLocalPlayerTeleportPacket(Kelvane::SessionEntity& session, double x, double y);
    // 9: int32 round trip (ms) of the last ping.
    void WritePingPacket(Kelvane::SessionEntity& session, int32_t roundTrip);
    // 35: the environment of the session's place: varint biome id, varint background id, f64
    // windSpeed, bool isOnWeather, f64 weatherRate, bool lightning.
    void WriteEnvironmentPacket(Kelvane::SessionEntity& session, int32_t biomeId, int32_t backgroundId, double windSpeed,
                                bool isOnWeather, double weatherRate, bool lightning);
    // 73: bool noPvp, bool noBlowTiles, byte gameMode (0, 1 or 2).
    void WriteWorldRulesPacket(Kelvane::SessionEntity& session, const WorldRules& rules);
    // 60: one chat line.
    void WriteChatMessagePacket(Kelvane::SessionEntity& session, const std::string& line);
    // 60: one chat line to each of the sessions, framed once and copied to each.
    void WriteChatMessagePacket(const std::vector<Kelvane::SessionEntity*>& sessions, const std::string& line);
    // 60 framed once for many sessions: the line (an empty one too), or the language text with
    // each "%s" filled (content/textfill.h) straight into the frame, false with nothing framed
    // when the filled line is empty. SendChatFrame then queues the frame on a session; a frame
    // that cannot go as one (too long, or with a packet open) goes to each session the ordinary
    // way, which refuses it.
    void FrameChatLine(std::string_view line);
    bool FrameChatLine(std::string_view text, std::initializer_list<std::string_view> values);
    // The bytes SendChatFrame queues, for loops over many sessions (null when the line cannot go
    // as one frame); they stay until the next line is framed.
    struct ChatFrame {
        const uint8_t* bytes = nullptr;
        unsigned count = 0;
    };
    ChatFrame HeldChatFrame() const
    {
        if (!m_chatFramed) return {};
        return {m_chatFill.data() + m_chatFrameStart, static_cast<unsigned>(m_chatFrameCount)};
    }
    void SendChatFrame(Kelvane::SessionEntity& session) { SendChatFrame(session, HeldChatFrame()); }
    // The same with the held frame read once by a loop over many sessions.
    void SendChatFrame(Kelvane::SessionEntity& session, const ChatFrame& frame)
    {
        Kelvane::Session* engine = session.GetSession();
        if (frame.bytes && engine) engine->sendStream.AddBatch(frame.bytes, frame.count);
        else SendChatLineUnframed(session);
    }
    // 68: the player list's JSON text (net/playerlist.h).
    void WritePlayerListPacket(Kelvane::SessionEntity& session, const std::string& text);
    // A floating text centred on the pixel position, in the colour.
    void WriteTextTipPacket(Kelvane::SessionEntity& session, const std::string& text, double x, double y, uint8_t red,
                            uint8_t green, uint8_t blue);
    // 69: the portal list offered from the portal at (x, y) (net/portalpackets.h).
    void WritePortalListPacket(Kelvane::SessionEntity& session, int32_t x, int32_t y,
                               const std::vector<WorldNS::Portal>& portals);
    // 95: a mod's own message (net/modpackets.h): the mod's index and every byte of the payload.
    void WriteModPacket(Kelvane::SessionEntity& session, int32_t modIndex, const Kelvane::ByteStream& payload);
    // 64: the text of the reason the session is closed for.
    void WriteDisconnectPacket(Kelvane::SessionEntity& session, const std::string& reason);
    // 65: a heartbeat.
    void WriteHeartbeatPacket(Kelvane::SessionEntity& session);
    // 70, 71: the client is to register, or to give its password.
    void WriteOpenRegistrationPacket(Kelvane::SessionEntity& session);
    void WriteOpenPasswordInputPacket(Kelvane::SessionEntity& session);

    // ---- data watchers and scripted containers (a container is its mod's index and its key) --
    // 86: varint entityID, then the player's watcher changes as bytes (varint length, the batch).
    void WritePlayerDataWatcherChangesPacket(Kelvane::SessionEntity& session, int32_t entityID,
                                             const Kelvane::ByteStream& changes);
    // 87: the server opened the container: varint mod index, varint key, varint b, varint c.
    void WriteModGuiOpenPacket(Kelvane::SessionEntity& session, int32_t modIndex, int32_t key, int32_t b, int32_t c);
    // 88: the server closed it.
    void WriteModGuiClosePacket(Kelvane::SessionEntity& session, int32_t modIndex, int32_t key);
    // 89: the container watcher's changes as bytes.
    void WriteModGuiDataWatcherChangesPacket(Kelvane::SessionEntity& session, int32_t modIndex, int32_t key,
                                             const Kelvane::ByteStream& changes);
    // 90: every value of the container's watcher.
    void WriteModGuiDataWatcherAllPacket(Kelvane::SessionEntity& session, int32_t modIndex, int32_t key,
                                         const DataWatcher& watcher);
    // 91: the container's dirty GUI data as one block.
    void WriteModGuiDetectChangePacket(Kelvane::SessionEntity& session, const BaseContainer& container);
    // ---- the item UIs (net/itemuipackets.cpp) ----------------------------------------------------
    // 53: the server closed the UI; 54: an operation on it was refused (its mirror went first);
    // 56: a block UI was opened.
    void WriteCloseBlockUiPacket(Kelvane::SessionEntity& session, int32_t guiId);
    void WriteBlockUiCloseRequestPacket(Kelvane::SessionEntity& session, int32_t guiId);
    void WriteBlockUiOpenPacket(Kelvane::SessionEntity& session, int32_t guiId);
    // 55 and 57: varint gui id, varint byte count, the entries.
    void WriteBlockUiSlotsPacket(Kelvane::SessionEntity& session, int32_t guiId, const Kelvane::ByteStream& entries);
    void WriteBlockUiValuesPacket(Kelvane::SessionEntity& session, int32_t guiId, const Kelvane::ByteStream& entries);
    // 85: varint gui id, the 72-byte mod-UI record.
    void WriteGuiHookDataPacket(Kelvane::SessionEntity& session, int32_t guiId, const ModUIRecord& record);

private:
    // The framed line the ordinary way (without a frame, or to a session without a connection).
    [[gnu::noinline]] void SendChatLineUnframed(Kelvane::SessionEntity& session);
    // Frames the line of length bytes filled in at kChatHead of m_chatFill.
    void FrameFilledChatLine(size_t length);

    // Room for the frame's three varints before the line.
    static constexpr size_t kChatHead = 15;
    // The frame of a chat line said to many sessions, built once a line: the line is filled in at
    // kChatHead, its head written just before it.
    std::vector<uint8_t> m_chatFill;
    size_t m_chatFrameStart = 0;
    size_t m_chatFrameCount = 0;
    size_t m_chatLineLength = 0;
    bool m_chatFramed = false;
};
