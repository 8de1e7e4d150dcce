#pragma once
// The bodies (what follows the packet id) of the client-bound player packets, as functions over
// the packet's stream: the server's packet writer calls the Write forms between beginning and
// ending a packet, the client's handlers the Read forms. Reads throw std::overflow_error when the
// body ends early (and std::runtime_error for a malformed nested record); nothing is allocated by
// an unchecked length.
//
// The packets of other modules are not here: 14 in players/playeritems.h, 16-17 in
// buffs/buffpackets.h, 66-67 in net/advancementpackets.h, 86-91 with the data watchers and mod
// windows.
#include <array>
#include <cstdint>
#include <memory>

#include "entities/entitymotion.h"
#include "items/itemstack.h"
#include "players/account.h"
#include "players/playerentity.h"
#include "utils/kvbytestream.h"

namespace PlayerNS {

class PlayerClient;

// Client-bound ids of the packets below.
enum ClientBoundPlayerPacket : int {
    CB_LOCAL_PLAYER_DATA = 5,
    CB_PLAYER_ALL_DATA = 6,
    CB_PLAYER_REMOVE = 7,
    CB_PLAYER_MOTION = 8,
    CB_PLAYER_PROPERTY = 12,
    CB_PLAYER_MOUSE_ANGLE = 13,
    CB_LOCAL_PLAYER_SPEED = 15,
    CB_PLAYER_TOOL_USE = 42,
    CB_USE_HELD_ITEM_DONE = 59, // no body
    CB_LOCAL_PLAYER_DYING = 61, // no body
    CB_LOCAL_PLAYER_TELEPORT_UNUSED = 62,
    CB_LOCAL_PLAYER_TELEPORT = 63,
};

// 5 LocalPlayerData: varint entityID; varint uniqueID; account; f64 x; f64 y; backpack slots
// (50); equipment slots (24); varint gameMode; varint commandGameMode; varint op. The slot arrays
// are the legacy slot-array form of the player's backpack and equipment stacks
// (players/playeritems.h).
struct LocalPlayerData {
    static constexpr int32_t BACKPACK_SLOTS = 50;
    static constexpr int32_t EQUIPMENT_SLOTS = 24;

    int32_t entityID = 0;
    uint32_t uniqueID = 0;
    Account account;
    double x = 0.0, y = 0.0;
    // The cells' stacks (null: empty); a packet of a server player shares the player's stacks.
    std::array<std::shared_ptr<ItemStack>, BACKPACK_SLOTS> backpack;
    std::array<std::shared_ptr<ItemStack>, EQUIPMENT_SLOTS> equipment;
    int32_t gameMode = 0, commandGameMode = 0, op = 0;
};
// The packet of a server player.
LocalPlayerData LocalPlayerDataOf(const Entity& player);
void WriteLocalPlayerData(Kelvane::ByteStream& stream, const LocalPlayerData& data);
// Also std::runtime_error for a position that is not finite or a slot array whose count is out of
// range.
LocalPlayerData ReadLocalPlayerData(Kelvane::ByteStream& stream);
// The client's reaction: makes the local player (PlayerClient::AddRemotePlayer marked local) and
// stores its backpack and equipment cells and its modes. Null when the client refuses the
// server's id.
Entity* ApplyLocalPlayerData(PlayerClient& players, const LocalPlayerData& data);

// 6 PlayerAllData: varint entityID; varint uniqueID; account; f64 x; f64 y; buff list (varint
// count, then {varint buff id, varint ticks} pairs); the data watcher's values (every value's full
// form, DataWatcher::WriteAll). The reader keeps the list's registered buffs (others are logged
// and dropped). ReadPlayerAllData stops before the watcher's values, which the player's own
// watcher reads.
struct PlayerAllData {
    int32_t entityID = 0;
    uint32_t uniqueID = 0;
    Account account;
    double x = 0.0, y = 0.0;
    BuffList buffs;
};
void WritePlayerAllData(Kelvane::ByteStream& stream, const Entity& player);
// Also std::runtime_error for a position that is not finite or a buff count beyond the bytes.
PlayerAllData ReadPlayerAllData(Kelvane::ByteStream& stream);

// 12 PlayerProperty: varint entityID; varint index; the value (players/playerproperties.h).
void WritePlayerProperty(Kelvane::ByteStream& stream, const Entity& player, int32_t index);

// 7 PlayerRemove: varint entityID.
void WritePlayerRemove(Kelvane::ByteStream& stream, int32_t entityID);
int32_t ReadPlayerRemove(Kelvane::ByteStream& stream);

// 8 PlayerMotion: the entity motion record (EntityNS::WriteEntityMotion / ReadEntityMotion).
inline void WritePlayerMotion(Kelvane::ByteStream& stream, const Entity& player)
{
    EntityNS::WriteEntityMotion(stream, player);
}
inline EntityNS::EntityMotion ReadPlayerMotion(Kelvane::ByteStream& stream) { return EntityNS::ReadEntityMotion(stream); }

// 13 PlayerMouseAngle: varint entityID; f32 mouseAngle.
struct PlayerMouseAngle {
    int32_t entityID = 0;
    float mouseAngle = 0.0f;
};
void WritePlayerMouseAngle(Kelvane::ByteStream& stream, const PlayerMouseAngle& packet);
PlayerMouseAngle ReadPlayerMouseAngle(Kelvane::ByteStream& stream);

// 15 LocalPlayerSpeed: f64 speedX; f64 speedY.
struct LocalPlayerSpeed {
    double speedX = 0.0, speedY = 0.0;
};
void WriteLocalPlayerSpeed(Kelvane::ByteStream& stream, const LocalPlayerSpeed& packet);
LocalPlayerSpeed ReadLocalPlayerSpeed(Kelvane::ByteStream& stream);

// 42 PlayerToolUse: varint entityID; varint actionId.
struct PlayerToolUse {
    int32_t entityID = 0;
    int32_t actionId = 0;
};
void WritePlayerToolUse(Kelvane::ByteStream& stream, const PlayerToolUse& packet);
PlayerToolUse ReadPlayerToolUse(Kelvane::ByteStream& stream);

// 62, 63 LocalPlayerTeleport: f64 x; f64 y.
struct LocalPlayerTeleport {
    double x = 0.0, y = 0.0;
};
void WriteLocalPlayerTeleport(Kelvane::ByteStream& stream, const LocalPlayerTeleport& packet);
LocalPlayerTeleport ReadLocalPlayerTeleport(Kelvane::ByteStream& stream);

} // namespace PlayerNS
