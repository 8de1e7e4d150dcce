/*
 * Builds client-bound packets and hands them to a session. The usual path is one call to
 * WritePacket with the session, a packet id and a lambda that fills the body; packets without a
 * body go through WriteEmptyPacket, and two with a size known beforehand through WriteSmallPacket.
 * Chat to many sessions takes another path: FrameChatLine lays the line out in m_chatFill,
 * FrameFilledChatLine puts the frame header in front of it, and the result is then sent to one
 * session after another. The m_chat fields describe the line framed last, so framing must come
 * before sending.
 */
#include "net/clientboundwriter.h"

#include <cstring>

#include "buffs/buffpackets.h"
#include "content/textfill.h"
#include "containers/basecontainer.h"
#include "containers/datawatcher.h"
#include "net/modpackets.h"
#include "net/packetids.h"
#include "network/kvsession.h"
#include "protocol/kvframe.h"
#include "net/portalpackets.h"
#include "net/worldrules.h"
#include "players/playeritems.h"
#include "players/playerpackets.h"

using Kelvane::ByteStream;
using Kelvane::SessionEntity;

void ClientBoundPacketWriter::WriteLoginSuccessPacket(SessionEntity& session) { WriteEmptyPacket(session, ClientBoundId::LOGIN_SUCCESS); }

void ClientBoundPacketWriter::WriteJoinedPacket(SessionEntity& session, bool clientSideCharacters)
{
    WritePacket(session, ClientBoundId::JOINED, [&](ByteStream& out) { out.WriteBoolean(clientSideCharacters); });
}

void ClientBoundPacketWriter::WriteLocalPlayerDataPacket(SessionEntity& session, const PlayerNS::LocalPlayerData& data)
{
    WritePacket(session, ClientBoundId::LOCAL_PLAYER_DATA, [&](ByteStream& out) { PlayerNS::WriteLocalPlayerData(out, data); });
}

void ClientBoundPacketWriter::WritePingPacket(SessionEntity& session, int32_t roundTrip)
{
    // A fixed four-byte int32, not a varint like the ids in the environment packet, so the reader
    // has to take it in the same form.
    WritePacket(session, ClientBoundId::PING, [&](ByteStream& out) { out.WriteInt32(roundTrip); });
}

void ClientBoundPacketWriter::WriteEnvironmentPacket(SessionEntity& session, int32_t biomeId, int32_t backgroundId,
                                                     double windSpeed, bool isOnWeather, double weatherRate, bool lightning)
{
    // The fields carry no tags, so the reader depends on this order and these widths: two varints,
    // then double, boolean, double, boolean. Adding or moving one changes the packet for both
    // ends.
    WritePacket(session, ClientBoundId::ENVIRONMENT, [&](ByteStream& out) {
        out.WriteVarInt(biomeId);
        out.WriteVarInt(backgroundId);
        out.WriteDouble(windSpeed);
        out.WriteBoolean(isOnWeather);
        out.WriteDouble(weatherRate);
        out.WriteBoolean(lightning);
    });
}

void ClientBoundPacketWriter::WriteWorldRulesPacket(SessionEntity& session, const WorldRules& rules)
{
    WritePacket(session, ClientBoundId::WORLD_RULES, [&](ByteStream& out) {
        out.WriteBoolean(rules.noPvp);
        out.WriteBoolean(rules.noBlowTiles);
        // The template argument fixes the width at one byte, whatever type gameMode has.
        out.Write<uint8_t>(rules.gameMode);
    });
}

void ClientBoundPacketWriter::WriteChatMessagePacket(SessionEntity& session, const std::string& line)
{
    WritePacket(session, ClientBoundId::CHAT_MESSAGE, [&](ByteStream& out) { EntityNS::WritePacketString(out, line); });
}

