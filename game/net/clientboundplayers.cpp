// The client-bound player rows of ClientBoundPacketReader.
#include <cmath>

#include <stdexcept>

#include "buffs/buffpackets.h"
#include "containers/basecontainer.h"
#include "net/clientboundreader.h"
#include "net/clientboundshapes.h"
#include "players/playerclient.h"
#include "players/playeritems.h"
#include "players/playerpackets.h"
#include "players/playerproperties.h"
#include "utils/kvlog.h"

using Kelvane::ByteStream;
using Kelvane::Log;

namespace {

// Reads a float and refuses NaN and the infinities with an error that names the field, so a caller
// can store the result without a test of its own.
float ReadFiniteFloat(ByteStream& in, int32_t id, const char* what)
{
    const float v = in.ReadFloat();
    if (!std::isfinite(v)) throw BadPacketError("client-bound " + std::to_string(id) + ": " + what + " is not a finite number");
    return v;
}

} // namespace

// Finds another player's copy by server id. An id below 1 cannot be valid and throws; an unknown
// id, or the local player's own, is only counted and marked as dropped, and the caller gets null.
// Handlers that go through here therefore never change the local player.
PlayerNS::Entity* ClientBoundPacketReader::RemotePlayer(int32_t serverId)
{
    if (serverId < 1) throw BadPacketError("client-bound " + std::to_string(m_currentId) + ": entity id " + std::to_string(serverId) + " names no entity");
    PlayerNS::Entity* player = m_context.players->FindByServerID(serverId);
    if (player && !player->isLocalPlayer) return player;
    ++m_skippedEntities;
    m_dropAfterRead = true;
    return nullptr;
}

// A missing local player marks the packet as dropped here, so callers only have to return on null.
PlayerNS::Entity* ClientBoundPacketReader::LocalPlayer()
{
    PlayerNS::Entity* player = m_context.players->GetLocalPlayer();
    if (!player) m_dropAfterRead = true;
    return player;
}

// Creates or refreshes a remote player from its full record. The fixed part is read first, as its
// entity id decides whether there is a player to receive the watcher's values that follow it. Both
// ways out without a player skip those values.
void ClientBoundPacketReader::ReadPlayerAllDataPacket()
{
    ByteStream& in = Stream();
    const PlayerNS::PlayerAllData data = PlayerNS::ReadPlayerAllData(in);
    PlayerNS::PlayerClient& players = *m_context.players;
    const PlayerNS::Entity* existing = players.FindByServerID(data.entityID);
    if (existing && existing->isLocalPlayer) {
        ++m_skippedEntities;
        m_dropAfterRead = true;
        in.Skip(in.ReadableCount()); // the watcher's values go with the packet
        return;
    }
    PlayerNS::Entity* player = nullptr;
    // An id that is already known goes on even when the client is full; only a new id needs
    // PlayerCount() below MAX_PLAYERS.
    if (existing || players.PlayerCount() < MAX_PLAYERS)
        player = players.AddRemotePlayer(false, data.entityID, data.uniqueID, data.x, data.y, data.account);
    // Null either because the client is full or because AddRemotePlayer made no player.
    if (!player) {
        ++m_skippedEntities;
        m_dropAfterRead = true;
        Log::ClientWarn("Client-bound 6 names player %d, which this client cannot hold; it is skipped.", data.entityID);
        in.Skip(in.ReadableCount());
        return;
    }
    player->snapshots.Push(data.x, data.y, 0.0, 0.0);
    player->buffs = data.buffs;
    // Has to follow the assignment above, so that the bits are rebuilt for the list just received.
    player->buffs.RebuildBits();
    // The watcher's values are read straight from the stream into the player, which is why the
    // player has to exist by now.
    player->dataWatcher.ReadAll(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
}

// ---- data watchers and scripted containers ------------------------------------------------------

void ClientBoundPacketReader::ReadPlayerDataWatcherChangesPacket()
{
    ByteStream& in = Stream();
    const int32_t id = in.ReadIntVarLen();
    PlayerNS::Entity* local = m_context.players->GetLocalPlayer();
    // The local player is accepted here. It is tested first because RemotePlayer would count its
    // id as skipped and return null.
    PlayerNS::Entity* player = local && local->serverID == id ? local : RemotePlayer(id);
    if (!player) {
        in.Skip(in.ReadableCount());
        return;
    }
    player->dataWatcher.ReadChanges(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
}

// An index that names no mod throws std::out_of_range instead of returning null, so callers use
// the result untested.
Mod* ClientBoundPacketReader::ModOf(int32_t modIndex) const
{
    Mod* mod = PlayerNS::ModOfIndex(modIndex);
    if (!mod) throw std::out_of_range("invalid vector<T> subscript");
    return mod;
}

// Reads the mod index and key that open the scripted container packets and finds the container
// they name. Null means either no local player, which marks the packet as dropped, or a GUI that
// is not open, which does not. The stream then stands just after the key, and the caller has to
// consume the rest in both cases.
BaseContainer* ClientBoundPacketReader::ReadOpenContainer(ByteStream& in, PlayerNS::Entity*& player)
{
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    Mod* mod = ModOf(modIndex);
    player = LocalPlayer();
    if (!player) return nullptr;
    // A negative result means that no open GUI has this mod and key.
    const int i = player->FindOpenGui(mod, key);
    return i < 0 ? nullptr : player->containerElements[static_cast<size_t>(i)].container.get();
}

void ClientBoundPacketReader::ReadModGuiOpenPacket()
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    const int32_t b = in.ReadIntVarLen();
    const int32_t c = in.ReadIntVarLen();
    // The length is checked first, then the mod index, and the player is asked for last, so a bad
    // packet fails whether or not there is a local player.
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    Mod* mod = ModOf(modIndex);
    if (PlayerNS::Entity* player = LocalPlayer()) player->OpenGui(mod, key, b, c, true);
}

void ClientBoundPacketReader::ReadModGuiClosePacket()
{
    ByteStream& in = Stream();
    const int32_t modIndex = in.ReadIntVarLen();
    const int32_t key = in.ReadIntVarLen();
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    Mod* mod = ModOf(modIndex);
    if (PlayerNS::Entity* player = LocalPlayer()) player->CloseGui(mod, key, true);
}

void ClientBoundPacketReader::ReadModGuiDataWatcherChangesPacket()
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = nullptr;
    BaseContainer* container = ReadOpenContainer(in, player);
    if (!container) {
        // A container closed a moment ago: its changes are read past.
        const uint32_t size = in.ReadVarUInt();
        // The changes are preceded by their byte count, so exactly that many are skipped and
        // ExpectEnd can still catch bytes after them. With the container open, ReadChanges starts
        // at that same count.
        in.Skip(size);
    } else {
        container->dataWatcher.ReadChanges(in);
    }
    ClientBoundShapes::ExpectEnd(in, m_currentId);
}

