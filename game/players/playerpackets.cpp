/*
 * Turns player state into packet bodies and back. The bytes carry no field names, so each reader
 * must take the fields in the order and encoding its writer used. The local player's data passes
 * through a LocalPlayerData in both directions: filled from the entity and written on one side,
 * read and then applied to the entity AddRemotePlayer returns on the other. Reading is kept apart
 * from applying, so a body that fails to read has changed no player.
 */
#include "players/playerpackets.h"

#include <cmath>
#include <stdexcept>

#include "players/playerclient.h"
#include "players/playeritems.h"
#include "players/playerproperties.h"

namespace PlayerNS {

// Only the backpack and equipment cells are taken along; the ender, cursor and trash inventories
// are not part of this data.
LocalPlayerData LocalPlayerDataOf(const Entity& player)
{
    LocalPlayerData d;
    d.entityID = player.entityID;
    d.uniqueID = player.uniqueID;
    d.account = player.account;
    d.x = player.x;
    d.y = player.y;
    for (int i = 0; i < LocalPlayerData::BACKPACK_SLOTS; ++i) d.backpack[i] = player.backpackInventory->GetSlot(i)->GetStack();
    for (int i = 0; i < LocalPlayerData::EQUIPMENT_SLOTS; ++i)
        d.equipment[i] = player.equipmentInventory->GetSlot(i)->GetStack();
    d.gameMode = player.gameMode;
    d.commandGameMode = player.commandGameMode;
    d.op = player.op;
    return d;
}

void WriteLocalPlayerData(Kelvane::ByteStream& stream, const LocalPlayerData& data)
{
    stream.WriteVarInt(data.entityID);
    stream.WriteVarUInt(data.uniqueID);
    data.account.WriteToPacket(stream);
    stream.WriteDouble(data.x);
    stream.WriteDouble(data.y);
    // The array lengths are not sent, only the number of filled cells, so both sides must agree on
    // BACKPACK_SLOTS and EQUIPMENT_SLOTS.
    WriteStacksAsLegacySlots(stream, data.backpack.data(), LocalPlayerData::BACKPACK_SLOTS);
    WriteStacksAsLegacySlots(stream, data.equipment.data(), LocalPlayerData::EQUIPMENT_SLOTS);
    stream.WriteVarInt(data.gameMode);
    stream.WriteVarInt(data.commandGameMode);
    stream.WriteVarInt(data.op);
}

LocalPlayerData ReadLocalPlayerData(Kelvane::ByteStream& stream)
{
    LocalPlayerData d;
    d.entityID = stream.ReadIntVarLen();
    d.uniqueID = stream.ReadVarUInt();
    d.account.ReadFromPacket(stream);
    d.x = stream.ReadDouble();
    d.y = stream.ReadDouble();
    // Any eight bytes can decode to NaN or infinity, so the position is checked here, before the
    // slot arrays are read and before an entity can be placed there.
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) throw std::runtime_error("LocalPlayerData: the position is not finite");
    ReadLegacySlotsAsStacks(stream, d.backpack.data(), LocalPlayerData::BACKPACK_SLOTS);
    ReadLegacySlotsAsStacks(stream, d.equipment.data(), LocalPlayerData::EQUIPMENT_SLOTS);
    d.gameMode = stream.ReadIntVarLen();
    d.commandGameMode = stream.ReadIntVarLen();
    d.op = stream.ReadIntVarLen();
    return d;
}

Entity* ApplyLocalPlayerData(PlayerClient& players, const LocalPlayerData& data)
{
    Entity* player = players.AddRemotePlayer(true, data.entityID, data.uniqueID, data.x, data.y, data.account);
    // Null means there is no entity to fill; the caller gets the null and none of the remaining
    // data is applied.
    if (player == nullptr) return nullptr;
    // Empty cells are applied too, so a stack already in the entity's cell does not survive where
    // the data has none.
    for (int i = 0; i < LocalPlayerData::BACKPACK_SLOTS; ++i) player->backpackInventory->GetSlot(i)->SetStackDirect(data.backpack[i]);
    for (int i = 0; i < LocalPlayerData::EQUIPMENT_SLOTS; ++i)
        player->equipmentInventory->GetSlot(i)->SetStackDirect(data.equipment[i]);
    player->gameMode = data.gameMode;
    player->commandGameMode = data.commandGameMode;
    player->op = data.op;
    return player;
}