// Frames the line once and reuses it for the whole list, instead of building the packet anew per
// session. The pointers are dereferenced as they come, so the list must hold no null.
void ClientBoundPacketWriter::WriteChatMessagePacket(const std::vector<SessionEntity*>& sessions, const std::string& line)
{
    if (sessions.empty()) return;
    FrameChatLine(line);
    for (SessionEntity* session : sessions) SendChatFrame(*session);
}

// Places the text kChatHead bytes into m_chatFill, leaving a gap in which the header is written
// later, once its length is known. The view must not point into m_chatFill itself, because the
// resize may move the buffer and the copy would overlap.
void ClientBoundPacketWriter::FrameChatLine(std::string_view line)
{
    // The extra byte is for the zero that ends a packet string. The buffer grows but is not shrunk
    // here, so a later, shorter line reuses it.
    if (m_chatFill.size() < kChatHead + line.size() + 1) m_chatFill.resize(kChatHead + line.size() + 1);
    if (!line.empty()) std::memcpy(m_chatFill.data() + kChatHead, line.data(), line.size());
    FrameFilledChatLine(line.size());
}

// Fills the values into the text directly behind the gap, with no string in between. False means
// that the fill gave no characters and there is no line to send; the overload without values does
// frame an empty line.
bool ClientBoundPacketWriter::FrameChatLine(std::string_view text, std::initializer_list<std::string_view> values)
{
    // The final length is known only after the fill, so the buffer is sized by this bound first.
    // The fill must not write more than that.
    const size_t most = FilledTextMost(text, values);
    if (m_chatFill.size() < kChatHead + most + 1) m_chatFill.resize(kChatHead + most + 1);
    const size_t length = FillInTextAt(reinterpret_cast<char*>(m_chatFill.data() + kChatHead), text, values);
    // Clears the state as well, so that the frame of an earlier line is not taken for this one.
    if (length == 0) {
        m_chatFramed = false;
        m_chatLineLength = 0;
        return false;
    }
    FrameFilledChatLine(length);
    return true;
}