void ClientBoundPacketReader::ReadModGuiDataWatcherAllPacket()
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = nullptr;
    BaseContainer* container = ReadOpenContainer(in, player);
    if (!container) {
        // A container this client closed while the server wrote: its values (the rest of the
        // body) are read past.
        in.Skip(in.ReadableCount());
        return;
    }
    container->dataWatcher.ReadAll(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
}

void ClientBoundPacketReader::ReadModGuiDetectChangePacket()
{
    ByteStream& in = Stream();
    PlayerNS::Entity* player = nullptr;
    BaseContainer* container = ReadOpenContainer(in, player);
    if (!container) {
        // A container this client closed while the server wrote: its GUI data (the rest of the
        // body) are read past.
        in.Skip(in.ReadableCount());
        return;
    }
    container->GuiDataReader(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
}

void ClientBoundPacketReader::ReadPlayerRemovePacket()
{
    ByteStream& in = Stream();
    const int32_t id = PlayerNS::ReadPlayerRemove(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    // RemotePlayer is the guard: an unknown id or the local player's own id does not reach
    // RemoveRemotePlayer.
    if (RemotePlayer(id)) m_context.players->RemoveRemotePlayer(id);
}

void ClientBoundPacketReader::ReadPlayerMotionPacket()
{
    ByteStream& in = Stream();
    const EntityNS::EntityMotion m = PlayerNS::ReadPlayerMotion(in);
    // Tested before the player is looked up, so a motion that is not finite fails the packet even
    // for an unknown id.
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.speedX) || !std::isfinite(m.speedY))
        throw BadPacketError("client-bound 8: the motion is not finite");
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    if (PlayerNS::Entity* player = RemotePlayer(m.entityID)) player->snapshots.Push(m.x, m.y, m.speedX, m.speedY);
}

// Sets one property of any player, the local one included. The index decides how the value is
// read, so it has to be checked before more of the body is touched, and the player has to be found
// first because the value is read directly into it.
void ClientBoundPacketReader::ReadPlayerPropertyPacket()
{
    ByteStream& in = Stream();
    const int32_t id = in.ReadIntVarLen();
    const int32_t index = static_cast<int32_t>(in.ReadVarUInt());
    PlayerNS::Entity* player = m_context.players->FindByServerID(id);
    if (!player) {
        ++m_skippedEntities;
        m_dropAfterRead = true;
        return;
    }
    // An index beyond the table reads nothing; the rest of the packet is not interpreted.
    if (PlayerNS::PropertyTypeOf(index) == PlayerNS::PropertyType::NONE) {
        m_dropAfterRead = true;
        return;
    }
    // The local player's liquid contact is the client's own, computed from its cells each tick: a
    // server's value of it is a round trip old.
    if (index == PlayerNS::PROP_TOUCH_LIQUID_ID && player->isLocalPlayer) {
        // The value is still taken from the stream and then thrown away.
        in.ReadInt32();
        return;
    }
    PlayerNS::ReadPlayerProperty(in, *player, index);
}

