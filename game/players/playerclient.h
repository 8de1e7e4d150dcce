#pragma once
// PlayerNS::PlayerClient: the client's player manager. It holds a copy of every player the
// server reports (client-bound 5 for the local player, 6 for the others), found by the server's
// entityID through the id map, and marks the local one. It moves the local player: the per-tick
// motion step (UpdateLocalMotion: rate clamps, landing and step sounds, the scripts' Motion hook,
// the walk counter and the free step) and the collision move through the client's collider
// (MoveAll); the other players follow what the server sends.
#include <cstdint>
#include <functional>
#include <string>

#include "entities/clientmanager.h"
#include "utils/kvjson.h"
#include "players/player.h"
#include "players/smartcursor.h"

namespace BlockNS {
struct BlockData;
}
namespace EntityNS {
class EntityCollider;
}
namespace EffectNS {
class Effect;
}

namespace PlayerNS {

class ClientBlockLinks;

class PlayerClient : public EntityNS::ClientManager<Entity, Player> {
public:
    // Runs the "Motion" hooks of the local player's scripts (binding the player first); they set
    // its speeds for the tick. A hook's error is the hook's to report: the motion goes on. By
    // default the side's player scripts (players/playerscripts.h).
    using MotionHook = std::function<void(Entity& player)>;
    // Plays a sound (the sound's id) or a random sound of a group (the group's id) on this client.
    struct SoundPlayer {
        std::function<void(int32_t soundId)> playSound;
        std::function<void(int32_t groupId)> playGroup;
    };
    // The mouse in world pixels (the input's position plus the camera's) and whether touch
    // control is on (then scripts aim).
    struct AimInput {
        double mouseWorldX = 0.0, mouseWorldY = 0.0;
        bool touchControl = false;
    };
    using AimSource = std::function<AimInput()>;

    // collider: the client's collider, which also gives the world the motion reads ground
    // blocks from; null moves nothing and plays no ground sounds.
    explicit PlayerClient(EntityNS::EntityCollider* collider = nullptr);

    // Makes the client copy of a server player: created at (x, y) with the account, stamped with
    // the server's uniqueId and serverId, entered in the id map and initialised (RunInit); when
    // isLocal it becomes the local player. A copy the map already holds for serverId, and on
    // isLocal the previous local player, is removed first. Null (nothing made) for a serverId the
    // map cannot hold (below 1 or above ClientEntityIdMap::MAX_SERVER_ID).
    Entity* AddRemotePlayer(bool isLocal, int32_t serverId, uint32_t uniqueId, double x, double y,
                            const Account& account);
    // Removes the copy of a server player at once and forgets it in the id map (client-bound
    // 7); false when the map holds no copy of serverId.
    bool RemoveRemotePlayer(int32_t serverId);

    // The local player, or null before client-bound 5 (or after its removal).
    Entity* GetLocalPlayer() const;
    int32_t LocalIndex() const { return m_localIndex; }
    bool IsLocalPlayer(int32_t index) const override { return index >= 0 && index == m_localIndex; }

    // RemovePlayer also forgets the copy in the id map and, for the local player, the local
    // index.
    bool RemovePlayer(int32_t id) override;
    // Removes every copy, forgets the map and the local player.
    void Clear() override;
    // Once per client tick: every player but the local one plays its snapshot ring back into its
    // position and speeds (players/remoteplayers.cpp).
    void InterpolateRemotePlayers();

    // Resets the per-tick values (invisibility, attack, defence, movement properties), counts
    // the death wait down while dying (the smoke rises on its 60th tick), counts the tick, ends
    // with the tick scripts, then lights the hand and, while the player burns, its hands flame.
    void TickPlayer(Entity& entity) override;