// The data watcher goes last because ReadPlayerAllData stops after the buffs; a field added behind
// it would not line up with that reader.
void WritePlayerAllData(Kelvane::ByteStream& stream, const Entity& player)
{
    stream.WriteVarInt(player.entityID);
    stream.WriteVarUInt(player.uniqueID);
    player.account.WriteToPacket(stream);
    stream.WriteDouble(player.x);
    stream.WriteDouble(player.y);
    player.buffs.WriteToPacket(stream);
    player.dataWatcher.WriteAll(stream);
}

// Returns with the data watcher's bytes still unread in the stream, so the caller must go on from
// there with the same stream.
PlayerAllData ReadPlayerAllData(Kelvane::ByteStream& stream)
{
    PlayerAllData d;
    d.entityID = stream.ReadIntVarLen();
    d.uniqueID = stream.ReadVarUInt();
    d.account.ReadFromPacket(stream);
    d.x = stream.ReadDouble();
    d.y = stream.ReadDouble();
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) throw std::runtime_error("PlayerAllData: the position is not finite");
    try {
        d.buffs.ReadFromPacket(stream);
    } catch (const std::runtime_error& e) {
        // std::overflow_error derives from std::runtime_error, so it is caught here as well and
        // leaves as a plain std::runtime_error with the packet's name in front.
        throw std::runtime_error(std::string("PlayerAllData: ") + e.what());
    }
    return d;
}

// The index goes ahead of the value because it selects which property WritePropertyValue writes,
// and a reader needs it before it can take the value.
void WritePlayerProperty(Kelvane::ByteStream& stream, const Entity& player, int32_t index)
{
    stream.WriteVarInt(player.entityID);
    stream.WriteVarInt(index);
    WritePropertyValue(stream, player, index);
}

void WritePlayerRemove(Kelvane::ByteStream& stream, int32_t entityID) { stream.WriteVarInt(entityID); }
int32_t ReadPlayerRemove(Kelvane::ByteStream& stream) { return stream.ReadIntVarLen(); }

void WritePlayerMouseAngle(Kelvane::ByteStream& stream, const PlayerMouseAngle& packet)
{
    stream.WriteVarInt(packet.entityID);
    stream.WriteFloat(packet.mouseAngle);
}

PlayerMouseAngle ReadPlayerMouseAngle(Kelvane::ByteStream& stream)
{
    // Each field is read in a statement of its own, which fixes the order; reads placed as
    // arguments of one call would run in an unspecified order.
    PlayerMouseAngle p;
    p.entityID = stream.ReadIntVarLen();
    p.mouseAngle = stream.ReadFloat();
    return p;
}

// The body holds no entity id, so the code handling it must already know which player the speed
// belongs to.
void WriteLocalPlayerSpeed(Kelvane::ByteStream& stream, const LocalPlayerSpeed& packet)
{
    stream.WriteDouble(packet.speedX);
    stream.WriteDouble(packet.speedY);
}

LocalPlayerSpeed ReadLocalPlayerSpeed(Kelvane::ByteStream& stream)
{
    LocalPlayerSpeed p;
    p.speedX = stream.ReadDouble();
    p.speedY = stream.ReadDouble();
    return p;
}

void WritePlayerToolUse(Kelvane::ByteStream& stream, const PlayerToolUse& packet)
{
    stream.WriteVarInt(packet.entityID);
    stream.WriteVarInt(packet.actionId);
}

PlayerToolUse ReadPlayerToolUse(Kelvane::ByteStream& stream)
{
    PlayerToolUse p;
    p.entityID = stream.ReadIntVarLen();
    p.actionId = stream.ReadIntVarLen();
    return p;
}

// Two doubles and no id, the same layout as LocalPlayerSpeed: nothing in the body tells the two
// apart, so the packet's kind must be known before reading.
void WriteLocalPlayerTeleport(Kelvane::ByteStream& stream, const LocalPlayerTeleport& packet)
{
    stream.WriteDouble(packet.x);
    stream.WriteDouble(packet.y);
}

LocalPlayerTeleport ReadLocalPlayerTeleport(Kelvane::ByteStream& stream)
{
    LocalPlayerTeleport p;
    p.x = stream.ReadDouble();
    p.y = stream.ReadDouble();
    return p;
}

} // namespace PlayerNS