void ClientBoundPacketReader::ReadPlayerItemSlotPacket()
{
    ByteStream& in = Stream();
    const PlayerNS::PlayerItemSlot packet = PlayerNS::ReadPlayerItemSlot(in);
    // A kind beyond the four reads nothing more; the rest of the packet is not interpreted.
    if (!PlayerNS::IsPlayerItemKind(packet.kind)) {
        m_dropAfterRead = true;
        return;
    }
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    // An id of 0 or below is not looked up. It ends like an unknown player or a slot that cannot
    // be applied: counted as skipped, but not marked as dropped.
    PlayerNS::Entity* player = packet.entityID > 0 ? m_context.players->FindByServerID(packet.entityID) : nullptr;
    if (!player || !PlayerNS::ApplyPlayerItemSlot(*player, packet)) ++m_skippedEntities;
}

void ClientBoundPacketReader::ReadPlayerMouseAnglePacket()
{
    ByteStream& in = Stream();
    const int32_t id = in.ReadIntVarLen();
    const float angle = ReadFiniteFloat(in, m_currentId, "the aim");
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    // The local player's aim is left alone, since RemotePlayer returns null for it.
    if (PlayerNS::Entity* player = RemotePlayer(id)) player->mouseAngle = angle;
}

void ClientBoundPacketReader::ReadPlayerBuffPacket()
{
    ByteStream& in = Stream();
    // Adding and removing share this handler; the flag tells the reader which of the two bodies to
    // expect.
    const BuffPacket packet = ReadBuffPacket(in, m_currentId == ClientBoundId::PLAYER_ADD_BUFF);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    const int32_t id = static_cast<int32_t>(packet.entityID);
    PlayerNS::Entity* local = m_context.players->GetLocalPlayer();
    PlayerNS::Entity* player = local && local->serverID == id ? local : RemotePlayer(id);
    // A buff this client does not know is logged and dropped by the list's reader.
    if (player && !ApplyBuffPacket(player->buffs, packet.change)) m_dropAfterRead = true;
}

void ClientBoundPacketReader::ReadUseHeldItemDonePacket()
{
    // The body is empty: the packet's arrival is the whole message.
    ClientBoundShapes::ExpectEnd(Stream(), m_currentId);
    if (PlayerNS::Entity* player = LocalPlayer()) player->eatPending = 0;
}

void ClientBoundPacketReader::ReadPlayerToolUsePacket()
{
    ByteStream& in = Stream();
    const PlayerNS::PlayerToolUse use = PlayerNS::ReadPlayerToolUse(in);
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    // Looked up directly and not through RemotePlayer, so the local player's own tool use is
    // applied too.
    PlayerNS::Entity* player = m_context.players->FindByServerID(use.entityID);
    if (!player) {
        ++m_skippedEntities;
        m_dropAfterRead = true;
        return;
    }
    player->actionId = use.actionId;
    player->actionBroadcast = 1;
}

void ClientBoundPacketReader::ReadLocalPlayerSpeedPacket()
{
    ByteStream& in = Stream();
    // Both speeds are read and the length checked before either is stored, so a failing packet
    // leaves the old speed whole.
    const double speedX = ClientBoundShapes::ReadFiniteF64(in, m_currentId, "the speed");
    const double speedY = ClientBoundShapes::ReadFiniteF64(in, m_currentId, "the speed");
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    if (PlayerNS::Entity* player = LocalPlayer()) {
        player->spx = speedX;
        player->spy = speedY;
    }
}

void ClientBoundPacketReader::ReadLocalPlayerDyingPacket()
{
    ClientBoundShapes::ExpectEnd(Stream(), m_currentId);
    PlayerNS::Entity* player = LocalPlayer();
    if (!player) return;
    // The flag and the timer are set before the event, so its receiver sees a player that is
    // already dying.
    player->dying = 1;
    player->deathTimer = PlayerNS::Entity::DEATH_WAIT_TICKS;
    m_context.events->OnLocalPlayerDying(*player);
}

void ClientBoundPacketReader::ReadLocalPlayerTeleportPacket()
{
    ByteStream& in = Stream();
    const double x = ClientBoundShapes::ReadFiniteF64(in, m_currentId, "the position");
    const double y = ClientBoundShapes::ReadFiniteF64(in, m_currentId, "the position");
    ClientBoundShapes::ExpectEnd(in, m_currentId);
    PlayerNS::Entity* player = LocalPlayer();
    if (!player) return;
    player->x = x;
    player->y = y;
    // A teleport stops the player and also ends a death in progress, as the flag and timer below
    // are cleared. The event comes last and so sees the finished state.
    player->spx = player->spy = 0.0;
    player->dying = 0;
    player->deathTimer = 0;
    m_context.events->OnLocalPlayerPlaced(*player);
}