    // Where the local player's client-side character data come from: by default its scripts'
    // "SaveCSC" hooks (RunSaveCSC).
    using CscSource = std::function<Kelvane::Json(Entity&)>;
    void SetCscSource(CscSource source) { m_cscSource = std::move(source); }
    // Saves the local account when its file exists: the scripts' client-side character data
    // become its "csc", and the account is written (old or new survives a kill). True when it
    // was saved; false without a local player, without the file, or when the write failed (the
    // player's copy of the account keeps the data either way).
    bool SaveLocalAccount();
    // ---- what players look like beyond their figure (playereffects.cpp) --------------------------
    // A delayed light at a unit for `ticks` ticks: level, red, green, blue (a block's lightColor
    // order).
    using DelayedLight =
        std::function<void(int32_t unitX, int32_t unitY, int32_t ticks, uint8_t level, uint8_t red, uint8_t green,
                           uint8_t blue)>;
    // Where the particles go (null: the random draws are taken all the same, nothing is made) and
    // where the hand light shines (empty: no light, the rest goes on).
    void SetEffects(EffectNS::Effect* effects, DelayedLight light)
    {
        m_effects = effects;
        m_delayedLight = std::move(light);
    }
    // Four puffs of "white_smoke" spread along the feet (a landing from a fall).
    void SpawnLandingDust(const Entity& player);
    // 32 "smoke" puffs over the body (the 60th tick after the local player's death).
    void SpawnDeathSmoke(const Entity& player);
    // A "fire_flame" at each of two bones of the figure (bone ids), each with one chance in two,
    // boneB first; nothing while dying, without a figure or for an id that names no bone.
    void SpawnBoneEffects(Entity& player, int32_t boneA, int32_t boneB);
    // The hand light: a player holding an item that lights the hand (a torch) lights the unit of
    // the item's fire point with its block's light, one level in six less above 6, for 20 ticks,
    // and smokes every 16th tick; under liquid it is out. handLightOn tells whether it shines.
    void UpdateHeldItemLight(Entity& player);

    // ---- the local player's motion (localmotion.cpp) ------------------------------------
    void SetEntityCollider(EntityNS::EntityCollider* collider);
    EntityNS::EntityCollider* GetEntityCollider() const { return m_entityCollider; }
    void SetMotionHook(MotionHook hook) { m_motionHook = std::move(hook); }
    void SetSoundPlayer(SoundPlayer player) { m_sounds = std::move(player); }
    void SetAimSource(AimSource source) { m_aimSource = std::move(source); }

    // The local player's per-tick step, once per client tick before the manager update: clamps
    // the movement rates into [0.01, 10], clears isDownPlatform (and the aim offsets unless
    // dying), plays the ground's sound on a landing from above 2 pixels a tick and on every 24th
    // walking tick, runs the Motion hook, counts walkCounter and makes the free step. Positions
    // or speeds that are not finite after the hook are put back to the tick's start (position)
    // and 0 (speed), and logged, so they never reach the collider or the packets.
    void UpdateLocalMotion();
    // The collision move of the local player only (the others follow their snapshots); the
    // argument is not used: the player's isDownPlatform decides. Copies the collider's result,
    // zeroes the speed on the sides it hit and picks the host unit the player stands on.
    void MoveAll(bool passPlatforms) override;
    // The local player's mouse angle from the aim source, unless touch control is on.
    void UpdateAim(Entity& player) override;