// Expects the text to be in m_chatFill already, starting at kChatHead, with one spare byte behind
// it. On success the finished frame is the m_chatFrameCount bytes from m_chatFrameStart.
void ClientBoundPacketWriter::FrameFilledChatLine(size_t length)
{
    m_chatLineLength = length;
    // Set before the early returns below: they leave the line unframed, yet its text and length
    // are in place for SendChatLineUnframed. The length is compared with the frame limit before it
    // is narrowed to 32 bits, and no frame is made while CurrentSession() gives a session.
    m_chatFramed = false;
    // The frame: its length, the id, the packet string (its length, then the bytes and a zero
    // byte unless it is empty).
    if (length >= Kelvane::kMaxFrameLength || CurrentSession()) return;
    const uint64_t bodyBytes = uint64_t(VarIntSize(ClientBoundId::CHAT_MESSAGE)) +
                               VarIntSize(static_cast<uint32_t>(length)) + (length == 0 ? 0 : length + 1);
    // A line too long for one frame goes the ordinary way, which refuses it.
    if (bodyBytes > Kelvane::kMaxFrameLength) return;
    // The header is built aside because its size n is not known until the three varints are
    // written. All three together must fit in kChatHead bytes.
    uint8_t head[kChatHead];
    size_t n = 0;
    const auto varint = [&](uint32_t v) {
        while (v >= 0x80) {
            // The cast keeps the low seven bits and the mark that more bytes follow: 300 becomes
            // 0xAC, then 0x02.
            head[n++] = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        head[n++] = static_cast<uint8_t>(v);
    };
    varint(static_cast<uint32_t>(bodyBytes));
    varint(static_cast<uint32_t>(ClientBoundId::CHAT_MESSAGE));
    varint(static_cast<uint32_t>(length));
    // The header is set flush against the text, so the text need not move. With one byte for each
    // varint n is 3, and the frame starts 3 bytes before kChatHead.
    m_chatFrameStart = kChatHead - n;
    std::memcpy(m_chatFill.data() + m_chatFrameStart, head, n);
    // The buffer may still hold bytes of a longer earlier line, so the zero is written each time.
    // For an empty line it is not counted below.
    m_chatFill[kChatHead + length] = 0;
    // For the 5-byte line above this is 3 + 6 = 9: the length byte and the 8 bytes it announces.
    m_chatFrameCount = n + (length == 0 ? 0 : length + 1);
    m_chatFramed = true;
}

// The ordinary way for a line that got no frame. It rebuilds the string from m_chatFill and
// m_chatLineLength, so the buffer must still hold the line of the last FrameChatLine call.
void ClientBoundPacketWriter::SendChatLineUnframed(SessionEntity& session)
{
    WriteChatMessagePacket(session, std::string(reinterpret_cast<const char*>(m_chatFill.data() + kChatHead), m_chatLineLength));
}

void ClientBoundPacketWriter::WritePlayerListPacket(SessionEntity& session, const std::string& text)
{
    WritePacket(session, ClientBoundId::PLAYER_LIST, [&](ByteStream& out) { EntityNS::WritePacketString(out, text); });
}

void ClientBoundPacketWriter::WriteTextTipPacket(SessionEntity& session, const std::string& text, double x, double y,
                                                 uint8_t red, uint8_t green, uint8_t blue)
{
    // The same order as the kTextTip shape: string, two doubles, three bytes. ReadAndCheck refuses
    // coordinates that are not finite when it reads that shape.
    WritePacket(session, ClientBoundId::TEXT_TIP, [&](ByteStream& out) {
        EntityNS::WritePacketString(out, text);
        out.WriteDouble(x);
        out.WriteDouble(y);
        out.Write<uint8_t>(red);
        out.Write<uint8_t>(green);
        out.Write<uint8_t>(blue);
    });
}

void ClientBoundPacketWriter::WritePortalListPacket(SessionEntity& session, int32_t x, int32_t y,
                                                   const std::vector<WorldNS::Portal>& portals)
{
    WritePacket(session, ClientBoundId::PORTAL_LIST, [&](ByteStream& out) { PortalPackets::WritePortalList(out, x, y, portals); });
}

void ClientBoundPacketWriter::WriteDisconnectPacket(SessionEntity& session, const std::string& reason)
{
    WritePacket(session, ClientBoundId::DISCONNECT, [&](ByteStream& out) { EntityNS::WritePacketString(out, reason); });
}

void ClientBoundPacketWriter::WriteHeartbeatPacket(SessionEntity& session) { WriteEmptyPacket(session, ClientBoundId::HEARTBEAT); }

void ClientBoundPacketWriter::WriteOpenRegistrationPacket(SessionEntity& session)
{
    WriteEmptyPacket(session, ClientBoundId::OPEN_REGISTRATION);
}

void ClientBoundPacketWriter::WriteOpenPasswordInputPacket(SessionEntity& session)
{
    WriteEmptyPacket(session, ClientBoundId::OPEN_PASSWORD_INPUT);
}

void ClientBoundPacketWriter::WritePlayerAllDataPacket(SessionEntity& session, const PlayerNS::Entity& player)
{
    WritePacket(session, ClientBoundId::PLAYER_ALL_DATA, [&](ByteStream& out) { PlayerNS::WritePlayerAllData(out, player); });
}

void ClientBoundPacketWriter::WriteUseHeldItemDonePacket(SessionEntity& session)
{
    WriteEmptyPacket(session, PlayerNS::CB_USE_HELD_ITEM_DONE);
}

void ClientBoundPacketWriter::WritePlayerBuffChangePacket(SessionEntity& session, int32_t entityID,
                                                          const BuffChange& change)
{
    // The flag in the change picks the packet id, while WriteBuffChange gets the same change and
    // writes the body for both cases.
    WritePacket(session, change.removed ? ClientBoundId::PLAYER_REMOVE_BUFF : ClientBoundId::PLAYER_ADD_BUFF,
                [&](ByteStream& out) { WriteBuffChange(entityID, change, out); });
}

void ClientBoundPacketWriter::WritePlayerRemovePacket(SessionEntity& session, int32_t entityID)
{
    WritePacket(session, ClientBoundId::PLAYER_REMOVE, [&](ByteStream& out) { PlayerNS::WritePlayerRemove(out, entityID); });
}

void ClientBoundPacketWriter::WritePlayerMotionPacket(SessionEntity& session, const PlayerNS::Entity& player)
{
    // The size given is that of the body: the entity id as a varint plus 24 bytes for two doubles
    // and two floats. For entity 300 that is 2 + 24 = 26. If the fields of the motion record
    // change, this number has to change too.
    WriteSmallPacket(session, ClientBoundId::PLAYER_MOTION, VarIntSize(static_cast<uint32_t>(player.entityID)) + 24,
                     [&](ByteStream& out) { PlayerNS::WritePlayerMotion(out, player); });
}

void ClientBoundPacketWriter::WritePlayerPropertyPacket(SessionEntity& session, const PlayerNS::Entity& player, int32_t index)
{
    WritePacket(session, ClientBoundId::PLAYER_PROPERTY,
                [&](ByteStream& out) { PlayerNS::WritePlayerProperty(out, player, index); });
}

void ClientBoundPacketWriter::WritePlayerItemSlotPacket(SessionEntity& session, int32_t entityID, int32_t kind,
                                                        int32_t slot, const ItemStack* stack)
{
    WritePacket(session, ClientBoundId::PLAYER_ITEM_SLOT,
                [&](ByteStream& out) { PlayerNS::WritePlayerItemSlot(out, entityID, kind, slot, stack); });
}

void ClientBoundPacketWriter::WritePlayerMouseAnglePacket(SessionEntity& session, const PlayerNS::Entity& player)
{
    // Four bytes for the angle on top of the entity id's varint; it has to stay in step with what
    // WritePlayerMouseAngle writes.
    WriteSmallPacket(session, ClientBoundId::PLAYER_MOUSE_ANGLE, VarIntSize(static_cast<uint32_t>(player.entityID)) + 4,
                     [&](ByteStream& out) {
        PlayerNS::WritePlayerMouseAngle(out, PlayerNS::PlayerMouseAngle{player.entityID, player.mouseAngle});
    });
}

// No entity id is passed on, unlike in the tool-use packet, so the packet must go to the session
// of the player it is about.
void ClientBoundPacketWriter::WriteLocalPlayerSpeedPacket(SessionEntity& session, double speedX, double speedY)
{
    WritePacket(session, ClientBoundId::LOCAL_PLAYER_SPEED,
                [&](ByteStream& out) { PlayerNS::WriteLocalPlayerSpeed(out, PlayerNS::LocalPlayerSpeed{speedX, speedY}); });
}

void ClientBoundPacketWriter::WritePlayerToolUsePacket(SessionEntity& session, int32_t entityID, int32_t actionId)
{
    WritePacket(session, PlayerNS::CB_PLAYER_TOOL_USE,
                [&](ByteStream& out) { PlayerNS::WritePlayerToolUse(out, PlayerNS::PlayerToolUse{entityID, actionId}); });
}

void ClientBoundPacketWriter::WriteLocalPlayerDyingPacket(SessionEntity& session)
{
    WriteEmptyPacket(session, PlayerNS::CB_LOCAL_PLAYER_DYING);
}

void ClientBoundPacketWriter::WriteLocalPlayerTeleportPacket(SessionEntity& session, double x, double y)
{
    // The braces fill the struct by position, so x and y must stay in the order of its members.
    WritePacket(session, PlayerNS::CB_LOCAL_PLAYER_TELEPORT,
                [&](ByteStream& out) { PlayerNS::WriteLocalPlayerTeleport(out, PlayerNS::LocalPlayerTeleport{x, y}); });
}

namespace {

// Writes a varint length and then the bytes, the form that ReadBlock takes apart. An empty stream
// still sends its length of 0, so the reader finds the field in any case.
void WriteBytes(ByteStream& out, const ByteStream& bytes)
{
    out.WriteVarUInt(bytes.Count());
    out.AddBatch(bytes.Data(), bytes.Count());
}

} // namespace

// The changes come already encoded and are copied as one block, so their content is not looked at
// here.
void ClientBoundPacketWriter::WritePlayerDataWatcherChangesPacket(SessionEntity& session, int32_t entityID,
                                                                  const ByteStream& changes)
{
    WritePacket(session, ClientBoundId::PLAYER_DATA_WATCHER_CHANGES, [&](ByteStream& out) {
        out.WriteVarInt(entityID);
        WriteBytes(out, changes);
    });
}

void ClientBoundPacketWriter::WriteModGuiOpenPacket(SessionEntity& session, int32_t modIndex, int32_t key, int32_t b,
                                                    int32_t c)
{
    WritePacket(session, ClientBoundId::MOD_GUI_OPEN, [&](ByteStream& out) {
        out.WriteVarInt(modIndex);
        out.WriteVarInt(key);
        out.WriteVarInt(b);
        out.WriteVarInt(c);
    });
}

void ClientBoundPacketWriter::WriteModGuiClosePacket(SessionEntity& session, int32_t modIndex, int32_t key)
{
    WritePacket(session, ClientBoundId::MOD_GUI_CLOSE, [&](ByteStream& out) {
        out.WriteVarInt(modIndex);
        out.WriteVarInt(key);
    });
}

void ClientBoundPacketWriter::WriteModGuiDataWatcherChangesPacket(SessionEntity& session, int32_t modIndex, int32_t key,
                                                                  const ByteStream& changes)
{
    // The changes go out with a length in front, unlike the full watcher in the next method.
    WritePacket(session, ClientBoundId::MOD_GUI_DATA_WATCHER_CHANGES, [&](ByteStream& out) {
        out.WriteVarInt(modIndex);
        out.WriteVarInt(key);
        WriteBytes(out, changes);
    });
}

void ClientBoundPacketWriter::WriteModGuiDataWatcherAllPacket(SessionEntity& session, int32_t modIndex, int32_t key,
                                                              const DataWatcher& watcher)
{
    WritePacket(session, ClientBoundId::MOD_GUI_DATA_WATCHER_ALL, [&](ByteStream& out) {
        out.WriteVarInt(modIndex);
        out.WriteVarInt(key);
        // The watcher writes its own form straight into the body with no length in front, so the
        // reader has to know that form to find its end.
        watcher.WriteAll(out);
    });
}

void ClientBoundPacketWriter::WriteModGuiDetectChangePacket(SessionEntity& session, const BaseContainer& container)
{
    WritePacket(session, ClientBoundId::MOD_GUI_DETECT_CHANGE, [&](ByteStream& out) {
        out.WriteVarInt(container.ModIndex());
        // The container's id stands where the other mod GUI packets have the key, after the mod
        // index.
        out.WriteVarInt(container.id);
        // The container appends its data itself and no length is added here, so the reading side
        // must consume exactly what GuiDataWriter wrote.
        container.GuiDataWriter(out);
    });
}

void ClientBoundPacketWriter::WriteModPacket(SessionEntity& session, int32_t modIndex, const ByteStream& payload)
{
    // The layout of the index and payload is left to ModPackets::WriteBody, so a change of that
    // form belongs there.
    WritePacket(session, ClientBoundId::MOD_CLIENT_BOUND_PACKET,
                [&](ByteStream& out) { ModPackets::WriteBody(out, modIndex, payload); });
}
