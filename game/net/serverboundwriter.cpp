/*
 * Sends the client's server-bound packets. A method passes a packet id and a lambda that fills the
 * body to Write, which asks Target for the session of the running client and hands both to
 * WritePacket. The order and width of the writes inside a lambda are the wire format, so a change
 * there has to be matched by the server's reader of the same id. A true result means the packet
 * was handed over, not that the server accepted it; the server's answer, where there is one,
 * arrives separately.
 */
#include "net/serverboundwriter.h"

#include "blockactions/clientdiglist.h"

#include "containers/slotcommandqueue.h"
#include "content/loadedmods.h"
#include "net/modpackets.h"
#include "net/packetids.h"
#include "net/portalpackets.h"
#include "network/kvnetworkclient.h"
#include "players/account.h"
#include "players/playerproperties.h"

using Kelvane::ByteStream;

Kelvane::SessionEntity* ServerBoundPacketWriter::Target() const
{
    // The && chain stops early: GetSessionEntity is called only on a client that exists and is
    // running. Everything else gives null, which Write turns into false.
    return m_client && m_client->IsRunning() ? m_client->GetSessionEntity() : nullptr;
}

// The lambdas passed here capture the caller's arguments by reference, so fill has to run before
// this call returns. Keeping it for later sending would read arguments that no longer exist.
template <class F>
bool ServerBoundPacketWriter::Write(int32_t id, F&& fill)
{
    Kelvane::SessionEntity* session = Target();
    // Without a session fill never runs, so nothing is encoded and a caller may call at any time,
    // connected or not.
    if (!session) return false;
    WritePacket(*session, id, std::forward<F>(fill));
    return true;
}

bool ServerBoundPacketWriter::WriteHandshakePacket(const std::string& version, int32_t protocolNumber,
                                                   const std::string& modList)
{
    return Write(ServerBoundId::HANDSHAKE, [&](ByteStream& out) {
        EntityNS::WritePacketString(out, version);
        // The protocol number goes out through WriteInt32, not as a varint like most integers in
        // these bodies, so the reader has to take it with the matching fixed-width read.
        out.WriteInt32(protocolNumber);
        EntityNS::WritePacketString(out, modList);
    });
}

// Fills in this build's own version name and protocol number, plus the loaded-mod manifest dumped
// to text at the moment of the call. The manifest therefore has to be complete before the
// handshake is sent.
bool ServerBoundPacketWriter::WriteHandshakePacket()
{
    return WriteHandshakePacket(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, g_modManifest.Dump(1, "  "));
}

bool ServerBoundPacketWriter::WriteLoginPacket(const std::string& playerName)
{
    return Write(ServerBoundId::LOGIN, [&](ByteStream& out) { EntityNS::WritePacketString(out, playerName); });
}

bool ServerBoundPacketWriter::WriteChatPacket(const std::string& line)
{
    // The limit counts bytes, not characters: a line of 100 three-byte UTF-8 characters counts as
    // 300. A line exactly at the limit passes. A longer one is refused whole, never cut, and its
    // false looks the same as the one for a missing session.
    if (line.size() > MAX_CHAT_BYTES) return false;
    return Write(ServerBoundId::CHAT, [&](ByteStream& out) { EntityNS::WritePacketString(out, line); });
}