    // ---- the local player's block requests (the item scripts call them) --------------------------
    void SetBlockLinks(ClientBlockLinks* links) { m_blockLinks = links; }
    ClientBlockLinks* GetBlockLinks() const { return m_blockLinks; }
    // The local player's smart cursor (SetSmartMode of the scripts).
    SmartCursor smartCursor;
    // Digs the front (or the wall) at the unit with the stack in the backpack cell for this tick:
    // false when the cell is out of range or empty, there is no such block, the tool may not
    // dig it (kind, grade, a tool that never breaks would) or the client's block actions refuse.
    // Otherwise the dig list's record is refreshed with the tool's speed and levels, and a smart
    // cursor framing a block the block actions keep moves to the unit dug.
    bool RequestDigBlock(int32_t x, int32_t y, int32_t cell, bool isWall, const std::string& toolType);
    // Places the stack's block (or wall) at the unit: predicted at once, one item taken unless
    // creative, server-bound 43 sent. False when refused (nothing changes).
    bool RequestPlaceBlock(int32_t x, int32_t y, int32_t cell, bool isWall);
    // Lays the wire of the cell's wire item at the unit: when the player is alive, the unit within
    // reach, loaded and without that colour yet, the wire is shown at once, server-bound 14 goes
    // out with the cell and, unless creative, one item is taken. Answers false in every case (the
    // scripts' RequestPlaceWire does).
    bool RequestPlaceWire(int32_t x, int32_t y, int32_t cell);
    // The wire colour (1 to 4) that RequestPlaceWire would lay at the unit from the cell, 0 when
    // it would lay none.
    int32_t WireToLay(int32_t x, int32_t y, int32_t cell);
    // Cuts the wires at the unit with the wire cutter held in the cell (the dig request of a held
    // cutter comes here): when the player is alive, the cell the held one, the unit within reach,
    // loaded and wired, the wires go at once and server-bound 15 goes out. False when nothing was
    // sent.
    bool RequestCutWire(int32_t x, int32_t y, int32_t cell);
    // Strips the front at the unit with the axe held in the cell (a right click): sends
    // server-bound 31 when the cell is the held one and holds an axe, the player is alive, the
    // unit is within reach and its front has a stripped form. Nothing is predicted: the server
    // changes the block and the cell travels back. False when nothing was sent.
    bool RequestStripBlock(int32_t x, int32_t y, int32_t cell);
    // Pours or scoops at the unit with the bucket held in the cell (a right click): sends
    // server-bound 31 when the cell is the held one and holds a bucket, the player is alive, the
    // unit is within reach and loaded, and a full bucket finds room there (no solid front, no
    // other liquid) or the empty one a liquid to scoop. Nothing is predicted: the server changes
    // the unit and the cell travels back. False when nothing was sent.
    bool RequestUseBucket(int32_t x, int32_t y, int32_t cell);
    // A right click that used no block: the held bucket pours or scoops, the held axe strips.
    bool RequestUseHeldTool(int32_t x, int32_t y, int32_t cell);
    // Clicks the block covering the unit (a right click): when its chunk is loaded, a whole front
    // covers it and that block answers clicks (a click behaviour, a block entity or a server
    // script), server-bound 21 goes out with the block's origin and the block is remembered as the
    // last clicked. False when nothing was sent. The server decides what the click does.
    bool RequestClickMap(int32_t x, int32_t y);
    // The right press of the local player on the unit: clicks the block there (RequestClickMap)
    // when the block's origin lies within the pointer's reach, unless the held cell's wire item
    // would lay its wire at the unit, which the held item's script then does. False when no click
    // was sent.
    bool RequestPressBlock(int32_t x, int32_t y);
    // The block id of the last click sent, 0 before any.
    int32_t LastClickedBlock() const { return m_lastClickedBlock; }

    // The ground block the player stands on: the front of its host unit when that chunk is
    // loaded, null otherwise or without a collider.
    const BlockNS::BlockData* HostBlock(const Entity& player) const;

private:
    void PlayStepSound(const BlockNS::BlockData& block) const;
    int32_t m_lastClickedBlock = 0;

    int32_t m_localIndex = -1;
    CscSource m_cscSource;
    EntityNS::EntityCollider* m_entityCollider = nullptr;
    MotionHook m_motionHook;
    SoundPlayer m_sounds;
    AimSource m_aimSource;
    ClientBlockLinks* m_blockLinks = nullptr;
    EffectNS::Effect* m_effects = nullptr;
    DelayedLight m_delayedLight;
};

} // namespace PlayerNS