bool ServerBoundPacketWriter::WritePlayerListRequestPacket()
{
    return Write(ServerBoundId::PLAYER_LIST_REQUEST, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteViewCenterPacket(int32_t x, int32_t y)
{
    return Write(ServerBoundId::VIEW_CENTER, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
    });
}

bool ServerBoundPacketWriter::WriteSectionReceivedPacket(int32_t sx, int32_t sy)
{
    return Write(ServerBoundId::SECTION_RECEIVED, [&](ByteStream& out) {
        out.WriteVarInt(sx);
        out.WriteVarInt(sy);
    });
}

bool ServerBoundPacketWriter::WriteJoinPacket(const Account& account)
{
    // The account writes its own fields, so the layout of the join body is changed in
    // Account::WriteToPacket, not here.
    return Write(ServerBoundId::JOIN, [&](ByteStream& out) { account.WriteToPacket(out); });
}

bool ServerBoundPacketWriter::WritePingAnswerPacket()
{
    // The id alone is the message, and the body stays empty.
    return Write(ServerBoundId::PING_ANSWER, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteViewSizePacket(int32_t width, int32_t height, int32_t clientValue)
{
    return Write(ServerBoundId::VIEW_SIZE, [&](ByteStream& out) {
        out.WriteVarInt(width);
        out.WriteVarInt(height);
        out.WriteVarInt(clientValue);
    });
}

bool ServerBoundPacketWriter::WriteHeartbeatAnswerPacket()
{
    return Write(ServerBoundId::HEARTBEAT_ANSWER, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteRegistrationPasswordPacket(const std::string& password)
{
    return Write(ServerBoundId::REGISTRATION_PASSWORD, [&](ByteStream& out) { EntityNS::WritePacketString(out, password); });
}

bool ServerBoundPacketWriter::WriteLoginPasswordPacket(const std::string& password)
{
    return Write(ServerBoundId::LOGIN_PASSWORD, [&](ByteStream& out) { EntityNS::WritePacketString(out, password); });
}

bool ServerBoundPacketWriter::WriteMapMarkerTeleportPacket(int32_t xi, int32_t yi)
{
    return Write(ServerBoundId::MAP_MARKER_TELEPORT, [&](ByteStream& out) { PortalPackets::WriteTravel(out, xi, yi); });
}

bool ServerBoundPacketWriter::WriteAdvancementRequestPacket()
{
    return Write(ServerBoundId::ADVANCEMENT_REQUEST, [](ByteStream&) {});
}

bool ServerBoundPacketWriter::WriteMapMarkerEditPacket(int32_t x, int32_t y, const std::string& name, int32_t color)
{
    return Write(ServerBoundId::MAP_MARKER_EDIT, [&](ByteStream& out) { PortalPackets::WriteRename(out, x, y, name, color); });
}

bool ServerBoundPacketWriter::WritePlayerMotionPacket(double x, double y, double speedX, double speedY)
{
    return Write(ServerBoundId::PLAYER_MOTION, [&](ByteStream& out) {
        out.WriteDouble(x);
        out.WriteDouble(y);
        // Speeds are narrowed to 32 bits while the position keeps its doubles. Near 100000 a float
        // can only step by 1/128, about 0.008, which would make a distant player's position
        // visibly coarse.
        EntityNS::WriteF32(out, speedX);
        EntityNS::WriteF32(out, speedY);
    });
}

bool ServerBoundPacketWriter::WritePlayerPropertyPacket(const PlayerNS::Entity& player, int32_t index)
{
    return Write(ServerBoundId::PLAYER_PROPERTY, [&](ByteStream& out) {
        // The index goes first because it selects which value WritePropertyValue encodes; the
        // reader needs it before it can decode the rest. The value is read from the player during
        // the call, so the property has to be set beforehand.
        out.WriteVarInt(index);
        PlayerNS::WritePropertyValue(out, player, index);
    });
}

bool ServerBoundPacketWriter::WritePlayerMouseAnglePacket(float mouseAngle)
{
    return Write(ServerBoundId::PLAYER_MOUSE_ANGLE, [&](ByteStream& out) { out.WriteFloat(mouseAngle); });
}

bool ServerBoundPacketWriter::WritePlayerToolUsePacket(int32_t actionId)
{
    return Write(ServerBoundId::PLAYER_TOOL_USE, [&](ByteStream& out) { out.WriteVarInt(actionId); });
}

bool ServerBoundPacketWriter::WritePlayerLandingPacket(int32_t kind, double x, double y)
{
    return Write(ServerBoundId::PLAYER_LANDING, [&](ByteStream& out) {
        // The cast keeps only the low eight bits, so kind has to lie in 0 to 255: 256 would go out
        // as 0 and -1 as 255.
        out.Write<uint8_t>(static_cast<uint8_t>(kind));
        out.WriteDouble(x);
        out.WriteDouble(y);
    });
}

bool ServerBoundPacketWriter::WriteDigPacket(const DigPacket& p)
{
    return Write(ServerBoundId::DIG, [&](ByteStream& out) {
        out.WriteVarInt(p.x);
        out.WriteVarInt(p.y);
        out.Write<uint8_t>(p.front ? 1 : 0);
        out.WriteVarInt(p.mode);
        // Only an update carries the slot, speed and enchantment values. Any other mode ends after
        // the mode field, so mode has to be written before this branch for the reader to know
        // whether four more fields follow.
        if (p.mode == DigPacket::UPDATE) {
            out.WriteVarInt(p.slot);
            out.WriteFloat(p.speed);
            out.WriteVarInt(p.silkTouch);
            out.WriteVarInt(p.fortune);
        }
    });
}

bool ServerBoundPacketWriter::WriteUseItemOnNpcPacket(int32_t cell, int32_t npcId, int32_t kind)
{
    return Write(ServerBoundId::USE_ITEM_ON_NPC, [&](ByteStream& out) {
        out.WriteVarInt(cell);
        out.WriteVarInt(npcId);
        out.WriteVarInt(kind);
    });
}

// Only the hot-bar cell is sent, not the item, so the server has to look up what the cell holds in
// its own copy of the player.
bool ServerBoundPacketWriter::WriteUseHeldItemPacket(int32_t cell)
{
    return Write(ServerBoundId::USE_HELD_ITEM, [&](ByteStream& out) { out.WriteVarInt(cell); });
}

bool ServerBoundPacketWriter::WriteShootHeldItemPacket(int32_t cell, float angle)
{
    return Write(ServerBoundId::SHOOT_HELD_ITEM, [&](ByteStream& out) {
        out.WriteVarInt(cell);
        out.WriteFloat(angle);
    });
}

bool ServerBoundPacketWriter::WriteUseToolOnBlockPacket(int32_t x, int32_t y, int32_t cell)
{
    return Write(ServerBoundId::USE_TOOL_ON_BLOCK, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
        out.WriteVarInt(cell);
    });
}

bool ServerBoundPacketWriter::WritePlaceWirePacket(int32_t x, int32_t y, int32_t cell, int32_t wireId)
{
    return Write(ServerBoundId::PLACE_WIRE, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
        out.WriteVarInt(cell);
        out.WriteVarInt(wireId);
    });
}

bool ServerBoundPacketWriter::WriteRemoveWirePacket(int32_t x, int32_t y, int32_t cell)
{
    return Write(ServerBoundId::REMOVE_WIRE, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
        out.WriteVarInt(cell);
    });
}

// Five of the arguments are plain int32_t, so swapping two of them at a call still compiles. On
// the wire front sits between cell and blockId, as one byte: 1 for a front, 0 for a wall.
bool ServerBoundPacketWriter::WritePlaceBlockPacket(int32_t x, int32_t y, int32_t cell, bool front, int32_t blockId,
                                                   int32_t facing)
{
    return Write(ServerBoundId::PLACE_BLOCK, [&](ByteStream& out) {
        out.WriteVarInt(x);
        out.WriteVarInt(y);
        out.WriteVarInt(cell);
        out.Write<uint8_t>(front ? 1 : 0);
        out.WriteVarInt(blockId);
        out.WriteVarInt(facing);
    });
}

namespace {

// The length goes ahead of the bytes so the reader knows where the batch ends: 5 bytes go out as
// the length 5 and then the bytes themselves. An empty batch still sends its zero length.
void WriteBytes(ByteStream& out, const ByteStream& bytes)
{
    out.WriteVarUInt(bytes.Count());
    out.AddBatch(bytes.Data(), bytes.Count());
}

// Names a container by mod index, then key. The container packets below share it and call it
// before their own fields, so a change of order here changes all of them together.
void WriteGui(ByteStream& out, int32_t modIndex, int32_t key)
{
    out.WriteVarInt(modIndex);
    out.WriteVarInt(key);
}

} // namespace

bool ServerBoundPacketWriter::WriteModGuiClosePacket(int32_t modIndex, int32_t key)
{
    return Write(ServerBoundId::MOD_GUI_CLOSE, [&](ByteStream& out) { WriteGui(out, modIndex, key); });
}

bool ServerBoundPacketWriter::WriteModGuiStatePacket(int32_t modIndex, int32_t key, bool opened)
{
    return Write(ServerBoundId::MOD_GUI_STATE, [&](ByteStream& out) {
        WriteGui(out, modIndex, key);
        out.WriteBoolean(opened);
    });
}

// The queue comes in as const, so sending is not what empties it. After a true result the caller
// has to drop the sent commands itself, or the next call would send them again.
bool ServerBoundPacketWriter::WriteSlotCommandsPacket(const SlotCommandQueue& queue)
{
    return Write(ServerBoundId::SLOT_COMMANDS, [&](ByteStream& out) { queue.Write(out); });
}

bool ServerBoundPacketWriter::WriteModGuiEventPacket(int32_t modIndex, int32_t key, int32_t eventId, const std::string& text)
{
    return Write(ServerBoundId::MOD_GUI_EVENT, [&](ByteStream& out) {
        WriteGui(out, modIndex, key);
        out.WriteVarInt(eventId);
        EntityNS::WritePacketString(out, text);
    });
}

// No container is named, because the batch concerns the session's own player; the container form
// below puts the mod index and key in front.
bool ServerBoundPacketWriter::WritePlayerDataWatcherCheckPacket(const ByteStream& batch)
{
    return Write(ServerBoundId::PLAYER_DATA_WATCHER_CHECK, [&](ByteStream& out) { WriteBytes(out, batch); });
}

// This only asks: true means the request went out, not that a container opened.
bool ServerBoundPacketWriter::WriteOpenGuiRemotePacket(int32_t modIndex, int32_t key, int32_t b, int32_t c)
{
    return Write(ServerBoundId::OPEN_GUI_REMOTE, [&](ByteStream& out) {
        WriteGui(out, modIndex, key);
        out.WriteVarInt(b);
        out.WriteVarInt(c);
    });
}

bool ServerBoundPacketWriter::WriteModGuiDataWatcherCheckPacket(int32_t modIndex, int32_t key, const ByteStream& batch)
{
    return Write(ServerBoundId::MOD_GUI_DATA_WATCHER_CHECK, [&](ByteStream& out) {
        WriteGui(out, modIndex, key);
        WriteBytes(out, batch);
    });
}

// The server drops a message whose index names no loaded mod and fails one whose payload is over
// its limit, and neither shows in the result here.
bool ServerBoundPacketWriter::WriteModPacket(int32_t modIndex, const ByteStream& payload)
{
    return Write(ServerBoundId::MOD_SERVER_BOUND_PACKET,
                 [&](ByteStream& out) { ModPackets::WriteBody(out, modIndex, payload); });
}
